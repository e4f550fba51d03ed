// Reloading 300 bottles against `find` doing the same walk (process start included), and a cached Info.plist
// read against a bare stat of the file.
#include "bottles/BottleStore.h"
#include "platform/PropertyList.h"
#include "bench/Timing.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>
#include <sys/stat.h>

using namespace davlo;

namespace {
// Builds 300 bottle folders under a temporary root and times two pairs on them: reloadBottles
// against a find child, then bottlePlist against a direct stat. The bottles are on disk before the
// store is made, and the second pair takes its bottle from the list the store holds after the
// reloads. Both sides of a pair run the same number of rounds, so each ratio compares times per
// call.
void makeBottle(const QString& folder, int i)
{
    const QString bundle = folder + QStringLiteral("/Bottle %1.app").arg(i);
    const QString wine = bundle + QStringLiteral("/Contents/SharedSupport/wine/bin/wine");
    // This creates Contents on the way, so the Info.plist below needs no mkpath of its own.
    QDir().mkpath(QFileInfo(wine).absolutePath());
    QFile f(wine);
    f.open(QIODevice::WriteOnly);
    f.write("#!/bin/sh\n");
    f.close();
    // Adds the owner's execute bit and keeps the permissions the file already has.
    f.setPermissions(f.permissions() | QFile::ExeOwner);
    QVariantMap plist;
    for (int k = 0; k < 40; ++k)
        plist.insert(QStringLiteral("Key%1").arg(k), QStringLiteral("value %1").arg(k));
    QFile p(bundle + QStringLiteral("/Contents/Info.plist"));
    p.open(QIODevice::WriteOnly);
    p.write(plist::toXml(plist));
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    Services services;
    services.paths = std::make_shared<Paths>(dir.path());
    services.resources = std::make_shared<Resources>(dir.path());
    services.defaults = std::make_shared<UserDefaults>(dir.filePath(QStringLiteral("d.ini")));
    const QString folder = services.paths->bottlesFolder();
    for (int i = 0; i < 300; ++i)
        makeBottle(folder, i);

    BottleStore store(services);
    const int rounds = 50;
    // Times 1000 turns milliseconds into the microseconds printed below: 0.25 ms becomes 250.0 us.
    const double reload = 1000 * perCallMillis(rounds, [&] { store.reloadBottles(); });
    // find walks down to each bottle's wine and checks that it is executable.
    const double find = 1000 * perCallMillis(rounds, [&] {
        QProcess find;
        find.setStandardOutputFile(QProcess::nullDevice());
        find.start(QStringLiteral("find"),
                   {folder, QStringLiteral("-mindepth"), QStringLiteral("5"), QStringLiteral("-maxdepth"),
                    QStringLiteral("5"), QStringLiteral("-path"),
                    QStringLiteral("*.app/Contents/SharedSupport/wine/bin/wine"),
                    QStringLiteral("-executable")});
        find.waitForFinished();
    });
    std::printf("reloadBottles (300 bottles): %9.1f us   find walk: %9.1f us   ratio %.2f (goal <= 2)\n",
                reload, find, reload / find);

    // With an empty list, value(0) gives a default-made Bottle instead of asserting as at(0)
    // would.
    const Bottle bottle = store.bottles().value(0);
    // An untimed first read, so the loop below measures repeated reads only.
    store.bottlePlist(bottle);
    const int reads = 20000;
    const double cached = 1000 * perCallMillis(reads, [&] { store.bottlePlist(bottle); });
    // Encoded once out here, so the loop times the stat without the path conversion.
    const QByteArray path = QFile::encodeName(bottle.infoPlistURL());
    const double bare = 1000 * perCallMillis(reads, [&] {
        struct stat st;
        ::stat(path.constData(), &st);
    });
    std::printf("cached bottlePlist: %9.3f us   bare stat: %9.3f us   ratio %.2f (goal <= 2)\n", cached, bare,
                cached / bare);
    return 0;
}
