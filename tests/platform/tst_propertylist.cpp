/*
 * Takes values held in Qt types through XML and binary property lists and back, comparing the type
 * of each value as well as its content. Prepared fixture files add wide integers, far dates and
 * texts holding U+0000. Updates go from bytes to bytes and give a reason when they refuse, rather
 * than return a dictionary that lost something. Reading by path gives no value for damaged,
 * missing or non-dictionary input. The last cases bound the memory a small file may take and check
 * that a failed atomic write leaves the old content in place.
 */
#include "platform/AtomicFile.h"
#include "platform/PropertyList.h"
#include "tests/support/MemoryLimit.h"
#include "tests/support/PlistTool.h"

#include <QDateTime>
#include <QFile>
#include <QPoint>
#include <QTemporaryDir>
#include <QTest>

using namespace davlo;

class TestPropertyList : public QObject
{
    Q_OBJECT

    static QDateTime utc(int year, int month, int day)
    {
        // Fixed to UTC so that the expected dates do not move with the time zone of the machine.
        return QDateTime(QDate(year, month, day), QTime(0, 0), Qt::UTC);
    }

    // The edges matter more than the plain values: 1.0 could be mistaken for an integer, the two
    // limits need all 64 bits, and the dates lie outside the range of 32-bit seconds. Integers are
    // given as qlonglong because that is the type they come back as; a plain int would fail the
    // type check of the round trip. The byte array gets its length of 3 explicitly, since its
    // first byte is zero and would end a C string.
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
                {QStringLiteral("distantFuture"), QVariant(utc(4001, 1, 1))},
                {QStringLiteral("year1900"), QVariant(utc(1900, 1, 1))},
                {QStringLiteral("maxUnsigned"), QVariant(std::numeric_limits<qulonglong>::max())},
                {QStringLiteral("minSigned"), QVariant(std::numeric_limits<qlonglong>::min())},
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
        // The loop below walks the original only, so a surplus key in the result would go
        // unnoticed without this check.
        QCOMPARE(map.keys(), original.keys());
        for (auto it = original.cbegin(); it != original.cend(); ++it) {
            // QVariant compares numbers across types, so the integer 1 would equal 1.0 here; the
            // type id below tells them apart.
            QCOMPARE(map.value(it.key()), it.value());
            // Types matter: 1.0 stays a real, 42 stays an integer, true stays a boolean.
            QCOMPARE(map.value(it.key()).typeId(), it.value().typeId());
        }
        // The XML form of what came back is the same again.
        QCOMPARE(plist::parse(plist::toXml(map))->toMap(), map);
    }

    void wideValuesReadExactly_data()
    {
        QTest::addColumn<QString>("file");
        QTest::newRow("binary") << "wide-values.bin";
        QTest::newRow("xml") << "wide-values.xml";
    }
    void wideValuesReadExactly()
    {
        QFETCH(QString, file);
        const auto map = plist::readDictionary(test::plistFixture(file));
        QVERIFY(map);
        const QVariant maxUnsigned(std::numeric_limits<qulonglong>::max());
        // HighBit is 2^63 = 9223372036854775808, one more than a signed 64-bit integer can hold,
        // so reading it as signed would turn it negative. MinusOne and MaxUnsigned have the same
        // 64 bits, all set, and differ only in whether they are signed. The nested list repeats
        // the wide values to show that they survive below the top level too.
        const QVariantMap expected{
            {QStringLiteral("CFBundleName"), QStringLiteral("Wide")},
            {QStringLiteral("DistantFuture"), utc(4001, 1, 1)},
            {QStringLiteral("Year1900"), utc(1900, 1, 1)},
            {QStringLiteral("MaxUnsigned"), maxUnsigned},
            {QStringLiteral("HighBit"), QVariant(qulonglong(1) << 63)},
            {QStringLiteral("MinusOne"), QVariant(qlonglong(-1))},
            {QStringLiteral("MinSigned"), QVariant(std::numeric_limits<qlonglong>::min())},
            {QStringLiteral("Tenth"), 0.1},
            {QStringLiteral("Huge"), 1e300},
            {QStringLiteral("Blob"), QByteArray("\x00\x01\xfe\xff", 4)},
            {QStringLiteral("Nested"),
             QVariantMap{{QStringLiteral("List"),
                          QVariantList{maxUnsigned, utc(4001, 1, 1),
                                       QVariantMap{{QStringLiteral("Inner"), QByteArray(1, '\0')}}}},
                         {QStringLiteral("Flag"), true}}}};
        QCOMPARE(*map, expected);
        // The map comparison does not settle the number types, as QVariant converts between them;
        // values above the signed limit have to arrive as unsigned.
        for (const QString& key : {QStringLiteral("MaxUnsigned"), QStringLiteral("HighBit")})
            QCOMPARE(map->value(key).typeId(), int(QMetaType::ULongLong));
        QCOMPARE(map->value(QStringLiteral("MinusOne")).typeId(), int(QMetaType::LongLong));
    }

    // Texts and keys holding U+0000. libplist 2.2 cuts ASCII texts and keys of binary files, and
    // texts after a raw NUL in XML, at that character while parsing: those come back cut, the
    // others whole; none of them may bring the process down.
    void textsWithNulRead_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        // True where the key and the value must come back in full, false where parsing drops what
        // follows the U+0000.
        QTest::addColumn<bool>("whole");
        // "é", U+0000 and the rest, as make-fixtures.py writes them.
        const auto withNul = [](const QString& head, const char* tail) {
            // The character is appended on its own because a NUL inside a C string would end the
            // text there.
            return head + QChar(0) + QLatin1String(tail);
        };
        const QString e(QChar(0xE9));
        QTest::newRow("UTF-16 text") << "nul-utf16-text.bin"
                                     << "Accent" << withNul(e, "x") << true;
        QTest::newRow("UTF-16 text, otherwise ASCII") << "nul-ascii-utf16-text.bin"
                                                      << "Tilde" << withNul(QStringLiteral("~"), "x") << true;
        QTest::newRow("UTF-16 key") << "nul-utf16-key.bin" << withNul(e, "k") << "value" << true;
        QTest::newRow("ASCII text") << "nul-ascii-text.bin"
                                    << "Ascii" << withNul(QStringLiteral("ascii"), "tail") << false;
        QTest::newRow("ASCII key") << "nul-ascii-key.bin" << withNul(QStringLiteral("k"), "ey") << "value"
                                   << false;
        QTest::newRow("raw NUL in XML") << "nul-raw.xml"
                                        << "Raw" << withNul(e, "x") << false;
    }
    void textsWithNulRead()
    {
        QFETCH(QString, file);
        QFETCH(QString, key);
        QFETCH(QString, value);
        QFETCH(bool, whole);
        const auto map = plist::readDictionary(test::plistFixture(file));
        QVERIFY(map);
        // An entry without a NUL has to come through unharmed beside the odd one.
        QCOMPARE(map->value(QStringLiteral("CFBundleName")), QVariant(QStringLiteral("Nul")));
        // Gives the text up to the first U+0000, or all of it if there is none: "ascii", U+0000,
        // "tail" becomes "ascii".
        const auto beforeNul = [](const QString& text) { return text.section(QChar(0), 0, 0); };
        // A cut key is stored under its shortened name, so "k", U+0000, "ey" has to be looked up
        // as "k".
        const QString found = whole ? key : beforeNul(key);
        QVERIFY(map->contains(found));
        // For the cut rows both sides are shortened before they are compared, so a value passes
        // whether or not the parser kept its tail.
        if (whole)
            QCOMPARE(map->value(found).toString(), value);
        else
            QCOMPARE(beforeNul(map->value(found).toString()), beforeNul(value));
    }

    void updateSetsAndRemovesInPlace()
    {
        // Twice occurs two times with another key between, a shape that a QVariantMap cannot
        // express; hence the XML is written by hand.
        const QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>"
                               "<key>First</key><integer>1</integer>"
                               "<key>Twice</key><integer>2</integer>"
                               "<key>Gone</key><string>x</string>"
                               "<key>Twice</key><integer>3</integer>"
                               "<key>Last</key><true/>"
                               "</dict></plist>";
        // First changes from an integer to a text, and Absent names a key the dictionary does not
        // have: removing it must not make the update fail.
        const auto updated = plist::updateDictionary(
            xml, {{QStringLiteral("First"), QStringLiteral("one")}, {QStringLiteral("Twice"), qlonglong(4)}},
            {QStringLiteral("Gone"), QStringLiteral("Absent")});
        QVERIFY(updated);
        // XML input has to give XML output.
        QVERIFY(updated->startsWith("<?xml"));
        // A repeated key is written once; the others keep their places.
        const QString text = QString::fromUtf8(*updated);
        // Five keys went in. Gone is removed and the two entries of Twice become one, which leaves
        // First, Twice and Last.
        QCOMPARE(text.count(QStringLiteral("<key>")), 3);
        QVERIFY(text.indexOf(QStringLiteral("<key>First</key>")) <
                text.indexOf(QStringLiteral("<key>Last</key>")));
        // Twice must hold the new 4; neither the old 2 nor the old 3 may come back when the result
        // is read.
        QCOMPARE(plist::parse(*updated)->toMap(),
                 (QVariantMap{{QStringLiteral("First"), QStringLiteral("one")},
                              {QStringLiteral("Twice"), qlonglong(4)},
                              {QStringLiteral("Last"), true}}));
    }

    void updateFailures_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QVariantMap>("values");
        // Carried as an int, so the enum need not be registered as a meta type for the test table.
        QTest::addColumn<int>("failure");
        const QByteArray dictionary = plist::toXml(QVariantMap{{QStringLiteral("A"), qlonglong(1)}});
        const QVariantMap hud{{QStringLiteral("DavloHUD"), QStringLiteral("fps")}};
        // The update takes bytes, not a path, so the fixtures are loaded raw.
        const auto fixture = [](const char* name) {
            QFile f(test::plistFixture(QLatin1String(name)));
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        };
        QTest::newRow("array at top")
            << plist::toXml(QVariantList{qlonglong(1)}) << hud << int(plist::UpdateFailure::notDictionary);
        // Bytes that are no property list at all give the same reason as a list whose top level is
        // not a dictionary.
        QTest::newRow("garbage") << QByteArray("garbage") << hud << int(plist::UpdateFailure::notDictionary);
        // Here and in the next rows the new key is harmless and the existing content is the
        // obstacle. The update returns the whole dictionary written anew, so a text that was cut
        // while parsing would be lost for good; it has to refuse instead.
        QTest::newRow("key shadowed by a key with NUL")
            << fixture("nul-shadow-key.bin") << hud << int(plist::UpdateFailure::notKeptExactly);
        QTest::newRow("ASCII text with NUL")
            << fixture("nul-ascii-text.bin") << hud << int(plist::UpdateFailure::notKeptExactly);
        // textsWithNulRead gets the text of this very file back whole, yet the update refuses it.
        // Being readable is not enough: the content must also survive being written.
        QTest::newRow("UTF-16 text with NUL, otherwise ASCII")
            << fixture("nul-ascii-utf16-text.bin") << hud << int(plist::UpdateFailure::notKeptExactly);
        QTest::newRow("ASCII text with a byte beyond ASCII")
            << fixture("beyond-ascii-text.bin") << hud << int(plist::UpdateFailure::notKeptExactly);
        // From here on the dictionary is fine and the new key or value is what cannot be stored.
        QTest::newRow("new text with NUL, otherwise ASCII")
            << dictionary << QVariantMap{{QStringLiteral("A"), QStringLiteral("a") + QChar(0) + u'b'}}
            << int(plist::UpdateFailure::badValue);
        QTest::newRow("new key with NUL") << dictionary << QVariantMap{{QStringLiteral("a") + QChar(0), 1}}
                                          << int(plist::UpdateFailure::badValue);
        // QPoint is a valid QVariant but has no counterpart in a property list, so it must be
        // refused rather than skipped or turned into text.
        QTest::newRow("value of no plist type")
            << dictionary << QVariantMap{{QStringLiteral("A"), QVariant::fromValue(QPoint(1, 2))}}
            << int(plist::UpdateFailure::badValue);
    }
    void updateFailures()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QVariantMap, values);
        QFETCH(int, failure);
        // Starts as badValue, so the rows that expect another reason pass only if the call sets
        // it.
        plist::UpdateFailure why = plist::UpdateFailure::badValue;
        QVERIFY(!plist::updateDictionary(bytes, values, {}, &why));
        QCOMPARE(int(why), failure);
    }

    void hostileFilesReadAsNothing_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        const QByteArray xml = plist::toXml(everyType());
        const QByteArray bin = plist::toBinary(everyType());
        QTest::newRow("empty") << QByteArray();
        // Half of the text lacks at least the closing tags. The entries already seen must not be
        // returned as a partial dictionary.
        QTest::newRow("truncated xml") << xml.left(xml.size() / 2);
        // A binary list ends with a 32-byte trailer that says where its objects are. Losing 20
        // bytes destroys that trailer while the header and the objects stay intact.
        QTest::newRow("truncated binary") << bin.left(bin.size() - 20);
        QTest::newRow("binary header only") << QByteArray("bplist00");
        QTest::newRow("garbage") << QByteArray("\x01\x02garbage\xff\xfe", 12);
        // This row and the next are well-formed lists that only lack a dictionary at the top, so
        // readDictionary has to check the type after parsing.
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
        // Closing flushes the buffered bytes; without it the reader could find a shorter file than
        // the row intends.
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
            // A failed read becomes an empty map, which differs from the expected one, so running
            // out of memory shows up as a failed comparison.
            return plist::readDictionary(path).value_or(QVariantMap()) == everyType();
        }));
    }

    void atomicWriteKeepsOldFileOnFailure()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("f.txt"));
        QVERIFY(writeFileAtomically(path, "old"));
        {
            // Writes fail for as long as this object lives; the block ends its effect before the
            // file is read back.
            FailingWrites failing(0);
            QString error;
            QVERIFY(!writeFileAtomically(path, "new", &error));
            QVERIFY(!error.isEmpty());
        }
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // Checks the content and not just that the file exists: an emptied or partly written file
        // would be a failure as well.
        QCOMPARE(f.readAll(), QByteArray("old"));
        // The parent folder is missing and is not created for the caller. The error argument may
        // be left out.
        QVERIFY(!writeFileAtomically(dir.filePath(QStringLiteral("missing/f.txt")), "x"));
    }
};

QTEST_GUILESS_MAIN(TestPropertyList)
#include "tst_propertylist.moc"
