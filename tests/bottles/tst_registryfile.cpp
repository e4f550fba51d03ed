/*
 * Checks both directions of registry access. Reading goes straight to the prefix's .reg files
 * through RegistryFile, without starting Wine, and is tested with real and crafted files. Writing
 * goes through BottleStore, which runs the bottle's Wine; the tests put a script or recording
 * program at wineURL() that keeps its arguments and exits with a chosen status. Those runs finish
 * through the event loop, so tests wait for a callback or a complete call record before they look
 * at the results.
 */
#include "bottles/BottleStore.h"
#include "bottles/L10n.h"
#include "bottles/RegistryFile.h"
#include "platform/AtomicFile.h"
#include "tests/support/CallLog.h"
#include "tests/support/FifoTrap.h"
#include "tests/support/MemoryLimit.h"
#include "tests/support/TempHome.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTest>

using namespace davlo;

namespace {

using Section = QMap<QString, QString>;
using Batch = QMap<QString, Section>;

// Registry files of a Wine 8 prefix made with wineboot, reg add and winecfg (system.reg cut
// down to the sections around the Windows version).
QString prefixFixture(const QString& file)
{
    return test::sourceDir() + QStringLiteral("/tests/bottles/data/wine-prefix/") + file;
}

// Goes in front of the crafted sections. The files double each backslash within a key, so
// [Software\\A] in a file is the key Software\A that callers pass.
const QByteArray kHeader =
    "WINE REGISTRY Version 2\n;; All keys relative to \\\\User\\\\S-1-5-21-0-0-0-1000\n\n"
    "#arch=win64\n\n";

// Writes a wine that copies the file regedit is given (a C: path) to <Contents>/imported.reg
// before answering with `status`.
void writeImportingWine(const Bottle& bottle, int status)
{
    test::TempHome::writeFile(bottle.wineURL(),
                              "#!/bin/bash\n"
                              "c=\"$(dirname \"$0\")/../../..\"\n"
                              "printf '%s\\n' \"$@\" >> \"$c/wine-args.log\"\n"
                              "f=${3#C:\\\\}; f=${f//\\\\//}\n"
                              "ls \"$c/drive_c/vantrel-scripts\" > \"$c/scripts-during.txt\"\n"
                              "cp \"$c/drive_c/$f\" \"$c/imported.reg\"\n"
                              "echo 'regedit output'\n"
                              "exit " +
                                  QByteArray::number(status) + "\n",
                              true);
}

} // namespace

// Slots ending in _data fill the rows for the test of the same name, which then runs once for each
// row. No state is kept between tests except the language set at the start.
class TestRegistryFile : public QObject
{
    Q_OBJECT

    QString writeReg(const test::TempHome& home, const QByteArray& bytes)
    {
        const QString path = home.scratch(QStringLiteral("reg")) + QStringLiteral("/user.reg");
        test::TempHome::writeFile(path, bytes);
        return path;
    }

private slots:
    // Runs once before the tests. Several of them compare English alert texts, which would
    // otherwise depend on the machine's language.
    void initTestCase() { L10n::setPreferredLanguages({QStringLiteral("en")}); }

    // ---- Reading a section ----

