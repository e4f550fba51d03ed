/*
 * Checks the WinBinary functions, which read the target and icon location of Windows shortcuts and
 * rebuild .ico files from the resources of PE programs. The tests climb from byte helpers through
 * readShortcut and extractIcon to loadIconData, which combines them for a program inside a bottle.
 * Input comes from fixture files and from LnkBuilder and PeBuilder, whose recorded offsets let a
 * test damage one chosen field. Crafted bytes go through both the in-memory and the on-disk
 * reader, which must agree. Files written to the shared temporary folder stay there between tests.
 */
#include "bottles/WinBinary.h"
#include "tests/support/WinBinaryBuilder.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace davlo;
using namespace davlo::test;
namespace WB = davlo::WinBinary;

namespace {

using OptionalText = std::optional<QString>;
using OptionalBytes = std::optional<QByteArray>;

// "<none>" tells a missing value apart from an empty one in failure messages.
QString show(const OptionalText& text)
{
    // The brackets make an empty text visible as []. The expected values in the data tables are
    // written in this same form.
    return text ? QStringLiteral("[%1]").arg(*text) : QStringLiteral("<none>");
}

// The environment variable has to name the source folder. When it is unset the path starts at
// /tests, and the fixtures are not found.
QString fixture(const QString& name)
{
    return qEnvironmentVariable("DAVLO_SOURCE_DIR") + QStringLiteral("/tests/bottles/fixtures/winbinary/") +
           name;
}

// A file that cannot be opened gives empty bytes, the same as an empty file, so callers that need
// content have to check for it.
QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Creates missing parent folders. Opening with WriteOnly alone truncates, so a name reused by the
// next row keeps nothing of the longer file before it.
bool writeBytes(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// The images of an .ico file: (entry head, bytes), checked for a consistent directory.
struct IcoImage
{
    // The first eight bytes of a directory entry: width, height, colour count, a reserved byte,
    // planes and bits per pixel. Size and offset are left out because they are checked while
    // parsing.
    QByteArray head;
    QByteArray bytes;
};

// Accepts only a tightly packed file: the first image starts right behind the directory and each
// further one where the last ended. With two images the first offset must be 6 + 2 * 16 = 38. Any
// gap, overlap or other order gives no result.
std::optional<QList<IcoImage>> parseIco(const QByteArray& ico, bool trailingBytesAllowed = false)
{
    const auto count = WB::readUInt16(4, ico);
    // The test on count asks whether the field could be read, not whether it is zero. A bare
    // six-byte header with count 0 therefore gives an empty list, not a missing one.
    if (WB::readUInt16(0, ico) != 0 || WB::readUInt16(2, ico) != 1 || !count)
        return std::nullopt;
    QList<IcoImage> images;
    qint64 expectedOffset = 6 + 16 * qint64(*count);
    for (int i = 0; i < *count; ++i) {
        const qint64 at = 6 + 16 * i;
        const auto size = WB::readUInt32(at + 8, ico);
        const auto offset = WB::readUInt32(at + 12, ico);
        if (!size || !offset || *offset != expectedOffset)
            return std::nullopt;
        const auto bytes = WB::readBytes(*offset, *size, ico);
        if (!bytes)
            return std::nullopt;
        images.append({ico.mid(at, 8), *bytes});
        expectedOffset += *size;
    }
    // Bytes after the last image are an error in our own output, but the caller can allow them for
    // files made by another tool.
    if (expectedOffset != ico.size() && !trailingBytesAllowed)
        return std::nullopt;
    return images;
}

QString tool(const QString& name)
{
    return QStandardPaths::findExecutable(name);
}

// Returns the standard output, waiting at most 30 seconds for the program to end. An exit code of
// -1 means the program crashed, which keeps a crash apart from the codes it returns itself.
QByteArray runTool(const QString& program, const QStringList& arguments, int* exitCode = nullptr)
{
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(30000);
    if (exitCode)
        *exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return process.readAllStandardOutput();
}

// The content is no real picture. Extraction copies image bytes without decoding them, and a
// different letter per image shows which one ended up where.
QByteArray image(char fill, int size)
{
    return QByteArray(size, fill);
}

} // namespace

// Qt Test calls the slots in the order they are declared here and runs a slot ending in _data
// first to fill the rows of the test with the same name. Both names have to change together.
class TestWinBinary : public QObject
{
    Q_OBJECT

private slots:
    void readUInt16_data();
    void readUInt16();
    void readUInt32();
    void readBytes_data();
    void readBytes();
    void readCString_data();
    void readCString();
    void littleEndianBytes_data();
    void littleEndianBytes();

    void readShortcut_wineLinks_data();
    void readShortcut_wineLinks();
    void readShortcut_agreesWithLnkinfo_data();
    void readShortcut_agreesWithLnkinfo();
    void readShortcut_crafted_data();
    void readShortcut_crafted();
    void readShortcut_everyTruncation();
    void readShortcut_unreadableFiles();

    void fileOffset_data();
    void fileOffset();
    void resourceEntries();
    void extractIcon_realFiles_data();
    void extractIcon_realFiles();
    void extractIcon_agreesWithWrestool_data();
    void extractIcon_agreesWithWrestool();
    void extractIcon_crafted_data();
    void extractIcon_crafted();
    void extractIcon_layoutIsExact();
    void extractIcon_everyTruncation();
    void extractIcon_hostileSizesStayCheap();

