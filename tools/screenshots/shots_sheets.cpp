// Shots of the window's sheets: Run Command, the text prompt, DLL overrides, optimise all, new
// bottle and install, in their hint and summary states, and the install sheet's drop frame
// over the window.

#include "app/ContentView.h"
#include "app/Updater.h"
#include "bottle-pages/DLLOverridesSheet.h"
#include "bottle-pages/InstallSheet.h"
#include "bottle-pages/NewBottleSheet.h"
#include "bottle-pages/OptimizeSheet.h"
#include "bottle-pages/RunCommandSheet.h"
#include "bottle-pages/TextPromptSheet.h"
#include "bottles/BottleStore.h"
#include "steam/InstallerModel.h"
#include "tests/support/TempHome.h"
#include "tools/screenshots/Shots.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QGraphicsDropShadowEffect>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QToolButton>

using namespace davlo;
using davlo::shots::ShotContext;

namespace {

// Builds the sheets in chosen states and registers them as shots. The builder functions first
// prepare the context (files, bottles, engines, plist values) and only then construct the sheet,
// so the sheet starts from finished data; fields are filled in afterwards through the sheet's
// accessors. Builders return a plain QWidget pointer, which the focus shots cast back to the
// concrete sheet to reach the widget to focus. The install sheet's drop shot needs a whole window
// and has its own class for it. bottleNamed returns a copy and falls back to the first bottle, or
// to a default-made Bottle if there are none.
Bottle bottleNamed(ShotContext& ctx, const QString& name)
{
    for (const Bottle& bottle : ctx.store().bottles())
        if (bottle.name() == name)
            return bottle;
    return ctx.store().bottles().value(0);
}

// Writes a two-byte file and returns its path. MZ is the signature that Windows executables begin
// with; nothing else of a real installer is in it, whatever the name's extension.
QString download(ShotContext& ctx, const QString& name)
{
    const QString path = ctx.home().home() + QStringLiteral("/Downloads/") + name;
    test::TempHome::writeFile(path, "MZ");
    return path;
}

// Drags a file over the sheet, as the user does before dropping it.
void dragOver(QWidget* sheet, const QString& file)
{
    // The data can live on the stack because sendEvent returns only after the sheet has handled
    // the event.
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(file)});
    // The point is in the sheet's own coordinates. No leave or drop event follows, so the sheet is
    // left in the state it takes on while a file hovers.
    QDragEnterEvent enter(QPoint(40, 40), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(sheet, &enter);
}

QWidget* runCommand(ShotContext& ctx, bool withLines)
{
    auto* sheet = new RunCommandSheet(ctx.store(), bottleNamed(ctx, QStringLiteral("Retro Games")));
    if (withLines) {
        // The empty quotes after start stand for the window title; without them start would take
        // the quoted path as the title and not run it.
        sheet->editor()->setPlainText(QStringLiteral("set DXVK_HUD=fps\ncd /d \"C:\\Games\\Retro Racer\"\n"
                                                     "start \"\" \"C:\\Games\\Retro Racer\\racer.exe\"\n"));
        sheet->saveNameField()->setText(QStringLiteral("Retro Racer (HUD)"));
    }
    return sheet;
}

// The unused context parameter gives this function the builder's signature, so it can be
// registered below without a lambda around it.
QWidget* winetricksPrompt(ShotContext&)
{
    auto* sheet =
        new TextPromptSheet(QStringLiteral("Winetricks"),
                            QStringLiteral("Verbs separated by spaces (e.g. vcrun2019 dotnet48 corefonts)"),
                            QString(), QStringLiteral("Run"), {});
    sheet->field()->setText(QStringLiteral("vcrun2019 corefonts"));
    return sheet;
}

