#pragma once

#include "look/AppSettings.h"

#include <QTemporaryDir>
#include <memory>

namespace davlo::test {

// The shared view settings on a temporary INI file, installed for as long as the object lives.
// For view tests, which link the look.
class ViewSettings
{
public:
    ViewSettings()
        : m_defaults(std::make_shared<UserDefaults>(m_dir.filePath(QStringLiteral("defaults.ini")))),
          m_settings(std::make_unique<AppSettings>(m_defaults))
    {
        AppSettings::setShared(m_settings.get());
    }
    ~ViewSettings() { AppSettings::setShared(nullptr); }
    ViewSettings(const ViewSettings&) = delete;
    ViewSettings& operator=(const ViewSettings&) = delete;

    AppSettings& settings() { return *m_settings; }
    std::shared_ptr<UserDefaults> defaults() { return m_defaults; }

private:
    QTemporaryDir m_dir;
    std::shared_ptr<UserDefaults> m_defaults;
    std::unique_ptr<AppSettings> m_settings;
};

} // namespace davlo::test