    void loadIconData_data();
    void loadIconData();
    void shrinkingFiles_data();
    void shrinkingFiles();

private:
    // One folder for the whole run, deleted with the test object. Tests share it, so a file name
    // must either be unique or be written in a way that replaces the earlier content.
    QTemporaryDir m_bottleDir;
};

void TestWinBinary::readUInt16_data()
{
    QTest::addColumn<qint64>("offset");
    QTest::addColumn<int>("expected"); // -1: none
    // The data is 01 02 03 04 and the low byte comes first, so offset 0 gives 0x0201.
    QTest::newRow("start") << qint64(0) << 0x0201;
    QTest::newRow("last two bytes") << qint64(2) << 0x0403;
    QTest::newRow("one byte left") << qint64(3) << -1;
    QTest::newRow("at the end") << qint64(4) << -1;
    QTest::newRow("negative") << qint64(-1) << -1;
    // Adding 2 to this offset would overflow, so the range check has to compare without forming
    // that sum.
    QTest::newRow("huge") << std::numeric_limits<qint64>::max() << -1;
}

void TestWinBinary::readUInt16()
{
    QFETCH(qint64, offset);
    QFETCH(int, expected);
    const QByteArray data = QByteArray::fromHex("01020304");
    const auto value = WB::readUInt16(offset, data);
    QCOMPARE(value ? int(*value) : -1, expected);
}

void TestWinBinary::readUInt32()
{
    const QByteArray data = QByteArray::fromHex("0102030405");
    QCOMPARE(WB::readUInt32(0, data), std::optional<quint32>(0x04030201));
    // Any offset is allowed, aligned or not: bytes 02 03 04 05 give 0x05040302.
    QCOMPARE(WB::readUInt32(1, data), std::optional<quint32>(0x05040302));
    QVERIFY(!WB::readUInt32(2, data)); // the high half runs out
}

void TestWinBinary::readBytes_data()
{
    QTest::addColumn<qint64>("offset");
    QTest::addColumn<qint64>("length");
    QTest::addColumn<QByteArray>("expected");
    QTest::addColumn<bool>("none");
    QTest::newRow("middle") << qint64(1) << qint64(2) << QByteArray("bc") << false;
    QTest::newRow("whole") << qint64(0) << qint64(4) << QByteArray("abcd") << false;
    // An empty range exactly at the end is valid and differs from a missing one. The last row
    // moves one byte further, to offset 5 of 4 bytes, and there even length 0 is refused.
    QTest::newRow("empty at the end") << qint64(4) << qint64(0) << QByteArray() << false;
    QTest::newRow("past the end") << qint64(3) << qint64(2) << QByteArray() << true;
    QTest::newRow("negative offset") << qint64(-1) << qint64(1) << QByteArray() << true;
    QTest::newRow("negative length") << qint64(0) << qint64(-1) << QByteArray() << true;
    QTest::newRow("sum overflows") << std::numeric_limits<qint64>::max() << std::numeric_limits<qint64>::max()
                                   << QByteArray() << true;
    QTest::newRow("offset beyond, length 0") << qint64(5) << qint64(0) << QByteArray() << true;
}

void TestWinBinary::readBytes()
{
    QFETCH(qint64, offset);
    QFETCH(qint64, length);
    QFETCH(QByteArray, expected);
    QFETCH(bool, none);
    const auto bytes = WB::readBytes(offset, length, QByteArray("abcd"));
    QCOMPARE(!bytes, none);
    if (bytes)
        QCOMPARE(*bytes, expected);
}

void TestWinBinary::readCString_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<qint64>("offset");
    QTest::addColumn<QString>("expected");
    // The length is passed because a QByteArray made from the bare literal would stop at the zero
    // inside it.
    QTest::newRow("up to zero") << QByteArray("ab\0cd", 5) << qint64(0) << "[ab]";
    QTest::newRow("no zero runs to the end") << QByteArray("abcd") << qint64(1) << "[bcd]";
    QTest::newRow("offset at the end") << QByteArray("ab") << qint64(2) << "[]";
    QTest::newRow("offset beyond") << QByteArray("ab") << qint64(3) << "<none>";
    QTest::newRow("code page 1252") << QByteArray("\x80\xe9\x9f") << qint64(0)
                                    << QStringLiteral("[\u20ac\u00e9\u0178]");
    // Code page 1252 has no character for 0x81. The whole text is then missing, instead of losing
    // or replacing that one character.
    QTest::newRow("byte without a character") << QByteArray("a\x81") << qint64(0) << "<none>";
}

void TestWinBinary::readCString()
{
    QFETCH(QByteArray, data);
    QFETCH(qint64, offset);
    QFETCH(QString, expected);
    QCOMPARE(show(WB::readCString(offset, data)), expected);
}

void TestWinBinary::littleEndianBytes_data()
{
    QTest::addColumn<quint64>("value");
    QTest::addColumn<int>("width");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("2") << quint64(0x1234) << 2 << QByteArray::fromHex("3412");
    QTest::newRow("2 drops high bits") << quint64(0x123456) << 2 << QByteArray::fromHex("5634");
    QTest::newRow("3") << quint64(0x123456) << 3 << QByteArray::fromHex("563412");
    QTest::newRow("4") << quint64(0x12345678) << 4 << QByteArray::fromHex("78563412");
    // Any width besides 2 and 3 writes four bytes: 0x1122334455 with width 8 loses the top byte
    // 0x11 and becomes 55 44 33 22.
    QTest::newRow("other width is 4") << quint64(0x1122334455) << 8 << QByteArray::fromHex("55443322");
}

void TestWinBinary::littleEndianBytes()
{
    QFETCH(quint64, value);
    QFETCH(int, width);
    QFETCH(QByteArray, expected);
    QCOMPARE(WB::littleEndianBytes(value, width), expected);
}

void TestWinBinary::readShortcut_wineLinks_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("icon");
    const QString foo = QStringLiteral("[C:\\Games\\Foo\\foo.exe]");
    // Wine counts the terminating zero of the icon location; the text ends there.
    QTest::newRow("icon in the target") << "icon-exe.lnk" << foo << foo;
    QTest::newRow("icon file") << "icon-ico.lnk" << foo << "[C:\\Games\\Foo\\foo.ico]";
    // Arguments, working folder and description come before the icon location.
    QTest::newRow("unexpanded variable")
        << "systemroot.lnk" << foo << "[%SystemRoot%\\system32\\shell32.dll]";
    QTest::newRow("no icon") << "target-only.lnk" << foo << "<none>";
    QTest::newRow("mixed case") << "mixed-case.lnk"
                                << "[C:\\GAMES\\foo\\FOO.EXE]"
                                << "<none>";
    // readShortcut reports the stored path and does not follow it. Refusing a target that is
    // itself a shortcut is left to loadIconData.
    QTest::newRow("shortcut to a shortcut") << "to-shortcut.lnk"
                                            << "[C:\\Games\\Foo\\other.lnk]"
                                            << "<none>";
}

void TestWinBinary::readShortcut_wineLinks()
{
    QFETCH(QString, file);
    QFETCH(QString, target);
    QFETCH(QString, icon);
    const WB::Shortcut shortcut = WB::readShortcut(fixture(file));
    QCOMPARE(show(shortcut.localBasePath), target);
    QCOMPARE(show(shortcut.iconLocation), icon);
}

void TestWinBinary::readShortcut_agreesWithLnkinfo_data()
{
    QTest::addColumn<QString>("path");
    for (const char* name :
         {"icon-exe.lnk", "icon-ico.lnk", "systemroot.lnk", "target-only.lnk", "mixed-case.lnk"})
        QTest::newRow(name) << fixture(QString::fromLatin1(name));

    // Our own builder, checked against the same independent reader.
    LnkBuilder ansi;
    ansi.unicode = false;
    ansi.idList = QByteArray(2, '\0'); // just the terminator
    ansi.localBasePath = QStringLiteral("C:\\Program Files\\Bar\\bar.exe");
    ansi.arguments = QStringLiteral("-x");
    ansi.iconLocation = QStringLiteral("C:\\Program Files\\Bar\\bar.ico");
    // The copy takes over every field set so far, so the two built files differ only in the text
    // encoding and the added name.
    LnkBuilder unicode = ansi;
    unicode.unicode = true;
    unicode.name = QStringLiteral("Bar");
    for (const auto& [name, builder] : {std::pair{"built ansi", ansi}, std::pair{"built unicode", unicode}}) {
        const QString path = m_bottleDir.filePath(QStringLiteral("lnkinfo-%1.lnk").arg(QLatin1String(name)));
        QVERIFY(writeBytes(path, builder.build()));
        QTest::newRow(name) << path;
    }
}

