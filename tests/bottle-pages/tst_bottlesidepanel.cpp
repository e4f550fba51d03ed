/*
 * Works the bottle's side panel through clicks, keys and wheel events in a narrow shown window,
 * and checks the widgets, the store, the bottle's property list and the logs written by recording
 * programs. The Panel fixture makes the bottle at once but the store and the panel only in show(),
 * so a test first arranges files and settings and then shows the panel over them. Simple or
 * advanced mode is one setting shared by the open panels; tests write it before show(), and
 * cleanup() removes it after each run. Background results are polled with a time limit.
 */
#include "bottle-pages/BottleSidePanel.h"
#include "bottle-pages/PanelWidgets.h"
#include "bottle-pages/PathLabel.h"
#include "bottle-pages/TextPromptSheet.h"
#include "bottles/BottleStore.h"
#include "bottles/D3DMetalSwap.h"
#include "bottles/FolderSize.h"
#include "bottles/L10n.h"
#include "bottles/ProcessRunner.h"
#include "look/Look.h"
#include "look/ViewWork.h"
#include "platform/ByteCount.h"
#include "platform/PropertyList.h"
#include "tests/support/CallLog.h"
#include "tests/support/CustomVariable.h"
#include "tests/support/D3DMetalFolders.h"
#include "tests/support/FakeWorkspace.h"
#include "tests/support/PickerKeys.h"
#include "tests/support/TabStops.h"
#include "tests/support/TempHome.h"
#include "tests/support/ViewSettings.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSemaphore>
#include <QStandardItemModel>
#include <QtTest>
#include <sys/stat.h>
#include <utime.h>

using namespace davlo;

namespace {

// The settings key that chooses the mode. While it is absent the panel is simple, which
// firstStartIsSimple() relies on.
const QString kAdvanced = QStringLiteral("showAdvancedOptions");
// Does nothing and succeeds at once, so a run that starts with the setup script goes straight on
// to the launcher.
const QString kSteamScript = QStringLiteral("#!/bin/bash\nexit 0\n");

// One panel for one bottle of a temporary home, shown in a window the width of the page's slot.
struct Panel
{
    // Declared first and so destroyed last: the window goes with its panel, then the store the
    // panel refers to, and only then the folders both work on.
    test::TempHome home;
    Bottle bottle;
    // Null until show(), so a test that needs the store has to show the panel first, or build the
    // store itself as sizeIsCountedInTheBackground() does.
    std::unique_ptr<BottleStore> store;
    // Owns the panel as its Qt parent.
    std::unique_ptr<QWidget> window;
    // Not owned here, and null until show().
    BottleSidePanel* panel = nullptr;
    // Counts the calls of the callback that the panel gets for a deleted bottle.
    int deleted = 0;

    // Only makes the bottle's folder. Engines, registry files or another wine program can still be
    // put in place before show() builds the store and the panel.
    explicit Panel(const QString& name = QStringLiteral("Games"),
                   const test::TempHome::BottleOptions& options = test::TempHome::gameBottle())
    {
        bottle = home.makeBottle(name, options);
    }
    // Before show(): the store runs the setup-script stand-in (the Steam bottle runs it first).
    bool withScript = false;

    // Call once, after the files and settings are arranged. A low height such as 300 or 400 makes
    // the content taller than the viewport, which the scrolling tests need.
    void show(int height = 900)
    {
        // withScript is read here and nowhere else, so setting it after show() has no effect.
        store = std::make_unique<BottleStore>(withScript ? home.servicesWithSetupScript(kSteamScript.toUtf8())
                                                         : home.services());
        window = std::make_unique<QWidget>();
        window->resize(290, height);
        panel = new BottleSidePanel(
            *store, bottle, store->services(), [this] { ++deleted; }, window.get());
        panel->resize(290, height);
        window->show();
        // Clicks and focus need a window that is really on screen.
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    }
    // The cast holds because the store's services come from the TempHome, which puts a
    // FakeWorkspace in them. Needs the store, so call it after show().
    test::FakeWorkspace& workspace() const
    {
        return static_cast<test::FakeWorkspace&>(*store->services().workspace);
    }
    // Reads the file again on each call and so sees what was written last. An unreadable file
    // gives an empty map, in which a looked-up value is invalid and not 0.
    QVariantMap plist() const { return plist::readDictionary(bottle.infoPlistURL()).value_or(QVariantMap()); }
    QString wineLog() const { return bottle.contentsURL() + QStringLiteral("/wine-calls.log"); }
    // The bottle's wine records each run and exits with the status, printing the output.
    void recordWine(int status = 0, const QByteArray& output = {}) const
    {
        // Replaces the bottle's wine program. The log path must be the one wineCalls() reads,
        // hence the shared wineLog().
        test::writeRecordingProgram(bottle.wineURL(), wineLog(), status, output);
    }
    QList<test::RecordedCall> wineCalls() const { return test::readCallLog(wineLog()); }
    // True once exactly this many runs are logged and each has an exit status; -1 marks a run that
    // has not ended. An extra run makes it false as well, so a poll for 1 fails if a button starts
    // wine twice.
    bool wineEnded(int runs) const
    {
        const QList<test::RecordedCall> calls = wineCalls();
        return calls.size() == runs && std::all_of(calls.cbegin(), calls.cend(),
                                                   [](const auto& call) { return call.exitStatus != -1; });
    }
};

// Opens the closed sections by clicking their headers; an open one is skipped, because a click
// would close it. All are clicked before the first wait, so their animations run side by side. An
// opening has ended when the chevron stands at 90 degrees and the content's holder has no height
// limit left.
void openEverySection(BottleSidePanel& panel)
{
    for (PanelSection* section : panel.findChildren<PanelSection*>())
        if (!section->isExpanded())
            QTest::mouseClick(section->header(), Qt::LeftButton);
    // Until each has ended its opening.
    for (PanelSection* section : panel.findChildren<PanelSection*>())
        QTRY_VERIFY_WITH_TIMEOUT(section->content()->isVisible() && section->chevronAngle() == 90.0 &&
                                     section->content()->parentWidget()->maximumHeight() == QWIDGETSIZE_MAX,
                                 30000);
}

// Clicks a control as the user would: scrolled into view first.
void click(BottleSidePanel& panel, QWidget* widget)
{
    QVERIFY(widget);
    // Four pixels in from the right edge at half height: in a widget 120 wide and 30 high that is
    // the point (116, 15). The check below and the click use the same point.
    const QPoint at(widget->width() - 4, widget->height() / 2);
    // On screen and laid out where it is drawn, so the click reaches it.
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            // Repeated on each poll, since a layout that is still settling can move the widget out
            // of view again.
            panel.scrollArea()->ensureWidgetVisible(widget);
            QWidget* top = widget->window();
            // Asks the window which widget lies at the point. Another widget on top, or nothing
            // there, keeps the poll going, while a child of the wanted widget counts as a hit.
            QWidget* hit = top->childAt(widget->mapTo(top, at));
            return widget->isVisible() && (hit == widget || widget->isAncestorOf(hit));
        }(),
        30000);
    QTest::mouseClick(widget, Qt::LeftButton, {}, at);
}

// Turns the named switch over, so a second call turns it back. The switch is looked up by title
// each time, which also finds it after the panel has rebuilt its rows.
void flip(BottleSidePanel& panel, const QString& title)
{
    ToggleSwitch* toggle = panel.switchNamed(title);
    QVERIFY2(toggle, qPrintable(title));
    click(panel, toggle);
}

// Chooses an entry by its visible text: opens the list, clicks the middle of the entry's row and
// waits for the list to close. The picker's own text need not have changed by then, since choosing
// an engine first asks.
void pick(BottleSidePanel& panel, QComboBox* picker, const QString& text)
{
    panel.scrollArea()->ensureWidgetVisible(picker);
    const int index = picker->findText(text);
    QVERIFY2(index >= 0, qPrintable(text));
    picker->showPopup();
    QAbstractItemView* view = picker->view();
    QTRY_VERIFY_WITH_TIMEOUT(view->isVisible(), 30000);
    // visualRect() counts from the viewport's corner, so the click has to go to the viewport and
    // not to the view.
    const QRect item = view->visualRect(view->model()->index(index, 0));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, item.center());
    QTRY_VERIFY_WITH_TIMEOUT(!view->isVisible(), 30000);
}

// One notch of a mouse wheel over the middle of the widget (negative: down).
void wheel(QWidget* widget, int notch)
{
    const QPointF at = QRectF(widget->rect()).center();
    // A delta of 120 is one step of an ordinary wheel. The pixel delta stays empty and there is no
    // scroll phase, as with a plain mouse and unlike a trackpad.
    QWheelEvent event(at, widget->mapToGlobal(at), QPoint(), QPoint(0, notch), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    // Qt passes a wheel event that a widget ignores on to its parents, so a picker that leaves the
    // wheel alone lets the scroll area have it.
    QCoreApplication::sendEvent(widget, &event);
}

// The bottle's wine copies every registry file it is asked to import to Contents/imports.log;
// the import ends only once the file Contents/import-may-end exists.
void writeImportingWine(const Bottle& bottle)
{
    test::TempHome::writeFile(bottle.wineURL(),
                              "#!/bin/bash\n"
                              "c=\"$(dirname \"$0\")/../../..\"\n"
                              "if [ \"$1\" = regedit ]; then f=${3#C:\\\\}; f=${f//\\\\//};\n"
                              "  { echo '--- import'; cat \"$c/drive_c/$f\"; } >> \"$c/imports.log\"\n"
                              "  while [ ! -e \"$c/import-may-end\" ]; do sleep 0.05; done; fi\n"
                              "exit 0\n",
                              true);
}

// The imports the bottle's wine received, each as the text of its file.
QStringList imports(const Bottle& bottle)
{
    const QString log =
        QString::fromUtf8(test::TempHome::readFile(bottle.contentsURL() + QStringLiteral("/imports.log")));
    // Each import starts with the marker line, so the text before the first marker is empty and is
    // dropped. Imports A and B come out as a list of two.
    QStringList files = log.split(QStringLiteral("--- import\n"), Qt::SkipEmptyParts);
    return files;
}

// Builds a recording with one frame time in milliseconds per line. At 16.667 ms each, 180 frames
// add about 3 seconds to the 5 of warm-up, which benchmarkRows() finds again as "0 min 08 s".
QByteArray benchFile(int frames,
                     const QByteArray& header = "in=1280x720 out=1920x1080 upscale=1 d3dmetal=4.0")
{
    QByteArray text = "# davlo-bench v1 " + header + "\n";
    // Five seconds of warm-up, then the frames.
    text += "5000.000\n";
    for (int i = 0; i < frames; ++i)
        text += "16.667\n";
    return text;
}

// Gives a file a fixed modification time. Files written one right after the other could carry
// nearly equal times, which would leave their order to chance.
void setModified(const QString& path, qint64 seconds)
{
    const struct utimbuf times = {time_t(seconds), time_t(seconds)};
    QVERIFY(::utime(QFile::encodeName(path).constData(), &times) == 0);
}

// Widgets cut short at this width: reaching past the right edge, or lower than their text needs.
QStringList clippedWidgets(QWidget* root)
{
    QStringList clipped;
    for (QWidget* widget : root->findChildren<QWidget*>()) {
        // isVisibleTo() asks whether the widget would show if root did, so hidden rows are skipped
        // whatever the state of the window.
        if (!widget->isVisibleTo(root) || widget->width() <= 0)
            continue;
        // In root's coordinates, so that widgets at any depth are held against the same right
        // edge.
        const QRect box(widget->mapTo(root, QPoint(0, 0)), widget->size());
        // Class and text, or the object name where there is no text, to find the widget again in a
        // failure message.
        const QString name =
            QStringLiteral("%1 \"%2\"")
                .arg(QString::fromLatin1(widget->metaObject()->className()),
                     qobject_cast<QLabel*>(widget)            ? static_cast<QLabel*>(widget)->text()
                     : qobject_cast<QAbstractButton*>(widget) ? static_cast<QAbstractButton*>(widget)->text()
                                                              : widget->objectName());
        // QRect::right() is the last column inside: in a root 290 wide, a widget may end at 289.
        if (box.right() > root->width() - 1)
            clipped << name + QStringLiteral(" reaches past the edge");
        // For widgets whose height depends on their width, such as wrapped text: too little height
        // at the present width cuts lines off.
        if (widget->hasHeightForWidth() && widget->height() < widget->heightForWidth(widget->width()))
            clipped << name + QStringLiteral(" is too low");
        // A label that does not wrap needs the full width of its text; a wrapping one is covered
        // by the height check above.
        if (auto* label = qobject_cast<QLabel*>(widget);
            label && !label->wordWrap() && label->width() < label->sizeHint().width())
            clipped << name + QStringLiteral(" is too narrow");
    }
    return clipped;
}

} // namespace

