// Moving a large bottle from another file system (a tmpfs under /dev/shm, standing in for a
// volume) onto the disk of the temporary folder: the whole move, which flushes the copy to disk
// before the source goes, against a copy of the same tree without a flush and the flush of
// that copy alone. Arguments: [files [kilobytes per file [rounds]]], by default 2000 files of
// 100 KiB (200 MB) and 3 rounds.
#include "bench/Files.h"
#include "bench/Timing.h"
#include "bottles/FileMoves.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

using namespace davlo;

namespace {

// Files spread over folders of 50, as a prefix's are; random bytes, so nothing compresses.
void makeTree(const QString& bundle, int files, int kilobytes)
{
    QByteArray bytes(kilobytes * 1024, Qt::Uninitialized);
    for (int i = 0; i < files; ++i) {
        QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(bytes.data()), bytes.size() / 4);
        writeFile(bundle + QStringLiteral("/Contents/drive_c/d%1/f%2.bin").arg(i / 50).arg(i), bytes);
    }
}

double syncFolder(const QString& folder)
{
    QElapsedTimer timer;
    timer.start();
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::syncfs(fd);
    ::close(fd);
    return timer.nsecsElapsed() / 1e6;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int files = args.size() > 1 ? args.at(1).toInt() : 2000;
    const int kilobytes = args.size() > 2 ? args.at(2).toInt() : 100;
    const int rounds = args.size() > 3 ? args.at(3).toInt() : 3;
    QTemporaryDir volume(QStringLiteral("/dev/shm/davlo-bench-XXXXXX"));
    QTemporaryDir disk;
    if (!volume.isValid() || !disk.isValid()) {
        std::fprintf(stderr, "no temporary folders\n");
        return 1;
    }
    const QString source = volume.path() + QStringLiteral("/Games.app");
    makeTree(source, files, kilobytes);

    QList<double> copies, flushes, moves;
    for (int round = 0; round < rounds; ++round) {
        const QString copied = disk.path() + QStringLiteral("/Copy.app");
        syncFolder(disk.path());
        QElapsedTimer timer;
        timer.start();
        if (!copyItemNoReplace(source, copied))
            return 1;
        copies << timer.nsecsElapsed() / 1e6;
        flushes << syncFolder(disk.path());
        removeItem(copied);

        // The move takes its source away: it moves a copy of it made on the volume first.
        const QString from = volume.path() + QStringLiteral("/Moving.app");
        const QString moved = disk.path() + QStringLiteral("/Games.app");
        if (!copyItemNoReplace(source, from))
            return 1;
        syncFolder(disk.path());
        timer.restart();
        if (!moveItemNoReplace(from, moved))
            return 1;
        moves << timer.nsecsElapsed() / 1e6;
        removeItem(moved);
    }
    const double megabytes = double(files) * kilobytes / 1024;
    std::printf("move of %d files, %.0f MB, from tmpfs to %s (median of %d)\n", files, megabytes,
                qPrintable(disk.path()), rounds);
    std::printf("  copy without flush  %9.1f ms\n", median(copies));
    std::printf("  flush of that copy  %9.1f ms\n", median(flushes));
    std::printf("  move (copy, flush, remove source) %9.1f ms\n", median(moves));
    return 0;
}
