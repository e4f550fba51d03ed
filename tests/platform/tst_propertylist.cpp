#include "platform/AtomicFile.h"
#include "platform/PropertyList.h"
#include "tests/support/MemoryLimit.h"

#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace davlo;

class TestPropertyList : public QObject
{
    Q_OBJECT

    static QVariantMap everyType()
    {
        return {{QStringLiteral("text"), QStringLiteral("héllo <&>")},
                {QStringLiteral("int"), QVariant(qlonglong(42))},
                {QStringLiteral("negative"), QVariant(qlonglong(-7))},
                {QStringLiteral("real"), QVariant(1.5)},
                {QStringLiteral("realOne"), QVariant(1.0)},
                {QStringLiteral("yes"), QVariant(true)},
                {QStringLiteral("no"), QVariant(false)},
                {QStringLiteral("date"), QVariant(QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC))},
                {QStringLiteral("data"), QVariant(QByteArray("\x00\x01\xff", 3))},
                {QStringLiteral("array"), QVariantList{qlonglong(1), QStringLiteral("two")}},
                {QStringLiteral("dict"), QVariantMap{{QStringLiteral("inner"), qlonglong(3)}}}};
    }

private slots:
    void roundTripKeepsEveryType_data()
    {
        QTest::addColumn<bool>("binary");
        QTest::newRow("xml") << false;
        QTest::newRow("binary") << true;
    }
    void roundTripKeepsEveryType()
    {
        QFETCH(bool, binary);
        const QVariantMap original = everyType();
        const QByteArray bytes = binary ? plist::toBinary(original) : plist::toXml(original);
        QVERIFY(!bytes.isEmpty());
        const auto parsed = plist::parse(bytes);
        QVERIFY(parsed);
        const QVariantMap map = parsed->toMap();
        QCOMPARE(map.keys(), original.keys());
        for (auto it = original.cbegin(); it != original.cend(); ++it) {
            QCOMPARE(map.value(it.key()), it.value());
            // Types matter: 1.0 stays a real, 42 stays an integer, true stays a boolean.
            QCOMPARE(map.value(it.key()).typeId(), it.value().typeId());
        }
        // The XML form of what came back is the same again.
        QCOMPARE(plist::parse(plist::toXml(map))->toMap(), map);
    }

    void hostileFilesReadAsNothing_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        const QByteArray xml = plist::toXml(everyType());
        const QByteArray bin = plist::toBinary(everyType());
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("truncated xml") << xml.left(xml.size() / 2);
        QTest::newRow("truncated binary") << bin.left(bin.size() - 20);
        QTest::newRow("binary header only") << QByteArray("bplist00");
        QTest::newRow("garbage") << QByteArray("\x01\x02garbage\xff\xfe", 12);
        QTest::newRow("array at top") << plist::toXml(QVariantList{qlonglong(1)});
        QTest::newRow("text at top") << plist::toXml(QStringLiteral("x"));
    }
    void hostileFilesReadAsNothing()
    {
        QFETCH(QByteArray, bytes);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("Info.plist"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        f.close();
        QVERIFY(!plist::readDictionary(path));
    }

    void missingFileReadsAsNothing()
    {
        QVERIFY(!plist::readDictionary(QStringLiteral("/nonexistent/Info.plist")));
    }

    void smallFileReservesLittleMemory()
    {
        if (!test::canLimitAddressSpace())
            QSKIP("the address sanitizer reserves more address space than the limit allows");
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("Info.plist"));
        QVERIFY(writeFileAtomically(path, plist::toXml(everyType())));
        // Well below the 64 MiB size limit, far above what the file needs.
        QVERIFY(test::succeedsWithinAddressSpace(32 * 1024 * 1024, [&] {
            return plist::readDictionary(path).value_or(QVariantMap()) == everyType();
        }));
    }

    void atomicWriteKeepsOldFileOnFailure()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("f.txt"));
        QVERIFY(writeFileAtomically(path, "old"));
        {
            FailingWrites failing(0);
            QString error;
            QVERIFY(!writeFileAtomically(path, "new", &error));
            QVERIFY(!error.isEmpty());
        }
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("old"));
        QVERIFY(!writeFileAtomically(dir.filePath(QStringLiteral("missing/f.txt")), "x"));
    }
};

QTEST_GUILESS_MAIN(TestPropertyList)
#include "tst_propertylist.moc"