void TestWinBinary::readShortcut_agreesWithLnkinfo()
{
    QFETCH(QString, path);
    const QString lnkinfo = tool(QStringLiteral("lnkinfo"));
    if (lnkinfo.isEmpty())
        QSKIP("lnkinfo (liblnk-utils) is not installed");
    const QString report = QString::fromUtf8(runTool(lnkinfo, {path}));
    // Finds the line "label : value" in the report and returns the value, or nothing when the line
    // is absent, so a missing field is compared as missing. The label goes into the pattern
    // unescaped and must not contain characters special to regular expressions.
    const auto field = [&](const QString& label) -> OptionalText {
        const QRegularExpression line(QStringLiteral("^\\s*%1\\s*: (.*)$").arg(label),
                                      QRegularExpression::MultilineOption);
        const auto match = line.match(report);
        return match.hasMatch() ? OptionalText(match.captured(1)) : std::nullopt;
    };
    const WB::Shortcut shortcut = WB::readShortcut(path);
    QCOMPARE(show(shortcut.localBasePath), show(field(QStringLiteral("Local path"))));
    QCOMPARE(show(shortcut.iconLocation), show(field(QStringLiteral("Icon location"))));
}

void TestWinBinary::readShortcut_crafted_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("icon");

    LnkBuilder link;
    link.idList = QByteArray(20, '\x11');
    link.localBasePath = QStringLiteral("C:\\Games\\Foo\\foo.exe");
    link.arguments = QStringLiteral("-windowed");
    link.iconLocation = QStringLiteral("%SystemRoot%\\system32\\shell32.dll");
    // The offsets used below belong to this build of link. The variants are made as copies, so
    // changing them leaves the field positions in full valid.
    const QByteArray full = link.build();
    const QString target = QStringLiteral("[C:\\Games\\Foo\\foo.exe]");
    const QString icon = QStringLiteral("[%SystemRoot%\\system32\\shell32.dll]");

    QTest::newRow("unicode") << full << target << icon;
    LnkBuilder ansi = link;
    ansi.unicode = false;
    QTest::newRow("ansi") << ansi.build() << target << icon;

    QTest::newRow("fewer than 24 bytes") << full.left(23) << "<none>"
                                         << "<none>";
    // The right first byte is 76, or 0x4C. One more is enough to refuse the whole file.
    QByteArray header = full;
    header[0] = 0x4D;
    QTest::newRow("header size not 76") << header << "<none>"
                                        << "<none>";
    // The header takes 76 bytes, so 77 leaves only one of the two bytes that hold the size of the
    // id list.
    QTest::newRow("id list size cut off") << full.left(77) << "<none>"
                                          << "<none>";

    QByteArray clsid = full;
    clsid[4] = 0x7F;
    QTest::newRow("wrong class id not noticed") << clsid << target << icon;

    // Without a local path there is no target, yet the reader still has to step over the link info
    // to reach the icon location behind it.
    LnkBuilder share = link;
    share.localBasePath.reset();
    share.networkTarget = true;
    QTest::newRow("network share skips link info") << share.build() << "<none>" << icon;

    LnkBuilder relative = link;
    relative.localBasePath.reset();
    relative.relativePath = QStringLiteral("..\\Foo\\foo.exe");
    QTest::newRow("relative path without link info") << relative.build() << "<none>" << icon;

    // The strings carry no tag of their own and the icon location is the last one, so it is found
    // only if every string before it is skipped by its exact length.
    LnkBuilder every = link;
    every.name = QStringLiteral("Foo");
    every.relativePath = QStringLiteral(".\\foo.exe");
    every.workingDir = QStringLiteral("C:\\Games\\Foo");
    QTest::newRow("every string in order") << every.build() << target << icon;

    // The icon location is stored behind the arguments, so an impossible argument count loses it.
    // The target was read from the link info before that and stays.
    QByteArray longArguments = full;
    putUInt16(longArguments, link.argumentsOffset, 0xFFFF);
    QTest::newRow("arguments longer than the file") << longArguments << target << "<none>";

    // C:\Games\Foo\foo.exe has 20 characters, so the cut falls just before the terminating zero.
    // The path is still complete, while all strings after it are gone.
    QByteArray unterminated = full.left(link.localBasePathOffset + 20);
    QTest::newRow("base path runs to the end") << unterminated << target << "<none>";
    // The field at link info + 16 holds the base path's offset, counted from the start of the link
    // info. This value points exactly at the end of the file and gives an empty text. The larger
    // one below gives none. The icon survives both because the link info size is unchanged.
    QByteArray atEnd = full;
    putUInt32(atEnd, link.linkInfoOffset + 16, quint32(full.size() - link.linkInfoOffset));
    QTest::newRow("base path offset at the end") << atEnd << "[]" << icon;
    QByteArray beyond = full;
    putUInt32(beyond, link.linkInfoOffset + 16, 0xFFFFFFFF);
    QTest::newRow("base path offset beyond") << beyond << "<none>" << icon;

    // Index 3 is the G of Games. With 0x81 there the whole path is missing; with 0x80 in the next
    // case it becomes the euro sign.
    QByteArray badByte = full;
    badByte[link.localBasePathOffset + 3] = '\x81';
    QTest::newRow("base path byte without a character") << badByte << "<none>" << icon;
    QByteArray euro = full;
    euro[link.localBasePathOffset + 3] = '\x80';
    QTest::newRow("code page 1252") << euro << QStringLiteral("[C:\\\u20acames\\Foo\\foo.exe]") << icon;

    // The stored count covers the zero and the text behind it, so the reader has to cut at the
    // zero after taking the counted characters.
    LnkBuilder zeroCounted = link;
    zeroCounted.iconLocation = *link.iconLocation + QChar(0) + QStringLiteral("junk");
    QTest::newRow("icon location ends at a zero") << zeroCounted.build() << target << icon;
    zeroCounted.unicode = false;
    QTest::newRow("ansi icon location ends at a zero") << zeroCounted.build() << target << icon;

    // Replaces the first character, which sits behind the two-byte count. A high surrogate without
    // its partner makes the whole text missing.
    QByteArray surrogate = full;
    putUInt16(surrogate, link.iconLocationOffset + 2, 0xD800);
    QTest::newRow("unpaired surrogate") << surrogate << target << "<none>";

    // The base path is found through its own offset and is still read. The strings begin where the
    // link info ends, which is now past the file, so the icon location is lost.
    QByteArray hugeLinkInfo = full;
    putUInt32(hugeLinkInfo, link.linkInfoOffset, 0xFFFFFFFF);
    QTest::newRow("link info size past the end") << hugeLinkInfo << target << "<none>";

    // Two bytes of count and two per UTF-16 unit: the 33 characters of this location take 2 + 66 =
    // 68 bytes. The cases below cut exactly there, one byte earlier, and in the middle of the
    // count.
    const qint64 iconEnd = link.iconLocationOffset + 2 + 2 * link.iconLocation->size();
    QTest::newRow("icon location ends the file") << full.left(iconEnd) << target << icon;
    QTest::newRow("icon location one byte short") << full.left(iconEnd - 1) << target << "<none>";
    QTest::newRow("count cut in half") << full.left(link.iconLocationOffset + 1) << target << "<none>";
}

