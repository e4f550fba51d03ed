/*
 * Checks the helpers that build a bench file's path, header and interval lines, read the D3DMetal
 * version and create folders, by calling them directly without starting a game. Most tests are
 * tables: a _data method fills in rows and the method of the same name runs once for each. The
 * version tests write a small framework into a temporary folder first, so nothing depends on what
 * is installed.
 */
#include "tests/support/FifoTrap.h"
#include "tests/support/PlistTool.h"
#include "upscaler/UpscaleContract.h"
#include "upscaler/helpers/BenchFormat.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <optional>

using namespace davlo::upscale;

// Lets the test table carry a FrameSizes value through Qt's meta-type system, as addColumn and
// QFETCH need.
Q_DECLARE_METATYPE(FrameSizes)

class TestBenchFormat : public QObject
{
    Q_OBJECT

private slots:
    void filePath_data();
    void filePath();
    void header_data();
    void header();
    void intervals_data();
    void intervals();
    void version_data();
    void version();
    void versionOfOddFiles_data();
    void versionOfOddFiles();
    void createFolders();
};

void TestBenchFormat::filePath_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("path");
    // Only the trailing slash makes the value a folder; the file name then comes from the two
    // numbers passed in filePath(), 1700000000 and 4242.
    QTest::newRow("folder") << "/b/Contents/davlo-bench/"
                            << "/b/Contents/davlo-bench/1700000000-4242.txt";
    QTest::newRow("file") << "/b/run.txt"
                          << "/b/run.txt";
    // Without the slash the value is used as it stands, even when it looks like a folder.
    QTest::newRow("file without slash") << "/b/dir"
                                        << "/b/dir";
}

void TestBenchFormat::filePath()
{
    QFETCH(QString, value);
    QTEST(QString::fromStdString(benchFilePath(value.toStdString(), 1700000000, 4242)), "path");
}

void TestBenchFormat::header_data()
{
    QTest::addColumn<FrameSizes>("sizes");
    QTest::addColumn<QByteArray>("version");
    QTest::addColumn<QByteArray>("line");
    QTest::newRow("upscaled")
        << FrameSizes{1280, 720, 1663, 1080, true} << QByteArray("unknown")
        << QByteArray("# davlo-bench v1 in=1280x720 out=1663x1080 upscale=1 d3dmetal=unknown\n");
    QTest::newRow("plain") << FrameSizes{1440, 900, 1440, 900, false} << QByteArray("3.0b2")
                           << QByteArray(
                                  "# davlo-bench v1 in=1440x900 out=1440x900 upscale=0 d3dmetal=3.0b2\n");
    // Each control character turns into one "?", so a version can neither end the header line nor
    // add a line of its own.
    QTest::newRow("version with newline")
        << FrameSizes{1, 2, 3, 4, false} << QByteArray("4.0\nupscale=1\r")
        << QByteArray("# davlo-bench v1 in=1x2 out=3x4 upscale=0 d3dmetal=4.0?upscale=1?\n");
    // The C1 character U+0085 takes two bytes in UTF-8 but becomes a single "?", while the two
    // bytes of "é" stay. The literal is split because "c" and "d" would otherwise be read as
    // further digits of the hex escapes before them.
    QTest::newRow("version with tab, DEL and C1")
        << FrameSizes{1, 2, 3, 4, false}
        << QByteArray("a\tb\x7f"
                      "c\xc2\x85"
                      "d \xc3\xa9")
        << QByteArray("# davlo-bench v1 in=1x2 out=3x4 upscale=0 d3dmetal=a?b?c?d \xc3\xa9\n");
}

void TestBenchFormat::header()
{
    QFETCH(FrameSizes, sizes);
    QFETCH(QByteArray, version);
    const std::string line = headerLine(sizes, version.toStdString());
    QTEST(QByteArray::fromStdString(line), "line");
    QVERIFY(line.starts_with(kBenchHeaderPrefix));
}

void TestBenchFormat::intervals_data()
{
    QTest::addColumn<quint64>("earlier");
    QTest::addColumn<quint64>("later");
    QTest::addColumn<QByteArray>("line");
    // Times are in nanoseconds and lines in milliseconds: 16666667 ns is written as 16.667.
    const quint64 t = 1'000'000'000;
    QTest::newRow("60 Hz") << t << t + 16666667 << QByteArray("16.667\n");
    QTest::newRow("zero") << t << t << QByteArray("0.000\n");
    // 1500 ns is 0.0015 ms; cutting off the digits instead of rounding would give 0.001.
    QTest::newRow("half rounds") << t << t + 1500 << QByteArray("0.002\n");
    QTest::newRow("long") << t << t + 12345678901234 << QByteArray("12345678.901\n");
    // The times are unsigned, so a plain subtraction would wrap round to a huge interval; the
    // expected result is zero.
    QTest::newRow("later time before the earlier") << t << t - 8333333 << QByteArray("0.000\n");
}