QWidget* dllOverrides(ShotContext& ctx, bool withEntries)
{
    const Bottle bottle = bottleNamed(ctx, QStringLiteral("Retro Games"));
    // The file is written before the sheet is built on the bottle. Four backslashes in the source
    // become two in the file, which is how a registry file escapes one. The five entries differ in
    // form: pairs in either order, a single value, an empty one and a name with a leading
    // asterisk.
    test::TempHome::writeFile(
        bottle.prefixURL() + QStringLiteral("/user.reg"),
        withEntries ? QByteArray("WINE REGISTRY Version 2\n\n"
                                 "[Software\\\\Wine\\\\DllOverrides] 1700000000\n"
                                 "\"xinput1_4\"=\"native,builtin\"\n\"d3d9\"=\"native,disabled\"\n"
                                 "\"dinput8\"=\"\"\n\"*d3dx9_43\"=\"native\"\n"
                                 "\"winmm\"=\"builtin,native\"\n")
                    : QByteArray("WINE REGISTRY Version 2\n"));
    auto* sheet = new DLLOverridesSheet(ctx.store(), bottle);
    // Mixed case and with its extension, unlike the names in the file; it stays in the field and
    // is not added to the list.
    if (withEntries)
        sheet->nameField()->setText(QStringLiteral("XInput1_3.dll"));
    return sheet;
}

QWidget* optimize(ShotContext& ctx, bool allOptimized)
{
    // With allOptimized false only the Steam bottles get the value, so a store with both kinds
    // gives a mixed summary; with true every bottle gets it. The values are written before the
    // sheet is built.
    for (const Bottle& bottle : ctx.store().bottles())
        if (allOptimized || bottle.isSteam())
            ctx.store().writePlist(bottle, {{QStringLiteral("FennowOptimized"), 5}});
    return new OptimizeSheet(ctx.store());
}

QWidget* newBottle(ShotContext& ctx, const QString& name, bool engines)
{
    if (engines) {
        // The engine is made directly in the home, behind the store's back, so the store has to
        // reload before the sheet is built on it.
        ctx.home().makeEngine(QStringLiteral("wine-9-dev"), QByteArray("Wine 9 (dev)\n"));
        ctx.store().reloadBottles();
    }
    auto* sheet = new NewBottleSheet(ctx.store(), {});
    sheet->nameField()->setText(name);
    return sheet;
}

QWidget* install(ShotContext& ctx, bool withFile, bool noBottles)
{
    // The list is emptied ahead of the store() call below; the other builders that change the
    // bottles keep this order too.
    if (noBottles)
        ctx.setBottles({});
    // The file is wrapped in an optional by hand because a QString and nullopt have no common type
    // for the conditional.
    const std::optional<QString> file =
        withFile ? std::optional<QString>(
                       download(ctx, QStringLiteral("RetroRacer_Deluxe_Edition_Setup_v2.4.1_x64.exe")))
                 : std::nullopt;
    return new InstallSheet(ctx.store(), std::nullopt, file);
}

// The window with the install sheet on it while an installer is dragged over the sheet.
class DropOverWindow : public QWidget
{
public:
    explicit DropOverWindow(ShotContext& ctx)
    {
        ctx.settings().setValue(QStringLiteral("tutorialDone"), true);
        // The stand-in makes the bottles first.
        ctx.store();
        // An update check of its own, on the test hosts.
        m_updater =
            std::make_unique<Updater>(ctx.services().defaults, *ctx.services().webHosts, QStringLiteral("1"));
        // The view gets the update check by dereferencing m_updater, so that has to be made first
        // and outlive the view.
        m_view = new ContentView(ctx.services(), InstallerModel::Timing(), *m_updater, this);
        const QString file = download(ctx, QStringLiteral("Setup.msi"));
        // Built on the view's store, not the context's, so the window and the sheet share one
        // store. The file it starts with is the same one dragged over it below.
        m_sheet = new InstallSheet(m_view->store(), std::nullopt, file, this);
        // Drawn inside the window, where a sheet shows, with its own background and shadow.
        m_sheet->setWindowFlags(Qt::Widget);
        m_sheet->setAutoFillBackground(true);
        auto* shadow = new QGraphicsDropShadowEffect(m_sheet);
        shadow->setBlurRadius(24);
        shadow->setOffset(0, 4);
        shadow->setColor(QColor(0, 0, 0, 90));
        // The sheet takes ownership of the effect here, so the destructor has nothing to do for
        // it.
        m_sheet->setGraphicsEffect(shadow);
        dragOver(m_sheet, file);
    }

