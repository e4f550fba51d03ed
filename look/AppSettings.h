#pragma once

#include "platform/UserDefaults.h"

#include <QObject>
#include <memory>

namespace davlo {

// The user defaults the views watch ("appearance", "textScale", "showAdvancedOptions",
// "hiddenGames", "tutorialDone", ...): one object on top of UserDefaults that tells every open
// view at once when a key changes. Lives on the main thread.
class AppSettings : public QObject
{
    Q_OBJECT
public:
    explicit AppSettings(std::shared_ptr<UserDefaults> defaults, QObject* parent = nullptr);

    // The application's instance; null until one is installed.
    static AppSettings* shared();
    // Installs the application's instance (tests install one on a temporary file).
    static void setShared(AppSettings* settings);

    UserDefaults& defaults() const { return *m_defaults; }
    std::shared_ptr<UserDefaults> defaultsPointer() const { return m_defaults; }

    // Writes the key and announces it; a value equal to the stored one is still written (an
    // absent key becomes present) but announced only when it differs.
    void setValue(const QString& key, const QVariant& value);
    void remove(const QString& key);

signals:
    void changed(const QString& key);

private:
    std::shared_ptr<UserDefaults> m_defaults;
};

} // namespace davlo