// Each slot builds its own Panel or home, so bottles are not shared between tests. The view
// settings and the language are shared, and cleanup() puts them back.
class TestBottleSidePanel : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        m_views = std::make_unique<test::ViewSettings>();
        // The tests find buttons and switches by their English texts, whatever the language of the
        // machine.
        L10n::setPreferredLanguages({QStringLiteral("en")});
    }
    // Runs after each test and each data row, also a failed one. The keys are removed rather than
    // set to defaults, because firstStartIsSimple() requires that the mode key does not exist.
    void cleanup()
    {
        m_views->settings().remove(kAdvanced);
        m_views->settings().remove(QStringLiteral("textScale"));
        L10n::setPreferredLanguages({QStringLiteral("en")});
    }

    // ---- Modes and sections ----

    void firstStartIsSimple()
    {
        Panel p;
        p.show();
        QVERIFY(!p.panel->showsAdvanced());
        QVERIFY(!p.panel->section(QStringLiteral("Install")));
        QVERIFY(p.panel->buttonNamed(QStringLiteral("Install a Program")));
        QVERIFY(p.panel->buttonNamed(QStringLiteral("Show All Advanced Options")));
        // Merely showing a panel must not store a mode.
        QVERIFY(!m_views->settings().defaults().contains(kAdvanced));
    }

    // Switches the mode from one panel, then from the other, then through the settings alone, and
    // expects both panels to follow each time.
    void advancedSwitchReachesEveryOpenPanel()
    {
        Panel first;
        first.show();
        const Bottle other = first.home.makeBottle(QStringLiteral("Other"));
        QWidget secondWindow;
        // Built by hand over the first panel's store, since the fixture holds only one panel. Its
        // window is declared after the fixture and is destroyed before that store.
        auto* second = new BottleSidePanel(*first.store, other, first.store->services(), {}, &secondWindow);
        secondWindow.resize(290, 700);
        second->resize(290, 700);
        secondWindow.show();

        click(*first.panel, first.panel->buttonNamed(QStringLiteral("Show All Advanced Options")));
        QTRY_VERIFY_WITH_TIMEOUT(first.panel->showsAdvanced() && second->showsAdvanced(), 30000);
        // The fallback is the opposite of the expected value, here and below, so an unwritten key
        // fails the check.
        QCOMPARE(m_views->settings().defaults().boolValue(kAdvanced, false), true);
        QVERIFY(second->section(QStringLiteral("Bottle Details")));

        click(*second, second->buttonNamed(QStringLiteral("Back to Simple Options")));
        QTRY_VERIFY_WITH_TIMEOUT(!first.panel->showsAdvanced() && !second->showsAdvanced(), 30000);
        QCOMPARE(m_views->settings().defaults().boolValue(kAdvanced, true), false);

        // The Settings window writes the same key.
        m_views->settings().setValue(kAdvanced, true);
        QTRY_VERIFY_WITH_TIMEOUT(first.panel->showsAdvanced() && second->showsAdvanced(), 30000);
    }

    // A switch from the keyboard shows the new mode's top, with focus on its first control.
    void modeSwitchStartsAtTheTopWithFocus()
    {
        // Low enough that the mode button lies below the visible part and has to be scrolled to.
        Panel p;
        p.show(400);
        // A widget gets the keyboard focus only in the active window.
        p.window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(p.window.get()));
        QScrollBar* bar = p.panel->scrollArea()->verticalScrollBar();

        QAbstractButton* more = p.panel->buttonNamed(QStringLiteral("Show All Advanced Options"));
        QVERIFY(more);
        more->setFocus(Qt::TabFocusReason);
        p.panel->scrollArea()->ensureWidgetVisible(more);
        // The bar must have left 0 here; otherwise the later check for 0 would pass without any
        // scrolling back.
        QTRY_VERIFY_WITH_TIMEOUT(more->hasFocus() && bar->value() > 0, 30000);
        QTest::keyClick(more, Qt::Key_Space);
        QTRY_VERIFY_WITH_TIMEOUT(p.panel->showsAdvanced(), 30000);
        // Belongs to the new mode, so it can be looked up only after the switch.
        QAbstractButton* back = p.panel->buttonNamed(QStringLiteral("Back to Simple Options"));
        QVERIFY(back);
        QTRY_VERIFY_WITH_TIMEOUT(back->hasFocus(), 30000);
        QCOMPARE(bar->value(), 0);
        QVERIFY(back->isVisible());

        // The range grows only once the advanced rows are laid out; setting the bar earlier would
        // not take it to the real end.
        QTRY_VERIFY_WITH_TIMEOUT(bar->maximum() > 0, 30000);
        bar->setValue(bar->maximum());
        // The key goes straight to the button, which keeps the focus although it is scrolled out
        // of sight.
        QTest::keyClick(back, Qt::Key_Space);
        QTRY_VERIFY_WITH_TIMEOUT(!p.panel->showsAdvanced(), 30000);
        QAbstractButton* install = p.panel->buttonNamed(QStringLiteral("Install a Program"));
        QVERIFY(install);
        QTRY_VERIFY_WITH_TIMEOUT(install->hasFocus(), 30000);
        QCOMPARE(bar->value(), 0);
    }

    // Tab goes from control to control; the scroll area, which only scrolls and shows no
    // focus, is never one of them.
    void tabStopsAreControls_data()
    {
        QTest::addColumn<bool>("advanced");
        QTest::newRow("simple") << false;
        QTest::newRow("advanced") << true;
    }
    void tabStopsAreControls()
    {
        QFETCH(bool, advanced);
        m_views->settings().setValue(kAdvanced, advanced);
        Panel p;
        p.show(400);
        p.window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(p.window.get()));
        const QList<QWidget*> stops = test::tabStops(p.window.get(), 80);
        QVERIFY(QApplication::focusWidget());
        // Guards the loop below, which would pass without checking anything on an empty list.
        QVERIFY(stops.size() > 2);
        for (QWidget* stop : stops)
            QVERIFY2(!qobject_cast<QAbstractScrollArea*>(stop), stop->metaObject()->className());
    }

    void sectionsStartOpenOrClosedEachTime()
    {
        m_views->settings().setValue(kAdvanced, true);
        Panel p;
        p.show();
        // The titles and the states in the next list belong together by index: Install starts
        // open, Bottle Actions closed, and so on.
        const QStringList titles{"Install", "Bottle Actions", "Advanced Settings",
                                 "Extras",  "Control Panels", "Bottle Details"};
        const QList<bool> open{true, false, true, true, true, false};
        QStringList shown;
        // Children are found in the order they were added, so this compares the order of the
        // sections as well as their titles.
        for (PanelSection* section : p.panel->findChildren<PanelSection*>())
            shown << section->title();
        QCOMPARE(shown, titles);
        for (int i = 0; i < titles.size(); ++i)
            QCOMPARE(p.panel->section(titles[i])->isExpanded(), open[i]);

        // Opened and closed by the user, they stay so through refreshes...
        QTest::mouseClick(p.panel->section(QStringLiteral("Bottle Actions"))->header(), Qt::LeftButton);
        QTest::mouseClick(p.panel->section(QStringLiteral("Extras"))->header(), Qt::LeftButton);
        p.store->announceChange();
        p.store->writePlist(p.bottle, {{QStringLiteral("FASTMATH"), qlonglong(1)}});
        // Staying unchanged gives nothing to poll for, so the refreshes just get a moment to run.
        QTest::qWait(50);
        QVERIFY(p.panel->section(QStringLiteral("Bottle Actions"))->isExpanded());
        QVERIFY(!p.panel->section(QStringLiteral("Extras"))->isExpanded());

        // ...but leaving the advanced mode and coming back starts them afresh.
        BottleSidePanel::setAdvanced(false);
        // The advanced sections have to be gone before the mode returns; otherwise the second
        // switch might find nothing to rebuild.
        QTRY_VERIFY_WITH_TIMEOUT(!p.panel->showsAdvanced(), 30000);
        BottleSidePanel::setAdvanced(true);
        QTRY_VERIFY_WITH_TIMEOUT(p.panel->showsAdvanced(), 30000);
        for (int i = 0; i < titles.size(); ++i)
            QCOMPARE(p.panel->section(titles[i])->isExpanded(), open[i]);
    }

    // ---- Winetricks ----

    void winetricksVerbs_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("arguments");
        // Runs of blanks do not turn into empty arguments: the text yields two verbs after the
        // fixed first argument.
        QTest::newRow("spaces around and between")
            << "  vcrun2019   dotnet48 " << QStringList{"WSS-winetricks", "vcrun2019", "dotnet48"};
        QTest::newRow("one verb") << "corefonts" << QStringList{"WSS-winetricks", "corefonts"};
        // Only the space separates verbs, so "a\tb c" gives two arguments, the first with the tab
        // inside.
        QTest::newRow("a tab stays inside") << "a\tb c" << QStringList{"WSS-winetricks", "a\tb", "c"};
    }
    void winetricksVerbs()
    {
        QFETCH(QString, typed);
        QFETCH(QStringList, arguments);
        m_views->settings().setValue(kAdvanced, true);
        Panel p;
        p.show();
        click(*p.panel, p.panel->buttonNamed(QStringLiteral("Winetricks…")));
        TextPromptSheet* prompt = p.panel->winetricksPrompt();
        QVERIFY(prompt);
        QCOMPARE(prompt->windowTitle(), QStringLiteral("Winetricks"));
        QVERIFY(prompt->field()->text().isEmpty());
        // With no text there is nothing to run, so the button stays off until something is typed.
        QVERIFY(!prompt->actionButton()->isEnabled());
        // Typed, or pasted for the tab.
        if (typed.contains(QLatin1Char('\t')))
            prompt->field()->setText(typed);
        else
            QTest::keyClicks(prompt->field(), typed);
        QCOMPARE(prompt->actionButton()->text(), QStringLiteral("Run"));
        QTest::mouseClick(prompt->actionButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(test::launcherEnded(p.bottle, 1), 30000);
        // Read only after the launcher has ended, when the record of its run is complete.
        QCOMPARE(test::readLauncherLog(p.bottle).first().argv, arguments);
        // The panel reports no prompt once the sheet has closed, so the pointer taken above must
        // not be used from here on.
        QTRY_VERIFY_WITH_TIMEOUT(!p.panel->winetricksPrompt(), 30000);
    }

    // ---- Buttons and their commands ----

    void launcherButtons_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("button");
        // One argument list for each expected start of the launcher, in order of the starts.
        QTest::addColumn<QList<QStringList>>("runs");
        // Wraps a command as a single run with a single argument: one("WSS-cmd") is {{"WSS-cmd"}}.
        const auto one = [](const char* command) {
            return QList<QStringList>{{QString::fromLatin1(command)}};
        };
        QTest::newRow("Command Prompt") << "Games"
                                        << "Command Prompt" << one("WSS-cmd");
        QTest::newRow("Wine Explorer") << "Games"
                                       << "Wine Explorer" << one("WSS-explorer");
        QTest::newRow("Registry Editor") << "Games"
                                         << "Registry Editor" << one("WSS-regedit");
        QTest::newRow("Task Manager") << "Games"
                                      << "Task Manager" << one("WSS-taskmgr");
        QTest::newRow("Uninstall Programs") << "Games"
                                            << "Uninstall Programs" << one("WSS-uninstaller");
        QTest::newRow("Simulate Reboot") << "Games"
                                         << "Simulate Reboot" << one("WSS-wineboot");
        QTest::newRow("Force Quit Bottle") << "Games"
                                           << "Force Quit Bottle" << one("WSS-wineserverkill");
        QTest::newRow("Wine Configuration") << "Games"
                                            << "Wine Configuration" << one("WSS-winecfg");
        QTest::newRow("Control Panel") << "Games"
                                       << "Control Panel" << one("WSS-control");
        // Two runs: the first stops the bottle, the second starts the launcher with no arguments
        // at all, hence the empty list.
        QTest::newRow("Repair Steam Login Screen")
            << "Steam"
            << "Repair Steam Login Screen" << QList<QStringList>{{"WSS-wineserverkill"}, {}};
    }
    void launcherButtons()
    {
        QFETCH(QString, name);
        QFETCH(QString, button);
        QFETCH(QList<QStringList>, runs);
        m_views->settings().setValue(kAdvanced, true);
        Panel p(name);
        // Has to come before show(). The Steam bottle runs the script ahead of the launcher, and
        // the row for it needs a script that succeeds.
        p.withScript = true;
        p.show();
        openEverySection(*p.panel);
        click(*p.panel, p.panel->buttonNamed(button));
        // Waits for the number of runs that the row lists, so the log read next holds them all and
        // their order can be compared.
        QTRY_VERIFY_WITH_TIMEOUT(test::launcherEnded(p.bottle, int(runs.size())), 30000);
        QList<QStringList> seen;
        for (const test::RecordedCall& call : test::readLauncherLog(p.bottle))
            seen << call.argv;
        QCOMPARE(seen, runs);
        QCOMPARE(p.store->alertMessage(), std::nullopt);
    }

    void clickingTwiceRunsTwice()
    {
        m_views->settings().setValue(kAdvanced, true);
        Panel p;
        p.show();
        openEverySection(*p.panel);
        QAbstractButton* prompt = p.panel->buttonNamed(QStringLiteral("Command Prompt"));
        // The second click follows without waiting for the first run, so the button must neither
        // be disabled nor swallow clicks while a command is running.
        click(*p.panel, prompt);
        click(*p.panel, prompt);
        QTRY_VERIFY_WITH_TIMEOUT(test::launcherEnded(p.bottle, 2), 30000);
    }

    void wineButtons_data()
    {
        QTest::addColumn<QString>("button");
        // Empty when the button itself starts the command; otherwise the entry to choose in the
        // button's menu.
        QTest::addColumn<QString>("menuItem");
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("Game Controllers") << "Game Controllers"
                                          << "" << QStringList{"control", "joy.cpl"};
        QTest::newRow("Internet Settings") << "Internet Settings"
                                           << "" << QStringList{"control", "inetcpl.cpl"};
        QTest::newRow("Add/Remove Programs") << "Add/Remove Programs"
                                             << "" << QStringList{"control", "appwiz.cpl"};
        // A value in the registry's DllOverrides key, written through wine's reg command; /f keeps
        // reg from asking before it overwrites.
        QTest::newRow("xinput1_4") << "Add xinput1_4 Override"
                                   << ""
                                   << QStringList{"reg",    "add",       "HKCU\\Software\\Wine\\DllOverrides",
                                                  "/v",     "xinput1_4", "/t",
                                                  "REG_SZ", "/d",        "native,builtin",
                                                  "/f"};
        QTest::newRow("WPF") << "Disable WPF Hardware Acceleration"
                             << ""
                             << QStringList{"reg",
                                            "add",
                                            "HKCU\\Software\\Microsoft\\Avalon.Graphics",
                                            "/v",
                                            "DisableHWAcceleration",
                                            "/t",
                                            "REG_DWORD",
                                            "/d",
                                            "1",
                                            "/f"};
        QTest::newRow("Windows 8.1") << "Set…"
                                     << "Windows 8.1" << QStringList{"winecfg", "-v", "win81"};
        QTest::newRow("Windows XP") << "Set…"
                                    << "Windows XP" << QStringList{"winecfg", "-v", "winxp"};
    }
    void wineButtons()
    {
        QFETCH(QString, button);
        QFETCH(QString, menuItem);
        QFETCH(QStringList, arguments);
        m_views->settings().setValue(kAdvanced, true);
        Panel p;
        // Before show(), so that every wine start of this panel goes to the recording program.
        p.recordWine();
        p.show();
        openEverySection(*p.panel);
        if (menuItem.isEmpty()) {
            click(*p.panel, p.panel->buttonNamed(button));
        } else {
            QPushButton* set = p.panel->windowsVersionButton();
            QCOMPARE(set->text(), button);
            QCOMPARE(set->width(), 90);
            QStringList items;
            for (QAction* action : set->menu()->actions())
                items << action->text();
            // The order of the menu counts as well as its entries: newest version first.
            QCOMPARE(items, (QStringList{"Windows 11", "Windows 10", "Windows 8.1", "Windows 8", "Windows 7",
                                         "Windows XP"}));
            for (QAction* action : set->menu()->actions())
                if (action->text() == menuItem)
                    action->trigger();
        }
        // Exactly one run: a second start of wine would keep this false until the time is up.
        QTRY_VERIFY_WITH_TIMEOUT(p.wineEnded(1), 30000);
        QCOMPARE(p.wineCalls().first().argv, arguments);
        QCOMPARE(p.store->alertMessage(), std::nullopt);
    }

    void wineFailureIsReportedWithItsOutput()
    {
        m_views->settings().setValue(kAdvanced, true);
        Panel p;
        // Status 1 makes the run a failure, and the printed line has to come back in the alert,
        // after the arguments joined with spaces: "wine control joy.cpl failed:".
        p.recordWine(1, "err:joystick: no device\n");
        p.show();
        // No need to open sections first: Control Panels starts open.
        click(*p.panel, p.panel->buttonNamed(QStringLiteral("Game Controllers")));
        QTRY_VERIFY_WITH_TIMEOUT(p.store->alertMessage().has_value(), 30000);
        QCOMPARE(*p.store->alertMessage(),
                 QStringLiteral("wine control joy.cpl failed:\nerr:joystick: no device\n"));
    }

    void bottleActionsList_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("buttons");
        // The part shared by every bottle. The Steam bottle adds its repair entry and has neither
        // Rename nor Delete; the other bottles have both.
        const QStringList common{"Open C: Drive",   "Command Prompt",    "Wine Explorer",
                                 "Registry Editor", "Task Manager",      "Uninstall Programs",
                                 "Simulate Reboot", "Force Quit Bottle", "Refresh Applications"};
        QTest::newRow("Steam") << "Steam"
                               << common + QStringList{"Repair Steam Login Screen", "Duplicate Bottle"};
        QTest::newRow("steam") << "steam"
                               << common +
                                      QStringList{"Duplicate Bottle", "Rename Bottle…", "Delete Bottle…"};
    }
    void bottleActionsList()
    {
        QFETCH(QString, name);
        QFETCH(QStringList, buttons);
        m_views->settings().setValue(kAdvanced, true);
        Panel p(name);
        p.show();
        // The titles can be read while the section is closed, as Bottle Actions is at the start.
        QCOMPARE(p.panel->buttonTitles(QStringLiteral("Bottle Actions")), buttons);
        QCOMPARE(p.panel->buttonTitles(QStringLiteral("Install")),
                 (QStringList{"Install Software into Bottle…", "Add Existing Application…", "Winetricks…",
                              "Add All Apps to Launchpad"}));
        QCOMPARE(p.panel->buttonTitles(QStringLiteral("Control Panels")),
                 (QStringList{"Wine Configuration", "Game Controllers", "Internet Settings",
                              "Add/Remove Programs", "Control Panel"}));
        // Skipped for the Steam bottle, which has no such button.
        if (auto* remove = qobject_cast<PanelButton*>(p.panel->buttonNamed(QStringLiteral("Delete Bottle…"))))
            QCOMPARE(remove->role(), PanelButton::Role::destructive);
    }

    void foldersAndFinder()
    {
        m_views->settings().setValue(kAdvanced, true);
        Panel p;
        p.show();
        openEverySection(*p.panel);
        click(*p.panel, p.panel->buttonNamed(QStringLiteral("Open C: Drive")));
        click(*p.panel, p.panel->buttonNamed(QStringLiteral("Open Logs")));
        click(*p.panel, p.panel->buttonNamed(QStringLiteral("Show in Finder")));
        // Checked without waiting, since each click hands its request over before it returns.
        // Opened folders come in click order, while revealed ones are recorded in a list of their
        // own.
        QCOMPARE(p.workspace().openRequests,
                 (QStringList{p.bottle.driveCURL(),
                              p.bottle.contentsURL() + QStringLiteral("/SharedSupport/Logs")}));
        QCOMPARE(p.workspace().revealed, QList<QStringList>{{p.bottle.url()}});

        BottleSidePanel::setAdvanced(false);
        QTRY_VERIFY_WITH_TIMEOUT(!p.panel->showsAdvanced(), 30000);
        click(*p.panel, p.panel->buttonNamed(QStringLiteral("Open Files")));
        QCOMPARE(p.workspace().openRequests.last(), p.bottle.driveCURL());
    }

    void refreshAndDuplicate()
    {
        m_views->settings().setValue(kAdvanced, true);
        Panel p;
        p.show();
        openEverySection(*p.panel);
        click(*p.panel, p.panel->buttonNamed(QStringLiteral("Refresh Applications")));
        // An entry for the bottle together with no scan under way means that a scan has finished;
        // either one alone could hold earlier.
        QTRY_VERIFY_WITH_TIMEOUT(p.store->programs().contains(p.bottle.id()) && p.store->scanning().isEmpty(),
                                 30000);
        click(*p.panel, p.panel->buttonNamed(QStringLiteral("Duplicate Bottle")));
        QTRY_COMPARE_WITH_TIMEOUT(test::bottleNames(p.store->bottles()), (QStringList{"Games", "Games copy"}),
                                  30000);
    }

    // Uses the two cards of the simple mode: one applies the speed settings, the other stops the
    // bottle and then reboots it.
    void simpleCardsRestartAndOptimize()
    {
        Panel p;
        p.show();
        auto* optimize =
            qobject_cast<BigActionButton*>(p.panel->buttonNamed(QStringLiteral("Make Games Run Faster")));
        QVERIFY(optimize);
        QCOMPARE(optimize->icon(), QStringLiteral("bolt.fill"));
        QCOMPARE(optimize->detail(), QStringLiteral("One click: the best speed settings"));
        click(*p.panel, optimize);
        // Read through the pointer taken before the click, so the card has to change its texts in
        // place and not be replaced by a new one.
        QTRY_COMPARE_WITH_TIMEOUT(optimize->title(), QStringLiteral("Optimized ✓"), 30000);
        QCOMPARE(optimize->icon(), QStringLiteral("checkmark.circle.fill"));
        QVERIFY(p.store->isOptimized(p.bottle));

        click(*p.panel, p.panel->buttonNamed(QStringLiteral("Something Not Working?")));
        // Both runs must be over before the log is compared; the order matters, as the reboot
        // comes after the stop.
        QTRY_VERIFY_WITH_TIMEOUT(test::launcherEnded(p.bottle, 2), 30000);
        const QList<test::RecordedCall> calls = test::readLauncherLog(p.bottle);
        QCOMPARE(calls.at(0).argv, QStringList{QStringLiteral("WSS-wineserverkill")});
        QCOMPARE(calls.at(1).argv, QStringList{QStringLiteral("WSS-wineboot")});
    }

    void optimizeButtonOfTheAdvancedMode()
    {
        m_views->settings().setValue(kAdvanced, true);
        Panel p;
        p.show();
        QAbstractButton* optimize = p.panel->buttonNamed(QStringLiteral("Optimize for Gaming"));
        QVERIFY(optimize);
        click(*p.panel, optimize);
        // The advanced button says that it can be pressed again, unlike the card of the simple
        // mode.
        QTRY_COMPARE_WITH_TIMEOUT(optimize->text(), QStringLiteral("Optimized ✓ (Apply Again)"), 30000);
        QCOMPARE(optimize->property("symbolName").toString(), QStringLiteral("checkmark.circle.fill"));
    }

    // ---- Switches ----

    void refusedBoostSnapsBack()
    {
        // A space in the bottle's path: the upscaler library cannot be named in the variables.
        Panel p(QStringLiteral("My Games"));
        p.show();
        ToggleSwitch* boost = p.panel->switchNamed(QStringLiteral("Boost (MetalFX upscaling)"));
        QVERIFY(boost);
        QVERIFY(!boost->isOn());
        click(*p.panel, boost);
        // No polling: the refusal is known before the click returns, and so is the switch's
        // position.
        QVERIFY(p.store->alertMessage().has_value());
        QVERIFY(!boost->isOn());
        // A refusal must leave no trace in the property list, or the switch would come back on at
        // the next refresh.
        QVERIFY(!p.store->plistFlag(p.bottle, QStringLiteral("DavloUpscaleDX12")));
    }

    void boostAndRecordingFollowTheBottle()
    {
        Panel p;
        p.show();
        flip(*p.panel, QStringLiteral("Boost (MetalFX upscaling)"));
        QVERIFY(p.panel->switchNamed(QStringLiteral("Boost (MetalFX upscaling)"))->isOn());
        // Boost is kept in two places that have to agree: a flag in the property list and a
        // variable in the bottle's custom commands.
        QCOMPARE(p.plist().value(QStringLiteral("DavloUpscaleDX12")).toLongLong(), 1);
        QCOMPARE(test::customVariable(*p.store, p.bottle, QStringLiteral("DAVLO_UPSCALE")),
                 QStringLiteral("1"));

        flip(*p.panel, QStringLiteral("Record performance (benchmark)"));
        QVERIFY(p.panel->switchNamed(QStringLiteral("Record performance (benchmark)"))->isOn());
        QCOMPARE(p.plist().value(QStringLiteral("DavloBenchmark")).toLongLong(), 1);

        // DXMT's mode turns Boost off: both switches show it.
        flip(*p.panel, QStringLiteral("DirectX 11 compatibility mode (DXMT)"));
        QVERIFY(p.panel->switchNamed(QStringLiteral("DirectX 11 compatibility mode (DXMT)"))->isOn());
        QVERIFY(!p.panel->switchNamed(QStringLiteral("Boost (MetalFX upscaling)"))->isOn());
        // Mind the name: this key holds 1 now that the DXMT switch is on, while the switch titled
        // Boost has its state in DavloUpscaleDX12.
        QCOMPARE(p.plist().value(QStringLiteral("FennowBoost")).toLongLong(), 1);
    }

    void hudHasThreeStates_data()
    {
        QTest::addColumn<bool>("advanced");
        QTest::newRow("simple") << false;
        QTest::newRow("advanced") << true;
    }
    // Two switches show one stored value. Stats gives "advanced"; then FPS gives "fps" and turns
    // stats off; FPS once more removes the value, and both are off.
    void hudHasThreeStates()
    {
        QFETCH(bool, advanced);
        m_views->settings().setValue(kAdvanced, advanced);
        Panel p;
        p.show();
        const QString fps = advanced ? QStringLiteral("Show FPS (in game)") : QStringLiteral("Show FPS");
        const QString stats = advanced ? QStringLiteral("Show advanced stats (in game)")
                                       : QStringLiteral("Show advanced stats in game");
        flip(*p.panel, stats);
        QCOMPARE(p.store->hudMode(p.bottle), QStringLiteral("advanced"));
        QVERIFY(p.panel->switchNamed(stats)->isOn());
        QVERIFY(!p.panel->switchNamed(fps)->isOn());
        flip(*p.panel, fps);
        QCOMPARE(p.store->hudMode(p.bottle), QStringLiteral("fps"));
        QVERIFY(p.panel->switchNamed(fps)->isOn());
        QVERIFY(!p.panel->switchNamed(stats)->isOn());
        flip(*p.panel, fps);
        // Off is the absence of a mode and not a third text.
        QCOMPARE(p.store->hudMode(p.bottle), std::nullopt);
        QVERIFY(!p.panel->switchNamed(fps)->isOn());
        QVERIFY(!p.panel->switchNamed(stats)->isOn());
    }

    void macDriverValuesShown_data()
    {
        QTest::addColumn<QByteArray>("values"); // user.reg lines of the key; empty: no user.reg
        QTest::addColumn<bool>("sharper");
        QTest::addColumn<bool>("keyboard");
        QTest::addColumn<bool>("vsync");
        // Without any values VSync counts as on and the others as off, so a missing entry does not
        // mean the same for all switches.
        QTest::newRow("no user.reg") << QByteArray() << false << false << true;
        QTest::newRow("upper-case Y") << QByteArray("\"RetinaMode\"=\"Y\"\n") << true << false << true;
        // One of the four keyboard values alone does not turn the keyboard switch on; the next row
        // shows that LeftCommandIsCtrl does.
        QTest::newRow("only RightOptionIsAlt")
            << QByteArray("\"RightOptionIsAlt\"=\"y\"\n") << false << false << true;
        QTest::newRow("keyboard and no vsync")
            << QByteArray("\"LeftCommandIsCtrl\"=\"y\"\n\"AllowVerticalSync\"=\"n\"\n") << false << true
            << false;
        // Only the letter y counts. For VSync an entry that is present but empty means off,
        // although a missing one means on.
        QTest::newRow("other texts are off")
            << QByteArray("\"RetinaMode\"=\"yes\"\n\"AllowVerticalSync\"=\"\"\n") << false << false << false;
    }
    void macDriverValuesShown()
    {
        QFETCH(QByteArray, values);
        QFETCH(bool, sharper);
        QFETCH(bool, keyboard);
        QFETCH(bool, vsync);
        Panel p;
        // Written before show(), because the panel reads the registry file when it starts.
        if (!values.isEmpty())
            test::TempHome::writeFile(
                p.bottle.prefixURL() + QStringLiteral("/user.reg"),
                "WINE REGISTRY Version 2\n\n[Software\\\\Wine\\\\Mac Driver] 1700000000\n" + values + "\n");
        p.show();
        // The values are read in the background, so the switch may show its default for a moment.
        QTRY_COMPARE_WITH_TIMEOUT(p.panel->switchNamed(QStringLiteral("Sharper Graphics"))->isOn(), sharper,
                                  30000);
        QTRY_COMPARE_WITH_TIMEOUT(p.panel->switchNamed(QStringLiteral("Mac Keyboard Shortcuts"))->isOn(),
                                  keyboard, 30000);

        BottleSidePanel::setAdvanced(true);
        QTRY_VERIFY_WITH_TIMEOUT(p.panel->showsAdvanced(), 30000);
        // No polling: the advanced mode is built from values already read, and must not begin with
        // the defaults.
        QCOMPARE(p.panel->switchNamed(QStringLiteral("High Resolution Mode"))->isOn(), sharper);
        QCOMPARE(p.panel->switchNamed(QStringLiteral("Mac Keyboard (⌘ as Ctrl)"))->isOn(), keyboard);
        QCOMPARE(p.panel->switchNamed(QStringLiteral("VSync"))->isOn(), vsync);
        // None of the rows sets this value, so the switch always shows its default here.
        QCOMPARE(p.panel->switchNamed(QStringLiteral("Exclusive Fullscreen"))->isOn(), false);
    }

    void macDriverWrites_data()
    {
        QTest::addColumn<bool>("advanced");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QByteArray>("written");
        // A single switch writes all four values, so that left and right keys change together.
        QTest::newRow("keyboard, simple")
            << false << "Mac Keyboard Shortcuts"
            << QByteArray("\"LeftCommandIsCtrl\"=\"y\"\r\n\"LeftOptionIsAlt\"=\"y\"\r\n"
                          "\"RightCommandIsCtrl\"=\"y\"\r\n\"RightOptionIsAlt\"=\"y\"\r\n");
        QTest::newRow("keyboard, advanced")
            << true << "Mac Keyboard (⌘ as Ctrl)"
            << QByteArray("\"LeftCommandIsCtrl\"=\"y\"\r\n\"LeftOptionIsAlt\"=\"y\"\r\n"
                          "\"RightCommandIsCtrl\"=\"y\"\r\n\"RightOptionIsAlt\"=\"y\"\r\n");
        QTest::newRow("sharper graphics")
            << false << "Sharper Graphics" << QByteArray("\"RetinaMode\"=\"y\"\r\n");
        QTest::newRow("exclusive fullscreen")
            << true << "Exclusive Fullscreen" << QByteArray("\"CaptureDisplaysForFullscreen\"=\"y\"\r\n");
        // VSync is on at the start, so its first flip writes "n", while the other switches start
        // off and write "y".
        QTest::newRow("vsync off") << true << "VSync" << QByteArray("\"AllowVerticalSync\"=\"n\"\r\n");
    }
    // Follows one write from the click to the end of the import. The script from
    // writeImportingWine() keeps the import open, so the test can look at the switch before,
    // during and after it.
    void macDriverWrites()
    {
        QFETCH(bool, advanced);
        QFETCH(QString, title);
        QFETCH(QByteArray, written);
        m_views->settings().setValue(kAdvanced, advanced);
        Panel p;
        writeImportingWine(p.bottle);
        p.show();
        // Wait for the first read, so it cannot come after the write.
        QTRY_VERIFY_WITH_TIMEOUT(p.panel->switchNamed(title), 30000);
        QTest::qWait(50);
        const bool before = p.panel->switchNamed(title)->isOn();
        flip(*p.panel, title);
        // The switch follows at once, before the import has run.
        QCOMPARE(p.panel->switchNamed(title)->isOn(), !before);
        // The script has logged the file but waits for import-may-end, so from here the import is
        // surely under way.
        QTRY_COMPARE_WITH_TIMEOUT(imports(p.bottle).size(), 1, 30000);
        // The file holds one registry key and just the changed values, with Windows line ends.
        QCOMPARE(imports(p.bottle).first().toUtf8(),
                 "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Wine\\Mac Driver]\r\n" + written);
        // A read while the import runs does not undo what the switch shows...
        p.panel->loadMacDriverSettings();
        // Time for the read to come back. An unchanged switch gives nothing to poll for.
        QTest::qWait(300);
        QCOMPARE(p.panel->switchNamed(title)->isOn(), !before);
        // ...one after it has ended shows what the prefix holds (this wine writes nothing there).
        test::TempHome::writeFile(p.bottle.contentsURL() + QStringLiteral("/import-may-end"), "");
        // Waits until the wine process is really gone; a read started earlier would still count as
        // one during the import and be ignored.
        QTRY_COMPARE_WITH_TIMEOUT(runningChildren(), 0, 30000);
        p.panel->loadMacDriverSettings();
        // The prefix has no such value, because this wine only copies the file. The switch falls
        // back to its first position, which proves that it shows the prefix again and not the
        // click.
        QTRY_COMPARE_WITH_TIMEOUT(p.panel->switchNamed(title)->isOn(), before, 30000);
    }

    void steamUpdateBlock_data()
    {
        QTest::addColumn<bool>("advanced");
        QTest::addColumn<QString>("title");
        QTest::newRow("simple") << false << "Stop Steam Auto-Updates";
        QTest::newRow("extras") << true << "Block Steam Auto-Update";
    }
    void steamUpdateBlock()
    {
        QFETCH(bool, advanced);
        QFETCH(QString, title);
        m_views->settings().setValue(kAdvanced, advanced);
        Panel p;
        p.show();
        // Without a Steam folder in the bottle there is nothing to block, so the switch is not
        // there at all.
        QVERIFY(!p.panel->switchNamed(title));
        QVERIFY(QDir().mkpath(p.bottle.steamURL()));
        // Creating a folder does not notify the panel by itself; this makes it look again.
        p.store->announceChange();
        QTRY_VERIFY_WITH_TIMEOUT(p.panel->switchNamed(title), 30000);
        QVERIFY(!p.panel->switchNamed(title)->isOn());

        flip(*p.panel, title);
        const QString config = p.bottle.steamURL() + QStringLiteral("/steam.cfg");
        QCOMPARE(test::TempHome::readFile(config), QByteArray("BootStrapperInhibitAll=Enable\n"));
        // 22 characters for the name, one for the equals sign, six for the value and the line end
        // make 30 bytes.
        QCOMPARE(QFileInfo(config).size(), 30);
        QVERIFY(p.panel->switchNamed(title)->isOn());
        flip(*p.panel, title);
        // Off means that the file is removed, not that it is rewritten with another value.
        QVERIFY(!QFileInfo::exists(config));
        QVERIFY(!p.panel->switchNamed(title)->isOn());
    }

    void plistSwitches_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("key");
        QTest::newRow("MSync") << "MSync"
                               << "WINEMSYNC";
        QTest::newRow("ESync") << "ESync"
                               << "WINEESYNC";
        QTest::newRow("D9VK") << "DirectX 9 via DXVK (D9VK)"
                              << "D9VK";
        QTest::newRow("cnc-ddraw") << "DirectDraw fix (cnc-ddraw)"
                                   << "CNC_DDRAW";
        QTest::newRow("Fast Math") << "Fast Math"
                                   << "FASTMATH";
    }
    // Flips each switch on and off again. Off is stored as 0 and the key stays, so the property
    // list tells "turned off" from "never set".
    void plistSwitches()
    {
        QFETCH(QString, title);
        QFETCH(QString, key);
        m_views->settings().setValue(kAdvanced, true);
        Panel p;
        p.show();
        flip(*p.panel, title);
        QCOMPARE(p.plist().value(key), QVariant(qlonglong(1)));
        QVERIFY(p.panel->switchNamed(title)->isOn());
        flip(*p.panel, title);
        QCOMPARE(p.plist().value(key), QVariant(qlonglong(0)));
        QVERIFY(!p.panel->switchNamed(title)->isOn());
    }

    // The row needs both conditions, so they are met one after the other, and the switch has to
    // stay away until the second holds.
    void d3dmetalRowNeedsVersion4AndAVersion()
    {
        Panel p;
        p.show();
        QVERIFY(!p.panel->switchNamed(QStringLiteral("Use D3DMetal 3.0 (compatibility)")));
        // D3DMetal 4 downloaded, and a version in the bottle's renderer folder.
        test::makeD3DMetalFolder(D3DMetalSwap::storeFolder(*p.store->services().paths),
                                 QStringLiteral("4.0b3"));
        p.store->announceChange();
        // Only the first condition is met. The pause lets a refresh run that could wrongly add the
        // row.
        QTest::qWait(50);
        QVERIFY(!p.panel->switchNamed(QStringLiteral("Use D3DMetal 3.0 (compatibility)")));
        test::makeD3DMetalFolderState(p.bottle.frameworksURL() + QStringLiteral("/renderer"),
                                      QStringLiteral("d3dmetal=3.0.1"));
        p.store->announceChange();
        QTRY_VERIFY_WITH_TIMEOUT(p.panel->switchNamed(QStringLiteral("Use D3DMetal 3.0 (compatibility)")),
                                 30000);
        // The version in the description is the one found in the bottle's renderer folder, 3.0.1,
        // not the 3.0 of the title.
        QVERIFY(p.panel->switchNamed(QStringLiteral("Use D3DMetal 3.0 (compatibility)"))
                    ->accessibleDescription()
                    .endsWith(QStringLiteral("Using D3DMetal 3.0.1")));
    }

    // ---- Pickers ----

    void graphicsFlags_data()
    {
        QTest::addColumn<QString>("choice");
        QTest::addColumn<QList<int>>("flags"); // D3DMETAL, DXMT, DXVK, FennowAutoGraphics
        // Auto sets the D3DMETAL flag too, so FennowAutoGraphics alone tells it from a fixed
        // D3DMetal.
        QTest::newRow("Auto") << "Auto" << QList<int>{1, 0, 0, 1};
        QTest::newRow("D3DMetal") << "D3DMetal" << QList<int>{1, 0, 0, 0};
        QTest::newRow("DXMT") << "DXMT" << QList<int>{0, 1, 0, 0};
        QTest::newRow("DXVK") << "DXVK" << QList<int>{0, 0, 1, 0};
        // WineD3D has no flag of its own: it is what remains when all four are 0.
        QTest::newRow("WineD3D") << "WineD3D" << QList<int>{0, 0, 0, 0};
    }
    void graphicsFlags()
    {
        QFETCH(QString, choice);
        QFETCH(QList<int>, flags);
        m_views->settings().setValue(kAdvanced, true);
        // Starts on another layer than each choice: Auto wins over the DXVK flag.
        Panel p(QStringLiteral("Games"),
                test::TempHome::gameBottle(
                    {{QStringLiteral("FennowAutoGraphics"), qlonglong(choice == "Auto" ? 0 : 1)},
                     {QStringLiteral("DXVK"), qlonglong(1)},
                     {QStringLiteral("D3DMETAL"), qlonglong(1)}}));
        p.show();
        QComboBox* graphics = p.panel->graphicsPicker();
        // With Auto off, both D3DMETAL and DXVK are set and the picker shows D3DMetal, so D3DMETAL
        // wins over DXVK. With Auto on, it wins over both.
        QCOMPARE(graphics->currentText(),
                 choice == "Auto" ? QStringLiteral("D3DMetal") : QStringLiteral("Auto"));
        QCOMPARE(graphics->width(), 120);
        QVERIFY(graphics->isEnabled());
        pick(*p.panel, graphics, choice);
        const QVariantMap plist = p.plist();
        const QStringList keys{"D3DMETAL", "DXMT", "DXVK", "FennowAutoGraphics"};
        // All four flags have to be written on each choice. A flag left over from the old layer
        // would change what is shown, and a missing one would be an invalid value that does not
        // equal 0.
        for (int i = 0; i < keys.size(); ++i)
            QCOMPARE(plist.value(keys[i]), QVariant(qlonglong(flags[i])));
        QCOMPARE(graphics->currentText(), choice);
    }

    void steamGraphicsStayManaged_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("managed");
        QTest::newRow("Steam") << "Steam" << true;
        QTest::newRow("steam") << "steam" << false;
    }
    // The name has to match in case: "steam" is an ordinary bottle with a free picker and a delete
    // button.
    void steamGraphicsStayManaged()
    {
        QFETCH(QString, name);
        QFETCH(bool, managed);
        m_views->settings().setValue(kAdvanced, true);
        Panel p(name);
        p.show();
        QCOMPARE(p.panel->graphicsPicker()->isEnabled(), !managed);
        // Stays true once one label matches; the loop only has to find the note somewhere in the
        // panel.
        bool note = false;
        for (QLabel* label : p.panel->findChildren<QLabel*>())
            note =
                note || label->text() == QStringLiteral("Steam bottle stays on D3DMetal (managed by setup).");
        QCOMPARE(note, managed);
        // No delete button in either mode for the Steam bottle.
        QCOMPARE(p.panel->buttonNamed(QStringLiteral("Delete Bottle…")) != nullptr, !managed);
        BottleSidePanel::setAdvanced(false);
        QTRY_VERIFY_WITH_TIMEOUT(!p.panel->showsAdvanced(), 30000);
        QCOMPARE(p.panel->buttonNamed(QStringLiteral("Delete Bottle…")) != nullptr, !managed);
    }

    // The switch owns a single variable within the bottle's custom commands, and the user's own
    // entries there must survive both directions.
    void dlssKeepsTheOtherEntries()
    {
        m_views->settings().setValue(kAdvanced, true);
        Panel p(QStringLiteral("Games"),
                test::TempHome::gameBottle({{QStringLiteral("FennowAutoGraphics"), qlonglong(1)},
                                            {QStringLiteral("CLI Custom Commands"),
                                             QStringLiteral("export ZED=2; export ALPHA=1")}}));
        p.show();
        ToggleSwitch* dlss = p.panel->switchNamed(QStringLiteral("DLSS (via MetalFX)"));
        QVERIFY(dlss->isEnabled());
        flip(*p.panel, QStringLiteral("DLSS (via MetalFX)"));
        // The list is written back sorted by name, so ALPHA now stands before ZED, although it
        // came last at the start.
        QCOMPARE(p.plist().value(QStringLiteral("CLI Custom Commands")).toString(),
                 QStringLiteral("export ALPHA=1; export D3DM_ENABLE_METALFX=1; export ZED=2"));
        QVERIFY(dlss->isOn());
        flip(*p.panel, QStringLiteral("DLSS (via MetalFX)"));
        // Only the switch's own entry goes. The sorted order stays, so the text is not the same as
        // before the first flip.
        QCOMPARE(p.plist().value(QStringLiteral("CLI Custom Commands")).toString(),
                 QStringLiteral("export ALPHA=1; export ZED=2"));
        QVERIFY(!dlss->isOn());

        // Dimmed, not hidden, for DXVK and WineD3D.
        for (const QString& layer :
             {QStringLiteral("DXVK"), QStringLiteral("WineD3D"), QStringLiteral("DXMT")}) {
            // Chosen one after the other on the same panel; DXMT comes last and shows that the
            // switch is enabled again after being dimmed.
            pick(*p.panel, p.panel->graphicsPicker(), layer);
            QCOMPARE(p.panel->switchNamed(QStringLiteral("DLSS (via MetalFX)"))->isEnabled(),
                     layer == QLatin1String("DXMT"));
        }
    }

    void resetRemovesOnlyProfiles()
    {
        m_views->settings().setValue(kAdvanced, true);
        // Two keys with the prefix and an id, whatever their value, one key that lacks the
        // underscore and id, and an unrelated flag. Only the first two may go.
        Panel p(
            QStringLiteral("Games"),
            test::TempHome::gameBottle({{QStringLiteral("DavloGameProfile_570"), QStringLiteral("applied")},
                                        {QStringLiteral("DavloGameProfile_730"), QStringLiteral("skipped")},
                                        {QStringLiteral("DavloGameProfile"), QStringLiteral("kept")},
                                        {QStringLiteral("FASTMATH"), qlonglong(1)}}));
        // Taken before show(), so the comparison at the end would also catch a change made by just
        // opening the panel.
        const QVariantMap before = p.plist();
        p.show();
        click(*p.panel, p.panel->buttonNamed(QStringLiteral("Reset")));
        QVariantMap expected = before;
        expected.remove(QStringLiteral("DavloGameProfile_570"));
        expected.remove(QStringLiteral("DavloGameProfile_730"));
        QCOMPARE(p.plist(), expected);
    }

    // Choosing an engine only opens a question. The test answers it with Cancel first and then
    // with the switch, and watches the pending engine, the picker and the wine folder.
    void engineSwitchAsksFirst()
    {
        m_views->settings().setValue(kAdvanced, true);
        Panel p;
        const QString wine9 = p.home.makeEngine(QStringLiteral("wine-9"), QByteArray("Wine 9 (dev)\n"));
        p.show();
        QComboBox* engines = p.panel->enginePicker();
        QCOMPARE(engines->width(), 170);
        // The built-in engine and the one just made.
        QCOMPARE(engines->count(), 2);
        QCOMPARE(engines->currentText(), QStringLiteral("Wine 10 (stable)"));

        // Cancel: nothing pending, the engine unchanged.
        pick(*p.panel, engines, QStringLiteral("Wine 9 (dev)"));
        QMessageBox* alert = p.panel->engineAlert();
        QVERIFY(alert);
        QCOMPARE(alert->text(), QStringLiteral("Switch to Wine 9 (dev)?"));
        QVERIFY(
            alert->informativeText().startsWith(QStringLiteral("Everything running in Games will close.")));
        QCOMPARE(p.panel->pendingEngine()->title, QStringLiteral("Wine 9 (dev)"));
        // The picker goes back to the engine in use while the question is open, and follows only
        // when the switch has been made.
        QCOMPARE(engines->currentText(), QStringLiteral("Wine 10 (stable)"));
        // Uses the standard Cancel button if the alert has one, and its first button if not.
        alert->button(QMessageBox::Cancel) ? alert->button(QMessageBox::Cancel)->click()
                                           : alert->buttons().first()->click();
        QTRY_VERIFY_WITH_TIMEOUT(!p.panel->engineAlert(), 30000);
        QVERIFY(!p.panel->pendingEngine());
        QCOMPARE(p.store->currentEngine(p.bottle), bundledEngine());
        QCOMPARE(engines->currentText(), QStringLiteral("Wine 10 (stable)"));

        // Again: the alert comes again. While it is open the engine list changes under it; the
        // switch goes to the engine the alert asked about.
        pick(*p.panel, engines, QStringLiteral("Wine 9 (dev)"));
        alert = p.panel->engineAlert();
        QVERIFY(alert);
        p.home.makeEngine(QStringLiteral("wine-10"), QByteArray("Wine 10 (dev)\n"));
        // Puts the new engine into the list while the alert is open.
        p.store->reloadBottles();
        QTRY_COMPARE_WITH_TIMEOUT(engines->count(), 3, 30000);
        // Wine 9 was at index 1 and has moved to 2. A panel that remembered the index would now
        // switch to Wine 10 (dev).
        QCOMPARE(engines->itemText(1), QStringLiteral("Wine 10 (dev)"));
        alert->findChild<QPushButton*>(QStringLiteral("switchEngine"))->click();
        QTRY_COMPARE_WITH_TIMEOUT(p.store->currentEngine(p.bottle).title, QStringLiteral("Wine 9 (dev)"),
                                  30000);
        // An installed engine is used through a link: the bottle's wine folder now points at the
        // engine's own.
        QCOMPARE(QFile::symLinkTarget(p.bottle.wineFolderURL()), wine9 + QStringLiteral("/wine"));
        QTRY_COMPARE_WITH_TIMEOUT(engines->currentText(), QStringLiteral("Wine 9 (dev)"), 30000);
        QVERIFY(!p.panel->pendingEngine());
        QTRY_COMPARE_WITH_TIMEOUT(p.panel->detailValue(QStringLiteral("Engine")),
                                  QStringLiteral("Wine 9 (dev)"), 30000);
    }

    // Scrolling the panel passes its pickers: a wheel over a closed one scrolls the panel and
    // changes neither the picker nor the bottle.
    void wheelOverAPickerScrollsThePanel_data()
    {
        QTest::addColumn<QString>("picker");
        QTest::newRow("Engine") << "enginePicker";
        QTest::newRow("Graphics") << "graphicsPicker";
    }
    // Sends one step down and two up, and compares the picker, the property list and the scroll
    // bar after them.
    void wheelOverAPickerScrollsThePanel()
    {
        QFETCH(QString, picker);
        m_views->settings().setValue(kAdvanced, true);
        Panel p;
        // A second engine gives the engine picker something to step to; with a single entry the
        // wheel could not change it in any case.
        p.home.makeEngine(QStringLiteral("wine-9"), QByteArray("Wine 9 (dev)\n"));
        p.show(300);
        openEverySection(*p.panel);
        auto* combo = p.panel->findChild<QComboBox*>(picker);
        QVERIFY(combo);
        QVERIFY(combo->count() > 1);
        // A system wheel hands the focus, and with it the arrow keys, to a wheel-focus widget.
        QVERIFY((combo->focusPolicy() & Qt::WheelFocus) != Qt::WheelFocus);
        QScrollBar* bar = p.panel->scrollArea()->verticalScrollBar();
        QTRY_VERIFY_WITH_TIMEOUT(bar->maximum() > 0, 30000);
        // The raw bytes, so that any change to the file shows, also in a key this test does not
        // know about.
        const QByteArray plist = test::TempHome::readFile(p.bottle.infoPlistURL());
        const int index = combo->currentIndex();
        const GraphicsBackend backend = p.store->graphicsBackend(p.bottle);
        // Down while the panel can go down, then back up: the picker could step either way.
        for (const int notch : {-120, 120, 120}) {
            // The step before may have moved the picker out of sight, and the wheel is meant to
            // turn over a visible one.
            p.panel->scrollArea()->ensureWidgetVisible(combo);
            const int before = bar->value();
            // At the end of its range the bar cannot move, so movement is demanded only where
            // there is room: down below the maximum, up above the minimum.
            const bool canScroll = notch < 0 ? before < bar->maximum() : before > bar->minimum();
            wheel(combo, notch);
            QCOMPARE(combo->currentIndex(), index);
            QVERIFY(!combo->hasFocus());
            if (canScroll)
                QVERIFY2(bar->value() != before, qPrintable(QString::number(notch)));
        }
        // Lets queued work run first, so a question that opens with a delay would be seen by the
        // checks below.
        QCoreApplication::processEvents();
        QVERIFY(!p.panel->engineAlert());
        QVERIFY(!p.panel->pendingEngine());
        QCOMPARE(test::TempHome::readFile(p.bottle.infoPlistURL()), plist);
        QCOMPARE(p.store->graphicsBackend(p.bottle), backend);
    }

    // After a choice made with the mouse the picker keeps the focus, and with it the arrow keys;
    // the wheel, later, under a pointer still resting on it, scrolls the panel and changes
    // neither the picker nor the bottle.
    void pickerChosenWithTheMouseLeavesTheWheel_data()
    {
        QTest::addColumn<QString>("picker");
        QTest::addColumn<bool>("chooseAnother");
        QTest::newRow("Graphics, another chosen") << "graphicsPicker" << true;
        QTest::newRow("Engine, opened and closed") << "enginePicker" << false;
    }
    // Unlike pick(), this opens the list with a real click on the picker, which also leaves the
    // focus there; that is the state in which a combo box would otherwise take the wheel.
    void pickerChosenWithTheMouseLeavesTheWheel()
    {
        QFETCH(QString, picker);
        QFETCH(bool, chooseAnother);
        m_views->settings().setValue(kAdvanced, true);
        Panel p;
        p.home.makeEngine(QStringLiteral("wine-9"), QByteArray("Wine 9 (dev)\n"));
        p.show(300);
        openEverySection(*p.panel);
        auto* combo = p.panel->findChild<QComboBox*>(picker);
        QVERIFY(combo && combo->count() > 1);
        click(*p.panel, combo);
        QTRY_VERIFY_WITH_TIMEOUT(combo->view()->isVisible(), 30000);
        if (chooseAnother) {
            // A neighbour that surely exists, as there are at least two entries: index 0 goes to
            // 1, any other goes down by one, such as 3 to 2.
            const int other = combo->currentIndex() == 0 ? 1 : combo->currentIndex() - 1;
            QAbstractItemView* view = combo->view();
            const QPoint at = view->visualRect(view->model()->index(other, 0)).center();
            // Where the pointer moves, the list follows; the click then takes the item.
            QTest::mouseMove(view->viewport(), at);
            QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
            QTRY_COMPARE_WITH_TIMEOUT(combo->currentIndex(), other, 30000);
        } else {
            QTest::keyClick(combo->view(), Qt::Key_Escape);
        }
        // The wheel test may start only when the list is closed and the focus is back on the
        // picker.
        QTRY_VERIFY_WITH_TIMEOUT(!combo->view()->isVisible() && combo->hasFocus(), 30000);
        QCoreApplication::processEvents();
        QVERIFY(!p.panel->engineAlert());

        QScrollBar* bar = p.panel->scrollArea()->verticalScrollBar();
        QTRY_VERIFY_WITH_TIMEOUT(bar->maximum() > 0, 30000);
        // Taken after the choice, so what the choice itself wrote does not count as a change by
        // the wheel.
        const QByteArray plist = test::TempHome::readFile(p.bottle.infoPlistURL());
        const int index = combo->currentIndex();
        for (const int notch : {-120, 120, 120}) {
            p.panel->scrollArea()->ensureWidgetVisible(combo);
            const int before = bar->value();
            const bool canScroll = notch < 0 ? before < bar->maximum() : before > bar->minimum();
            wheel(combo, notch);
            QCOMPARE(combo->currentIndex(), index);
            if (canScroll)
                QVERIFY2(bar->value() != before, qPrintable(QString::number(notch)));
        }
        QCoreApplication::processEvents();
        QVERIFY(!p.panel->engineAlert());
        QVERIFY(!p.panel->pendingEngine());
        QCOMPARE(test::TempHome::readFile(p.bottle.infoPlistURL()), plist);

        // The keys still reach the picker the user went to.
        if (picker == QLatin1String("graphicsPicker")) {
            QVERIFY(combo->hasFocus());
            // One step down, or up when the last entry is the current one.
            const int step = index + 1 < combo->count() ? 1 : -1;
            QVERIFY(test::chooseByKeys(combo, step));
            QCOMPARE(combo->currentIndex(), index + step);
            // The picker lists the layers in the order of allGraphicsBackends, so an index in one
            // is an index in the other.
            QCOMPARE(p.store->graphicsBackend(p.bottle), allGraphicsBackends[size_t(index + step)]);
        }
    }

    // A page key on a focused closed picker scrolls the panel no further than keeps the picker
    // in view, and the list then opens at the picker, not detached from it at the screen's top.
    void aPageKeyKeepsTheFocusedPickerInView_data()
    {
        QTest::addColumn<QString>("picker");
        QTest::addColumn<int>("key");
        // Two pickers times two keys give four rows, each named after its pair.
        for (const char* picker : {"enginePicker", "graphicsPicker"})
            for (const auto& [name, key] :
                 {std::pair{"Page Down", Qt::Key_PageDown}, std::pair{"Page Up", Qt::Key_PageUp}})
                QTest::addRow("%s, %s", picker, name) << QString::fromLatin1(picker) << int(key);
    }
    // Pages with the focus on the picker, then scrolls it away on purpose and opens its list by
    // key, and compares where list and picker stand on screen.
    void aPageKeyKeepsTheFocusedPickerInView()
    {
        QFETCH(QString, picker);
        QFETCH(int, key);
        m_views->settings().setValue(kAdvanced, true);
        Panel p;
        p.home.makeEngine(QStringLiteral("wine-9"), QByteArray("Wine 9 (staging)\n"));
        p.show(300);
        openEverySection(*p.panel);
        p.window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(p.window.get()));
        auto* combo = p.panel->findChild<QComboBox*>(picker);
        QVERIFY(combo && combo->count() > 1);
        QScrollArea* scroll = p.panel->scrollArea();
        QScrollBar* bar = scroll->verticalScrollBar();
        QTRY_VERIFY_WITH_TIMEOUT(bar->maximum() > 0, 30000);
        // The picker in view with room to page both ways where the panel allows.
        bar->setValue(key == Qt::Key_PageDown ? bar->minimum() : bar->maximum());
        scroll->ensureWidgetVisible(combo);
        combo->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(combo->hasFocus());
        // True only if the whole picker lies inside the viewport; a partly hidden one does not
        // count.
        const auto inView = [&] {
            const QRect shown(combo->mapTo(scroll->viewport(), QPoint(0, 0)), combo->size());
            return scroll->viewport()->rect().contains(shown);
        };
        // The starting point has to hold, or the check after the key would say nothing about the
        // key.
        QVERIFY(inView());
        QTest::keyClick(combo, Qt::Key(key));
        QCoreApplication::processEvents();
        QTRY_VERIFY_WITH_TIMEOUT(inView(), 30000);
        QVERIFY(combo->hasFocus());

        // Scrolled away some other way (a wheel over the panel), the list still opens at it.
        bar->setValue(key == Qt::Key_PageDown ? bar->maximum() : bar->minimum());
        // Opening the list has to bring the picker back into view first; the bar was just set to
        // the far end.
        QTest::keyClick(combo, Qt::Key_Down);
        QTRY_VERIFY_WITH_TIMEOUT(combo->view()->isVisible(), 30000);
        // Taken while the list is open, in screen coordinates like the picker's rectangle on the
        // next line, because the list is a window of its own.
        const QRect list = combo->view()->window()->geometry();
        const QRect at(combo->mapToGlobal(QPoint(0, 0)), combo->size());
        QTest::keyClick(combo->view(), Qt::Key_Escape);
        QTRY_VERIFY_WITH_TIMEOUT(!combo->view()->isVisible(), 30000);
        QVERIFY(inView());
        // The list may lie over the picker or up to one picker height away from it. With a picker
        // from 100 to 129, 30 high, it must start no lower than 159 and end no higher than 70.
        QVERIFY2(list.top() <= at.bottom() + at.height() && list.bottom() >= at.top() - at.height(),
                 qPrintable(QStringLiteral("list from %1 to %2, picker from %3 to %4")
                                .arg(list.top())
                                .arg(list.bottom())
                                .arg(at.top())
                                .arg(at.bottom())));
    }

    // A closed picker changes nothing from the keyboard: the arrows and Space open its list,
    // letters and the other stepping keys do nothing; no file is written and no question asked.
    void closedPickerKeysChangeNothing_data()
    {
        QTest::addColumn<QString>("picker");
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("opens");
        for (const char* picker : {"enginePicker", "graphicsPicker"}) {
            QTest::addRow("%s, Down", picker) << QString::fromLatin1(picker) << int(Qt::Key_Down) << true;
            QTest::addRow("%s, Up", picker) << QString::fromLatin1(picker) << int(Qt::Key_Up) << true;
            QTest::addRow("%s, Space", picker) << QString::fromLatin1(picker) << int(Qt::Key_Space) << true;
            // An ordinary combo box jumps to the next entry that starts with a typed letter, and
            // both pickers have entries that start with W.
            QTest::addRow("%s, a letter", picker) << QString::fromLatin1(picker) << int(Qt::Key_W) << false;
            // End would take an ordinary combo box straight to its last entry.
            QTest::addRow("%s, End", picker) << QString::fromLatin1(picker) << int(Qt::Key_End) << false;
        }
    }
    // Sends one key to a focused closed picker and compares the index and the raw property list
    // before and after.
    void closedPickerKeysChangeNothing()
    {
        QFETCH(QString, picker);
        QFETCH(int, key);
        QFETCH(bool, opens);
        m_views->settings().setValue(kAdvanced, true);
        Panel p;
        p.home.makeEngine(QStringLiteral("wine-9"), QByteArray("Wine 9 (staging)\n"));
        p.show();
        openEverySection(*p.panel);
        p.window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(p.window.get()));
        auto* combo = p.panel->findChild<QComboBox*>(picker);
        QVERIFY(combo && combo->count() > 1);
        p.panel->scrollArea()->ensureWidgetVisible(combo);
        combo->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(combo->hasFocus());
        const QByteArray plist = test::TempHome::readFile(p.bottle.infoPlistURL());
        const int index = combo->currentIndex();
        QTest::keyClick(combo, Qt::Key(key), Qt::NoModifier);
        if (opens) {
            QTRY_VERIFY_WITH_TIMEOUT(combo->view()->isVisible(), 30000);
            // Escape closes the list without choosing, so opening and leaving it must not change
            // anything either.
            QTest::keyClick(combo->view(), Qt::Key_Escape);
            QTRY_VERIFY_WITH_TIMEOUT(!combo->view()->isVisible(), 30000);
        }
        // A question or a list that opens late gets its chance here, before the checks that there
        // is none.
        QCoreApplication::processEvents();
        QVERIFY(!combo->view()->isVisible());
        QCOMPARE(combo->currentIndex(), index);
        QVERIFY(!p.panel->engineAlert());
        QVERIFY(!p.panel->pendingEngine());
        QCOMPARE(test::TempHome::readFile(p.bottle.infoPlistURL()), plist);
    }

    void builtInEngineDimmedWithoutKeptWine()
    {
        m_views->settings().setValue(kAdvanced, true);
        Panel p;
        const QString engine = p.home.makeEngine(QStringLiteral("wine-9"), QByteArray("Wine 9 (dev)\n"));
        // The bottle's own wine is deleted for good and a link to the engine takes its place, so
        // the bottle has nothing to return to.
        QVERIFY(QDir(p.bottle.wineFolderURL()).removeRecursively());
        QVERIFY(QFile::link(engine + QStringLiteral("/wine"), p.bottle.wineFolderURL()));
        p.show();
        QComboBox* engines = p.panel->enginePicker();
        QCOMPARE(engines->currentText(), QStringLiteral("Wine 9 (dev)"));
        // The entries are dimmed one by one through the items of the model, since a QComboBox has
        // no such setting itself.
        auto* model = qobject_cast<QStandardItemModel*>(engines->model());
        // Entry 0 is the built-in engine, entry 1 the installed one in use.
        QVERIFY(!model->item(0)->isEnabled());
        QVERIFY(model->item(1)->isEnabled());
    }

    // The bottle's only installed engine was deleted: the picker says so and the built-in
    // engine (the bottle's own wine kept aside) can be picked to repair it.
    void engineThatIsGoneShowsAndBuiltInRepairs()
    {
        m_views->settings().setValue(kAdvanced, true);
        Panel p;
        const QString engine = p.home.makeEngine(QStringLiteral("wine-9"), QByteArray("Wine 9 (dev)\n"));
        // The name with .sikarugir added is where a bottle's own wine is kept while it uses an
        // installed engine. Without this folder the built-in entry would be dimmed, as in the test
        // above.
        QVERIFY(
            QDir().rename(p.bottle.wineFolderURL(), p.bottle.wineFolderURL() + QStringLiteral(".sikarugir")));
        QVERIFY(QFile::link(engine + QStringLiteral("/wine"), p.bottle.wineFolderURL()));
        // Leaves the bottle's wine folder as a link to nowhere.
        QVERIFY(QDir(engine).removeRecursively());
        p.show();
        // A bottle with a broken link still has to be listed, or there would be no panel to repair
        // it from.
        QCOMPARE(test::bottleNames(p.store->bottles()), QStringList{"Games"});
        QComboBox* engines = p.panel->enginePicker();
        // The engine that is gone gets an entry of its own, named after its folder, next to the
        // built-in one.
        QCOMPARE(engines->count(), 2);
        QCOMPARE(engines->currentText(), QStringLiteral("wine-9 (missing)"));
        QCOMPARE(p.panel->detailValue(QStringLiteral("Engine")), QStringLiteral("wine-9 (missing)"));
        auto* model = qobject_cast<QStandardItemModel*>(engines->model());
        // Entry 0 is the engine that is gone: shown as current, but not to be chosen.
        QVERIFY(!model->item(0)->isEnabled());
        QVERIFY(model->item(1)->isEnabled());

        pick(*p.panel, engines, QStringLiteral("Wine 10 (stable)"));
        QMessageBox* alert = p.panel->engineAlert();
        QVERIFY(alert);
        alert->findChild<QPushButton*>(QStringLiteral("switchEngine"))->click();
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(p.bottle.wineURL()).isExecutable(), 30000);
        // Repaired means that a real folder stands where the dead link was.
        QVERIFY(!QFileInfo(p.bottle.wineFolderURL()).isSymLink());
        QTRY_COMPARE_WITH_TIMEOUT(engines->currentText(), QStringLiteral("Wine 10 (stable)"), 30000);
        // Nothing refers to the lost engine any more, so its entry disappears.
        QCOMPARE(engines->count(), 1);
    }

    // ---- Details ----

    void details_data()
    {
        QTest::addColumn<QVariant>("identifier"); // invalid: no key
        QTest::addColumn<QString>("shown");
        // The markup has to come out as typed: text from a bottle's files is not to be formatted.
        QTest::newRow("text") << QVariant(QStringLiteral("com.example.<b>bottle</b>"))
                              << "com.example.<b>bottle</b>";
        // A value that is not text is shown like a missing one, not turned into "42".
        QTest::newRow("number") << QVariant(qlonglong(42)) << "-";
        QTest::newRow("missing") << QVariant() << "-";
    }
    void details()
    {
        QFETCH(QVariant, identifier);
        QFETCH(QString, shown);
        m_views->settings().setValue(kAdvanced, true);
        QVariantMap plist{{QStringLiteral("CFBundleName"), QStringLiteral("Sikarugir")}};
        if (identifier.isValid())
            plist.insert(QStringLiteral("CFBundleIdentifier"), identifier);
        test::TempHome::BottleOptions options;
        options.plist = plist;
        Panel p(QStringLiteral("Games"), options);
        p.show();
        QCOMPARE(p.panel->detailValue(QStringLiteral("ID")), shown);
        QCOMPARE(p.panel->detailValue(QStringLiteral("Path")), p.bottle.url());
        QCOMPARE(p.panel->detailValue(QStringLiteral("Engine")), QStringLiteral("Wine 10 (stable)"));
        auto* id = p.panel->findChild<PathLabel*>(QStringLiteral("detailID"));
        // The identifier keeps to one line, while the path below may use two.
        QCOMPARE(id->maxLines(), 1);
        QCOMPARE(p.panel->findChild<PathLabel*>(QStringLiteral("detailPath"))->maxLines(), 2);
    }

    // A semaphore holds the counting thread, so the test can see the panel before and after the
    // count.
    void sizeIsCountedInTheBackground()
    {
        m_views->settings().setValue(kAdvanced, true);
        Panel p;
        auto gate = std::make_shared<QSemaphore>();
        // Built by hand and not with show(), because the counter has to be replaced before the
        // panel is first shown.
        p.store = std::make_unique<BottleStore>(p.home.services());
        QWidget window;
        auto* panel = new BottleSidePanel(*p.store, p.bottle, p.store->services(), {}, &window);
        QString counted;
        // Runs on a worker thread. The semaphore is shared with it, and counted is read only after
        // the size has appeared, when the worker has finished with it.
        panel->setSizeCounter([gate, &counted](const QString& folder) {
            gate->acquire();
            counted = folder;
            return qint64(1234567);
        });
        window.resize(290, 900);
        panel->resize(290, 900);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(panel->detailValue(QStringLiteral("Size")), QStringLiteral("Calculating…"));
        // The worker is still waiting, so the text must stay. A count made on the main thread
        // would have blocked at the semaphore and never come this far.
        QTest::qWait(50);
        QCOMPARE(panel->detailValue(QStringLiteral("Size")), QStringLiteral("Calculating…"));
        gate->release();
        QTRY_COMPARE_WITH_TIMEOUT(panel->detailValue(QStringLiteral("Size")), formatByteCount(1234567),
                                  30000);
        QCOMPARE(counted, p.bottle.contentsURL());
    }

    void sizeOfARealBottle()
    {
        m_views->settings().setValue(kAdvanced, true);
        Panel p;
        test::TempHome::writeFile(p.bottle.driveCURL() + QStringLiteral("/data.bin"),
                                  QByteArray(256 * 1024, 'x'));
        p.show();
        // The expected value is worked out from the same folder by allocatedSize(), as the space
        // taken on disk depends on the file system.
        QTRY_COMPARE_WITH_TIMEOUT(p.panel->detailValue(QStringLiteral("Size")),
                                  formatByteCount(allocatedSize(p.bottle.contentsURL())), 30000);
        // A bottle whose folder cannot be read counts zero.
        Panel gone;
        // Removed after the fixture made the bottle but before show(), so the panel starts on a
        // bottle without contents.
        QVERIFY(QDir(gone.bottle.contentsURL()).removeRecursively());
        gone.show();
        QTRY_COMPARE_WITH_TIMEOUT(gone.panel->detailValue(QStringLiteral("Size")), formatByteCount(0), 30000);
    }

    void resultsForAGonePanelAreDropped()
    {
        test::TempHome home;
        const Bottle bottle = home.makeBottle(QStringLiteral("Games"));
        BottleStore store(home.services());
        // Shared with the worker lambdas, which keep it alive for as long as they need it, even
        // after the panel is gone.
        auto gate = std::make_shared<QSemaphore>();
        auto read = std::make_shared<QAtomicInt>();
        auto window = std::make_unique<QWidget>();
        auto* panel = new BottleSidePanel(store, bottle, store.services(), {}, window.get());
        // Both replacements have to be set before the window is shown. They wait at the same
        // semaphore and count themselves when they are let through.
        panel->setSizeCounter([gate, read](const QString&) {
            gate->acquire();
            read->ref();
            return qint64(1);
        });
        panel->setMacDriverReader([gate, read](const Bottle&) {
            gate->acquire();
            read->ref();
            return QMap<QString, QString>{{QStringLiteral("RetinaMode"), QStringLiteral("y")}};
        });
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        // Destroys the panel while its reads are still held, which is the situation under test.
        window.reset();
        // One permit for each of the two reads; with a single one the other would wait for ever
        // and the pool would not finish.
        gate->release(2);
        // Both reads ended and their results came back to the main thread: a result that
        // reached for the gone panel would have crashed here.
        QVERIFY(viewThreadPool().waitForDone(30000));
        // Exactly two shows that both reads had been started; otherwise the test would pass
        // without any late result.
        QCOMPARE(read->loadAcquire(), 2);
        // Delivers the results queued for the main thread, which is where a dead panel would be
        // touched.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }

    // ---- Benchmarks ----

    void benchmarkRows()
    {
        Panel p;
        p.show();
        QTest::qWait(100);
        QVERIFY(p.panel->benchmarkLines().isEmpty());
        // With no recordings the whole block is hidden and leaves no empty heading behind.
        QVERIFY(!p.panel->findChild<QWidget*>(QStringLiteral("benchmarks"))->isVisibleTo(p.panel));

        const QString folder = p.bottle.benchFolderURL();
        const qint64 start = 1700000000;
        for (int i = 0; i < 3; ++i) {
            const QString file = folder + QStringLiteral("/run-%1.txt").arg(i);
            // 60, 120 and 180 frames last about 6, 7 and 8 seconds with the warm-up, so each row
            // can be told from the others.
            test::TempHome::writeFile(file, benchFile(60 * (i + 1)));
            // An hour apart, which fixes the order: run-2 is the newest.
            setModified(file, start + 3600 * i);
        }
        p.store->announceChange();
        QTRY_COMPARE_WITH_TIMEOUT(p.panel->benchmarkLines().size(), 3, 30000);
        const QList<BenchRun> runs = p.store->loadBenchRuns(p.bottle);
        const QStringList lines = p.panel->benchmarkLines();
        // Each row ends in the summary of the run at the same place in the store's list. The part
        // before the colon is left unchecked.
        for (int i = 0; i < 3; ++i)
            QVERIFY2(lines[i].endsWith(QStringLiteral(": ") + runs[i].summary()), qPrintable(lines[i]));
        // Newest first: the last file has the most frames.
        QVERIFY(lines[0].contains(QStringLiteral("0 min 08 s")));
        QVERIFY(p.panel->findChild<QWidget*>(QStringLiteral("benchmarks"))->isVisibleTo(p.panel));
    }

    // ---- Deleting and renaming ----

    void deleteFromThePanel()
    {
        Panel p;
        p.show();
        click(*p.panel, p.panel->buttonNamed(QStringLiteral("Delete Bottle…")));
        QMessageBox* alert = p.panel->deleteConfirmation();
        QVERIFY(alert);
        QCOMPARE(alert->text(), QStringLiteral("Delete Games?"));
        QCOMPARE(alert->informativeText(),
                 QStringLiteral("The bottle and every program installed in it will be moved to the Trash."));
        // Found by object name, which does not change with the language as the button's text
        // could.
        alert->findChild<QPushButton*>(QStringLiteral("moveToTrash"))->click();
        // The callback comes exactly once and only after the deletion, so the folder can be
        // checked without further waiting.
        QTRY_COMPARE_WITH_TIMEOUT(p.deleted, 1, 30000);
        QVERIFY(!QFileInfo::exists(p.bottle.url()));
    }

    void renameFromBottleActions()
    {
        m_views->settings().setValue(kAdvanced, true);
        Panel p;
        p.show();
        openEverySection(*p.panel);
        click(*p.panel, p.panel->buttonNamed(QStringLiteral("Rename Bottle…")));
        TextPromptSheet* sheet = p.panel->renameSheet();
        QVERIFY(sheet);
        QCOMPARE(sheet->field()->text(), QStringLiteral("Games"));
        // Replaces the old name as a whole, unlike typed keys, which would need a selection first.
        sheet->field()->setText(QStringLiteral("Arcade"));
        QTest::mouseClick(sheet->actionButton(), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(test::bottleNames(p.store->bottles()),
                                  QStringList{QStringLiteral("Arcade")}, 30000);
    }

    // The panel gets these two sheets from functions that can be replaced. Plain dialogs take
    // their place here, and each call notes which bottle it was given.
    void otherAreasSheetsOpenThroughTheirFactories()
    {
        m_views->settings().setValue(kAdvanced, true);
        Panel p;
        p.show();
        QStringList opened;
        p.panel->setRunCommandSheet([&](QWidget* parent, BottleStore&, const Bottle& bottle) {
            opened << QStringLiteral("run ") + bottle.name();
            // Parented to the widget the panel passes in, so the dialog does not outlive it.
            return new QDialog(parent);
        });
        p.panel->setDllOverridesSheet([&](QWidget* parent, BottleStore&, const Bottle& bottle) {
            opened << QStringLiteral("dlls ") + bottle.name();
            return new QDialog(parent);
        });
        click(*p.panel, p.panel->buttonNamed(QStringLiteral("Run Command")));
        QVERIFY(p.panel->runCommandSheet());
        // Closed before the next click, so that this dialog does not stand between the click and
        // the panel.
        p.panel->runCommandSheet()->reject();
        click(*p.panel, p.panel->buttonNamed(QStringLiteral("DLL Overrides (Libraries)…")));
        QVERIFY(p.panel->dllOverridesSheet());
        // Each function was called once, for the right bottle.
        QCOMPARE(opened, (QStringList{"run Games", "dlls Games"}));
    }

    // ---- Texts and layout ----

    void outsideTextsArePlain()
    {
        m_views->settings().setValue(kAdvanced, true);
        Panel p;
        // The engine's title comes from a file, so it can hold markup and an ampersand; both must
        // reach the picker and the alert unchanged.
        p.home.makeEngine(QStringLiteral("wine-9"), QByteArray("<b>Wine</b> & Co\n"));
        p.show();
        QCOMPARE(p.panel->enginePicker()->itemText(1), QStringLiteral("<b>Wine</b> & Co"));
        pick(*p.panel, p.panel->enginePicker(), QStringLiteral("<b>Wine</b> & Co"));
        QMessageBox* alert = p.panel->engineAlert();
        QVERIFY(alert);
        // By default a message box guesses the format and would take the b tags for bold text, so
        // plain text has to be set.
        QCOMPARE(alert->textFormat(), Qt::PlainText);
        QCOMPARE(alert->text(), QStringLiteral("Switch to <b>Wine</b> & Co?"));
        alert->reject();
        // Holds for every label in the panel, so one added later with Qt's default format fails
        // here.
        for (QLabel* label : p.panel->findChildren<QLabel*>())
            QCOMPARE(label->textFormat(), Qt::PlainText);
    }

    void nothingClippedAtTheLargestText_data()
    {
        QTest::addColumn<bool>("advanced");
        QTest::addColumn<QString>("language");
        QTest::newRow("simple") << false << "en";
        QTest::newRow("advanced") << true << "en";
        QTest::newRow("advanced, Korean") << true << "ko";
    }
    // Makes the panel as full and its texts as large as it can, then collects everything that does
    // not fit into 290 pixels.
    void nothingClippedAtTheLargestText()
    {
        QFETCH(bool, advanced);
        QFETCH(QString, language);
        L10n::setPreferredLanguages({language});
        m_views->settings().setValue(QStringLiteral("textScale"), 1.3);
        m_views->settings().setValue(kAdvanced, advanced);
        // Optimized: the longest text of the optimise button.
        Panel p(QStringLiteral("Games"),
                test::TempHome::gameBottle({{QStringLiteral("FennowOptimized"), qlonglong(5)}}));
        // Adds the Steam update switch, which shows only when this folder exists, so its row is
        // measured as well.
        QVERIFY(QDir().mkpath(p.bottle.steamURL()));
        p.show(700);
        if (advanced)
            openEverySection(*p.panel);
        QWidget* content = p.panel->scrollArea()->widget();
        QTRY_VERIFY_WITH_TIMEOUT(content->width() > 0, 30000);
        // Gives the layout time to settle after the sections have opened; sizes read in between
        // could be wrong either way.
        QTest::qWait(300);
        // Comes first because clippedWidgets() measures against the content's own width and would
        // not notice a content wider than the window.
        QVERIFY(content->width() <= 290);
        const QStringList clipped = clippedWidgets(content);
        QVERIFY2(clipped.isEmpty(), qPrintable(clipped.join(QLatin1Char('\n'))));
    }

    // The content is as wide as the viewport beside the scroll bar and keeps its right padding,
    // and it scrolls no further than its last row.
    void contentFitsTheViewport_data()
    {
        QTest::addColumn<bool>("advanced");
        QTest::addColumn<QString>("language");
        QTest::addColumn<double>("textScale");
        // Two text sizes, two languages and two modes: eight rows.
        for (const double scale : {1.0, 1.3})
            for (const char* language : {"en", "ko"}) {
                QTest::addRow("simple, %s, %.1f", language, scale)
                    << false << QString::fromLatin1(language) << scale;
                QTest::addRow("advanced, %s, %.1f", language, scale)
                    << true << QString::fromLatin1(language) << scale;
            }
    }
    void contentFitsTheViewport()
    {
        QFETCH(bool, advanced);
        QFETCH(QString, language);
        QFETCH(double, textScale);
        L10n::setPreferredLanguages({language});
        m_views->settings().setValue(QStringLiteral("textScale"), textScale);
        m_views->settings().setValue(kAdvanced, advanced);
        Panel p;
        p.show(600);
        QScrollArea* scroll = p.panel->scrollArea();
        QWidget* content = scroll->widget();
        QWidget* viewport = scroll->viewport();
        // Lists what does not fit in words, empty when all is well. It measures anew on each call,
        // so it can be polled while the layout settles.
        const auto problems = [&] {
            QStringList found;
            if (content->width() > viewport->width())
                found << QStringLiteral("content %1 wider than viewport %2")
                             .arg(content->width())
                             .arg(viewport->width());
            int lowest = 0;
            for (QWidget* widget : content->findChildren<QWidget*>()) {
                if (!widget->isVisibleTo(content) || widget->width() <= 0)
                    continue;
                const QRect box(widget->mapTo(content, QPoint(0, 0)), widget->size());
                // The content's direct children may be stretched to fill its height, so only
                // deeper widgets tell where the last row ends.
                if (widget->parentWidget() != content)
                    lowest = std::max(lowest, box.bottom() + 1);
                // Keeps 14 pixels free on the right. In a viewport 276 wide the last allowed
                // column is 261, which leaves 262 to 275 as padding.
                if (box.right() > viewport->width() - 14 - 1)
                    found << QStringLiteral("%1 %2 reaches %3 of %4")
                                 .arg(QString::fromLatin1(widget->metaObject()->className()),
                                      widget->objectName())
                                 .arg(box.right())
                                 .arg(viewport->width());
            }
            // Matters only when there is something to scroll, as shorter content is stretched to
            // the viewport. Up to 16 pixels may follow the last row: a padding of 14 and 2 of
            // tolerance.
            if (content->height() > viewport->height() && content->height() > lowest + 14 + 2)
                found << QStringLiteral("content %1 high, its last row ends at %2")
                             .arg(content->height())
                             .arg(lowest);
            return found;
        };
        QTRY_VERIFY_WITH_TIMEOUT(content->width() > 0, 30000);
        // Polled, because scroll bar and wrapped texts can need several layout passes. On failure
        // the message is built from the state at that time.
        QTRY_VERIFY2_WITH_TIMEOUT(problems().isEmpty(), qPrintable(problems().join(QLatin1Char('\n'))),
                                  30000);
    }

    void koreanLooksUpItsKeys()
    {
        // Set before the panel is built, as the texts are looked up then.
        L10n::setPreferredLanguages({QStringLiteral("ko")});
        Panel p;
        p.show();
        QVERIFY(!p.panel->buttonNamed(QStringLiteral("Show All Advanced Options")));
        QVERIFY(p.panel->buttonNamed(L10n::tr(QStringLiteral("Show All Advanced Options"))));
        // Makes sure that Korean has a text of its own for this key; otherwise the two checks
        // above would contradict each other without saying why.
        QVERIFY(L10n::tr(QStringLiteral("Show All Advanced Options")) !=
                QStringLiteral("Show All Advanced Options"));
        // The cards' and switches' own texts are shown as they are.
        QVERIFY(p.panel->buttonNamed(QStringLiteral("Install a Program")));
        QVERIFY(p.panel->switchNamed(QStringLiteral("Sharper Graphics")));
    }

private:
    // Made in initTestCase() and used by every test that sets the mode or the text size.
    std::unique_ptr<test::ViewSettings> m_views;
};

// Provides main() with the QApplication that these widgets need, and runs the slots in the order
// they are declared.
QTEST_MAIN(TestBottleSidePanel)
#include "tst_bottlesidepanel.moc"