    // Left to QWidget, the children would be deleted only after the members, so m_updater would be
    // gone before the view that refers to it. Deleting a child by hand also takes it off the
    // parent's list, so it is not deleted twice.
    ~DropOverWindow() override
    {
        // The sheet looks at the view's store, the view at the update check.
        delete m_sheet;
        delete m_view;
    }

protected:
    // No layout is set, so both children are placed by hand. The sheet keeps its preferred size,
    // centred at the top edge: in a window 1180 wide, a sheet 500 wide sits at x = 340. Raising it
    // keeps it above the view.
    void resizeEvent(QResizeEvent*) override
    {
        m_view->setGeometry(rect());
        m_sheet->resize(m_sheet->sizeHint());
        m_sheet->move((width() - m_sheet->width()) / 2, 0);
        m_sheet->raise();
    }

private:
    // Held by pointer because it is made in the constructor's body, after the store; a plain
    // member would be constructed before that.
    std::unique_ptr<Updater> m_updater;
    ContentView* m_view = nullptr;
    InstallSheet* m_sheet = nullptr;
};

const shots::Registrar runEmpty{QStringLiteral("sheets-run-command-empty"),
                                [](ShotContext& ctx) { return runCommand(ctx, false); }};
const shots::Registrar runLines{QStringLiteral("sheets-run-command-browsed"),
                                [](ShotContext& ctx) { return runCommand(ctx, true); }};
const shots::Registrar prompt{QStringLiteral("sheets-text-prompt-winetricks"), winetricksPrompt};
const shots::Registrar dllEmpty{QStringLiteral("sheets-dll-overrides-empty"),
                                [](ShotContext& ctx) { return dllOverrides(ctx, false); }};
const shots::Registrar dllList{QStringLiteral("sheets-dll-overrides-list"),
                               [](ShotContext& ctx) { return dllOverrides(ctx, true); }};
// Reached by keys: the default button, and a row's remove button.
const shots::Registrar optimizeFocus{
    QStringLiteral("sheets-optimize-focus-default"), [](ShotContext& ctx) {
        // Valid only as long as optimize returns the OptimizeSheet itself and not a widget wrapped
        // around it.
        auto* sheet = static_cast<OptimizeSheet*>(optimize(ctx, false));
        return shots::focusedByKeys(sheet, [sheet](QWidget*) -> QWidget* { return sheet->optimizeButton(); });
    }};
const shots::Registrar dllFocus{QStringLiteral("sheets-dll-overrides-focus-remove"), [](ShotContext& ctx) {
                                    auto* sheet = static_cast<DLLOverridesSheet*>(dllOverrides(ctx, true));
                                    return shots::focusedByKeys(sheet, [sheet](QWidget*) -> QWidget* {
                                        // The name has to match one of the entries that
                                        // dllOverrides writes to user.reg.
                                        return sheet->removeButton(QStringLiteral("d3d9"));
                                    });
                                }};
// Reached by keys: the New Bottle sheet's default button, Run Command's script editor.
const shots::Registrar newFocus{
    QStringLiteral("sheets-new-bottle-focus-create"), [](ShotContext& ctx) {
        auto* sheet = static_cast<NewBottleSheet*>(newBottle(ctx, QStringLiteral("Racing"), false));
        return shots::focusedByKeys(sheet, [sheet](QWidget*) -> QWidget* { return sheet->createButton(); });
    }};
