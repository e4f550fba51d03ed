#pragma once

// The screenshot harness: every view of the window in named states, rendered offscreen in each
// look (light and dark, "Small" and "Extra Large" text, English and Korean) and written as
// <folder>/<shot>-<appearance>-<size>-<language>.png by scripts/screenshots.sh.
//
// Each area adds a file shots_<area>.cpp that registers its shots with static registrars:
//
//     namespace {
//     const shots::Registrar cardBusy{"look-card-busy", [](shots::ShotContext& ctx) -> QWidget* {
//         return new CatalogCard(...);
//     }};
//     }
//
// A shot builds a new top-level widget for every look; the harness gives it the window's body
// font (as RootView does), shows it offscreen at `size` (or its size hint), lets it settle and
// grabs it. The context and its models live for all looks of one shot.

#include "look/AppSettings.h"
#include "look/Look.h"
#include "platform/Services.h"

#include <QByteArray>
#include <QList>
#include <QSize>
#include <QString>
#include <functional>
#include <memory>

class QWidget;

namespace davlo {
class BottleStore;
class InstallerModel;
namespace test {
class TempHome;
}
} // namespace davlo

namespace davlo::shots {

// What one shot works with: a temporary home whose bottles the setup-script stand-in made,
// services with fakes for the desktop, the view settings, and the two models of the window.
class ShotContext
{
public:
    ShotContext();
    ~ShotContext();
    ShotContext(const ShotContext&) = delete;
    ShotContext& operator=(const ShotContext&) = delete;

    test::TempHome& home();
    const Services& services() const { return m_services; }
    // The view settings on the home's defaults file; installed as AppSettings::shared().
    AppSettings& settings() { return *m_settings; }

    // Lines for the setup-script stand-in's control file (see resources/setup.sh), for a shot
    // that wants Steam installed, games listed, a command failing... Before the first installer().
    void setStandInControl(const QByteArray& lines);
    // Runs one command of the stand-in outside any model; its output.
    QByteArray runStandIn(const QString& command);

    // The window's bottle store, made on first use once the stand-in has made the bottles
    // (defaultBottles() unless setBottles() chose others before).
    BottleStore& store();
    void setBottles(const QStringList& names);
    static QStringList defaultBottles();
    // The Steam setup model on the stand-in, made on first use; returned after its "check".
    InstallerModel& installer();

    // Processes events until done() holds (true) or `seconds` have passed (false).
    bool waitFor(const std::function<bool()>& done, int seconds = 30);

    // The look being shot, set by the harness before each build.
    AppAppearance appearance = AppAppearance::light;
    double textScale = 1.0;
    QString language = QStringLiteral("en");

private:
    std::unique_ptr<test::TempHome> m_home;
    Services m_services;
    std::unique_ptr<AppSettings> m_settings;
    QStringList m_bottleNames = defaultBottles();
    std::unique_ptr<BottleStore> m_store;
    std::unique_ptr<InstallerModel> m_installer;
    bool m_steamLaunched = false;
};

struct Shot
{
    // File-name stem: lower case, words joined by "-", beginning with the area ("look-...").
    QString name;
    // A new top-level widget for the current look; null when the shot cannot be made.
    std::function<QWidget*(ShotContext&)> make;
    // The window size; a width alone (height 0): that width and the height the view wants at
    // it; empty: the widget's size hint.
    QSize size;
};

// Every registered shot.
QList<Shot>& registry();

// The view made in the other appearance and switched to the look's one once it is shown, as
// after a change in Settings; `make` builds it as a shot would.
QWidget* switchedAfterShown(ShotContext& ctx, const std::function<QWidget*(ShotContext&)>& make);

// The view with the keyboard focus on what `pick` finds in it once it is shown, as after Tab:
// the window active and marked as moved about by keys, so controls draw their focus rings.
QWidget* focusedByKeys(QWidget* widget, const std::function<QWidget*(QWidget*)>& pick);

struct Registrar
{
    Registrar(QString name, std::function<QWidget*(ShotContext&)> make, QSize size = {})
    {
        registry().append(Shot{std::move(name), std::move(make), size});
    }
};

} // namespace davlo::shots