void TestWinBinary::readShortcut_crafted()
{
    QFETCH(QByteArray, data);
    QFETCH(QString, target);
    QFETCH(QString, icon);
    const WB::Shortcut shortcut = WB::readShortcutData(data);
    QCOMPARE(show(shortcut.localBasePath), target);
    QCOMPARE(show(shortcut.iconLocation), icon);

    // The same bytes read from disk must give an equal result. The file is overwritten for each
    // row.
    const QString path = m_bottleDir.filePath(QStringLiteral("crafted.lnk"));
    QVERIFY(writeBytes(path, data));
    QCOMPARE(WB::readShortcut(path), shortcut);
}

void TestWinBinary::readShortcut_everyTruncation()
{
    const QByteArray full = fileBytes(fixture(QStringLiteral("systemroot.lnk")));
    QVERIFY(!full.isEmpty());
    const WB::Shortcut whole = WB::readShortcutData(full);
    for (qsizetype length = 0; length < full.size(); ++length) {
        const WB::Shortcut cut = WB::readShortcutData(full.left(length));
        // A cut never invents text: each field is either missing or what the whole file says.
        QVERIFY2(!cut.localBasePath || whole.localBasePath->startsWith(*cut.localBasePath),
                 qPrintable(QString::number(length)));
        // The icon location has a stored length, so a cut leaves it whole or missing. The base
        // path may come back shorter, because text without a terminating zero runs to the end of
        // the data.
        QVERIFY2(!cut.iconLocation || cut.iconLocation == whole.iconLocation,
                 qPrintable(QString::number(length)));
    }
}

void TestWinBinary::readShortcut_unreadableFiles()
{
    QCOMPARE(WB::readShortcut(m_bottleDir.filePath(QStringLiteral("missing.lnk"))), WB::Shortcut());
    // A folder opens differently from a missing file but must give the same empty shortcut.
    QCOMPARE(WB::readShortcut(m_bottleDir.path()), WB::Shortcut());
    // A FIFO must not block the reader.
    const QString fifo = m_bottleDir.filePath(QStringLiteral("fifo.lnk"));
    // Nothing ever writes to this pipe, so an ordinary blocking open for reading would hang the
    // test. mkfifo also fails if the name already exists.
    QCOMPARE(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    QCOMPARE(WB::readShortcut(fifo), WB::Shortcut());
    QVERIFY(!WB::loadIconData(fifo, Bottle(m_bottleDir.path())));
}

void TestWinBinary::fileOffset_data()
{
    QTest::addColumn<quint32>("rva");
    QTest::addColumn<qint64>("expected"); // -1: none
    // The address lies 0x10 into the section at 0x1000, whose bytes start at 0x400 in the file,
    // which gives 0x410.
    QTest::newRow("first section") << quint32(0x1010) << qint64(0x410);
    QTest::newRow("start of a section") << quint32(0x2000) << qint64(0x800);
    // A section covers its start but not its end: 0x2000 + 0x100 is already outside.
    QTest::newRow("end is outside") << quint32(0x2100) << qint64(-1);
    QTest::newRow("before every section") << quint32(0x10) << qint64(-1);
    // The third section also contains this address and would give 0x910, so the order of the list
    // decides.
    QTest::newRow("first of overlapping sections wins") << quint32(0x1050) << qint64(0x450);
    // The section ends at exactly 4 GiB and the result is 0xF0 + 0xFFFFFFFF = 0x1000000EF. Neither
    // fits into 32 bits, so both sums need a wider type.
    QTest::newRow("no overflow near 4 GiB")
        << quint32(0xFFFFFFF0) << qint64(0xFFFFFFF0) - 0xFFFFFF00 + 0xFFFFFFFF;
}

void TestWinBinary::fileOffset()
{
    QFETCH(quint32, rva);
    QFETCH(qint64, expected);
    const QList<WB::Section> sections = {
        {0x1000, 0x100, 0x400},
        {0x2000, 0x100, 0x800},
        {0x1040, 0x100, 0x900},
        {0xFFFFFF00, 0x100, 0xFFFFFFFF},
    };
    const auto offset = WB::fileOffset(rva, sections);
    QCOMPARE(offset.value_or(-1), expected);
}

void TestWinBinary::resourceEntries()
{
    // A directory starts with 16 bytes, the last four being the number of named entries and the
    // number of entries with an id. Here 1 + 2 announce three entries of eight bytes each.
    QByteArray dir(16, '\0');
    putUInt16(dir, 12, 1);
    putUInt16(dir, 14, 2);
    appendUInt32(dir, 0x80000010); // named
    appendUInt32(dir, 0x80000020); // subdirectory
    appendUInt32(dir, 3);
    appendUInt32(dir, 0x30);
    appendUInt32(dir, 14); // its offset runs out of the data
    appendUInt16(dir, 0);
    // The third argument is added to every offset, so 0x20 becomes 132 and 0x30 becomes 148. A
    // named entry gets the id -1, and the high bit of the offset marks a subdirectory. The third
    // entry is cut off and dropped without losing the first two.
    const QList<WB::ResourceEntry> expected = {{-1, 0x20 + 100, true}, {3, 0x30 + 100, false}};
    QCOMPARE(WB::resourceEntries(0, dir, 100), expected);

    QByteArray limit = dir;
    // The limit applies to the sum of both counts: 4000 + 95 is still read, 4000 + 96 gives
    // nothing at all, even though two entries are present.
    putUInt16(limit, 12, 4000);
    putUInt16(limit, 14, 95);
    QCOMPARE(WB::resourceEntries(0, limit, 0).size(), 2); // 4095 claimed, two present
    putUInt16(limit, 14, 96);
    QVERIFY(WB::resourceEntries(0, limit, 0).isEmpty());
    putUInt16(limit, 12, 0xFFFF);
    putUInt16(limit, 14, 0xFFFF);
    QVERIFY(WB::resourceEntries(0, limit, 0).isEmpty());
    // Only 15 bytes remain from this offset, one too few for the second count.
    QVERIFY(WB::resourceEntries(dir.size() - 15, dir, 0).isEmpty()); // counts unreadable
}

void TestWinBinary::extractIcon_realFiles_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QList<int>>("widths");
    // PE32: the named group APPICON sorts first; PE32+: group 3 before group 9.
    QTest::newRow("PE32") << "pe32.exe" << QList<int>{16, 32, 48};
    QTest::newRow("PE32+") << "pe64.exe" << QList<int>{16, 32, 48};
    QTest::newRow("no icon") << "noicon.exe" << QList<int>{};
    QTest::newRow("not a PE file") << "icon-exe.lnk" << QList<int>{};
    QTest::newRow("missing") << "absent.exe" << QList<int>{};
}

