/*
 * Checks that allocatedSize adds up the disk space files really occupy, not their nominal length,
 * and follows a link only when it is the path it was given. The tests build small trees in a
 * temporary home and compare the sum with known sizes or with allocatedBytes, skipping where the
 * file system or the user's rights would make those numbers meaningless.
 */
#include "bottles/FolderSize.h"
#include "tests/support/TempHome.h"

#include <QDir>
#include <QFile>
#include <QTest>
#include <sys/stat.h>
#include <unistd.h>

using namespace davlo;

namespace {

// A file of `bytes` bytes of real data (no holes).
void writeData(const QString& path, qint64 bytes)
{
    test::TempHome::writeFile(path, QByteArray(bytes, 'x'));
}

// st_blocks counts units of 512 bytes, so 128 blocks are 64 KiB. lstat measures a link itself, and
// -1 marks a path that cannot be read.
qint64 allocatedBytes(const QString& path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? qint64(st.st_blocks) * 512 : -1;
}

} // namespace

class TestFolderSize : public QObject
{
    Q_OBJECT

private slots:
    void countsAllocatedBlocksWithoutFollowingLinks()
    {
        test::TempHome home;
        const QString root = home.scratch(QStringLiteral("Contents"));
        // Whole 4 KiB pages of data take exactly their size on the usual file systems.
        writeData(root + QStringLiteral("/a.bin"), 64 * 1024);
        // A hidden file two folders down must be counted like any other.
        writeData(root + QStringLiteral("/deep/er/.hidden.bin"), 128 * 1024);
        if (allocatedBytes(root + QStringLiteral("/a.bin")) != 64 * 1024)
            QSKIP("this file system does not allocate whole pages as written");
        // A sparse file: large, but nothing allocated.
        QFile sparse(root + QStringLiteral("/sparse.bin"));
        QVERIFY(sparse.open(QIODevice::WriteOnly));
        // Growing an empty file without writing gives it a length of 100 MiB but no data blocks.
        QVERIFY(sparse.resize(qint64(100) * 1024 * 1024));
        sparse.close();
        // Links to big things outside count as the links they are.
        const QString outside = home.scratch(QStringLiteral("outside"));
        writeData(outside + QStringLiteral("/big.bin"), 1024 * 1024);
        QVERIFY(QFile::link(outside + QStringLiteral("/big.bin"), root + QStringLiteral("/file-link")));
        QVERIFY(QFile::link(outside, root + QStringLiteral("/folder-link")));
        QVERIFY(QFile::link(QStringLiteral("/"), root + QStringLiteral("/z:")));

        // 64 KiB + 128 KiB = 192 KiB: the sparse file, the links and the folders themselves add
        // nothing.
        QCOMPARE(allocatedSize(root), qint64(192 * 1024));
    }

    void theGivenFolderMayBeALink()
    {
        test::TempHome home;
        const QString real = home.scratch(QStringLiteral("real"));
        writeData(real + QStringLiteral("/a.bin"), 16 * 1024);
        if (allocatedBytes(real + QStringLiteral("/a.bin")) != 16 * 1024)
            QSKIP("this file system does not allocate whole pages as written");
        const QString link = home.scratch(QStringLiteral("elsewhere")) + QStringLiteral("/Bottle.app");
        QVERIFY(QFile::link(real, link));
        QCOMPARE(allocatedSize(link), qint64(16 * 1024));
    }

    void unreadableFoldersCountZero()
    {
        test::TempHome home;
        QCOMPARE(allocatedSize(home.home() + QStringLiteral("/missing")), qint64(0));
        const QString file = home.scratch(QStringLiteral("f")) + QStringLiteral("/plain");
        writeData(file, 4096);
        // A plain file is no folder, so it gives 0 despite its 4096 bytes.
        QCOMPARE(allocatedSize(file), qint64(0));
        const QString empty = home.scratch(QStringLiteral("empty"));
        QCOMPARE(allocatedSize(empty), qint64(0));

        // Permission bits do not stop root, who would count the locked folder as well.
        if (::geteuid() == 0)
            QSKIP("root reads every folder");
        const QString root = home.scratch(QStringLiteral("Contents"));
        writeData(root + QStringLiteral("/a.bin"), 8192);
        writeData(root + QStringLiteral("/locked/b.bin"), 8192);
        QVERIFY(::chmod(QFile::encodeName(root + QStringLiteral("/locked")).constData(), 0) == 0);
        // Measured first and compared only after the permissions are back: a failed comparison
        // returns at once and would leave a folder that cleanup cannot enter.
        const qint64 size = allocatedSize(root);
        ::chmod(QFile::encodeName(root + QStringLiteral("/locked")).constData(), 0755);
        // The locked folder's 8192 bytes are left out, while its readable neighbour still counts.
        QCOMPARE(size, allocatedBytes(root + QStringLiteral("/a.bin")));
    }
};

QTEST_GUILESS_MAIN(TestFolderSize)
#include "tst_foldersize.moc"
