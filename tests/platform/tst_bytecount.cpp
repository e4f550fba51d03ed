/*
 * Checks the text formatByteCount makes of a signed byte count: units step by 1000, and the larger
 * units in the table show more decimals.
 */
#include "platform/ByteCount.h"

#include <QTest>

using namespace davlo;

class TestByteCount : public QObject
{
    Q_OBJECT
private slots:
    void format_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("expected");
        QTest::newRow("zero") << qint64(0) << "0 bytes";
        QTest::newRow("one") << qint64(1) << "1 byte";
        QTest::newRow("below a kilobyte") << qint64(999) << "999 bytes";
        QTest::newRow("one kilobyte") << qint64(1000) << "1 KB";
        QTest::newRow("kilobytes are whole") << qint64(1500) << "2 KB";
        // In whole kilobytes this rounds to 1000 KB, so the rounded value, not the raw count, has
        // to decide the unit.
        QTest::newRow("rounds up to the next unit") << qint64(999'999) << "1 MB";
        QTest::newRow("megabytes one decimal") << qint64(1'540'000) << "1.5 MB";
        QTest::newRow("gigabytes two decimals") << qint64(1'234'567'890) << "1.23 GB";
        QTest::newRow("trailing zeros dropped") << qint64(3'000'000'000) << "3 GB";
        QTest::newRow("negative") << qint64(-2000) << "-2 KB";
        QTest::newRow("largest") << std::numeric_limits<qint64>::max() << "9.22 EB";
        // The smallest qint64 has no positive counterpart in that type, so negating it there to
        // format the digits would overflow.
        QTest::newRow("smallest") << std::numeric_limits<qint64>::min() << "-9.22 EB";
    }
    void format()
    {
        QFETCH(qint64, bytes);
        QFETCH(QString, expected);
        QCOMPARE(formatByteCount(bytes), expected);
    }
};

QTEST_GUILESS_MAIN(TestByteCount)
#include "tst_bytecount.moc"
