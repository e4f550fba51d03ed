// The icons of a bottle's programs: 500 Start Menu shortcuts whose targets carry icon groups.
// Times our whole read (shortcut, target, first icon group, .ico rebuild) against
// `wrestool -x -t14` extracting the icon groups of the same 500 targets, in the same run.
//   bench_program_icons [fixtures folder]
// Goal: our read takes at most half the time of wrestool alone.

#include "bench/Files.h"
#include "bench/Timing.h"
#include "bottles/WinBinary.h"
#include "tests/support/WinBinaryBuilder.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

using namespace davlo;

namespace {

constexpr int kPrograms = 500;
// Counts the recorded rounds only. The loop runs from 0 to kRounds inclusive, so six rounds take
// place and the first one's times are dropped.
constexpr int kRounds = 5;

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const std::optional<WinExecutables> executables = readWinExecutables(argc, argv);
    if (!executables)
        return 2;
    const auto& [pe32, pe64] = *executables;

    QTemporaryDir temp;
    const Bottle bottle(temp.filePath(QStringLiteral("Games.app")));
    const QString menu =
        bottle.driveCURL() + QStringLiteral("/ProgramData/Microsoft/Windows/Start Menu/Programs");
    QStringList targets;
    for (int i = 0; i < kPrograms; ++i) {
        // Pads the number to three digits with zeros, giving Game 000 to Game 499, so the folder
        // names are unique and equally long.
        const QString game = QStringLiteral("Game %1").arg(i, 3, 10, QLatin1Char('0'));
        const QString target = bottle.driveCURL() + QStringLiteral("/Games/%1/game.exe").arg(game);
        // Even numbers get the 32-bit program and odd ones the 64-bit one, 250 of each, so both
        // formats weigh the same in the times.
        if (!writeFile(target, i % 2 ? pe64 : pe32))
            return 2;
        targets.append(target);

        test::LnkBuilder link;
        link.idList = QByteArray(2, '\0');
        // Every tenth shortcut spells its paths in another case, as Windows installers do.
        const QString windowsPath = i % 10 ? QStringLiteral("C:\\Games\\%1\\game.exe").arg(game)
                                           : QStringLiteral("C:\\GAMES\\%1\\GAME.EXE").arg(game.toLower());
        // For i = 10 this is C:\GAMES\game 010\GAME.EXE while the file lies at Games/Game
        // 010/game.exe. On a case-sensitive volume the icon is found only if the path is matched
        // without regard to case.
        link.localBasePath = windowsPath;
        link.workingDir = QStringLiteral("C:\\Games\\%1").arg(game);
        link.iconLocation = windowsPath + QStringLiteral(",0");
        if (!writeFile(QStringLiteral("%1/%2/%2.lnk").arg(menu, game), link.build()))
            return 2;
    }

    const QString wrestool = QStandardPaths::findExecutable(QStringLiteral("wrestool"));
    const QString out = temp.filePath(QStringLiteral("wrestool-out"));
    QDir().mkpath(out);

    QList<double> ours;
    QList<double> theirs;
    int icons = 0;
    for (int round = 0; round <= kRounds; ++round) { // round 0 warms the page cache
        QElapsedTimer timer;
        timer.start();
        // Starts again in each round, so the number checked at the end is that of the last round
        // and can be compared with kPrograms.
        icons = 0;
        QDirIterator it(menu, {QStringLiteral("*.lnk")}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            if (const auto icon = WinBinary::loadIconData(it.next(), bottle); icon && !icon->isEmpty())
                ++icons;
        }
        const double ms = timer.nsecsElapsed() / 1e6;
        if (round > 0)
            ours.append(ms);

        if (wrestool.isEmpty())
            continue;
        QProcess process;
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // Restarted before the process starts, so the time includes launching wrestool once for
        // all 500 targets.
        timer.restart();
        process.start(wrestool,
                      QStringList{QStringLiteral("-x"), QStringLiteral("-t14"), QStringLiteral("-o"), out} +
                          targets);
        // -1 waits without a limit; the default would give up after 30 seconds and cut a slow run
        // short.
        process.waitForFinished(-1);
        const double wrestoolMs = timer.nsecsElapsed() / 1e6;
        if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
            std::fprintf(stderr, "wrestool failed\n");
            return 1;
        }
        if (round > 0)
            theirs.append(wrestoolMs);
    }

    std::printf("programs: %d shortcuts, %d icons rebuilt\n", kPrograms, icons);
    std::printf("ours    (shortcuts + icons + .ico rebuild): median %.2f ms, best %.2f ms over %d rounds\n",
                median(ours), *std::min_element(ours.cbegin(), ours.cend()), kRounds);
    // Without wrestool the list stays empty, and the lines further down would dereference the end
    // of an empty list, so the program leaves here.
    if (theirs.isEmpty()) {
        std::printf("wrestool not installed (icoutils): no comparison\n");
        return icons == kPrograms ? 0 : 1;
    }
    std::printf("wrestool -x -t14 over the same %d targets:   median %.2f ms, best %.2f ms\n", kPrograms,
                median(theirs), *std::min_element(theirs.cbegin(), theirs.cend()));
    // With medians of 40 ms and 80 ms the goal is just met and the factor prints as 2.0x.
    const bool goal = 2 * median(ours) <= median(theirs);
    std::printf("goal (ours at least 2x faster than wrestool): %s, %.1fx\n", goal ? "met" : "NOT met",
                median(theirs) / median(ours));
    // The exit code tells whether every shortcut gave an icon. A missed speed goal is printed but
    // does not fail the run.
    return icons == kPrograms ? 0 : 1;
}
