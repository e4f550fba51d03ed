// Shots of the Settings window (help entries closed and one open) and the first-run tour's
// steps over a window.

#include "app/SettingsWindow.h"
#include "app/TutorialOverlay.h"
#include "tests/support/FakeVolumes.h"
#include "tests/support/TempHome.h"
#include "tools/screenshots/Shots.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

using namespace davlo;
using davlo::shots::ShotContext;

namespace {

// Registers shots during static initialisation: a name, a builder that turns a ShotContext into a
// widget, and a window size. settingsWindow and tourStep make their widgets without a parent and
// hand them back as plain pointers, for the caller to take over. The focus shots pass such a
// widget to focusedByKeys with a function that picks the widget to focus, or null if none fits.
// Whatever the window should find, such as a mounted volume, has to be set up before
// settingsWindow is called. A negative openHelpEntry leaves the help closed.
QWidget* settingsWindow(ShotContext& ctx, int openHelpEntry)
{
    auto* window = new SettingsWindow(ctx.settings(), ctx.services());
    // The index counts from 0 in the order findChildren gives, so 6 opens the seventh entry. at()
    // has no fallback, so the index has to stay below the number of help entries.
    if (openHelpEntry >= 0)
        window->findChildren<HelpItem*>().at(openHelpEntry)->setExpanded(true);
    return window;
}

// A window-sized stand-in for the main window with the tour laid over it at one step.
QWidget* tourStep(int step)
{
    auto* window = new QWidget;
    auto* column = new QVBoxLayout(window);
    auto* page = new QLabel(QStringLiteral("Home"), window);
    page->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    column->addWidget(page);
    // The callbacks are empty because no real main window stands behind the tour. The overlay is
    // kept out of the column, so the layout does not make it share space with the page.
    auto* overlay = new TutorialOverlay(Tutorial::tutorialSteps(QStringLiteral("/bottles/Games.app")),
                                        [](const AppSection&) {}, [] {}, window);
    // Every tour starts on step 1 when it is shown: move on once the harness has shown it.
    QTimer::singleShot(0, overlay, [overlay, step] {
        // tourStep has returned by the time this runs, hence the captures by value. The overlay is
        // also the timer's context object, so the call is dropped if the overlay is destroyed
        // first.
        for (int i = 0; i < step; ++i)
            overlay->nextTourStep();
    });
    return window;
}

const shots::Registrar settingsClosed{"settings-window", [](ShotContext& ctx) { return settingsWindow(ctx, -1); },
                                      QSize(480, 640)};
const shots::Registrar settingsVolume{
    "settings-window-volume-ampersand",
    [](ShotContext& ctx) -> QWidget* {
        // Qt reads a single & in a button's text as the mark of a shortcut letter; this folder
        // name tries that case.
        const QString path = ctx.home().volumesFolder() + QStringLiteral("/Games & More");
        QDir().mkpath(path);
        // The cast is unchecked and relies on the context's services holding a FakeVolumes.
        // Mounting comes first so that the volume is there when the window is built.
        static_cast<test::FakeVolumes&>(*ctx.services().volumes).mount(test::FakeVolumes::external(path));
        return settingsWindow(ctx, -1);
    },
    QSize(480, 640)};
const shots::Registrar settingsHelpOpen{
    "settings-window-help-open", [](ShotContext& ctx) { return settingsWindow(ctx, 6); }, QSize(480, 640)};
const shots::Registrar settingsSwitched{"settings-window-switched",
                                        [](ShotContext& ctx) {
                                            return shots::switchedAfterShown(
                                                ctx, [](ShotContext& c) { return settingsWindow(c, -1); });
                                        },
                                        QSize(480, 640)};
// Reached by keys: the chosen Appearance segment, a link.
QWidget* chosenSegment(QWidget* window)
{
    // Takes the first match in child order, so another checked button ahead of the Appearance
    // segments would be picked instead.
    for (QPushButton* button : window->findChildren<QPushButton*>())
        if (button->isCheckable() && button->isChecked())
            return button;
    return nullptr;
}
const shots::Registrar settingsFocusSegment{
    "settings-window-focus-appearance",
    [](ShotContext& ctx) { return shots::focusedByKeys(settingsWindow(ctx, -1), chosenSegment); },
    QSize(480, 640)};
// The focus moved off the chosen segment by an arrow key, nothing chosen yet.
const shots::Registrar settingsFocusOtherSegment{
    "settings-window-focus-appearance-moved",
    [](ShotContext& ctx) {
        // The return type is spelt out because a QPushButton pointer and nullptr would not deduce
        // to one type.
        return shots::focusedByKeys(settingsWindow(ctx, -1), [](QWidget* window) -> QWidget* {
            for (QPushButton* button : window->findChildren<QPushButton*>())
                if (button->isCheckable() && !button->isChecked())
                    return button;
            return nullptr;
        });
    },
    QSize(480, 640)};
// A plain push button reached by keys.
const shots::Registrar settingsFocusButton{
    "settings-window-focus-button",
    [](ShotContext& ctx) {
        return shots::focusedByKeys(settingsWindow(ctx, -1), [](QWidget* window) -> QWidget* {
            for (QPushButton* button : window->findChildren<QPushButton*>())
                if (!button->isCheckable() && !button->text().isEmpty())
                    return button;
            return nullptr;
        });
    },
    QSize(480, 640)};
const shots::Registrar settingsFocusLink{
    "settings-window-focus-link",
    [](ShotContext& ctx) {
        return shots::focusedByKeys(settingsWindow(ctx, -1), [](QWidget* window) {
            return window->findChild<QWidget*>(QStringLiteral("legal"));
        });
    },
    QSize(480, 640)};
// Reached by keys: a check box, the text size picker, a help entry under an open one.
const shots::Registrar settingsFocusCheckBox{
    "settings-window-focus-check-box",
    [](ShotContext& ctx) {
        return shots::focusedByKeys(settingsWindow(ctx, -1),
                                    [](QWidget* window) { return window->findChild<QCheckBox*>(); });
    },
    QSize(480, 640)};
const shots::Registrar settingsFocusPicker{
    "settings-window-focus-picker",
    [](ShotContext& ctx) {
        return shots::focusedByKeys(settingsWindow(ctx, -1),
                                    [](QWidget* window) { return window->findChild<QComboBox*>(); });
    },
    QSize(480, 640)};
const shots::Registrar settingsFocusHelp{
    "settings-window-focus-help",
    [](ShotContext& ctx) {
        return shots::focusedByKeys(settingsWindow(ctx, -1), [](QWidget* window) -> QWidget* {
            const QList<HelpItem*> help = window->findChildren<HelpItem*>();
            if (help.size() < 2)
                return nullptr;
            help.at(0)->setExpanded(true);
            // Opening entry 0 can push entry 1 down, so the scroll comes after it. The 200 is a
            // vertical margin in pixels that asks for room around entry 1.
            window->findChild<QScrollArea*>()->ensureWidgetVisible(help.at(1), 0, 200);
            return help.at(1)->header();
        });
    },
    QSize(480, 640)};
const shots::Registrar tour2Focus{
    "settings-tour-step-2-focus-next",
    [](ShotContext&) {
        return shots::focusedByKeys(tourStep(1), [](QWidget* window) {
            return window->findChild<QWidget*>(QStringLiteral("tutorialNext"));
        });
    },
    QSize(1080, 680)};
const shots::Registrar tour1Switched{
    "settings-tour-step-1-switched",
    [](ShotContext& ctx) { return shots::switchedAfterShown(ctx, [](ShotContext&) { return tourStep(0); }); },
    QSize(1080, 680)};
const shots::Registrar tour1{"settings-tour-step-1", [](ShotContext&) { return tourStep(0); }, QSize(1080, 680)};
// Names count steps from 1, the argument from 0: tourStep(3) advances three times and lands on
// step 4.
const shots::Registrar tour4{"settings-tour-step-4", [](ShotContext&) { return tourStep(3); }, QSize(1080, 680)};
const shots::Registrar tour7{"settings-tour-step-7", [](ShotContext&) { return tourStep(6); }, QSize(1080, 680)};

} // namespace