void TestWinBinary::extractIcon_realFiles()
{
    QFETCH(QString, file);
    QFETCH(QList<int>, widths);
    const auto ico = WB::extractIcon(fixture(file));
    // An empty list of widths stands for a file that must give no icon.
    QCOMPARE(bool(ico), !widths.isEmpty());
    if (!ico)
        return;
    const auto images = parseIco(*ico);
    QVERIFY(images);
    QList<int> found;
    for (const IcoImage& image : *images)
        found.append(quint8(image.head[0]));
    // The first byte of an entry head is the width. It is read as unsigned because char may be
    // signed.
    QCOMPARE(found, widths);
    // The images are the ones the resource compiler was given.
    const auto source = parseIco(fileBytes(fixture(QStringLiteral("foo.ico"))));
    QVERIFY(source);
    for (int i = 0; i < images->size(); ++i)
        QCOMPARE((*images)[i].bytes, (*source)[i].bytes);
}

// firstGroup names the group that extractIcon is expected to pick by itself, so wrestool has to be
// told to extract the same one.
void TestWinBinary::extractIcon_agreesWithWrestool_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("firstGroup");
    QTest::newRow("PE32") << "pe32.exe"
                          << "APPICON";
    QTest::newRow("PE32+") << "pe64.exe"
                           << "3";
}

void TestWinBinary::extractIcon_agreesWithWrestool()
{
    QFETCH(QString, file);
    QFETCH(QString, firstGroup);
    const QString wrestool = tool(QStringLiteral("wrestool"));
    const QString icotool = tool(QStringLiteral("icotool"));
    if (wrestool.isEmpty() || icotool.isEmpty())
        QSKIP("wrestool and icotool (icoutils) are not installed");

    int status = -1;
    const QByteArray theirs = runTool(
        wrestool,
        {QStringLiteral("-x"), QStringLiteral("-t14"), QStringLiteral("-n"), firstGroup, fixture(file)},
        &status);
    QCOMPARE(status, 0);
    const auto ours = WB::extractIcon(fixture(file));
    QVERIFY(ours);
    // wrestool leaves a few bytes after the last image.
    const auto theirImages = parseIco(theirs, true);
    const auto ourImages = parseIco(*ours);
    QVERIFY(theirImages && ourImages);
    // Comparing the sizes first keeps the loop below from reading past the shorter list.
    QCOMPARE(ourImages->size(), theirImages->size());
    for (int i = 0; i < ourImages->size(); ++i) {
        QCOMPARE((*ourImages)[i].head, (*theirImages)[i].head);
        QCOMPARE((*ourImages)[i].bytes, (*theirImages)[i].bytes);
    }

    // And icotool reads our file as the same icon.
    const QString ourPath = m_bottleDir.filePath(QStringLiteral("ours.ico"));
    const QString theirPath = m_bottleDir.filePath(QStringLiteral("theirs.ico"));
    QVERIFY(writeBytes(ourPath, *ours));
    QVERIFY(writeBytes(theirPath, theirs));
    const QByteArray ourList = runTool(icotool, {QStringLiteral("-l"), ourPath}, &status);
    QCOMPARE(status, 0);
    QCOMPARE(ourList, runTool(icotool, {QStringLiteral("-l"), theirPath}));
}