const shots::Registrar runFocus{QStringLiteral("sheets-run-command-focus-editor"), [](ShotContext& ctx) {
                                    auto* sheet = static_cast<RunCommandSheet*>(runCommand(ctx, false));
                                    return shots::focusedByKeys(
                                        sheet, [sheet](QWidget*) -> QWidget* { return sheet->editor(); });
                                }};
const shots::Registrar optimizeSome{QStringLiteral("sheets-optimize-summary"),
                                    [](ShotContext& ctx) { return optimize(ctx, false); }};
const shots::Registrar optimizeAll{QStringLiteral("sheets-optimize-all-done"),
                                   [](ShotContext& ctx) { return optimize(ctx, true); }};
const shots::Registrar optimizeMany{
    QStringLiteral("sheets-optimize-many-bottles"), [](ShotContext& ctx) -> QWidget* {
        // The number is padded to three digits, 7 giving Bottle 007, so that sorting by text keeps
        // the bottles in number order.
        for (int i = 1; i <= 300; ++i)
            ctx.home().makeBottle(QStringLiteral("Bottle %1").arg(i, 3, 10, QLatin1Char('0')));
        ctx.store().reloadBottles();
        return new OptimizeSheet(ctx.store());
    }};
const shots::Registrar optimizeLongName{
    QStringLiteral("sheets-optimize-long-name"), [](ShotContext& ctx) -> QWidget* {
        // Named to sort after the long name, so that it shows in the first lines.
        for (int i = 1; i <= 300; ++i)
            ctx.home().makeBottle(QStringLiteral("Zone %1").arg(i, 3, 10, QLatin1Char('0')));
        // Forty wide letters without a space leave no word break at which the line could wrap.
        ctx.home().makeBottle(QString(40, QLatin1Char('W')));
        ctx.store().reloadBottles();
        return new OptimizeSheet(ctx.store());
    }};
const shots::Registrar optimizeNone{QStringLiteral("sheets-optimize-no-bottles"),
                                    [](ShotContext& ctx) -> QWidget* {
                                        ctx.setBottles({});
                                        return new OptimizeSheet(ctx.store());
                                    }};
const shots::Registrar newEmpty{QStringLiteral("sheets-new-bottle-empty"),
                                [](ShotContext& ctx) { return newBottle(ctx, QString(), false); }};
const shots::Registrar newHint{QStringLiteral("sheets-new-bottle-hint"), [](ShotContext& ctx) {
                                   // A leading dot and a slash both have a meaning in file paths,
                                   // which makes this a name to object to.
                                   return newBottle(ctx, QStringLiteral(".Games/2"), false);
                               }};
const shots::Registrar newTaken{QStringLiteral("sheets-new-bottle-taken"), [](ShotContext& ctx) {
                                    // Differs from Retro Games, the bottle used above, only in
                                    // case.
                                    return newBottle(ctx, QStringLiteral("retro games"), false);
                                }};
const shots::Registrar newEngines{QStringLiteral("sheets-new-bottle-engines"), [](ShotContext& ctx) {
                                      return newBottle(ctx, QStringLiteral("Racing"), true);
                                  }};
const shots::Registrar installEmpty{QStringLiteral("sheets-install-empty"),
                                    [](ShotContext& ctx) { return install(ctx, false, false); }};
const shots::Registrar installFile{QStringLiteral("sheets-install-file"),
                                   [](ShotContext& ctx) { return install(ctx, true, false); }};
const shots::Registrar installNoBottles{QStringLiteral("sheets-install-no-bottles"),
                                        [](ShotContext& ctx) { return install(ctx, true, true); }};
// The window has no layout and so no preferred size of its own; the size given here also leads to
// the resize event that places the view and the sheet.
const shots::Registrar installDrop{QStringLiteral("sheets-install-drop-over-window"),
                                   [](ShotContext& ctx) -> QWidget* { return new DropOverWindow(ctx); },
                                   QSize(1180, 760)};

} // namespace