void TestBenchFormat::intervals()
{
    QFETCH(quint64, earlier);
    QFETCH(quint64, later);
    // The text already there must survive, as the line is added to it and does not replace it.
    std::string text = "x\n";
    appendInterval(text, earlier, later);
    QFETCH(QByteArray, line);
    QCOMPARE(QByteArray::fromStdString(text), "x\n" + line);
}

void TestBenchFormat::version_data()
{
    QTest::addColumn<QString>("plistPath"); // relative to the framework; empty: none
    QTest::addColumn<QByteArray>("dict");
    QTest::addColumn<QString>("version");
    const QByteArray both = "<key>CFBundleShortVersionString</key><string>3.0</string>"
                            "<key>CFBundleVersion</key><string>300.1</string>";
    QTest::newRow("no framework") << QString() << QByteArray() << "unknown";
    // With both keys present the short version wins; the next row has only CFBundleVersion, which
    // is then used.
    QTest::newRow("versioned short") << "Versions/A/Resources/Info.plist" << both << "3.0";
    QTest::newRow("flat bundle version")
        << "Resources/Info.plist" << QByteArray("<key>CFBundleVersion</key><string>2.1</string>") << "2.1";
    QTest::newRow("no version keys") << "Resources/Info.plist"
                                     << QByteArray("<key>Other</key><string>x</string>") << "unknown";
    // An <integer> is not taken as a version, even under the right key.
    QTest::newRow("number is no text")
        << "Resources/Info.plist" << QByteArray("<key>CFBundleVersion</key><integer>3</integer>")
        << "unknown";
}

void TestBenchFormat::version()
{
    QFETCH(QString, plistPath);
    QFETCH(QByteArray, dict);
    QTemporaryDir dir;
    const QString framework = dir.filePath("D3DMetal.framework");
    QDir().mkpath(framework);
    if (!plistPath.isEmpty()) {
        const QString path = framework + "/" + plistPath;
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("<?xml version=\"1.0\"?><plist version=\"1.0\"><dict>" + dict + "</dict></plist>");
    }
    // A null plistPath, as in the first row, stands for no framework at all and passes a null
    // pointer. The temporary byte array lives until the end of this statement, so its pointer
    // stays valid during the call.
    const std::string result = d3dmetalVersion(plistPath.isNull() ? nullptr : framework.toUtf8().constData());
    QTEST(QString::fromStdString(result), "version");
}

void TestBenchFormat::versionOfOddFiles_data()
{
    QTest::addColumn<QByteArray>("bytes"); // empty: a named pipe
    QTest::addColumn<QString>("version");
    QTest::newRow("named pipe") << QByteArray() << "unknown";
    // libplist keeps the text up to the NUL; "3.0" is what counts.
    QTest::newRow("raw NUL in a text")
        << QByteArray(
               "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>CFBundleShortVersionString</key>"
               "<string>3.0\0x</string></dict></plist>",
               122)
        << "3.0";
    // The fixture is read while the table is being built; if it cannot be opened, this row is not
    // added and the failure is reported.
    QFile withNulKey(davlo::test::plistFixture(QStringLiteral("nul-utf16-key.bin")));
    QVERIFY(withNulKey.open(QIODevice::ReadOnly));
    QTest::newRow("key with NUL") << withNulKey.readAll() << "unknown";
}

void TestBenchFormat::versionOfOddFiles()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, version);
    QTemporaryDir dir;
    const QString framework = dir.filePath("D3DMetal.framework");
    const QString info = framework + "/Resources/Info.plist";
    // Declared after dir, so the pipe is gone before the temporary folder is removed. It has to
    // exist while the version is read.
    std::optional<davlo::test::FifoTrap> pipe;
    if (bytes.isEmpty()) {
        pipe.emplace(info);
        QVERIFY(pipe->isValid());
    } else {
        QDir().mkpath(QFileInfo(info).path());
        QFile f(info);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    const std::string result = d3dmetalVersion(framework.toUtf8().constData());
    // Opening a pipe that has no writer can block for good, so the version must come back without
    // a reader having been caught on it.
    QVERIFY(!pipe || !pipe->caughtReader());
    // The result may carry text beyond a NUL; only the part before it is compared. A version
    // without a NUL is compared whole.
    QCOMPARE(QString::fromStdString(result).section(QChar(0), 0, 0), version);
}

void TestBenchFormat::createFolders()
{
    QTemporaryDir dir;
    // None of the three levels exists yet, and one has a space in its name.
    const QString folder = dir.filePath("a/b c/d/");
    davlo::upscale::createFolders(folder.toStdString());
    QVERIFY(QFileInfo(folder).isDir());
    davlo::upscale::createFolders(folder.toStdString()); // already there: no harm
    QVERIFY(QFileInfo(folder).isDir());
}

QTEST_GUILESS_MAIN(TestBenchFormat)
#include "tst_benchformat.moc"
