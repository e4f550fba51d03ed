// Shots of the bottle page (with programs, empty, scanning, a program opening, long names), the
// sidebar row's context menu with volumes, the delete confirmation and the rename prompt.

#include "bottle-pages/BottleActions.h"
#include "bottle-pages/BottlePage.h"
#include "bottle-pages/BottleSidebarRow.h"
#include "bottle-pages/ProgramGrid.h"
#include "bottle-pages/TextPromptSheet.h"
#include "bottles/BottleStore.h"
#include "bottles/Programs.h"
#include "look/Look.h"
#include "tests/support/FakeVolumes.h"
#include "tests/support/TempHome.h"
#include "tests/support/WinBinaryBuilder.h"
#include "tools/screenshots/Shots.h"

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QLinearGradient>
#include <QMenu>
#include <QPainter>
#include <QVBoxLayout>

using namespace davlo;
using davlo::shots::ShotContext;

namespace {

const QSize kPageSize(1100, 700);

// A store whose published lists the shots may set, for the scanning state.
class ShotStore : public BottleStore
{
public:
    using BottleStore::BottleStore;
    using BottleStore::setPrograms;
    using BottleStore::setScanning;
};

// A 64-pixel icon of our own: a rounded square in a colour with a letter on it.
QByteArray iconPng(const QColor& colour, QChar letter)
{
    QImage image(64, 64, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        QLinearGradient gradient(0, 0, 0, 64);
        gradient.setColorAt(0, colour.lighter(130));
        gradient.setColorAt(1, colour.darker(120));
        painter.setPen(Qt::NoPen);
        painter.setBrush(gradient);
        painter.drawRoundedRect(QRectF(4, 4, 56, 56), 13, 13);
        QFont font;
        font.setPixelSize(34);
        font.setBold(true);
        painter.setFont(font);
        painter.setPen(Qt::white);
        painter.drawText(QRectF(4, 4, 56, 56), Qt::AlignCenter, QString(letter));
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

struct Program
{
    QString name;
    QString file;
    std::optional<QColor> icon;
};

// The bottle's own program list: executables with icons, or files without.
void givePrograms(const Bottle& bottle, const QList<Program>& programs)
{
    QList<WinProgram> list;
    for (const Program& p : programs) {
        const QString path = bottle.driveCURL() + QStringLiteral("/Programs/") + p.file;
        test::TempHome::writeFile(path, p.icon ? test::peWithIcons({iconPng(*p.icon, p.name.at(0))}).build()
                                               : QByteArray("@echo off\r\n"));
        list << WinProgram{p.name, path, true, std::nullopt};
    }
    test::TempHome::writeFile(bottle.programsFileURL(), encodeCustomPrograms(list));
}

Bottle bottleNamed(BottleStore& store, const QString& name)
{
    for (const Bottle& bottle : store.bottles())
        if (bottle.name() == name)
            return bottle;
    return Bottle(store.defaultBottlesFolder() + QLatin1Char('/') + name + QStringLiteral(".app"));
}

QList<Program> gamePrograms()
{
    return {{QStringLiteral("Star Courier"), QStringLiteral("courier.exe"), QColor(0x3a, 0x6e, 0xd8)},
            {QStringLiteral("Pixel Farm"), QStringLiteral("farm.exe"), QColor(0x3c, 0xa5, 0x5c)},
            {QStringLiteral("Dungeon & Dice"), QStringLiteral("dice.exe"), QColor(0xb8, 0x45, 0x3a)},
            {QStringLiteral("Retro Racer"), QStringLiteral("racer.exe"), QColor(0xe0, 0x8a, 0x1e)},
            {QStringLiteral("Map Editor"), QStringLiteral("editor.exe"), std::nullopt},
            {QStringLiteral("Fix Saves"), QStringLiteral("FIXSAVES.BAT"), std::nullopt},
            {QStringLiteral("Sky Harbor"), QStringLiteral("harbor.exe"), QColor(0x7a, 0x4f, 0xc9)}};
}

QList<Program> longNamedPrograms()
{
    return {{QStringLiteral("The Elder Realms of Ancient Kingdoms: Definitive Anniversary Edition"),
             QStringLiteral("realms.exe"), QColor(0x8a, 0x5a, 0x2b)},
            {QStringLiteral("Galactic Trade Company Deluxe"), QStringLiteral("trade.exe"),
             QColor(0x2b, 0x7a, 0x8a)},
            {QStringLiteral("Chess"), QStringLiteral("chess.exe"), QColor(0x55, 0x55, 0x60)},
            {QStringLiteral("SuperLongExecutableNameWithoutAnySpacesAtAll"), QStringLiteral("long.exe"),
             std::nullopt},
            {QStringLiteral("Configure Graphics Settings"), QStringLiteral("config.bat"), std::nullopt}};
}

// The page of one bottle in a window of the page's size, on screen once its scan has ended
// and its Windows version is read, so the shot shows a settled page.
QWidget* settledPage(ShotContext& ctx, BottleStore& store, const Bottle& bottle, BottlePage** out = nullptr)
{
    auto* window = new QWidget;
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* page = new BottlePage(store, bottle, ctx.services(), window);
    layout->addWidget(page);
    window->resize(kPageSize);
    window->show();
    ctx.waitFor([&] { return store.scanning().isEmpty() && page->windowsVersion() != QStringLiteral("…"); });
    if (out)
        *out = page;
    return window;
}

QWidget* gamesPage(ShotContext& ctx, const QList<Program>& programs)
{
    BottleStore& store = ctx.store();
    const Bottle bottle = bottleNamed(store, QStringLiteral("Retro Games"));
    givePrograms(bottle, programs);
    return settledPage(ctx, store, bottle);
}

const shots::Registrar withPrograms{
    "bottlepage-programs", [](ShotContext& ctx) { return gamesPage(ctx, gamePrograms()); }, kPageSize};

const shots::Registrar longNames{
    "bottlepage-long-names", [](ShotContext& ctx) { return gamesPage(ctx, longNamedPrograms()); }, kPageSize};

const shots::Registrar empty{"bottlepage-empty",
                             [](ShotContext& ctx) {
                                 BottleStore& store = ctx.store();
                                 return settledPage(ctx, store,
                                                    bottleNamed(store, QStringLiteral("Office Apps")));
                             },
                             kPageSize};

const shots::Registrar scanning{"bottlepage-scanning",
                                [](ShotContext& ctx) -> QWidget* {
                                    ctx.store();
                                    // Its own store, whose scan the shot holds open.
                                    static std::unique_ptr<ShotStore> store;
                                    store = std::make_unique<ShotStore>(ctx.services());
                                    const Bottle bottle = bottleNamed(*store, QStringLiteral("Office Apps"));
                                    QWidget* window = settledPage(ctx, *store, bottle);
                                    store->setPrograms({});
                                    store->setScanning({bottle.id()});
                                    return window;
                                },
                                kPageSize};

const shots::Registrar opening{
    "bottlepage-opening",
    [](ShotContext& ctx) -> QWidget* {
        BottleStore& store = ctx.store();
        const Bottle bottle = bottleNamed(store, QStringLiteral("Retro Games"));
        givePrograms(bottle, gamePrograms());
        store.writePlist(bottle, {{QStringLiteral("FennowOptimized"), qlonglong(5)}});
        BottlePage* page = nullptr;
        QWidget* window = settledPage(ctx, store, bottle, &page);
        const QList<WinProgram> programs = page->grid()->programs();
        if (programs.size() < 4)
            return window;
        page->launchProgram(programs.at(3), true);
        // Past the look's spring, into the pulse.
        QElapsedTimer settle;
        settle.start();
        ctx.waitFor([&] { return settle.elapsed() > 600; });
        return window;
    },
    kPageSize};

// The row in a sidebar-wide strip with its menu laid open below it.
const shots::Registrar rowMenu{
    "bottlepage-row-menu", [](ShotContext& ctx) -> QWidget* {
        BottleStore& store = ctx.store();
        auto* volumes = static_cast<test::FakeVolumes*>(ctx.services().volumes.get());
        if (volumes->volumes.isEmpty()) {
            for (const QString& name : {QStringLiteral("Backup & Games"), QStringLiteral("External SSD")}) {
                const QString path = ctx.home().volumesFolder() + QLatin1Char('/') + name;
                QDir().mkpath(path);
                volumes->mount(test::FakeVolumes::external(path));
            }
        }
        const Bottle bottle = bottleNamed(store, QStringLiteral("Retro Games"));
        auto* strip = new QWidget;
        auto* layout = new QVBoxLayout(strip);
        layout->setContentsMargins(8, 8, 8, 8);
        auto* row = new BottleSidebarRow(store, bottle, ctx.services(), {}, strip);
        row->setSelected(false);
        layout->addWidget(row);
        QMenu* menu = row->makeContextMenu(strip);
        menu->setWindowFlags(Qt::Widget);
        layout->addWidget(menu);
        layout->addStretch(1);
        return strip;
    }};

const shots::Registrar deleteAlert{
    "bottlepage-delete-confirmation", [](ShotContext& ctx) -> QWidget* {
        BottleStore& store = ctx.store();
        return makeDeleteConfirmation(nullptr, store, bottleNamed(store, QStringLiteral("Retro Games")), {});
    }};

const shots::Registrar renamePrompt{
    "bottlepage-rename", [](ShotContext& ctx) -> QWidget* {
        BottleStore& store = ctx.store();
        const Bottle bottle = bottleNamed(store, QStringLiteral("Retro Games"));
        return new TextPromptSheet(QStringLiteral("Rename Bottle"),
                                   QStringLiteral("Letters, numbers, spaces, - _ ."), bottle.name(),
                                   QStringLiteral("Rename"), {});
    }};

} // namespace
