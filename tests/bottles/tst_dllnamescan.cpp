/*
 * Checks a search for DLL names in the raw bytes of a file. A scan is built from a list of base
 * names, and its result is a bit mask in which bit 0 stands for the first name, bit 1 for the
 * second. The tests write small files and vary the spelling, the read limit, the chunk size and
 * the masks that skip names or end the scan early. A file that cannot be scanned gives no value,
 * which is different from a mask of 0.
 */
#include "bottles/DllNameScan.h"
#include "tests/support/TempHome.h"

#include <QTest>
#include <sys/stat.h>

using namespace davlo;

class TestDllNameScan : public QObject
{
    Q_OBJECT
private slots:
    void spellings_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<quint64>("found");
        // Three spellings count: all lower case, all upper case, and an upper-case name with a
        // lower-case suffix. Any other mix gives 0.
        QTest::newRow("lower") << QByteArray("xx d3d11.dll yy") << quint64(0b01);
        QTest::newRow("upper name") << QByteArray("D3D11.dll") << quint64(0b01);
        // The length is given because the text starts with a NUL, where the plain constructor
        // would stop: 1 + 9 + 1 = 11 bytes.
        QTest::newRow("all upper") << QByteArray("\0D3D11.DLL\0", 11) << quint64(0b01);
        QTest::newRow("mixed name") << QByteArray("D3d11.dll") << quint64(0);
        QTest::newRow("lower name upper suffix") << QByteArray("d3d11.DLL") << quint64(0);
        QTest::newRow("mixed suffix") << QByteArray("D3D11.Dll") << quint64(0);
        QTest::newRow("both") << QByteArray("ddraw.dll....d3d11.dll") << quint64(0b11);
        QTest::newRow("name at start") << QByteArray("DDRAW.DLL") << quint64(0b10);
        QTest::newRow("cut short") << QByteArray("d3d11.dl") << quint64(0);
        QTest::newRow("suffix only") << QByteArray(".dll") << quint64(0);
        QTest::newRow("empty") << QByteArray() << quint64(0);
    }
    void spellings()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(quint64, found);
        test::TempHome home;
        const QString file = home.scratch(QStringLiteral("s")) + QStringLiteral("/f.bin");
        test::TempHome::writeFile(file, bytes);
        const DllNameScan scan({QStringLiteral("d3d11"), QStringLiteral("ddraw")});
        QCOMPARE(scan.scanFile(file, 1 << 20), std::optional<DllNameScan::Found>(found));
    }

    // A name cut by a chunk border is still found, wherever the cut falls.
    void chunkBorders()
    {
        test::TempHome home;
        const QString file = home.scratch(QStringLiteral("s")) + QStringLiteral("/f.bin");
        const DllNameScan scan({QStringLiteral("d3d12")});
        const QByteArray name("D3D12.DLL");
        for (int offset = 0; offset < 40; ++offset) {
            // 49 bytes with the 9-byte name at offsets 0 to 39, so it always fits. At offset 10
            // with chunks of 16, the border falls after "D3D12."; with chunks of 1, every letter
            // arrives alone.
            QByteArray bytes(40 + name.size(), 'x');
            bytes.replace(offset, name.size(), name);
            test::TempHome::writeFile(file, bytes);
            for (int chunk : {1, 2, 3, 7, 16})
                QVERIFY2(scan.scanFile(file, 1000, 0, 0, chunk) == 1u,
                         qPrintable(QStringLiteral("offset %1 chunk %2").arg(offset).arg(chunk)));
        }
    }

    void readLimit()
    {
        test::TempHome home;
        const QString file = home.scratch(QStringLiteral("s")) + QStringLiteral("/f.bin");
        test::TempHome::writeFile(file, QByteArray(100, 'x') + "d3d12.dll");
        const DllNameScan scan({QStringLiteral("d3d12")});
        // The name fills bytes 100 to 108, so a limit of 109 just includes it, while 108 cuts off
        // the last letter.
        QCOMPARE(scan.scanFile(file, 109), std::optional<DllNameScan::Found>(1));
        QCOMPARE(scan.scanFile(file, 108), std::optional<DllNameScan::Found>(0));
    }

    void skipAndStop()
    {
        test::TempHome home;
        const QString file = home.scratch(QStringLiteral("s")) + QStringLiteral("/f.bin");
        test::TempHome::writeFile(file, "d3d12.dll" + QByteArray(64, 'x') + "d3d11.dll");
        const DllNameScan scan({QStringLiteral("d3d12"), QStringLiteral("d3d11")});
        // The third argument masks names to leave out: d3d12 is in the file but not reported.
        QCOMPARE(scan.scanFile(file, 1000, 0b01), std::optional<DllNameScan::Found>(0b10));
        // The fourth argument ends the scan once its names are found. The first 16 bytes hold
        // d3d12, while d3d11 starts at byte 73 and is never reached; a chunk covering the whole
        // file could report both.
        QCOMPARE(scan.scanFile(file, 1000, 0, 0b01, 16), std::optional<DllNameScan::Found>(0b01));
    }

    void unreadable()
    {
        test::TempHome home;
        const QString folder = home.scratch(QStringLiteral("s"));
        const DllNameScan scan({QStringLiteral("d3d12")});
        QCOMPARE(scan.scanFile(folder + QStringLiteral("/missing"), 1000), std::nullopt);
        QCOMPARE(scan.scanFile(folder, 1000), std::nullopt);
        const QString fifo = folder + QStringLiteral("/pipe.dll");
        // Opening a pipe with no writer would block, so it has to be turned down like the missing
        // file and the folder.
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        QCOMPARE(scan.scanFile(fifo, 1000), std::nullopt);
    }
};

QTEST_GUILESS_MAIN(TestDllNameScan)
#include "tst_dllnamescan.moc"
