#pragma once

#include <QMap>
#include <QObject>
#include <QSettings>
#include <QStringList>
#include <QVariant>
#include <memory>
#include <optional>

namespace davlo {

// The application's user defaults: one INI file. Every reader brings its own default and
// nothing is written on a read. Booleans and lists are read in both forms the INI backend
// gives back ("false" as text, a one-element list as a plain text). Every write goes to the
// file at once and is checked there.
class UserDefaults : public QObject
{
    Q_OBJECT
public:
    // Settings stored in the given INI file.
    explicit UserDefaults(const QString& iniFile);
    virtual ~UserDefaults() = default;

    bool contains(const QString& key) const;
    bool boolValue(const QString& key, bool fallback) const;
    QString stringValue(const QString& key, const QString& fallback = {}) const;
    // Absent: none. Present but not text: none.
    std::optional<QString> optionalString(const QString& key) const;
    QStringList stringList(const QString& key) const;
    double doubleValue(const QString& key, double fallback) const;
    QVariant value(const QString& key) const;

    void setValue(const QString& key, const QVariant& value);
    void remove(const QString& key);
    // Writes to disk now (setValue and remove already do).
    void sync();
    // False from a write the file did not take (a full disk, a folder that cannot be written)
    // until a later write is saved; the values stay in effect for this run meanwhile. A line of
    // the file that cannot be parsed is no failure: the next write replaces the file.
    bool isSaved() const { return m_saved; }

    // Readers of the shell's defaults that the bottle store uses.
    // Game Mode counts as on while the key is absent.
    bool gameMode() const { return boolValue(QStringLiteral("gameMode"), true); }
    // The 60 Hz cap counts as off while the key is absent.
    bool cap60Hz() const { return boolValue(QStringLiteral("cap60Hz"), false); }
    // "local", a volume path, or none while nothing is stored.
    std::optional<QString> bottleStorage() const { return optionalString(QStringLiteral("bottleStorage")); }

    // The INI file these settings live in.
    QString fileName() const;

    // The default file of the running user.
    static QString defaultFile();

signals:
    // The file did not take a write: after each such write, so a notice the user dismissed is
    // given again by the next one.
    void saveFailed();

private:
    void save();

    std::unique_ptr<QSettings> m_settings;
    // Written but not saved yet (none: removed).
    QMap<QString, std::optional<QVariant>> m_unsaved;
    bool m_saved = true;
};

} // namespace davlo
