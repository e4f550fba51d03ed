#include "platform/UserDefaults.h"

#include <QStandardPaths>
#include <utility>

namespace davlo {

namespace {

// QSettings keeps its first error for good: a fresh one tells whether the next write is saved.
// It gets what is not saved yet, so nothing is lost once the disk has room again. Made only
// when the next write comes, since making it already tries to save what is pending.
void renew(std::unique_ptr<QSettings>& settings, const QMap<QString, std::optional<QVariant>>& unsaved)
{
    const QString file = settings->fileName();
    settings.reset();
    settings = std::make_unique<QSettings>(file, QSettings::IniFormat);
    for (auto it = unsaved.cbegin(); it != unsaved.cend(); ++it) {
        if (it.value())
            settings->setValue(it.key(), *it.value());
        else
            settings->remove(it.key());
    }
}

} // namespace

UserDefaults::UserDefaults(const QString& iniFile)
    : m_settings(std::make_unique<QSettings>(iniFile, QSettings::IniFormat))
{
}

bool UserDefaults::contains(const QString& key) const
{
    return m_settings->contains(key);
}

bool UserDefaults::boolValue(const QString& key, bool fallback) const
{
    const QVariant v = m_settings->value(key);
    if (!v.isValid())
        return fallback;
    if (v.typeId() == QMetaType::Bool)
        return v.toBool();
    const QString text = v.toString().trimmed().toLower();
    if (text == QLatin1String("true") || text == QLatin1String("1") || text == QLatin1String("yes"))
        return true;
    if (text == QLatin1String("false") || text == QLatin1String("0") || text == QLatin1String("no"))
        return false;
    return fallback;
}

QString UserDefaults::stringValue(const QString& key, const QString& fallback) const
{
    return optionalString(key).value_or(fallback);
}

std::optional<QString> UserDefaults::optionalString(const QString& key) const
{
    const QVariant v = m_settings->value(key);
    if (!v.isValid() || v.typeId() == QMetaType::QStringList || v.typeId() == QMetaType::QVariantList)
        return std::nullopt;
    return v.toString();
}

QStringList UserDefaults::stringList(const QString& key) const
{
    const QVariant v = m_settings->value(key);
    if (!v.isValid())
        return {};
    if (v.typeId() == QMetaType::QString)
        return {v.toString()};
    return v.toStringList();
}

double UserDefaults::doubleValue(const QString& key, double fallback) const
{
    bool ok = false;
    const double d = m_settings->value(key).toDouble(&ok);
    return ok ? d : fallback;
}

QVariant UserDefaults::value(const QString& key) const
{
    return m_settings->value(key);
}

void UserDefaults::setValue(const QString& key, const QVariant& value)
{
    if (!m_saved)
        renew(m_settings, m_unsaved);
    m_settings->setValue(key, value);
    m_unsaved.insert(key, value);
    save();
}

void UserDefaults::remove(const QString& key)
{
    if (!m_saved)
        renew(m_settings, m_unsaved);
    m_settings->remove(key);
    m_unsaved.insert(key, std::nullopt);
    save();
}

void UserDefaults::sync()
{
    if (!m_saved)
        renew(m_settings, m_unsaved);
    save();
}

void UserDefaults::save()
{
    m_settings->sync();
    // A line it could not parse is no failed write, but it stays the status for good and hides
    // a later one. The file it rewrote no longer holds that line: a fresh one, given what is
    // pending, reads it cleanly and tells whether the write was taken.
    if (m_settings->status() == QSettings::FormatError) {
        renew(m_settings, m_unsaved);
        m_settings->sync();
    }
    if (m_settings->status() == QSettings::NoError) {
        m_unsaved.clear();
        m_saved = true;
        return;
    }
    m_saved = false;
    emit saveFailed();
}

QString UserDefaults::fileName() const
{
    return m_settings->fileName();
}

QString UserDefaults::defaultFile()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation) +
           QStringLiteral("/defaults.ini");
}

} // namespace davlo