void TestWinBinary::extractIcon_crafted_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<int>("images"); // -1: none

    // peWithIcons gives the images the ids 1, 2 and so on. In the root, the first child holds the
    // images and the second the icon group of type 14; the cases below remove or replace them by
    // that position.
    const QList<QByteArray> two = {image('a', 40), image('b', 24)};
    const PeBuilder pe32 = peWithIcons(two);
    const QByteArray valid = pe32.build();
    QTest::newRow("PE32") << valid << 2;
    const PeBuilder pe64 = peWithIcons(two, true);
    QTest::newRow("PE32+") << pe64.build() << 2;

    // The data directories of a PE32+ lie 16 bytes further; read as PE32 the resource RVA is 0.
    PeBuilder pe64AsPe32 = peWithIcons(two, true);
    pe64AsPe32.magic = 0x10B;
    QTest::newRow("PE32+ layout read as PE32") << pe64AsPe32.build() << -1;
    // An optional header magic of 0x107 is not refused but read with the PE32 layout.
    PeBuilder unusual = peWithIcons(two);
    unusual.magic = 0x107;
    QTest::newRow("unusual magic read as PE32") << unusual.build() << 2;

    QByteArray noMz = valid;
    noMz[0] = 'Z';
    QTest::newRow("not MZ") << noMz << -1;
    // The field at 0x3C holds the offset of the PE header. This value leaves two bytes of the
    // file, too few for the four-byte signature.
    QByteArray farHeader = valid;
    putUInt32(farHeader, 0x3C, quint32(valid.size() - 2));
    QTest::newRow("e_lfanew past the end") << farHeader << -1;
    // Adding to this offset in 32 bits would wrap around to the start of the file, so the sum has
    // to be wider.
    QByteArray hugeHeader = valid;
    putUInt32(hugeHeader, 0x3C, 0xFFFFFFFF);
    QTest::newRow("e_lfanew near 4 GiB") << hugeHeader << -1;
    QByteArray signature = valid;
    signature[pe32.peOffset + 2] = 'X';
    QTest::newRow("bad signature") << signature << -1;

    PeBuilder bare = pe32;
    bare.withResources = false;
    QTest::newRow("no resource directory") << bare.build() << -1;
    PeBuilder groupless = pe32;
    groupless.root.children.removeLast();
    QTest::newRow("no icon group") << groupless.build() << -1;
    PeBuilder imageless = pe32;
    imageless.root.children.removeFirst();
    QTest::newRow("no RT_ICON") << imageless.build() << -1;

    // The section now claims only 16 bytes in memory while its resources lie further in. They are
    // found only if the larger raw size counts too.
    PeBuilder rawLarger = pe32;
    rawLarger.virtualSize = 0x10;
    QTest::newRow("raw size larger than virtual size") << rawLarger.build() << 2;
    QByteArray strayRva = valid;
    putUInt32(strayRva, pe32.resourceDirectoryRvaOffset, 0x90000);
    QTest::newRow("resource RVA in no section") << strayRva << -1;
    // An absurd section count refuses the file as a whole; the real sections at the start of the
    // table are not used.
    QByteArray manySections = valid;
    putUInt16(manySections, pe32.peOffset + 6, 0xFFFF);
    QTest::newRow("65535 sections claimed") << manySections << -1;
    // The section table follows the optional header, so a size of 0xFFFF moves the table out of
    // the file.
    QByteArray hugeOptional = valid;
    putUInt16(hugeOptional, pe32.peOffset + 20, 0xFFFF);
    QTest::newRow("section table past the end") << hugeOptional << -1;

    // With the two real entries this makes 65537, above the 4095 that a directory may list, so
    // nothing is read from it.
    QByteArray manyTypes = valid;
    putUInt16(manyTypes, pe32.root.directoryOffset + 12, 0xFFFF);
    QTest::newRow("root claims 65535 more entries") << manyTypes << -1;

    PeBuilder missingImage = peWithIcons({image('a', 40), image('b', 24), image('c', 8)});
    QList<GroupIconEntry> entries(3);
    entries[0].iconId = 1;
    entries[1].iconId = 7; // no such RT_ICON
    entries[2].iconId = 3;
    missingImage.root.children[1] =
        ResourceNode::directory(14, {ResourceNode::resource(1, groupIconBytes(entries))});
    QTest::newRow("group names a missing image") << missingImage.build() << 2;

    PeBuilder shortGroup = pe32;
    // Only the count at offset 4 is false. The reader takes the entries that are really there and
    // does not refuse the group.
    QByteArray claims = groupIconBytes({GroupIconEntry{}, GroupIconEntry{}});
    putUInt16(claims, 4, 0xFFFF);
    shortGroup.root.children[1] = ResourceNode::directory(14, {ResourceNode::resource(1, claims)});
    QTest::newRow("group claims 65535 images, holds two") << shortGroup.build() << 2;

    // The damage below uses positions from pe32, so it has to be applied to the bytes of pe32 and
    // not to those of a changed copy.
    const QByteArray lostGroup = pe32.build();
    QByteArray groupPastEnd = lostGroup;
    // The child indexes lead from the type to the group and then to the language. The data entry
    // there starts with the address, followed by the size at +4.
    putUInt32(groupPastEnd, pe32.root.children[1].children[0].children[0].dataEntryOffset + 4, 0xFFFFFFFF);
    QTest::newRow("group size past the end") << groupPastEnd << -1;
    QByteArray imagePastSections = lostGroup;
    putUInt32(imagePastSections, pe32.root.children[0].children[1].children[0].dataEntryOffset, 0x7FFFFFFF);
    QTest::newRow("one image outside every section") << imagePastSections << 1;
    // Builds on the case above: the second image is already unreachable and now the first one is
    // too. The result is no icon, not an .ico file without images.
    QByteArray imagesLost = imagePastSections;
    putUInt32(imagesLost, pe32.root.children[0].children[0].children[0].dataEntryOffset + 4, 0x7FFFFFFF);
    QTest::newRow("every image lost") << imagesLost << -1;

    // A language entry pointing back at its own directory: a loop the depth limit ends.
    QByteArray loop = lostGroup;
    const ResourceNode& groupName = pe32.root.children[1].children[0];
    putUInt32(loop, groupName.children[0].entryOffset + 4,
              0x80000000u | quint32(groupName.directoryOffset - pe32.root.directoryOffset));
    QTest::newRow("looping group directory") << loop << -1;

    // Wraps the group in extra directories below its own one. Counted from the group's directory,
    // three extra levels make four listings, the deepest still read; four make five and give no
    // icon.
    const auto nested = [&](int extraLevels) {
        PeBuilder deep = pe32;
        ResourceNode node = ResourceNode::leaf(1033, groupIconBytes({GroupIconEntry{16, 16, 32, 0, 1}}));
        for (int i = 0; i < extraLevels; ++i)
            node = ResourceNode::directory(1033, {node});
        deep.root.children[1] = ResourceNode::directory(14, {ResourceNode::directory(1, {node})});
        return deep.build();
    };
    QTest::newRow("group four listings deep") << nested(3) << 1;
    QTest::newRow("group five listings deep") << nested(4) << -1;

    // A group refers to images by number, so an image with a name cannot be matched and only the
    // second remains.
    PeBuilder namedImages = pe32;
    namedImages.root.children[0].children[0].name = QStringLiteral("ONE");
    QTest::newRow("named images are passed over") << namedImages.build() << 1;

    // Named entries come before numbered ones. This group has one entry and the numbered group
    // two, so the count of 1 shows which was taken.
    PeBuilder firstNamedGroup = pe32;
    firstNamedGroup.root.children[1].children.prepend(
        ResourceNode::named(QStringLiteral("MAIN"), groupIconBytes({GroupIconEntry{}})));
    QTest::newRow("first group is the named one") << firstNamedGroup.build() << 1;

    PeBuilder duplicate = pe32;
    duplicate.root.children[0].children.append(ResourceNode::resource(1, image('z', 4)));
    const QByteArray duplicated = duplicate.build();
    QTest::newRow("later duplicate id replaces") << duplicated << 2;
    // The reader does not fall back to the first image with id 1 when the later one is broken.
    // Only image 2 is left.
    QByteArray brokenDuplicate = duplicated;
    putUInt32(brokenDuplicate, duplicate.root.children[0].children[2].children[0].dataEntryOffset + 4,
              0x7FFFFFFF);
    QTest::newRow("broken later duplicate forgets the id") << brokenDuplicate << 1;

    // 4095 entries in the root are still read; the types sit at the end of the directory.
    PeBuilder crowded = pe32;
    // 4093 added entries and the two real ones make exactly 4095. The entry prepended after that
    // crosses the limit, and the whole root is refused.
    for (int i = 0; i < 4093; ++i)
        crowded.root.children.prepend(ResourceNode::resource(200, QByteArray()));
    QTest::newRow("4095 root entries") << crowded.build() << 2;
    crowded.root.children.prepend(ResourceNode::resource(200, QByteArray()));
    QTest::newRow("4096 root entries") << crowded.build() << -1;
}

void TestWinBinary::extractIcon_crafted()
{
    QFETCH(QByteArray, data);
    QFETCH(int, images);
    const auto ico = WB::extractIconData(data);
    // An icon that parseIco rejects counts as 0 images, which no row expects, so a malformed
    // result cannot pass as a missing one.
    QCOMPARE(ico ? int(parseIco(*ico).value_or(QList<IcoImage>{}).size()) : -1, images);
    // The file is read in pieces, not whole: the same bytes on disk give the same icon.
    const QString path = m_bottleDir.filePath(QStringLiteral("crafted.exe"));
    QVERIFY(writeBytes(path, data));
    QCOMPARE(WB::extractIcon(path), ico);
}

void TestWinBinary::extractIcon_layoutIsExact()
{
    // Three group entries, the middle one naming a missing image; the group's own size claims
    // are wrong on purpose.
    PeBuilder pe = peWithIcons({image('a', 10), image('b', 7)});
    // The fields are width, height, bits per pixel, claimed size and image id. Image 2 is named
    // first, so the output order must follow the group and not the ids.
    QList<GroupIconEntry> entries = {{16, 16, 32, 999, 2}, {24, 24, 8, 5, 9}, {32, 32, 4, 1, 1}};
    pe.root.children[1] = ResourceNode::directory(14, {ResourceNode::resource(5, groupIconBytes(entries))});

    QByteArray expected = QByteArray::fromHex("000001000200");
    // A 16 x 16 entry with 32 bits, the real size 7 rather than the claimed 999, and offset 0x26 =
    // 38. That is 6 + 2 * 16, because the entry without an image takes no room in the directory.
    expected += QByteArray::fromHex("1010000001002000") + QByteArray::fromHex("07000000") +
                QByteArray::fromHex("26000000");
    // The 32 x 32 entry with 4 bits has the real size 10 and starts at 38 + 7 = 45, or 0x2d.
    expected += QByteArray::fromHex("2020000001000400") + QByteArray::fromHex("0a000000") +
                QByteArray::fromHex("2d000000");
    expected += image('b', 7) + image('a', 10);
    QCOMPARE(WB::extractIconData(pe.build()), OptionalBytes(expected));

    const QString path = m_bottleDir.filePath(QStringLiteral("exact.dll"));
    QVERIFY(writeBytes(path, pe.build()));
    QCOMPARE(WB::extractIcon(path), OptionalBytes(expected));
}

