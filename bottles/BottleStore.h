#pragma once

#include "bottles/Bottle.h"
#include "bottles/Engines.h"
#include "bottles/WinProgram.h"
#include "platform/Services.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QVariantMap>
#include <functional>
#include <optional>

namespace davlo {

// The one observable model of the user's bottles for a window. Lives on the main thread;
// every bottle operation of the system is one of its operations. Failures never travel as
// errors: each one puts a readable text into alertMessage.
class BottleStore : public QObject
{
    Q_OBJECT
public:
    using Engine = davlo::Engine;

    // A pending confirmation before installing a file that looks like a piracy tool.
    struct RiskPrompt
    {
        QString name;
        QString marker;
        std::function<void()> proceed;
    };

    // Reloads the bottle list at once and again whenever the application becomes active.
    explicit BottleStore(Services services, QObject* parent = nullptr);
    ~BottleStore() override;

    const Services& services() const { return m_services; }

    // ---- Published state (changes only on the main thread, each with its signal) ----
    const QList<Bottle>& bottles() const { return m_bottles; }
    const QHash<QString, QList<WinProgram>>& programs() const { return m_programs; }
    const QSet<QString>& scanning() const { return m_scanning; }
    const std::optional<QString>& activity() const { return m_activity; }
    const std::optional<QString>& alertMessage() const { return m_alertMessage; }
    const std::optional<RiskPrompt>& riskPrompt() const { return m_riskPrompt; }
    const QList<Engine>& engines() const { return m_engines; }

    void setActivity(const std::optional<QString>& text);
    void setAlertMessage(const std::optional<QString>& text);
    void setRiskPrompt(const std::optional<RiskPrompt>& prompt);
    // Tells observers that bottle files changed in ways no published field shows.
    void announceChange();

    // ---- Bottle list ----
    // Rebuilds bottles and engines from disk; publishes each only when it changed.
    void reloadBottles();
    // ~/Applications/Sikarugir of the injected home.
    QString defaultBottlesFolder() const;

    // ---- Engines ----
    // The engine whose wine folder the bottle's wine link points to; the built-in one otherwise.
    Engine currentEngine(const Bottle& bottle) const;

    // ---- Bottle settings (Info.plist and "CLI Custom Commands") ----
    // The bottle's Info.plist; empty when unreadable. An unchanged file is not parsed again.
    QVariantMap bottlePlist(const Bottle& bottle);
    // True only for a number whose integer value is 1.
    bool plistFlag(const Bottle& bottle, const QString& key);
    // Merges the values into Info.plist and writes it whole, as XML, atomically. Never creates
    // the file; failures go to alertMessage.
    void writePlist(const Bottle& bottle, const QVariantMap& values);
    // The variables of "CLI Custom Commands".
    QMap<QString, QString> customEnvironment(const Bottle& bottle);
    // Sets (or removes, for none) one variable and rewrites the key whole, sorted. Refuses
    // names and values that would cut or add entries (";", line breaks, control characters).
    void setCustomEnvironment(const Bottle& bottle, const QString& name, const std::optional<QString>& value);

    // ---- Windows programs ----
    // Scans the bottle's programs in the background and publishes them under its id.
    void refreshPrograms(const Bottle& bottle);
    // Writes the user's program list of the bottle (names and paths), then rescans.
    void saveCustomPrograms(const QList<WinProgram>& programs, const Bottle& bottle);
    // Adds or replaces the entry for the file; without a name, the file's name without extension.
    void addCustomProgram(const QString& file, const std::optional<QString>& name, const Bottle& bottle);
    // Removes the entry with the program's path.
    void removeCustomProgram(const WinProgram& program, const Bottle& bottle);

signals:
    void bottlesChanged();
    void programsChanged();
    void scanningChanged();
    void activityChanged();
    void alertMessageChanged();
    void riskPromptChanged();
    void enginesChanged();
    // A change of the whole store: observers re-read what they derive from bottle files.
    void changed();

protected:
    void setPrograms(const QHash<QString, QList<WinProgram>>& programs);
    void setScanning(const QSet<QString>& scanning);

private:
    struct FileStamp
    {
        qint64 seconds = 0;
        qint64 nanoseconds = 0;
        friend bool operator==(const FileStamp&, const FileStamp&) = default;
    };
    struct PlistCacheEntry
    {
        std::optional<FileStamp> stamp;
        QVariantMap settings;
    };
    static std::optional<FileStamp> modificationStamp(const QString& path);
    // Moves an undecodable custom list aside so a new one does not overwrite it.
    bool keepUnreadableCustomList(const Bottle& bottle);

    Services m_services;
    QList<Bottle> m_bottles;
    QHash<QString, QList<WinProgram>> m_programs;
    QSet<QString> m_scanning;
    std::optional<QString> m_activity;
    std::optional<QString> m_alertMessage;
    std::optional<RiskPrompt> m_riskPrompt;
    QList<Engine> m_engines;
    QHash<QString, PlistCacheEntry> m_plistCache;
    bool m_d3dmetalDownloadTried = false;
};

} // namespace davlo
