// The bottle page of a bottle with 1,000 programs (Start Menu shortcuts to executables with
// icons): the time from selecting the bottle to the first painted page, and of one scroll
// step (one wheel notch), with the icons already decoded; and the same first paint before any
// icon is decoded, which must not wait for the decoding (icons arrive as they are read).
//   bench_bottle_page [fixtures folder]
// Goal: each within one frame (16 ms).

#include "bench/Files.h"
#include "bench/Timing.h"
#include "bottle-pages/BottlePage.h"
#include "bottle-pages/ProgramGrid.h"
#include "bottle-pages/ProgramTile.h"
#include "bottles/BottleStore.h"
#include "look/ImageCache.h"
#include "tests/support/WinBinaryBuilder.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>

using namespace davlo;

namespace {

constexpr int kPrograms = 1000;
constexpr int kRounds = 15;
constexpr double kFrameMillis = 16.0;

// Runs the event loop until the condition holds or the time is up.
template <typename F> bool waitFor(F&& condition, int millis = 120000)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > millis)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

struct Shown
{
    double wall = 0;
    double cpu = 0;
    BottlePage* page = nullptr;
};

// Creates the page in the window's detail area and paints the whole window once.
Shown selectBottle(QWidget& window, BottleStore& store, const Bottle& bottle, const Services& services)
{
    const Stopwatch t;
    auto* page = new BottlePage(store, bottle, services, &window);
    window.layout()->addWidget(page);
    page->show();
    window.repaint();
    return {t.wall(), t.cpu(), page};
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const std::optional<WinExecutables> executables = readWinExecutables(argc, argv);
    if (!executables)
        return 2;
    const auto& [pe32, pe64] = *executables;

    QTemporaryDir temp;
    const QString home = temp.filePath(QStringLiteral("home"));
    Services services = makeSystemServices();
    services.paths = std::make_shared<Paths>(home);
    services.defaults = std::make_shared<UserDefaults>(temp.filePath(QStringLiteral("defaults.ini")));
    services.workspace = std::make_shared<Workspace>(temp.filePath(QStringLiteral("Trash")));
    const Bottle bottle(services.paths->bottlesFolder() + QStringLiteral("/Games.app"));
    writeFile(bottle.infoPlistURL(),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
              "<key>FennowOptimized</key><integer>5</integer></dict></plist>\n");
    const QString menu =
        bottle.driveCURL() + QStringLiteral("/ProgramData/Microsoft/Windows/Start Menu/Programs");
    for (int i = 0; i < kPrograms; ++i) {
        // Names of one and of two lines, as real menus have.
        const QString game =
            i % 3 ? QStringLiteral("Game %1").arg(i, 4, 10, QLatin1Char('0'))
                  : QStringLiteral("The Long Title of Game %1 Deluxe").arg(i, 4, 10, QLatin1Char('0'));
        const QString target = bottle.driveCURL() + QStringLiteral("/Games/%1/game.exe").arg(i);
        test::LnkBuilder link;
        link.idList = QByteArray(2, '\0');
        const QString windowsPath = QStringLiteral("C:\\Games\\%1\\game.exe").arg(i);
        link.localBasePath = windowsPath;
        link.iconLocation = windowsPath + QStringLiteral(",0");
        if (!writeFile(target, i % 2 ? pe64 : pe32) ||
            !writeFile(QStringLiteral("%1/%2.lnk").arg(menu, game), link.build()))
            return 2;
    }

    BottleStore store(services);
    store.refreshPrograms(bottle);
    if (!waitFor([&] { return store.scanning().isEmpty(); }))
        return 1;
    const QList<WinProgram> programs = store.programs().value(bottle.id());
    const auto withIcons = std::count_if(programs.cbegin(), programs.cend(), [](const WinProgram& p) {
        return p.iconData && !p.iconData->isEmpty();
    });
    std::printf("programs: %lld, with icons: %lld\n", qlonglong(programs.size()), qlonglong(withIcons));

    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    window.resize(1100, 720);
    window.show();
    QCoreApplication::processEvents();

    // The window has been on screen a while: another bottle's page was shown before.
    delete selectBottle(window, store, Bottle(temp.filePath(QStringLiteral("Other.app"))), services).page;

    // Before any icon is decoded: the page paints its symbols at once and the icons follow.
    Shown cold = selectBottle(window, store, bottle, services);
    QElapsedTimer arrival;
    arrival.start();
    const bool arrived = waitFor([&] {
        const QList<ProgramTile*> tiles = cold.page->grid()->visibleTiles();
        return !tiles.isEmpty() &&
               std::all_of(tiles.cbegin(), tiles.cend(), [](ProgramTile* t) { return t->hasIconImage(); });
    });
    const double arrivalMillis = arrival.nsecsElapsed() / 1e6;
    const int visible = int(cold.page->grid()->visibleTiles().size());
    delete cold.page;
    waitFor([&] { return store.scanning().isEmpty(); });

    // Every icon decoded, as after a first look at the page.
    for (const WinProgram& program : programs)
        ImageCache::imageFromData(program.path, program.iconData);

    QList<double> firstPaints, firstPaintsCpu;
    QList<double> scrollSteps, scrollStepsCpu;
    for (int round = 0; round < kRounds; ++round) {
        Shown shown = selectBottle(window, store, bottle, services);
        firstPaints << shown.wall;
        firstPaintsCpu << shown.cpu;
        QScrollBar* bar = shown.page->grid()->verticalScrollBar();
        const int notch = bar->singleStep() * QApplication::wheelScrollLines();
        for (int step = 0; step < 10; ++step) {
            const Stopwatch t;
            bar->setValue(bar->value() + notch);
            window.repaint();
            scrollSteps << t.wall();
            scrollStepsCpu << t.cpu();
        }
        delete shown.page;
        waitFor([&] { return store.scanning().isEmpty(); });
    }

    const double first = median(firstPaints);
    const double scroll = median(scrollSteps);
    std::printf("wall-clock time, and in brackets the main thread's own CPU time\n");
    std::printf("first paint, icons not yet decoded: %.2f ms [%.2f] (%d tiles on screen; their icons %s %.0f "
                "ms later)\n",
                cold.wall, cold.cpu, visible, arrived ? "all arrived" : "did NOT all arrive", arrivalMillis);
    std::printf("first paint, icons cached:          median %.2f ms [%.2f], worst %.2f ms over %d rounds\n",
                first, median(firstPaintsCpu), *std::max_element(firstPaints.cbegin(), firstPaints.cend()),
                kRounds);
    std::printf("one scroll step (%d px):            median %.2f ms [%.2f], worst %.2f ms over %lld steps\n",
                QApplication::wheelScrollLines() * 20, scroll, median(scrollStepsCpu),
                *std::max_element(scrollSteps.cbegin(), scrollSteps.cend()), qlonglong(scrollSteps.size()));
    const bool goal = first < kFrameMillis && scroll < kFrameMillis && arrived;
    std::printf(
        "goal (cached icons: first paint and scroll step within %.0f ms; icons arrive on their own): %s\n",
        kFrameMillis, goal ? "met" : "NOT met");
    return goal ? 0 : 1;
}