void TestWinBinary::extractIcon_everyTruncation()
{
    const QByteArray full = fileBytes(fixture(QStringLiteral("pe64.exe")));
    const auto whole = WB::extractIconData(full);
    QVERIFY(whole);
    const QString path = m_bottleDir.filePath(QStringLiteral("cut.exe"));
    for (qsizetype length = 0; length < full.size(); ++length) {
        const auto cut = WB::extractIconData(full.left(length));
        // A cut file gives the whole icon, none, or (a cut inside the images' bytes) fewer images.
        if (cut && cut != whole)
            QVERIFY2(parseIco(*cut), qPrintable(QString::number(length)));
        // The disk reader is compared at every 97th length, starting with the empty file, while
        // the memory reader runs for every length.
        if (length % 97 == 0) {
            QVERIFY(writeBytes(path, full.left(length)));
            QCOMPARE(WB::extractIcon(path), cut);
        }
    }
}

void TestWinBinary::extractIcon_hostileSizesStayCheap()
{
    // One 300-byte image named 65535 times would rebuild into 20 MB: refused.
    PeBuilder pe = peWithIcons({image('a', 300)});
    // Each entry gets its own copy of the image in the output: 65535 * (16 + 300) is more than 20
    // million bytes, built from one small image.
    const QList<GroupIconEntry> many(0xFFFF, GroupIconEntry{16, 16, 32, 300, 1});
    pe.root.children[1] = ResourceNode::directory(14, {ResourceNode::resource(1, groupIconBytes(many))});
    QVERIFY(!WB::extractIconData(pe.build()));

    // A group of 1000 entries naming it still rebuilds.
    const QList<GroupIconEntry> some(1000, GroupIconEntry{16, 16, 32, 300, 1});
    pe.root.children[1] = ResourceNode::directory(14, {ResourceNode::resource(1, groupIconBytes(some))});
    const auto ico = WB::extractIconData(pe.build());
    QVERIFY(ico);
    // Six bytes of header, then 16 bytes of directory and 300 of image for each entry: 316006
    // bytes. Repeated ids are therefore not merged.
    QCOMPARE(ico->size(), 6 + 1000 * (16 + 300));
}

// Builds the bottle that all rows share, with programs in drive_c and shortcuts in the start menu.
// QFile::copy does not overwrite, so this can run only once per temporary folder.
void TestWinBinary::loadIconData_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("expected"); // the file whose icon must come back, or empty for none

    QVERIFY(m_bottleDir.isValid());
    const QString bottle = m_bottleDir.filePath(QStringLiteral("Game.app"));
    const QString foo = bottle + QStringLiteral("/Contents/drive_c/Games/Foo/");
    const QString bar = bottle + QStringLiteral("/Contents/drive_c/Games/Bar/");
    const QString menu =
        bottle + QStringLiteral("/Contents/drive_c/ProgramData/Microsoft/Windows/Start Menu/");
    QVERIFY(QDir().mkpath(foo) && QDir().mkpath(bar) && QDir().mkpath(menu));
    QVERIFY(QFile::copy(fixture(QStringLiteral("pe32.exe")), foo + QStringLiteral("foo.exe")));
    QVERIFY(QFile::copy(fixture(QStringLiteral("foo.ico")), foo + QStringLiteral("foo.ico")));
    QVERIFY(QFile::copy(fixture(QStringLiteral("target-only.lnk")), foo + QStringLiteral("other.lnk")));
    QVERIFY(QFile::copy(fixture(QStringLiteral("pe64.exe")), bar + QStringLiteral("bar.exe")));
    // Tool.DLL and Loud.EXE hold the same bytes as bar.exe, so their rows expect its icon. The
    // upper-case endings check that the file type is recognised in any case.
    QVERIFY(QFile::copy(fixture(QStringLiteral("pe64.exe")), bar + QStringLiteral("Tool.DLL")));
    QVERIFY(QFile::copy(fixture(QStringLiteral("pe64.exe")), bar + QStringLiteral("Loud.EXE")));
    QVERIFY(writeBytes(bar + QStringLiteral("run.bat"), "@echo off\r\n"));
    for (const char* name : {"icon-exe.lnk", "icon-ico.lnk", "systemroot.lnk", "target-only.lnk",
                             "mixed-case.lnk", "to-shortcut.lnk"})
        QVERIFY(QFile::copy(fixture(QString::fromLatin1(name)), menu + QString::fromLatin1(name)));
    // Writes a start menu shortcut with just these two fields set. A failing QVERIFY leaves only
    // this lambda, but the failure is still recorded.
    const auto craft = [&](const QString& name, const OptionalText& target, const OptionalText& icon) {
        LnkBuilder link;
        link.localBasePath = target;
        link.iconLocation = icon;
        QVERIFY(writeBytes(menu + name, link.build()));
    };
    const QString fooExe = QStringLiteral("C:\\Games\\Foo\\foo.exe");
    // An icon location may end in a comma and an index. The index is cut off even when negative or
    // empty, and the file's first icon group is used. A suffix that is no number stays part of the
    // file name, so "bar.exe,main" is not found and the target is used.
    craft(QStringLiteral("negative-index.lnk"), fooExe, QStringLiteral("C:\\Games\\Bar\\bar.exe,-154"));
    // Slashes may go either way, and the name is matched to foo.ico on disk regardless of case.
    craft(QStringLiteral("ico-index.lnk"), fooExe, QStringLiteral("c:/games/foo/FOO.ICO,0"));
    craft(QStringLiteral("trailing-comma.lnk"), fooExe, QStringLiteral("C:\\Games\\Bar\\bar.exe,"));
    craft(QStringLiteral("not-an-index.lnk"), fooExe, QStringLiteral("C:\\Games\\Bar\\bar.exe,main"));
    craft(QStringLiteral("icon-is-shortcut.lnk"), fooExe, QStringLiteral("C:\\Games\\Foo\\other.lnk"));
    craft(QStringLiteral("icon-missing.lnk"), fooExe, QStringLiteral("C:\\Games\\Gone\\gone.exe"));
    craft(QStringLiteral("icon-unmapped.lnk"), fooExe, QStringLiteral("\\\\server\\share\\bar.exe"));
    // Drive Z stands for the root of the host's file system, so the absolute path of bar.exe
    // becomes a Windows path behind Z:.
    craft(QStringLiteral("zdrive.lnk"),
          QStringLiteral("Z:") + QString(bar + QStringLiteral("bar.exe")).replace('/', '\\'), std::nullopt);
    // other.lnk exists and points to foo.exe, so following it would give an icon. The row expects
    // none, which shows that a shortcut target is not followed, whatever the case of its ending.
    craft(QStringLiteral("target-shortcut-upper.lnk"), QStringLiteral("C:\\Games\\Foo\\OTHER.LNK"),
          std::nullopt);
    craft(QStringLiteral("nothing.lnk"), std::nullopt, std::nullopt);
    QVERIFY(writeBytes(menu + QStringLiteral("garbage.lnk"), "not a shortcut"));

    const QString fooIcon = foo + QStringLiteral("foo.exe");
    const QString barIcon = bar + QStringLiteral("bar.exe");
    QTest::newRow("exe") << fooIcon << fooIcon;
    QTest::newRow("upper-case EXE") << bar + QStringLiteral("Loud.EXE") << barIcon;
    QTest::newRow("dll") << bar + QStringLiteral("Tool.DLL") << barIcon;
    QTest::newRow("ico as it is") << foo + QStringLiteral("foo.ico") << foo + QStringLiteral("foo.ico");
    QTest::newRow("bat") << bar + QStringLiteral("run.bat") << QString();
    QTest::newRow("missing exe") << foo + QStringLiteral("gone.exe") << QString();
    QTest::newRow("wine link, icon in target") << menu + QStringLiteral("icon-exe.lnk") << fooIcon;
    QTest::newRow("wine link, icon file")
        << menu + QStringLiteral("icon-ico.lnk") << foo + QStringLiteral("foo.ico");
    // %SystemRoot% is not expanded, so that icon location leads to no file and the target's own
    // icon is used.
    QTest::newRow("variable falls back to target") << menu + QStringLiteral("systemroot.lnk") << fooIcon;
    QTest::newRow("target only") << menu + QStringLiteral("target-only.lnk") << fooIcon;
    QTest::newRow("target in other case") << menu + QStringLiteral("mixed-case.lnk") << fooIcon;
    QTest::newRow("target is a shortcut") << menu + QStringLiteral("to-shortcut.lnk") << QString();
    QTest::newRow("negative icon index dropped") << menu + QStringLiteral("negative-index.lnk") << barIcon;
    QTest::newRow("icon file in other case")
        << menu + QStringLiteral("ico-index.lnk") << foo + QStringLiteral("foo.ico");
    QTest::newRow("empty index dropped") << menu + QStringLiteral("trailing-comma.lnk") << barIcon;
    QTest::newRow("non-numeric suffix kept") << menu + QStringLiteral("not-an-index.lnk") << fooIcon;
    QTest::newRow("icon location is a shortcut") << menu + QStringLiteral("icon-is-shortcut.lnk") << fooIcon;
    QTest::newRow("icon location missing") << menu + QStringLiteral("icon-missing.lnk") << fooIcon;
    QTest::newRow("icon location not mapped") << menu + QStringLiteral("icon-unmapped.lnk") << fooIcon;
    QTest::newRow("target on drive Z") << menu + QStringLiteral("zdrive.lnk") << barIcon;
    QTest::newRow("target shortcut in upper case")
        << menu + QStringLiteral("target-shortcut-upper.lnk") << QString();
    QTest::newRow("neither field") << menu + QStringLiteral("nothing.lnk") << QString();
    QTest::newRow("garbage shortcut") << menu + QStringLiteral("garbage.lnk") << QString();
}