    void realPrefixSections_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<Section>("expected");
        // The star belongs to the value's name and is kept. An empty string is a value of its own,
        // so dxgi is listed and not left out.
        QTest::newRow("dll overrides")
            << "Software\\Wine\\DllOverrides"
            << Section{{"*d3d9", "native,builtin"}, {"dxgi", ""}, {"xinput1_4", "native,builtin"}};
        // Escapes stay as they are written in the file: the expected text holds a backslash, an
        // "x" and hex digits, not the decoded letter, and inner quotes keep their backslash.
        const Section macDriver{{"CaptureDisplaysForFullscreen", "y"},
                                {"Gr\\xf6\\x00dfe", "\\xdcn\\x00efc\\x00f6d\\xe9 \\xd55c\\xad6d\\xc5b4"},
                                {"Quote \\\"inside\\\"", "C:\\\\path\\\\with \\\"quotes\\\""},
                                {"RetinaMode", "y"}};
        QTest::newRow("escapes kept, sub-key left out") << "Software\\Wine\\Mac Driver" << macDriver;
        // Keys are matched without regard to case, while value names keep the spelling of the
        // file.
        QTest::newRow("header in another case") << "SOFTWARE\\wine\\mac driver" << macDriver;
        QTest::newRow("sub-key") << "Software\\Wine\\Mac Driver\\Sub" << Section{{"RetinaMode", "n"}};
        // Only quoted values lose their quotes; other types stay raw with their prefix.
        QTest::newRow("dword") << "Software\\Microsoft\\Avalon.Graphics"
                               << Section{{"DisableHWAcceleration", "dword:00000001"}};
        QTest::newRow("missing key") << "Software\\Wine\\Nothing" << Section{};
        // The whole key must match. "Mac" is only the beginning of "Mac Driver", so nothing is
        // found.
        QTest::newRow("prefix of a key") << "Software\\Wine\\Mac" << Section{};
    }
    void realPrefixSections()
    {
        QFETCH(QString, key);
        QFETCH(Section, expected);
        QCOMPARE(RegistryFile::readRegistrySection(prefixFixture(QStringLiteral("user.reg")), key), expected);
    }

    void craftedSections_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<Section>("expected");
        // The number after the bracket is ignored. Lines starting with # or @ do not begin with a
        // quote, so they are not taken as named values.
        QTest::newRow("default value and comments skipped")
            << QByteArray("[Software\\\\A] 1700000000\n#time=1d9\n@=\"default\"\n\"x\"=\"1\"\n")
            << Section{{"x", "1"}};
        QTest::newRow("later duplicate wins")
            << QByteArray("[Software\\\\A]\n\"x\"=\"1\"\n\"x\"=\"2\"\n") << Section{{"x", "2"}};
        // One pair of outer quotes is removed, and only if both are there: "" becomes empty, a
        // lone quote stays, and "a"b" becomes a"b.
        QTest::newRow("quotes") << QByteArray(
                                       "[Software\\\\A]\n\"two\"=\"\"\n\"one\"=\"\n\"inner\"=\"a\"b\"\n")
                                << Section{{"two", ""}, {"one", "\""}, {"inner", "a\"b"}};
        // Continuation lines are not joined. The value ends with its backslash, and the indented
        // rest is skipped because it does not start with a quote.
        QTest::newRow("hex continuation lines")
            << QByteArray("[Software\\\\A]\n\"h\"=hex:00,01,\\\n  02,03\n\"n\"=dword:00000000\n")
            << Section{{"h", "hex:00,01,\\"}, {"n", "dword:00000000"}};
        // Reading stops at the next header, so a second block with the same key is not merged in
        // and z stays unseen.
        QTest::newRow("ends at the next section")
            << QByteArray("[Software\\\\A]\n\"x\"=\"1\"\n[Software\\\\B]\n\"y\"=\"2\"\n[Software\\\\A]"
                          "\n\"z\"=\"3\"\n")
            << Section{{"x", "1"}};
        QTest::newRow("sub-key first")
            << QByteArray("[Software\\\\A\\\\Sub]\n\"s\"=\"1\"\n[Software\\\\A]\n\"x\"=\"1\"\n")
            << Section{{"x", "1"}};
        QTest::newRow("line without a name")
            << QByteArray("[Software\\\\A]\n\"=\"x\"\n\"ok\"=\"1\"\n") << Section{{"ok", "1"}};
        // None of these four lines is a value: a name needs its opening quote in the first column
        // and a closing quote followed by an equals sign.
        QTest::newRow("lines that are no values")
            << QByteArray("[Software\\\\A]\nx=\"1\"\n\"no equals\"\n \"indented\"=\"1\"\n\"\n") << Section{};
        // Because CR LF does not end a line, the header and the value sit on one line here and no
        // value is found.
        QTest::newRow("CRLF line ends") << QByteArray("[Software\\\\A]\r\n\"x\"=\"1\"\r\n") << Section{};
        // Everything after the first equals sign up to the plain line feed is one value. Removing
        // the outer quotes leaves 1"\r\n"y"="2, and y is never a value of its own.
        QTest::newRow("CR LF does not end a line")
            << QByteArray("[Software\\\\A]\n\"x\"=\"1\"\r\n\"y\"=\"2\"\n")
            << Section{{"x", "1\"\r\n\"y\"=\"2"}};
        // The byte E9 alone is not valid UTF-8, so the text is taken as Latin-1 and gives the
        // accented letter.
        QTest::newRow("Latin-1 file") << QByteArray("[Software\\\\A]\n\"n\"=\"caf\xE9\"\n")
                                      << Section{{"n", QString::fromUtf8("caf\xC3\xA9")}};
        // The length of 15 is given because the data contains zero bytes, at which a plain literal
        // would be cut off.
        QTest::newRow("binary garbage") << QByteArray("\x00\xFF[\x00\"\"=\n\n[[[\"=\"", 15) << Section{};
        QTest::newRow("empty") << QByteArray() << Section{};
    }
    void craftedSections()
    {
        QFETCH(QByteArray, body);
        QFETCH(Section, expected);
        test::TempHome home;
        QCOMPARE(
            RegistryFile::readRegistrySection(writeReg(home, kHeader + body), QStringLiteral("Software\\A")),
            expected);
    }

    void unreadableFiles()
    {
        test::TempHome home;
        const QString key = QStringLiteral("Software\\A");
        QVERIFY(
            RegistryFile::readRegistrySection(home.home() + QStringLiteral("/missing.reg"), key).isEmpty());
        // The path names a folder, which must give an empty result just like a missing file.
        QVERIFY(RegistryFile::readRegistrySection(home.home(), key).isEmpty());
        // Far larger than any registry: not read at all.
        const QString huge = writeReg(home, "[Software\\\\A]\n\"x\"=\"1\"\n");
        QFile file(huge);
        // Growing the file leaves the valid section at its start. At 65 MiB it is one above the 64
        // MiB limit, so an empty result can only come from the size check.
        QVERIFY(file.resize(qint64(65) * 1024 * 1024));
        QVERIFY(RegistryFile::readRegistrySection(huge, key).isEmpty());
    }

    void macDriverValuesOfABottle()
    {
        test::TempHome home;
        const Bottle bottle = home.makeBottle(QStringLiteral("W"));
        QVERIFY(RegistryFile::macDriverValues(bottle).isEmpty());
        test::TempHome::writeFile(bottle.prefixURL() + QStringLiteral("/user.reg"),
                                  "WINE REGISTRY Version 2\n\n[Software\\\\Wine\\\\Mac Driver] 1700000000\n"
                                  "\"RetinaMode\"=\"Y\"\n\"AllowVerticalSync\"=\"n\"\n\n"
                                  "[Software\\\\Wine\\\\X11 Driver] 1700000000\n\"Other\"=\"y\"\n");
        // Values are passed on as written, so "Y" is not turned into "y", and the neighbouring X11
        // Driver section contributes nothing.
        QCOMPARE(RegistryFile::macDriverValues(bottle),
                 (Section{{"AllowVerticalSync", "n"}, {"RetinaMode", "Y"}}));
    }

    void smallFileReservesLittleMemory()
    {
        if (!test::canLimitAddressSpace())
            QSKIP("the address sanitizer reserves more address space than the limit allows");
        test::TempHome home;
        // The wanted value comes first. Each pad line adds 69 bytes to the initial 22, so the loop
        // stops after 371 lines at 25621 bytes.
        QByteArray body = "[Software\\\\A]\n\"x\"=\"1\"\n";
        while (body.size() < 25 * 1024)
            body += "\"pad\"=\"" + QByteArray(60, 'p') + "\"\n";
        const QString file = writeReg(home, kHeader + body);
        // Well below the 64 MiB size limit, far above what a 25 KB file needs.
        QVERIFY(test::succeedsWithinAddressSpace(32 * 1024 * 1024, [&] {
            return RegistryFile::readRegistrySection(file, QStringLiteral("Software\\A")).value("x") ==
                   QLatin1String("1");
        }));
    }

    // ---- Windows version ----

    void windowsVersion_data()
    {
        QTest::addColumn<QByteArray>("values");
        QTest::addColumn<QString>("version");
        // Each limit is tested on both sides: 22000 is Windows 11 and 21999 still Windows 10, and
        // likewise at 10240, 9600, 9200 and 7600. Positive numbers below 7600 all count as Windows
        // XP.
        QTest::newRow("22000") << QByteArray("\"CurrentBuild\"=\"22000\"") << "Windows 11";
        QTest::newRow("21999") << QByteArray("\"CurrentBuild\"=\"21999\"") << "Windows 10";
        QTest::newRow("10240") << QByteArray("\"CurrentBuild\"=\"10240\"") << "Windows 10";
        QTest::newRow("10239") << QByteArray("\"CurrentBuild\"=\"10239\"") << "Windows 8.1";
        QTest::newRow("9600") << QByteArray("\"CurrentBuild\"=\"9600\"") << "Windows 8.1";
        QTest::newRow("9599") << QByteArray("\"CurrentBuild\"=\"9599\"") << "Windows 8";
        QTest::newRow("9200") << QByteArray("\"CurrentBuild\"=\"9200\"") << "Windows 8";
        QTest::newRow("9199") << QByteArray("\"CurrentBuild\"=\"9199\"") << "Windows 7";
        QTest::newRow("7600") << QByteArray("\"CurrentBuild\"=\"7600\"") << "Windows 7";
        QTest::newRow("7599") << QByteArray("\"CurrentBuild\"=\"7599\"") << "Windows XP";
        QTest::newRow("1") << QByteArray("\"CurrentBuild\"=\"1\"") << "Windows XP";
        // A single plus sign is accepted: +7601 is read as 7601, which is at least 7600 and below
        // 9200.
        QTest::newRow("plus sign") << QByteArray("\"CurrentBuild\"=\"+7601\"") << "Windows 7";
        // Zero and negative builds name no version, so they do not fall through to Windows XP.
        QTest::newRow("0") << QByteArray("\"CurrentBuild\"=\"0\"") << "Unknown";
        QTest::newRow("negative") << QByteArray("\"CurrentBuild\"=\"-22000\"") << "Unknown";
        QTest::newRow("two signs") << QByteArray("\"CurrentBuild\"=\"+-1\"") << "Unknown";
        // The whole text has to be a number: blanks are not trimmed, a number too large for the
        // integer is refused, and digits outside ASCII do not count.
        QTest::newRow("trailing blank") << QByteArray("\"CurrentBuild\"=\"22000 \"") << "Unknown";
        QTest::newRow("leading blank") << QByteArray("\"CurrentBuild\"=\" 22000\"") << "Unknown";
        QTest::newRow("overflow") << QByteArray("\"CurrentBuild\"=\"99999999999999999999\"") << "Unknown";
        QTest::newRow("other digits") << QByteArray("\"CurrentBuild\"=\"\xD9\xA3\xD9\xA3\"") << "Unknown";
        // CurrentBuildNumber is used only if CurrentBuild is absent. A CurrentBuild that is
        // present but unusable gives "Unknown", even with a good number beside it.
        QTest::newRow("not numeric, number present")
            << QByteArray("\"CurrentBuild\"=\"abc\"\n\"CurrentBuildNumber\"=\"22000\"") << "Unknown";
        QTest::newRow("build number only") << QByteArray("\"CurrentBuildNumber\"=\"22000\"") << "Windows 11";
        QTest::newRow("neither") << QByteArray("\"ProductName\"=\"x\"") << "Unknown";
    }
    void windowsVersion()
    {
        QFETCH(QByteArray, values);
        QFETCH(QString, version);
        test::TempHome home;
        const Bottle bottle = home.makeBottle(QStringLiteral("W"));
        test::TempHome::writeFile(
            bottle.prefixURL() + QStringLiteral("/system.reg"),
            kHeader + "[Software\\\\Microsoft\\\\Windows NT\\\\CurrentVersion] 1797478406\n" + values + "\n");
        QCOMPARE(RegistryFile::windowsVersion(bottle), version);
    }

    // A blocking open would hang the caller here, so the pipe must be refused without a reader
    // ever opening it.
    void registryFileThatIsAPipe()
    {
        test::TempHome home;
        const Bottle bottle = home.makeBottle(QStringLiteral("W"));
        test::FifoTrap pipe(bottle.prefixURL() + QStringLiteral("/system.reg"));
        QVERIFY(pipe.isValid());
        QCOMPARE(RegistryFile::windowsVersion(bottle), QStringLiteral("Unknown"));
        QVERIFY(!pipe.caughtReader());
    }

    void windowsVersionOfRealPrefixes_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("version");
        QTest::newRow("win7") << "system-win7.reg"
                              << "Windows 7";
        QTest::newRow("win10") << "system-win10.reg"
                               << "Windows 10";
        QTest::newRow("missing") << ""
                                 << "Unknown";
    }
    void windowsVersionOfRealPrefixes()
    {
        QFETCH(QString, file);
        QFETCH(QString, version);
        test::TempHome home;
        const Bottle bottle = home.makeBottle(QStringLiteral("W"));
        // With an empty file name nothing is copied, and the version is asked of a bottle without
        // a system.reg.
        if (!file.isEmpty())
            QVERIFY(QFile::copy(prefixFixture(file), bottle.prefixURL() + QStringLiteral("/system.reg")));
        QCOMPARE(RegistryFile::windowsVersion(bottle), version);
    }

    void tables()
    {
        // HKEY_CURRENT_USER\Software\Wine\Mac Driver has 17 + 1 + 8 + 1 + 4 + 1 + 10 = 42
        // characters. Doubled backslashes, as in the registry files, would make it 45.
        QCOMPARE(macDriverKey.size(), 42);
        QStringList codes;
        for (const WindowsVersionChoice& v : windowsVersions())
            codes << v.code + QLatin1Char('=') + v.title;
        // The order counts as well: newest first, with the same titles that windowsVersion()
        // returns.
        QCOMPARE(codes, (QStringList{"win11=Windows 11", "win10=Windows 10", "win81=Windows 8.1",
                                     "win8=Windows 8", "win7=Windows 7", "winxp=Windows XP"}));
        QStringList titles;
        for (const QString& mode : dllOverrideModes())
            titles << overrideModeTitle(mode);
        QCOMPARE(titles,
                 (QStringList{"native, builtin", "builtin, native", "native", "builtin", "disabled"}));
        // A mode outside the table still gets a title, made by putting a blank after each comma.
        QCOMPARE(overrideModeTitle(QStringLiteral("a,b,c")), QStringLiteral("a, b, c"));
    }

    // ---- Writing through Wine ----

    void regArguments_data()
    {
        QTest::addColumn<std::optional<QString>>("value");
        QTest::addColumn<QStringList>("arguments");
        const QString key = QStringLiteral("HKCU\\Software\\Wine\\DllOverrides");
        QTest::newRow("set") << std::optional<QString>(QStringLiteral("native,builtin"))
                             << QStringList{
                                    "reg", "add", key, "/v", "*d3d9", "/t", "REG_SZ", "/d", "native,builtin",
                                    "/f"};
        // An optional holding an empty string still holds a value, so this is an add with empty
        // data. Only an optional without a value, as in the next row, means delete.
        QTest::newRow("empty text") << std::optional<QString>(QString())
                                    << QStringList{"reg", "add",    key,  "/v", "*d3d9",
                                                   "/t",  "REG_SZ", "/d", "",   "/f"};
        QTest::newRow("delete") << std::optional<QString>()
                                << QStringList{"reg", "delete", key, "/v", "*d3d9", "/f"};
    }
    void regArguments()
    {
        QFETCH(std::optional<QString>, value);
        QFETCH(QStringList, arguments);
        test::TempHome home;
        const Bottle bottle = home.makeBottle(QStringLiteral("W"));
        const QString log = bottle.contentsURL() + QStringLiteral("/wine-full.log");
        test::writeRecordingProgram(bottle.wineURL(), log, 0, "done");
        BottleStore store(home.services());
        bool done = false, success = false;
        QString output;
        // The result comes later, through the callback, which stores it in locals; the wait below
        // lets the event loop deliver it.
        store.setRegistryString(bottle, QStringLiteral("HKCU\\Software\\Wine\\DllOverrides"),
                                QStringLiteral("*d3d9"), value, [&](bool ok, const QString& text) {
                                    done = true;
                                    success = ok;
                                    output = text;
                                });
        QTRY_VERIFY_WITH_TIMEOUT(done, 30000);
        QVERIFY(success);
        QCOMPARE(output, QStringLiteral("done"));
        // The arguments are compared as a list, so the empty string after /d must arrive as an
        // argument of its own and not vanish.
        QCOMPARE(test::readCallLog(log).value(0).argv, arguments);
    }

    void dwordInDecimal_data()
    {
        QTest::addColumn<qint64>("value");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("status");
        // The number is passed in decimal and with its sign, unlike the hexadecimal dword form
        // found in the registry files.
        QTest::newRow("255") << qint64(255) << "255" << 0;
        QTest::newRow("negative") << qint64(-1) << "-1" << 0;
        QTest::newRow("failing reg") << qint64(1) << "1" << 1;
    }
    void dwordInDecimal()
    {
        QFETCH(qint64, value);
        QFETCH(QString, text);
        QFETCH(int, status);
        test::TempHome home;
        const Bottle bottle = home.makeBottle(QStringLiteral("W"));
        const QString log = bottle.contentsURL() + QStringLiteral("/wine-full.log");
        test::writeRecordingProgram(bottle.wineURL(), log, status, "reg says no");
        BottleStore store(home.services());
        // Set before the call so that the check further down can notice if the registry write
        // clears or replaces it.
        store.setActivity(QStringLiteral("Working…"));
        store.setRegistryDWORD(bottle, QStringLiteral("HKCU\\Software\\Microsoft\\Avalon.Graphics"),
                               QStringLiteral("DisableHWAcceleration"), value);
        // The whole record: the program may still be writing it.
        QTRY_VERIFY_WITH_TIMEOUT(
            test::callsEnded(log, 1) && (status == 0 || store.alertMessage().has_value()), 30000);
        QCOMPARE(test::readCallLog(log).first().argv,
                 (QStringList{"reg", "add", "HKCU\\Software\\Microsoft\\Avalon.Graphics", "/v",
                              "DisableHWAcceleration", "/t", "REG_DWORD", "/d", text, "/f"}));
        // The progress line is another operation's: the switch leaves it up, done or failed.
        const std::optional<QString> working(QStringLiteral("Working…"));
        // On success there is no signal to wait for, so the line is watched for two seconds and
        // must not change. On failure the alert has already been awaited, and one immediate look
        // is enough.
        QVERIFY(!QTest::qWaitFor([&] { return store.activity() != working; }, status == 0 ? 2000 : 0));
        if (status != 0)
            QCOMPARE(store.alertMessage().value_or(QString()),
                     QStringLiteral("wine reg add failed:\nreg says no"));
    }

    void importWritesRegedit4_data()
    {
        QTest::addColumn<Batch>("batch");
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<int>("status");
        // The batch lists RetinaMode first, but QMap is sorted, so the file begins with
        // CaptureDisplaysForFullscreen. Values are already in registry form and bring their own
        // quotes.
        QTest::newRow("mac driver")
            << Batch{{macDriverKey, {{"RetinaMode", "\"n\""}, {"CaptureDisplaysForFullscreen", "\"y\""}}}}
            << QByteArray("REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Wine\\Mac Driver]\r\n"
                          "\"CaptureDisplaysForFullscreen\"=\"y\"\r\n\"RetinaMode\"=\"n\"\r\n")
            << 0;
        // Each key is preceded by an empty line, and its backslashes stay single, unlike in the
        // prefix's own files. The values go through with their escapes untouched.
        QTest::newRow("two keys, raw values unchanged")
            << Batch{{"HKEY_CURRENT_USER\\A", {{"d", "dword:00000001"}}},
                     {"HKEY_CURRENT_USER\\B", {{"*s", "\"C:\\\\x \\\"q\\\"\""}}}}
            << QByteArray("REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\A]\r\n\"d\"=dword:00000001\r\n"
                          "\r\n[HKEY_CURRENT_USER\\B]\r\n\"*s\"=\"C:\\\\x \\\"q\\\"\"\r\n")
            << 0;
        // Even with nothing to set, regedit is run, with a file that holds only the first line.
        QTest::newRow("empty batch") << Batch{} << QByteArray("REGEDIT4\r\n") << 0;
        QTest::newRow("failing regedit")
            << Batch{{"HKEY_CURRENT_USER\\A", {{"v", "\"1\""}}}}
            << QByteArray("REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\A]\r\n\"v\"=\"1\"\r\n") << 1;
    }
    void importWritesRegedit4()
    {
        QFETCH(Batch, batch);
        QFETCH(QByteArray, file);
        QFETCH(int, status);
        test::TempHome home;
        const Bottle bottle = home.makeBottle(QStringLiteral("W"));
        writeImportingWine(bottle, status);
        BottleStore store(home.services());
        bool done = false;
        store.importRegistry(bottle, batch, [&] { done = true; });
        // The callback must not run inside the call when Wine is started; it comes once the event
        // loop runs.
        QVERIFY(!done);
        QTRY_VERIFY_WITH_TIMEOUT(done, 30000);
        const QStringList args = QString::fromUtf8(test::TempHome::readFile(bottle.contentsURL() +
                                                                            QStringLiteral("/wine-args.log")))
                                     .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(args.size(), 3);
        QCOMPARE(args.mid(0, 2), (QStringList{"regedit", "/S"}));
        static const QRegularExpression windowsName(QRegularExpression::anchoredPattern(
            QStringLiteral("C:\\\\vantrel-scripts\\\\fennow-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-"
                           "[0-9A-F]{12}\\.reg")));
        QVERIFY2(windowsName.match(args.at(2)).hasMatch(), qPrintable(args.at(2)));
        QCOMPARE(test::TempHome::readFile(bottle.contentsURL() + QStringLiteral("/imported.reg")), file);
        // Only the import file was there while regedit ran, and it is gone afterwards.
        QCOMPARE(
            test::TempHome::readFile(bottle.contentsURL() + QStringLiteral("/scripts-during.txt")).trimmed(),
            args.at(2).mid(19).toUtf8());
        // Holds for the failing row too: the import file is removed whatever status regedit
        // returns.
        QVERIFY(QDir(bottle.scriptsURL()).isEmpty());
        if (status == 0)
            QVERIFY(!store.alertMessage());
        else
            QCOMPARE(store.alertMessage().value_or(QString()),
                     QStringLiteral("wine regedit /S failed:\nregedit output\n"));
    }

    void importIntoVanishedBottle()
    {
        test::TempHome home;
        const Bottle bottle = home.makeBottle(QStringLiteral("W"));
        BottleStore store(home.services());
        // The folder disappears after the store was created, so the store may still know a bottle
        // that is no longer on disk.
        QVERIFY(QDir(bottle.url()).removeRecursively());
        bool done = false;
        store.importRegistry(bottle, {{macDriverKey, {{"RetinaMode", "\"y\""}}}}, [&] { done = true; });
        // No process is started, so the callback has already run when the call returns. Callers
        // waiting for it are not left hanging, no alert is raised, and the bottle's folder is not
        // created again.
        QVERIFY(done);
        QVERIFY(!store.alertMessage());
        QVERIFY(!QFileInfo::exists(bottle.url()));
    }

    void importStopsBeforeRegedit_data()
    {
        QTest::addColumn<Batch>("batch");
        QTest::addColumn<bool>("failWrite");
        QTest::addColumn<QString>("alertPart");
        // Written out unchanged, this value would end its line and open a section of its own under
        // HKEY_LOCAL_MACHINE. Names and keys could do the same, so all three are checked.
        QTest::newRow("line break in a value")
            << Batch{{macDriverKey, {{"a", "\"y\"\r\n[HKEY_LOCAL_MACHINE\\X]"}}}} << false << "line breaks";
        QTest::newRow("line break in a name")
            << Batch{{macDriverKey, {{"a\nb", "\"y\""}}}} << false << "line breaks";
        // The key has no values at all, so it must be checked by itself and not only along with
        // its values.
        QTest::newRow("line break in a key")
            << Batch{{"HKEY_CURRENT_USER\\A]\n[HKEY_LOCAL_MACHINE\\B", {}}} << false << "line breaks";
        QTest::newRow("file cannot be written")
            << Batch{{macDriverKey, {{"RetinaMode", "\"y\""}}}} << true << "fennow-";
    }
    void importStopsBeforeRegedit()
    {
        QFETCH(Batch, batch);
        QFETCH(bool, failWrite);
        QFETCH(QString, alertPart);
        test::TempHome home;
        const Bottle bottle = home.makeBottle(QStringLiteral("W"));
        const QString log = bottle.contentsURL() + QStringLiteral("/wine-full.log");
        test::writeRecordingProgram(bottle.wineURL(), log);
        BottleStore store(home.services());
        bool done = false;
        {
            // Constructed only for the row that needs it, and gone at the end of the block, so
            // just the import runs while it exists.
            std::optional<FailingWrites> fail;
            if (failWrite)
                fail.emplace();
            store.importRegistry(bottle, batch, [&] { done = true; });
        }
        // Nothing was started, so the callback has run before the call returned, and the alert is
        // already set.
        QVERIFY(done);
        QVERIFY2(store.alertMessage().value_or(QString()).contains(alertPart),
                 qPrintable(store.alertMessage().value_or(QString())));
        QVERIFY(QDir(bottle.scriptsURL()).isEmpty());
        // Gives a program started by mistake time to leave a record; without the pause the empty
        // log would prove little.
        QTest::qWait(50);
        QVERIFY(test::readCallLog(log).isEmpty());
    }

    void importNeverWritesOutOfTheBottle()
    {
        test::TempHome home;
        const Bottle bottle = home.makeBottle(QStringLiteral("W"));
        const QString log = bottle.contentsURL() + QStringLiteral("/wine-full.log");
        test::writeRecordingProgram(bottle.wineURL(), log);
        const QString outside = home.scratch(QStringLiteral("elsewhere"));
        // The scripts folder itself is the link, so an import file created by its normal path
        // would land outside the bottle.
        QVERIFY(QFile::link(outside, bottle.scriptsURL()));
        BottleStore store(home.services());
        bool done = false;
        store.importRegistry(bottle,
                             Batch{{QStringLiteral("HKEY_CURRENT_USER\\Software\\A"), {{"x", "\"1\""}}}},
                             [&] { done = true; });
        QVERIFY(done);
        // The alert names the linked folder and the bottle, and the callback still runs so that
        // the caller can go on.
        QCOMPARE(store.alertMessage(), std::optional<QString>(L10n::format(
                                           QStringLiteral("alert.bottle.linkOutside"),
                                           {QStringLiteral("vantrel-scripts"), QStringLiteral("W")})));
        // Neither the import file nor any remainder of it may show up at the link's target.
        QVERIFY(test::folderEntries(outside).isEmpty());
        QTest::qWait(50);
        QVERIFY(test::readCallLog(log).isEmpty());
    }
};

// The waits above need an event loop, which the QCoreApplication made here provides without a
// display.
QTEST_GUILESS_MAIN(TestRegistryFile)
#include "tst_registryfile.moc"
