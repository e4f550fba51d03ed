/*
 * Checks how a bottle's settings are read from and written to its Info.plist through BottleStore,
 * and how the variables in its custom commands text are parsed, formatted and moved. Reads go
 * through a cache tied to the file's modification time. A write merges the given keys into what
 * the file holds and keeps the rest, or changes nothing and sets an alert. Most tests build a
 * bottle in a temporary home, act through the store, then read the file directly so the cache
 * can't hide what reached the disk. Alerts are compared as text, so the language is fixed around
 * each test.
 */
#include "bottles/BottleSettings.h"
#include "bottles/BottleStore.h"
#include "bottles/L10n.h"
#include "platform/AtomicFile.h"
#include "platform/PropertyList.h"
#include "tests/support/FifoTrap.h"
#include "tests/support/PlistTool.h"
#include "tests/support/TempHome.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPoint>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <fcntl.h>
#include <sys/stat.h>
#include <utime.h>

using namespace davlo;

namespace {
QVariantMap readBack(const Bottle& b)
{
    // This reads from disk, past the store's cache. A file that can't be read gives an empty map,
    // so the caller's comparison fails on the value.
    return plist::readDictionary(b.infoPlistURL()).value_or(QVariantMap());
}

// Sets the file's modification time to a fixed value, so a rewrite can land on the same stamp.
void setMTime(const QString& path, time_t t)
{
    // The first entry is the access time and the second the modification time. Zero nanoseconds
    // make two stamps with the same second fully equal.
    struct timespec times[2] = {{t, 0}, {t, 0}};
    // A failing QVERIFY returns from this helper only; the test is marked failed but its caller
    // runs on.
    QVERIFY(utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0) == 0);
}

// A bottle whose Info.plist is a copy of the committed fixture.
Bottle bottleWithPlistFixture(test::TempHome& home, const QString& fixture)
{
    test::TempHome::BottleOptions options;
    // The bottle starts without a plist of its own, so the fixture's bytes are the whole file.
    options.writePlist = false;
    const Bottle b = home.makeBottle(QStringLiteral("B"), options);
    test::TempHome::writeFile(b.infoPlistURL(), test::TempHome::readFile(test::plistFixture(fixture)));
    return b;
}
} // namespace

