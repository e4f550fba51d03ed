#include "platform/AtomicFile.h"
#include "tests/support/FileSizeLimit.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <cerrno>
#include <cstring>

using namespace davlo;

namespace {

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}


} // namespace

class TestAtomicFile : public QObject
{
    Q_OBJECT
private slots:
    // Qt buffers writes up to 16 KiB: below that a failing write is only seen when the
    // buffer is flushed, above it at the write itself. Both must leave the old file whole.
    void writeThatFailsOnDiskKeepsTheOldFile_data()
    {
        QTest::addColumn<int>("size");  // of the new content
        QTest::addColumn<int>("limit"); // how far a file may grow
        QTest::newRow("nothing fits, small write") << 100 << 0;
        QTest::newRow("cut, small write") << 100 << 10;
        QTest::newRow("cut, just below the buffer") << 16000 << 8000;
        QTest::newRow("cut, buffer size") << 16384 << 4096;
        QTest::newRow("cut, just above the buffer") << 17000 << 16384;
        QTest::newRow("cut, large write") << (1 << 20) << 100000;
    }
    void writeThatFailsOnDiskKeepsTheOldFile()
    {
        QFETCH(int, size);
        QFETCH(int, limit);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("settings.plist"));
        const QByteArray old("old content that must stay whole\n");
        QVERIFY(writeFileAtomically(path, old));
        const QByteArray fresh(size, 'n');

        const std::optional<QString> answer = test::underFileSizeLimit(limit, [&] {
            QString reason;
            const bool written = writeFileAtomically(path, fresh, &reason);
            const bool whole = readAll(path) == old;
            // Room again: the same write now goes through.
            const bool later = test::freeSpace() && writeFileAtomically(path, fresh);
            return QStringLiteral("%1|%2|%3|%4").arg(written).arg(reason).arg(whole).arg(later);
        });
        QVERIFY(answer);
        const QStringList parts = answer->split(QLatin1Char('|'));
        QCOMPARE(parts.size(), 4);
        QCOMPARE(parts[0], QStringLiteral("0"));                          // reported as failed
        QCOMPARE(parts[1], QString::fromLocal8Bit(std::strerror(EFBIG))); // with the system's reason
        QCOMPARE(parts[2], QStringLiteral("1"));                          // the old file was whole
        QCOMPARE(parts[3], QStringLiteral("1"));                          // and later writes work
        QCOMPARE(readAll(path), fresh);
        // No temporary file is left behind.
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{QStringLiteral("settings.plist")});
    }

    void writeWithinTheLimitSucceeds()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("f"));
        QVERIFY(writeFileAtomically(path, "old"));
        const std::optional<QString> answer = test::underFileSizeLimit(1000, [&] {
            return writeFileAtomically(path, QByteArray(999, 'n')) ? QStringLiteral("ok")
                                                                   : QStringLiteral("failed");
        });
        QCOMPARE(answer, std::optional<QString>(QStringLiteral("ok")));
        QCOMPARE(readAll(path), QByteArray(999, 'n'));
    }
};

QTEST_GUILESS_MAIN(TestAtomicFile)
#include "tst_atomicfile.moc"
