/*
 * Writes go through to the shared UserDefaults first and changed(key) is emitted after, so a slot
 * that reads the key back finds the new state.
 */
#include "look/AppSettings.h"

#include <QPointer>

namespace davlo {
namespace {
QPointer<AppSettings> g_shared;
}

AppSettings::AppSettings(std::shared_ptr<UserDefaults> defaults, QObject* parent)
    : QObject(parent), m_defaults(std::move(defaults))
{
}

AppSettings* AppSettings::shared()
{
    return g_shared.data();
}

void AppSettings::setShared(AppSettings* settings)
{
    g_shared = settings;
}

void AppSettings::setValue(const QString& key, const QVariant& value)
{
    // Compared before the write, because afterwards the stored value would equal the new one.
    const bool differs = !m_defaults->contains(key) || m_defaults->value(key) != value;
    m_defaults->setValue(key, value);
    if (differs)
        emit changed(key);
}

void AppSettings::remove(const QString& key)
{
    if (!m_defaults->contains(key))
        return;
    m_defaults->remove(key);
    emit changed(key);
}

} // namespace davlo