void TestWinBinary::loadIconData()
{
    QFETCH(QString, program);
    QFETCH(QString, expected);
    const Bottle bottle(m_bottleDir.filePath(QStringLiteral("Game.app")));
    const auto icon = WB::loadIconData(program, bottle);
    if (expected.isEmpty()) {
        QVERIFY(!icon);
        return;
    }
    // An .ico file must come back byte for byte. For a program the expected icon is what
    // extractIcon gives for that file.
    const OptionalBytes wanted = expected.endsWith(QLatin1String(".ico")) ? OptionalBytes(fileBytes(expected))
                                                                          : WB::extractIcon(expected);
    // Without this check two missing icons would compare equal and the row would pass.
    QVERIFY(wanted);
    QCOMPARE(icon, wanted);
}

// The ending of the name decides which reader is tried: the shortcut parser, the plain .ico read
// or the resource search.
void TestWinBinary::shrinkingFiles_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("name");
    QTest::newRow("shortcut") << "systemroot.lnk"
                              << "shrinking.lnk";
    QTest::newRow("icon file") << "foo.ico"
                               << "shrinking.ico";
    QTest::newRow("executable") << "pe64.exe"
                                << "shrinking.exe";
}

// An installer may rewrite a shortcut or an executable while the program scan reads it. A file
// that shrinks under the reader gives whatever it gives, but never a signal that ends the program.
void TestWinBinary::shrinkingFiles()
{
    QFETCH(QString, source);
    QFETCH(QString, name);
    const QByteArray full = fileBytes(fixture(source));
    QVERIFY(!full.isEmpty());
    const QString path = m_bottleDir.filePath(name);
    QVERIFY(writeBytes(path, full));
    const Bottle bottle(m_bottleDir.filePath(QStringLiteral("Game.app")));

    // Opened without O_TRUNC and kept open, so the thread changes the same file in place and the
    // reader never meets a missing name.
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CLOEXEC);
    QVERIFY(fd >= 0);
    std::atomic<bool> stop{false};
    // The lambda uses fd, full and stop by reference, so the thread has to be joined before any of
    // them goes away. Each round empties the file and writes it back, so a reader can meet it
    // empty, partly written or whole.
    std::thread rewriter([&] {
        while (!stop.load()) {
            if (::ftruncate(fd, 0) != 0 ||
                ::pwrite(fd, full.constData(), size_t(full.size()), 0) != full.size())
                break;
        }
    });
    const bool shortcut = name.endsWith(QLatin1String(".lnk"));
    // Results are ignored, since any of them is allowed. Touching a memory-mapped page past the
    // new end would raise SIGBUS, while a plain read only returns less. No check may return from
    // inside this loop: destroying a thread that is not joined ends the program.
    for (int i = 0; i < 3000; ++i) {
        if (shortcut)
            WB::readShortcut(path);
        else
            WB::loadIconData(path, bottle);
    }
    // The flag is looked at only between rounds, so the last round still writes the full content.
    // After the join the file is whole, and only then can the comparisons below expect exact
    // results.
    stop = true;
    rewriter.join();
    ::close(fd);
    // Whole again, the file reads as before.
    if (shortcut)
        QCOMPARE(WB::readShortcut(path), WB::readShortcutData(full));
    else if (name.endsWith(QLatin1String(".ico")))
        QCOMPARE(WB::loadIconData(path, bottle), OptionalBytes(full));
    else
        QCOMPARE(WB::loadIconData(path, bottle), WB::extractIconData(full));
}

QTEST_GUILESS_MAIN(TestWinBinary)
#include "tst_winbinary.moc"