class TestBottleSettings : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { L10n::setPreferredLanguages({QStringLiteral("en")}); }
    // This runs after each row as well, so a row that switched to Korean and then failed can't
    // change the texts the next one expects.
    void cleanup() { L10n::setPreferredLanguages({QStringLiteral("en")}); }

    void flags_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<bool>("on");
        // A number is cut to its whole part and counts as on when that is 1: so 1.5 is on, while
        // 0.99 becomes 0 and 2 stays 2, both off.
        QTest::newRow("int 1") << QVariant(qlonglong(1)) << true;
        QTest::newRow("true") << QVariant(true) << true;
        QTest::newRow("real 1.5") << QVariant(1.5) << true;
        // QVariant would gladly turn the text "1" into the number 1, so the type has to be checked
        // before the value.
        QTest::newRow("text 1") << QVariant(QStringLiteral("1")) << false;
        QTest::newRow("zero") << QVariant(qlonglong(0)) << false;
        QTest::newRow("two") << QVariant(qlonglong(2)) << false;
        QTest::newRow("false") << QVariant(false) << false;
        QTest::newRow("real 0.99") << QVariant(0.99) << false;
        QTest::newRow("missing") << QVariant() << false;
    }
    void flags()
    {
        QFETCH(QVariant, value);
        QFETCH(bool, on);
        test::TempHome home;
        QVariantMap plist = test::TempHome::defaultPlist();
        // An invalid value stands for a key that is not put into the plist.
        if (value.isValid())
            plist.insert(QStringLiteral("D3DMETAL"), value);
        test::TempHome::BottleOptions options;
        options.plist = plist;
        options.binaryPlist = true;
        const Bottle b = home.makeBottle(QStringLiteral("B"), options);
        BottleStore store(home.services());
        QCOMPARE(store.plistFlag(b, QStringLiteral("D3DMETAL")), on);
    }

    void parseCustomCommands()
    {
        // The text is cut at semicolons and each piece trimmed. A piece counts if it starts with
        // "export " in lower case and holds an equals sign, which drops cd, C and D. The value
        // starts after the first equals sign, so B is x=y, and the later A=2 replaces A=1.
        const auto env = CustomCommands::parse(
            QStringLiteral(" export A=1;export B=x=y ;\tcd /tmp; export C ;Export D=1;;export A=2\t"));
        QCOMPARE(env, (QMap<QString, QString>{{"A", "2"}, {"B", "x=y"}}));
        // Names are taken as they stand: nothing before the equals sign gives an empty name, and a
        // second space after export becomes part of the name.
        QCOMPARE(CustomCommands::parse(QStringLiteral("export =v;export  X=1")),
                 (QMap<QString, QString>{{"", "v"}, {" X", "1"}}));
    }

    void formatCustomCommands()
    {
        QCOMPARE(CustomCommands::format({{"DXVK_ASYNC", "1"}, {"D3DM_ENABLE_METALFX", "1"}}),
                 QStringLiteral("export D3DM_ENABLE_METALFX=1; export DXVK_ASYNC=1"));
        // Names sort by character code: 1 is 49, B is 66, _ is 95 and b is 98. A sort by language
        // rules could order them differently, and the text would then depend on the user's locale.
        QCOMPARE(CustomCommands::format({{"b", "1"}, {"_", "2"}, {"B", "3"}, {"1", "4"}}),
                 QStringLiteral("export 1=4; export B=3; export _=2; export b=1"));
        QCOMPARE(CustomCommands::format({}), QString());
    }

    // Paths in the variables follow a bottle that is renamed, copied or moved; nothing else in
    // the text changes, so entries the user wrote by hand stay as written.
    void movePaths_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        const QString lib = QStringLiteral("/h/B/Games.app/Contents/Frameworks/davlo_upscale.dylib");
        // The slash after davlo-bench must survive: just the bundle's part of the path is
        // replaced, and the rest is carried over as it is.
        QTest::newRow("library and bench folder")
            << "export DAVLO_BENCH_FILE=/h/B/Games.app/Contents/davlo-bench/; export DYLD_INSERT_LIBRARIES=" +
                   lib
            << QStringLiteral(
                   "export DAVLO_BENCH_FILE=/h/B/Arcade.app/Contents/davlo-bench/; "
                   "export DYLD_INSERT_LIBRARIES=/h/B/Arcade.app/Contents/Frameworks/davlo_upscale.dylib");
        QTest::newRow("the bundle itself") << "export ROOT=/h/B/Games.app"
                                           << "export ROOT=/h/B/Arcade.app";
        // A value may be a list parted by colons. The old path is looked for at the start of each
        // part, and the /opt parts stay.
        QTest::newRow("one part of a list")
            << "export DYLD_INSERT_LIBRARIES=/opt/a.so:" + lib + ":/opt/b.so"
            << QStringLiteral("export DYLD_INSERT_LIBRARIES=/opt/a.so:/h/B/Arcade.app/"
                              "Contents/Frameworks/davlo_upscale.dylib:/opt/b.so");
        QTest::newRow("the bundle first in a list")
            << "export DYLD_FALLBACK_LIBRARY_PATH=/h/B/Games.app/Contents/Frameworks:/h/B/Games.app/"
               "Contents/SharedSupport/wine/lib:/usr/lib"
            << "export DYLD_FALLBACK_LIBRARY_PATH=/h/B/Arcade.app/Contents/Frameworks:/h/B/Arcade.app/"
               "Contents/SharedSupport/wine/lib:/usr/lib";
        // Two different moves apply within one value, each to its own part of the list.
        QTest::newRow("the bundle itself in a list")
            << "export X=/h/B/Games.app:/V/Fennow Bottles/Games.app"
            << "export X=/h/B/Arcade.app:/V/Fennow Bottles/Arcade.app";
        // Cutting the value at every colon would give /h/a and b/Games.app/x, and neither starts
        // with the old path /h/a:b/Games.app. The old path has to be matched whole, colon
        // included.
        QTest::newRow("a folder with a colon in its name") << "export X=/h/a:b/Games.app/x:/opt/y"
                                                           << "export X=/h/a:b/Arcade.app/x:/opt/y";
        QTest::newRow("volume bundle") << "export X=/V/Fennow Bottles/Games.app/x"
                                       << "export X=/V/Fennow Bottles/Arcade.app/x";
        // A match must begin at the start of a part and end at a slash, a colon or the end of the
        // value. Games.app2 and Games.apple go on with other characters, and x/h/B/Games.app
        // starts too early, so all three stay.
        QTest::newRow("names that only begin alike")
            << "export A=/h/B/Games.app2/x; export B=/h/B/Games.apple; export C=x/h/B/Games.app/y"
            << "export A=/h/B/Games.app2/x; export B=/h/B/Games.apple; export C=x/h/B/Games.app/y";
        // The cd piece names the old path but is no export, so it is left alone. Blanks, tabs and
        // empty pieces stay too, which parsing and formatting the text again would lose.
        QTest::newRow("spacing and other pieces kept")
            << " cd /h/B/Games.app ;export A=1;;\texport X=/h/B/Games.app/y \t; export N"
            << " cd /h/B/Games.app ;export A=1;;\texport X=/h/B/Arcade.app/y \t; export N";
        // Just the part after the equals sign is changed, even when the name looks like the old
        // path.
        QTest::newRow("the name is not a path") << "export /h/B/Games.app=/h/B/Games.app"
                                                << "export /h/B/Games.app=/h/B/Arcade.app";
        QTest::newRow("empty") << ""
                               << "";
    }
    void movePaths()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        // Every row gets all three moves, so a row also shows that moves which don't apply do no
        // harm.
        const QList<CustomCommands::PathMove> moves{
            {QStringLiteral("/h/B/Games.app"), QStringLiteral("/h/B/Arcade.app")},
            {QStringLiteral("/V/Fennow Bottles/Games.app"), QStringLiteral("/V/Fennow Bottles/Arcade.app")},
            {QStringLiteral("/h/a:b/Games.app"), QStringLiteral("/h/a:b/Arcade.app")}};
        QCOMPARE(CustomCommands::movePaths(text, moves), expected);
    }

    void setCustomEnvironmentRewritesSorted()
    {
        test::TempHome home;
        auto options = test::TempHome::BottleOptions();
        // Setting one variable rewrites the whole text from the parsed ones. The cd, C and Export
        // pieces are dropped, the two A entries become A=2, and the result is sorted by name.
        options.plist.insert(
            CustomCommands::key,
            QStringLiteral("export A=1; export B=x=y ;cd /tmp; export C; Export D=1; export A=2"));
        const Bottle b = home.makeBottle(QStringLiteral("B"), options);
        BottleStore store(home.services());
        store.setCustomEnvironment(b, QStringLiteral("DAVLO_UPSCALE"), QStringLiteral("1"));
        QCOMPARE(readBack(b).value(CustomCommands::key).toString(),
                 QStringLiteral("export A=2; export B=x=y; export DAVLO_UPSCALE=1"));
        // An empty optional removes the variable; removing one that isn't there leaves the text
        // the same and raises no alert.
        store.setCustomEnvironment(b, QStringLiteral("ABSENT"), std::nullopt);
        QCOMPARE(readBack(b).value(CustomCommands::key).toString(),
                 QStringLiteral("export A=2; export B=x=y; export DAVLO_UPSCALE=1"));
        for (const char* name : {"A", "B", "DAVLO_UPSCALE"})
            store.setCustomEnvironment(b, QString::fromLatin1(name), std::nullopt);
        // After the last variable goes, the key stays with an empty text. A removed key would read
        // back as an invalid QVariant, which is not equal to an empty string.
        QCOMPARE(readBack(b).value(CustomCommands::key), QVariant(QString()));
        QVERIFY(!store.alertMessage());
    }

    void setCustomEnvironmentRefusesUnsafeText_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("value");
        // A semicolon ends a piece, so this value would come back as two variables: X=1 and a
        // separate LD_PRELOAD.
        QTest::newRow("semicolon value") << "X"
                                         << "1; export LD_PRELOAD=/evil.so";
        QTest::newRow("newline value") << "X"
                                       << "1\nexport Y=2";
        // The name is held to the same rule as the value, since both end up in the same line of
        // commands.
        QTest::newRow("semicolon name") << "X;Y"
                                        << "1";
        QTest::newRow("control char") << "X" << QStringLiteral("a\x01");
        QTest::newRow("carriage return name") << "X\r"
                                              << "1";
    }
    void setCustomEnvironmentRefusesUnsafeText()
    {
        QFETCH(QString, name);
        QFETCH(QString, value);
        test::TempHome home;
        const Bottle b = home.makeBottle(QStringLiteral("B"));
        // The raw bytes are kept, so even a rewrite with equal content in another form would be
        // noticed.
        const QByteArray before = test::TempHome::readFile(b.infoPlistURL());
        BottleStore store(home.services());
        store.setCustomEnvironment(b, name, value);
        QVERIFY(store.alertMessage());
        QCOMPARE(test::TempHome::readFile(b.infoPlistURL()), before);
    }

    void writeKeepsEveryKeyAndType()
    {
        test::TempHome home;
        QVariantMap plist = test::TempHome::defaultPlist();
        for (int i = 0; i < 36; ++i)
            plist.insert(QStringLiteral("Key%1").arg(i), qlonglong(i));
        // The date is a whole second because the XML form of a plist has no room for fractions.
        plist.insert(QStringLiteral("When"), QDateTime::fromSecsSinceEpoch(1600000000, Qt::UTC));
        // The length is given because the data starts with a zero byte, where a plain C string
        // would end.
        plist.insert(QStringLiteral("Blob"), QByteArray("\x00\x10", 2));
        plist.insert(QStringLiteral("Ratio"), 1.25);
        plist.insert(QStringLiteral("Nested"), QVariantMap{{"list", QVariantList{true, 2.0}}});
        test::TempHome::BottleOptions options;
        options.plist = plist;
        options.binaryPlist = true;
        const Bottle b = home.makeBottle(QStringLiteral("B"), options);
        BottleStore store(home.services());
        QSignalSpy changed(&store, &BottleStore::changed);
        store.writePlist(b, {{QStringLiteral("DavloHUD"), QStringLiteral("fps")}});
        QCOMPARE(changed.count(), 1);
        // The bottle started with a binary plist; a write turns it into XML when every value can
        // be written that way.
        QVERIFY(test::TempHome::readFile(b.infoPlistURL()).startsWith("<?xml"));
        QVariantMap expected = plist;
        expected.insert(QStringLiteral("DavloHUD"), QStringLiteral("fps"));
        const QVariantMap after = readBack(b);
        QCOMPARE(after, expected);
        // Types are compared as well because QVariant calls the whole number 1 and the real 1.0
        // equal, so a changed number type would pass the check above.
        for (auto it = expected.cbegin(); it != expected.cend(); ++it)
            QCOMPARE(after.value(it.key()).typeId(), it.value().typeId());
    }

    // Every entry a write does not touch comes back exactly as the file had it, as plistutil
    // sees it: the changed name in place, the new key at the end, nothing else different.
    void writeKeepsUntouchedEntriesExactly_data()
    {
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<bool>("xmlAfter");
        QTest::newRow("wide values, binary") << "wide-values.bin" << true;
        QTest::newRow("wide values, XML") << "wide-values.xml" << true;
        // XML has no form for these: the file stays binary.
        QTest::newRow("UTF-16 text with NUL") << "nul-utf16-text.bin" << false;
        QTest::newRow("UTF-16 key with NUL") << "nul-utf16-key.bin" << false;
        QTest::newRow("fraction of a second, year 1, control characters") << "beyond-xml.bin" << false;
    }
    void writeKeepsUntouchedEntriesExactly()
    {
        QFETCH(QString, fixture);
        QFETCH(bool, xmlAfter);
        test::TempHome home;
        const Bottle b = bottleWithPlistFixture(home, fixture);
        // The expected text is made from the file before the write, with the same two changes
        // applied by hand, so any other difference shows up.
        QByteArray expected = test::plistutilXml(b.infoPlistURL());
        QVERIFY(!expected.isEmpty());
        // The group keeps the key and the opening string tag, and [^<]* takes the old name up to
        // its closing tag; \1 puts the group back in front of the new name.
        static const QRegularExpression name(QStringLiteral("(<key>CFBundleName</key>\\s*<string>)[^<]*"));
        expected = QString::fromUtf8(expected).replace(name, QStringLiteral("\\1Renamed")).toUtf8();
        // The last closing dict tag belongs to the outermost dictionary, as nested ones close
        // earlier, so the new key lands at the top level.
        expected.insert(expected.lastIndexOf("</dict>"), "\t<key>DavloHUD</key>\n\t<string>fps</string>\n");

        BottleStore store(home.services());
        store.writePlist(b, {{QStringLiteral("DavloHUD"), QStringLiteral("fps")},
                             {QStringLiteral("CFBundleName"), QStringLiteral("Renamed")}});
        QCOMPARE(store.alertMessage(), std::nullopt);
        const QByteArray written = test::TempHome::readFile(b.infoPlistURL());
        // The file must be in exactly one of the two forms, and the checks below hold for both.
        QCOMPARE(written.startsWith("<?xml"), xmlAfter);
        QCOMPARE(written.startsWith("bplist00"), !xmlAfter);
        QCOMPARE(test::plistutilXml(b.infoPlistURL()), expected);
        QCOMPARE(store.bottlePlist(b).value(QStringLiteral("DavloHUD")), QVariant(QStringLiteral("fps")));
    }

    // libplist reads these other than they are written: a write would change entries it never
    // touched, so nothing is written.
    void writeRefusesWhatItCannotKeep_data()
    {
        QTest::addColumn<QString>("fixture");
        QTest::newRow("NUL in an ASCII text") << "nul-ascii-text.bin";
        QTest::newRow("NUL in an ASCII key") << "nul-ascii-key.bin";
        QTest::newRow("raw NUL in XML") << "nul-raw.xml";
        QTest::newRow("UTF-16 text with NUL, otherwise ASCII") << "nul-ascii-utf16-text.bin";
        QTest::newRow("byte beyond ASCII in an ASCII text") << "beyond-ascii-text.bin";
    }
    void writeRefusesWhatItCannotKeep()
    {
        QFETCH(QString, fixture);
        test::TempHome home;
        const Bottle b = bottleWithPlistFixture(home, fixture);
        // Refusing means that not a single byte changes, so the raw file is compared and not its
        // parsed values.
        const QByteArray before = test::TempHome::readFile(b.infoPlistURL());
        BottleStore store(home.services());
        QSignalSpy changed(&store, &BottleStore::changed);
        store.writePlist(b, {{QStringLiteral("DavloHUD"), QStringLiteral("fps")}});
        QCOMPARE(store.alertMessage(),
                 std::optional<QString>(L10n::format(QStringLiteral("alert.settings.notKept"), {b.name()})));
        QCOMPARE(test::TempHome::readFile(b.infoPlistURL()), before);
        // The signal comes once for the refusal too: the file is the same, but there is now an
        // alert to show.
        QCOMPARE(changed.count(), 1);
    }

    // What a write may go through: a link that stays in the bottle, or a bottle that is itself a
    // link (one moved to another volume); never a link that leads out of it.
    void writeStaysInsideTheBottle_data()
    {
        QTest::addColumn<QString>("link"); // relative to the bottle: replaced by a link
        QTest::addColumn<bool>("outside");
        // In this row the file itself links out, in the next one a folder above it does; both must
        // be refused.
        QTest::newRow("Info.plist links out") << "Contents/Info.plist" << true;
        QTest::newRow("Contents links out") << "Contents" << true;
        QTest::newRow("Info.plist links within") << "Contents/Info.plist" << false;
        QTest::newRow("bottle is a link") << "" << false;
    }
    void writeStaysInsideTheBottle()
    {
        QFETCH(QString, link);
        QFETCH(bool, outside);
        test::TempHome home;
        const QString volume = home.scratch(QStringLiteral("volume"));
        const Bottle b = link.isEmpty() ? home.makeLinkedBottle(QStringLiteral("B"), volume)
                                        : home.makeBottle(QStringLiteral("B"));
        const QString real = QFileInfo(b.url()).canonicalFilePath();
        // When the bottle itself is the link, this path ends in a bare slash and is not used.
        const QString linked = b.url() + QLatin1Char('/') + link;
        // An outside target keeps its name, so Contents becomes elsewhere/Contents. The inside
        // target is Info.real.plist, next to the link that takes its place.
        const QString target = outside ? home.scratch(QStringLiteral("elsewhere")) + QStringLiteral("/") +
                                             QFileInfo(linked).fileName()
                                       : b.contentsURL() + QStringLiteral("/Info.real.plist");
        if (!link.isEmpty()) {
            // The real file or folder is moved and a link left in its place, so the settings can
            // still be read through it. A refusal then comes from where the link leads, not from a
            // missing file.
            QVERIFY(QDir().rename(linked, target));
            QVERIFY(QFile::link(target, linked));
        }
        // This is where the settings really lie: in the bottle's real folder, in the moved
        // Contents folder, or in the moved file itself.
        const QString written = link.isEmpty()              ? real + QStringLiteral("/Contents/Info.plist")
                                : QFileInfo(target).isDir() ? target + QStringLiteral("/Info.plist")
                                                            : target;
        const QByteArray before = test::TempHome::readFile(written);
        // An empty result would mean the path above is wrong, and comparing empty with empty below
        // would prove nothing.
        QVERIFY(!before.isEmpty());

        BottleStore store(home.services());
        store.writePlist(b, {{QStringLiteral("DavloHUD"), QStringLiteral("fps")}});
        if (outside) {
            // The alert names Info.plist in both rows, even when it is the Contents folder that
            // leads out.
            QCOMPARE(store.alertMessage(), std::optional<QString>(L10n::format(
                                               QStringLiteral("alert.bottle.linkOutside"),
                                               {QStringLiteral("Info.plist"), QStringLiteral("B")})));
            QCOMPARE(test::TempHome::readFile(written), before);
        } else {
            QCOMPARE(store.alertMessage(), std::nullopt);
            QCOMPARE(readBack(b).value(QStringLiteral("DavloHUD")), QVariant(QStringLiteral("fps")));
            // Replacing a file by renaming a new one over it would put a plain file where the link
            // was, so the link has to be resolved before the write.
            QVERIFY(QFileInfo(link.isEmpty() ? b.url() : linked).isSymLink());
        }
    }

    void writeNeverCreatesTheFile_data()
    {
        QTest::addColumn<QByteArray>("content"); // empty: no file
        QTest::newRow("deleted") << QByteArray();
        QTest::newRow("garbage") << QByteArray("not a plist");
        // This is a valid property list, but its top level is an array, so there is no dictionary
        // to merge the new key into.
        QTest::newRow("array") << plist::toXml(QVariantList{1});
    }
    void writeNeverCreatesTheFile()
    {
        QFETCH(QByteArray, content);
        test::TempHome home;
        const Bottle b = home.makeBottle(QStringLiteral("B"));
        QFile::remove(b.infoPlistURL());
        if (!content.isEmpty())
            test::TempHome::writeFile(b.infoPlistURL(), content);
        BottleStore store(home.services());
        store.writePlist(b, {{QStringLiteral("X"), qlonglong(1)}});
        // All three rows give the same alert: a file without a readable dictionary is treated like
        // one that is gone.
        QCOMPARE(store.alertMessage(),
                 std::optional<QString>(QStringLiteral("Bottle settings file is missing.")));
        // The write must neither create the deleted file nor replace the garbage with a plist that
        // holds just the new key.
        QCOMPARE(QFile::exists(b.infoPlistURL()), !content.isEmpty());
        QCOMPARE(test::TempHome::readFile(b.infoPlistURL()), content);
        QVERIFY(store.customEnvironment(b).isEmpty());
    }

    void settingsFileThatIsAPipe()
    {
        test::TempHome home;
        test::TempHome::BottleOptions options;
        options.writePlist = false;
        const Bottle b = home.makeBottle(QStringLiteral("B"), options);
        // Opening a pipe for reading waits until something opens it for writing, so a store that
        // opened whatever it found under this name could hang.
        test::FifoTrap pipe(b.infoPlistURL());
        QVERIFY(pipe.isValid());
        BottleStore store(home.services());
        QVERIFY(store.bottlePlist(b).isEmpty());
        store.writePlist(b, {{QStringLiteral("X"), qlonglong(1)}});
        // Both the read and the write must turn away before opening the pipe, and the write then
        // reports the file as missing.
        QVERIFY(!pipe.caughtReader());
        QCOMPARE(store.alertMessage(),
                 std::optional<QString>(QStringLiteral("Bottle settings file is missing.")));
    }

    void failedWriteKeepsOldFileAndAlerts()
    {
        test::TempHome home;
        const Bottle b = home.makeBottle(QStringLiteral("B"));
        const QByteArray before = test::TempHome::readFile(b.infoPlistURL());
        BottleStore store(home.services());
        {
            // The block ends this object's life right after the one write it is meant for, before
            // the file is read back.
            FailingWrites failing(0);
            store.writePlist(b, {{QStringLiteral("X"), qlonglong(1)}});
        }
        QVERIFY(store.alertMessage());
        // The old file must still be whole, so a failing write may not empty or overwrite it in
        // place.
        QCOMPARE(test::TempHome::readFile(b.infoPlistURL()), before);
    }

    void failureTextsComeFromStringTables_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<bool>("diskFull"); // else a value no property list can hold
        QTest::addColumn<QString>("text");
        // The two kinds of failure have their own texts: a failed save names the file and adds the
        // reason, a value that can't be stored names the bottle.
        QTest::newRow("write, English")
            << "en" << true << "“Info.plist” couldn’t be saved: No space left on device";
        // The reason after the colon is the same English text in both languages; just the sentence
        // around it is translated.
        QTest::newRow("write, Korean")
            << "ko" << true << "“Info.plist”을(를) 저장할 수 없습니다: No space left on device";
        QTest::newRow("value, English") << "en" << false << "The settings of “B” could not be saved.";
        QTest::newRow("value, Korean") << "ko" << false << "“B”의 설정을 저장할 수 없습니다.";
    }
    void failureTextsComeFromStringTables()
    {
        QFETCH(QString, language);
        QFETCH(bool, diskFull);
        QFETCH(QString, text);
        // The language is set before the store acts, so the alert is made in the row's language.
        L10n::setPreferredLanguages({language});
        test::TempHome home;
        const Bottle b = home.makeBottle(QStringLiteral("B"));
        BottleStore store(home.services());
        if (diskFull) {
            FailingWrites failing(0);
            store.writePlist(b, {{QStringLiteral("X"), qlonglong(1)}});
        } else {
            // A QPoint is a valid QVariant but has no form in a property list, so this fails while
            // the settings are being converted and not at the disk.
            store.writePlist(b, {{QStringLiteral("X"), QVariant::fromValue(QPoint(1, 2))}});
        }
        QCOMPARE(store.alertMessage(), std::optional<QString>(text));
    }

    void cacheFollowsModificationTime()
    {
        test::TempHome home;
        const Bottle b = home.makeBottle(QStringLiteral("B"));
        BottleStore store(home.services());
        // The stamp is fixed before the first read, so that the later rewrite can be given the
        // same one.
        setMTime(b.infoPlistURL(), 1000000);
        QCOMPARE(store.bottlePlist(b).value(QStringLiteral("CFBundleName")).toString(),
                 QStringLiteral("Sikarugir"));

        // Another process rewrites the file but keeps the stamp: the cache still answers.
        QVariantMap other = test::TempHome::defaultPlist();
        other.insert(QStringLiteral("CFBundleName"), QStringLiteral("Changed"));
        test::TempHome::writeFile(b.infoPlistURL(), plist::toXml(other));
        // Putting the old stamp back hides the rewrite: the store compares stamps, not contents,
        // and goes on answering Sikarugir.
        setMTime(b.infoPlistURL(), 1000000);
        QCOMPARE(store.bottlePlist(b).value(QStringLiteral("CFBundleName")).toString(),
                 QStringLiteral("Sikarugir"));

        // Once the stamp moves, the change is seen.
        setMTime(b.infoPlistURL(), 1000001);
        // One second more is enough for the store to read the file again.
        QCOMPARE(store.bottlePlist(b).value(QStringLiteral("CFBundleName")).toString(),
                 QStringLiteral("Changed"));

        // Our own write drops the entry even if the new file gets the same stamp.
        store.writePlist(b, {{QStringLiteral("CFBundleName"), QStringLiteral("Mine")}});
        // This is the stamp under which Changed was cached. Had the write left that entry in
        // place, the next read would find a matching stamp and answer Changed instead of Mine.
        setMTime(b.infoPlistURL(), 1000001);
        QCOMPARE(store.bottlePlist(b).value(QStringLiteral("CFBundleName")).toString(),
                 QStringLiteral("Mine"));
    }

    void customCommandsNotText()
    {
        test::TempHome home;
        auto options = test::TempHome::BottleOptions();
        // The key holds a number where a text of commands is expected.
        options.plist.insert(CustomCommands::key, qlonglong(5));
        const Bottle b = home.makeBottle(QStringLiteral("B"), options);
        BottleStore store(home.services());
        QVERIFY(store.customEnvironment(b).isEmpty());
        // The number counts as no variables at all, so setting one starts from nothing and
        // replaces the 5 with a proper text.
        store.setCustomEnvironment(b, QStringLiteral("A"), QStringLiteral("1"));
        QCOMPARE(readBack(b).value(CustomCommands::key).toString(), QStringLiteral("export A=1"));
    }
};

// This main makes a QCoreApplication without a GUI, so the tests need no display. The .moc file
// has to be included after it because the Q_OBJECT class is declared in a .cpp file.
QTEST_GUILESS_MAIN(TestBottleSettings)
#include "tst_bottlesettings.moc"
