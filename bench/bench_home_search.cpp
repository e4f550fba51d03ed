// Typing one character into the Home page's search with 300 bottles: from the key to the page
// filtered, laid out and painted, against one frame (16 ms).
#include "app/HomeView.h"
#include "bottles/BottleStore.h"
#include "look/AppSettings.h"
#include "platform/PropertyList.h"
#include "steam/InstallerModel.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>

using namespace davlo;

namespace {

// Fills a temporary root with 300 bottles, shows a real HomeView over them and times key presses
// sent straight to its search field. Background work is given time to finish before the first
// measurement, since the timed steps run the same event loop and would otherwise include it. Each
// typed character is followed by a Backspace, and both count as samples.
void makeBottle(const QString& folder, const QString& name)
{
    const QString bundle = folder + QLatin1Char('/') + name + QStringLiteral(".app");
    QDir().mkpath(bundle + QStringLiteral("/Contents/SharedSupport/prefix/drive_c"));
    QVariantMap plist{{QStringLiteral("CFBundleName"), QStringLiteral("Sikarugir")},
                      {QStringLiteral("DXVK"), 1}};
    QFile p(bundle + QStringLiteral("/Contents/Info.plist"));
    p.open(QIODevice::WriteOnly);
    p.write(plist::toXml(plist));
}

// sendEvent delivers before it returns, so the events can live on the stack, and it goes to the
// field whether or not that has the focus.
void type(QWidget* field, int key, const QString& text)
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QCoreApplication::sendEvent(field, &press);
    QCoreApplication::sendEvent(field, &release);
}

} // namespace

int main(int argc, char* argv[])
{
    // Has to come before QApplication is constructed, which picks the platform plugin from this
    // variable.
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
        qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    Services services;
    services.paths = std::make_shared<Paths>(dir.path());
    services.resources = std::make_shared<Resources>(dir.path());
    services.defaults = std::make_shared<UserDefaults>(dir.filePath(QStringLiteral("d.ini")));
    services.webHosts = std::make_shared<WebHosts>();
    AppSettings settings(services.defaults);
    // The shared pointer refers to a local: settings is declared before the store, model and page,
    // so it is destroyed after them.
    AppSettings::setShared(&settings);
    const QStringList words{"Office", "Games", "Tools", "Retro", "Strategy", "Work", "Old", "Racing"};
    // The number keeps names unique while the words repeat every eight bottles: i = 10 gives
    // "Tools 010".
    for (int i = 0; i < 300; ++i)
        makeBottle(services.paths->bottlesFolder(),
                   QStringLiteral("%1 %2").arg(words.at(i % words.size())).arg(i, 3, 10, QLatin1Char('0')));

    BottleStore store(services);
    InstallerModel::Timing timing;
    // An interval far longer than the run, so that a repeat poll does not fall into a timed step.
    timing.runtimePollInterval = std::chrono::hours(1);
    InstallerModel model(services, timing);
    HomeView home(model, store, {});
    home.resize(1180, 760);
    home.show();
    auto* field = home.findChild<QLineEdit*>(QStringLiteral("homeSearch"));
    // Let the program scans the page started land first.
    QElapsedTimer settle;
    settle.start();
    // Waits at least 500 ms even if no scan is listed yet, then until the list is empty, but gives
    // up after 30 s.
    while ((!store.scanning().isEmpty() || settle.elapsed() < 500) && settle.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);

    QList<double> times;
    const QString sequence = QStringLiteral("offgamr");
    for (int round = 0; round < 40; ++round) {
        const QChar c = sequence.at(round % sequence.size());
        // Step 1 deletes what step 0 typed, so the next round starts from the same text; 40 rounds
        // give 80 samples.
        for (int step = 0; step < 2; ++step) {
            QElapsedTimer timer;
            timer.start();
            if (step == 0)
                type(field, Qt::Key_A + (c.toLatin1() - 'a'), QString(c));
            else
                type(field, Qt::Key_Backspace, QString());
            // Handles events the key left queued, then repaint paints at once instead of
            // scheduling it, so both fall inside the measured time.
            QCoreApplication::processEvents();
            home.repaint();
            times.append(timer.nsecsElapsed() / 1e6);
        }
    }
    // Sorting puts the worst time last and the median, the upper of the two middle samples, at
    // index 40 of 80.
    std::sort(times.begin(), times.end());
    std::printf("one character typed into Home's search, 300 bottles: median %.2f ms, worst %.2f ms "
                "(goal: within one 16 ms frame)\n",
                times.at(times.size() / 2), times.last());
    return 0;
}
