/*
 * Builds one window's store, setup model and play roads, and reports failed settings saves through
 * the store. The roads take references to the other two, so they are made last.
 */
#include "app/WindowModels.h"

#include "bottles/BottleStore.h"
#include "bottles/L10n.h"
#include "look/AppSettings.h"
#include "steam/views/PlayRoads.h"

namespace davlo {

WindowModels::WindowModels(const Services& services, const InstallerModel::Timing& timing,
                           GameModeBooster* booster)
    : m_store(std::make_unique<BottleStore>(services)),
      m_model(booster ? std::make_unique<InstallerModel>(services, timing, *booster)
                      : std::make_unique<InstallerModel>(services, timing)),
      m_roads(std::make_shared<PlayRoads>(*m_model, *m_store))
{
    // A setting the file did not take is told in the store's alert, whatever page shows.
    QList<UserDefaults*> defaults;
    if (services.defaults)
        defaults << services.defaults.get();
    // Both may hold the same defaults object, as when the settings were made from
    // services.defaults; it is then listed and connected once.
    if (AppSettings* settings = AppSettings::shared(); settings && !defaults.contains(&settings->defaults()))
        defaults << &settings->defaults();
    BottleStore* store = m_store.get();
    const auto tellNotSaved = [store] {
        store->setAlertMessage(L10n::tr(QStringLiteral("alert.defaults.notSaved")));
    };
    for (UserDefaults* d : defaults) {
        // With the store as context the connection ends with it, so the captured pointer is not
        // used afterwards.
        QObject::connect(d, &UserDefaults::saveFailed, store, tellNotSaved);
        // A save that failed before this connection sent its signal unheard, so the state is asked
        // as well.
        if (!d->isSaved())
            tellNotSaved();
    }
}

WindowModels::~WindowModels() = default;

void WindowModels::readAgain()
{
    m_store->reloadBottles();
    m_model->checkAgain();
}

} // namespace davlo
