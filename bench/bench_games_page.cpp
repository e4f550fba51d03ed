// The games page with 2,000 installed games whose cover images are already in memory.
//   bench_games_page
// Goals: the first paint of the page and one scroll step (a mouse-wheel notch) each take less
// than one frame at 60 Hz (16 ms). Also reports the memory the cached cover images take.
// Runs offscreen unless QT_QPA_PLATFORM says otherwise. Times are the main thread's CPU time,
// which a busy machine (other builds) does not stretch the way it stretches wall-clock time;
// wall-clock times are printed beside them.

#include "bench/Timing.h"
#include "bottles/BottleStore.h"
#include "bottles/L10n.h"
#include "steam/InstallerModel.h"
#include "steam/views/GameGridView.h"
#include "steam/views/GameLibraryView.h"
#include "steam/views/GridMetrics.h"
#include "steam/views/NetworkGameImageLoader.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLinearGradient>
#include <QPainter>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>
#include <cstdio>

using namespace davlo;

namespace {

constexpr int kGames = 2000;
constexpr int kScrollSteps = 60;
constexpr double kFrameMillis = 16.0;

// A cover the size Steam serves, JPEG-compressed, each one a little different.
QByteArray coverJpeg(int seed)
{
    QImage image(600, 900, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient g(0, 0, 600, 900);
    g.setColorAt(0, QColor::fromHsv(seed * 37 % 360, 160, 200));
    g.setColorAt(1, QColor::fromHsv(seed * 53 % 360, 200, 60));
    p.fillRect(image.rect(), g);
    p.setPen(Qt::white);
    QFont font;
    font.setPixelSize(80);
    p.setFont(font);
    p.drawText(image.rect(), Qt::AlignCenter, QString::number(seed));
    p.end();
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 85);
    return buffer.data();
}

QByteArray gameLine(int id)
{
    const auto b64 = [](const QString& text) { return text.toUtf8().toBase64(); };
    return "@@GAME64|" + QByteArray::number(id) + '|' + b64(QStringLiteral("Game %1").arg(id)) + '|' +
           b64(QStringLiteral("Game%1").arg(id)) + "|\n";
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    L10n::setPreferredLanguages({QStringLiteral("en")});

    QTemporaryDir temp;
    const QString home = temp.filePath(QStringLiteral("home"));
    const QString resources = temp.filePath(QStringLiteral("resources"));
    QDir().mkpath(home);
    QDir().mkpath(resources);
    QByteArray listing = "@@STATE|ready\n";
    for (int id = 1; id <= kGames; ++id)
        listing += gameLine(id);
    QFile listingFile(resources + QStringLiteral("/games.txt"));
    if (!listingFile.open(QIODevice::WriteOnly) || listingFile.write(listing) != listing.size())
        return 2;
    listingFile.close();
    QFile script(resources + QStringLiteral("/setup.sh"));
    if (!script.open(QIODevice::WriteOnly))
        return 2;
    script.write("#!/bin/bash\ncase \"$1\" in check|list-games) cat \"${0%/*}/games.txt\" ;; esac\n");
    script.close();

    Services services = makeSystemServices();
    services.paths = std::make_shared<Paths>(home);
    services.resources = std::make_shared<Resources>(resources);
    services.defaults = std::make_shared<UserDefaults>(temp.filePath(QStringLiteral("defaults.ini")));
    // Covers not in memory are asked of a closed local port, never of the real server.
    WebHosts hosts = WebHosts::release();
    hosts.steamImages = QUrl(QStringLiteral("https://127.0.0.1:9"));
    services.webHosts = std::make_shared<WebHosts>(hosts);

    InstallerModel model(services);
    BottleStore store(services);
    QElapsedTimer wait;
    wait.start();
    while ((model.operationInProgress() || model.games().size() < kGames) && wait.elapsed() < 60000)
        app.processEvents(QEventLoop::AllEvents, 50);
    if (model.games().size() != kGames) {
        std::fprintf(stderr, "the game list did not arrive\n");
        return 1;
    }

    // Covers decoded as the application decodes them, each its own pixels, newest for the first
    // games (the cache keeps the most recent ones).
    const QSize cardPixels(GridMetrics::maxColumnWidth, GridMetrics::cardHeight(GridMetrics::maxColumnWidth));
    QElapsedTimer decodeTimer;
    decodeTimer.start();
    qint64 oneImage = 0;
    for (int id = kGames; id >= 1; --id) {
        const std::optional<QImage> image = NetworkGameImageLoader::decode(coverJpeg(id), cardPixels);
        if (!image)
            return 1;
        oneImage = image->sizeInBytes();
        const std::optional<QUrl> url =
            steamImageURL(*services.webHosts, QString::number(id), QStringLiteral("library_600x900.jpg"));
        CoverImageCache::insert(*url, *image);
    }
    const double decodeMillis = decodeTimer.nsecsElapsed() / 1e6 / kGames;

    // The window is already on screen, as when the user picks the games section.
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    window.resize(1280, 800);
    window.show();
    while (!window.windowHandle() || !window.windowHandle()->isExposed())
        app.processEvents(QEventLoop::AllEvents, 10);
    app.processEvents();

    // First paint: the page is made, laid out, builds the cards in view and paints. The first
    // time in the process pays for loading fonts and drawing symbols; opening the games section
    // again shows what a user sees each time.
    struct Paint
    {
        double cpu, wall, made, laidOut, painted; // the parts in CPU time
    };
    const auto openPage = [&](GameLibraryView*& page) {
        const Stopwatch t;
        page = new GameLibraryView(model, store, services, {});
        const double made = t.cpu();
        layout->addWidget(page);
        page->show();
        layout->activate();
        page->refresh();
        const double laidOut = t.cpu();
        window.repaint();
        const Paint paint{t.cpu(), t.wall(), made, laidOut - made, t.cpu() - laidOut};
        // The list the page asks for on showing replaces the same games.
        while (model.operationInProgress())
            app.processEvents(QEventLoop::AllEvents, 50);
        app.processEvents();
        return paint;
    };
    GameLibraryView* page = nullptr;
    const Paint cold = openPage(page);
    QList<Paint> again;
    for (int i = 0; i < 15; ++i) {
        delete page;
        app.processEvents();
        again.append(openPage(page));
    }
    std::sort(again.begin(), again.end(), [](const Paint& a, const Paint& b) { return a.cpu < b.cpu; });
    const Paint reopened = again[again.size() / 2];
    QList<double> reopenedWall;
    for (const Paint& p : again)
        reopenedWall << p.wall;

    GameGridView* grid = page->grid();
    QScrollBar* bar = grid->verticalScrollBar();
    const int notch = bar->singleStep() * QApplication::wheelScrollLines();
    QList<double> steps, stepsWall;
    for (int i = 0; i < kScrollSteps; ++i) {
        const Stopwatch t;
        bar->setValue(bar->value() + notch);
        window.repaint();
        steps << t.cpu();
        stepsWall << t.wall();
    }
    // A full repaint of the page at rest, for comparison.
    QList<double> repaints;
    for (int i = 0; i < 20; ++i) {
        const Stopwatch t;
        window.repaint();
        repaints << t.cpu();
    }

    std::printf("games: %d, window 1280x800, %d columns, %d cards built\n", kGames, grid->columnCount(),
                int(grid->builtCards().size()));
    std::printf("decode of one 600x900 cover to %dx%d (in the background): %.2f ms\n", cardPixels.width(),
                cardPixels.height(), decodeMillis);
    std::printf(
        "first paint, first time in the process: %.2f ms CPU, %.2f ms wall (making %.2f, laying out and "
        "building cards %.2f, painting %.2f)\n",
        cold.cpu, cold.wall, cold.made, cold.laidOut, cold.painted);
    std::printf(
        "first paint, games section opened again: median %.2f ms CPU, %.2f ms wall (making %.2f, laying out "
        "and building cards %.2f, painting %.2f) over %d openings\n",
        reopened.cpu, median(reopenedWall), reopened.made, reopened.laidOut, reopened.painted,
        int(again.size()));
    std::printf(
        "scroll step of %d px (build new cards, paint): median %.2f ms CPU (worst %.2f), %.2f ms wall (worst "
        "%.2f) over %d steps\n",
        notch, median(steps), *std::max_element(steps.cbegin(), steps.cend()), median(stepsWall),
        *std::max_element(stepsWall.cbegin(), stepsWall.cend()), kScrollSteps);
    std::printf("repaint at rest: median %.2f ms CPU\n", median(repaints));
    std::printf("cover cache: %d images held, %.1f KiB each, %.1f MiB in all (limit %.0f MiB)\n",
                CoverImageCache::count(), oneImage / 1024.0, CoverImageCache::byteCount() / 1048576.0,
                CoverImageCache::byteLimit() / 1048576.0);
    const bool goal = reopened.cpu < kFrameMillis && median(steps) < kFrameMillis;
    std::printf("goal (first paint of the page opened again and a scroll step < %.0f ms CPU): %s\n",
                kFrameMillis, goal ? "met" : "NOT met");
    return 0;
}
