/*
 * These tests check how single lines of setup output are parsed, how a phase name maps to a text
 * key, and how transfer progress is worded. The tests are table-driven: each data slot fills rows
 * of input and expected text, and the slot it belongs to runs once per row. For parsing, the typed
 * result is first flattened to a short string, so that accepted and ignored lines share one table.
 * No state passes from row to row.
 */
#include "steam/SetupProtocol.h"

#include <QTest>

using namespace davlo;
using namespace davlo::SetupProtocol;

namespace {
// Encodes as UTF-8 first, then in standard Base64 with fill, so "Portal 2" becomes "UG9ydGFsIDI=".
// That alphabet has no bar, so an encoded field can't split a line by accident.
QString b64(const QString& text)
{
    return QString::fromLatin1(text.toUtf8().toBase64());
}

// One line of text per meaning, so a table can say what a line must become.
QString describe(const std::optional<Line>& line)
{
    // An empty optional means the parser didn't accept the line.
    if (!line)
        return QStringLiteral("ignored");
    return std::visit(
        [](const auto& v) -> QString {
            using T = std::decay_t<decltype(v)>;
            // The branches must be chosen at compile time, because each alternative has different
            // members and v.name would not compile for a Progress. The last else takes every type
            // not named above it, so a new alternative in Line needs its own branch here or it
            // reads as "installer action".
            if constexpr (std::is_same_v<T, Phase>)
                return QStringLiteral("phase ") + v.name;
            else if constexpr (std::is_same_v<T, RendererKept>)
                return QStringLiteral("renderer kept ") + v.appId;
            else if constexpr (std::is_same_v<T, Message>)
                return QStringLiteral("message ") + v.text;
            else if constexpr (std::is_same_v<T, Progress>)
                return QStringLiteral("progress ") + QString::number(v.percent);
            else if constexpr (std::is_same_v<T, Download>)
                return QStringLiteral("download %1 %2 %3").arg(v.label).arg(v.done).arg(v.total);
            else if constexpr (std::is_same_v<T, Game>)
                return QStringLiteral("game ") +
                       QStringList{v.game.id, v.game.name, v.game.installDirectory,
                                   v.game.iconPath.value_or(QStringLiteral("<none>"))}
                           .join(QLatin1Char('|'));
            else if constexpr (std::is_same_v<T, Dlss>)
                return QStringLiteral("dlss ") + v.appId + QLatin1Char(' ') + v.level;
            else if constexpr (std::is_same_v<T, ShortcutCreated>)
                return QStringLiteral("shortcut");
            else if constexpr (std::is_same_v<T, StateReport>)
                return QStringLiteral("state ") + QString::number(static_cast<int>(v.state));
            else
                return QStringLiteral("installer action");
        },
        *line);
}
} // namespace

// Qt Test finds the private slots by name and pairs each one with the slot of the same name plus
// "_data". Renaming one without the other breaks the pair.
class TestSetupProtocol : public QObject
{
    Q_OBJECT
private slots:
    void parseLine_data()
    {
        // Column names and types must match the QFETCH calls in parseLine(), and each row streams
        // its values in column order.
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("expected");
        // Name and folder hold the same text, so rows built from them can't reveal a swap of the
        // two. The Korean row below, with two different values, does.
        const QString portal = b64("Portal 2"), folder = b64("Portal 2"), icon = b64("/icons/620.png");

        QTest::newRow("phase") << "@@PHASE|windows"
                               << "phase windows";
        // Only the first bar separates here; all that follows it is the value, further bars
        // included.
        QTest::newRow("phase keeps bars") << "@@PHASE|a|b"
                                          << "phase a|b";
        QTest::newRow("renderer notice") << "@@NOTICE|renderer_kept|620"
                                         << "renderer kept 620";
        QTest::newRow("other notice") << "@@NOTICE|something|620"
                                      << "ignored";
        QTest::newRow("message with bars") << "@@MESSAGE|a|b|c"
                                           << "message a|b|c";
        QTest::newRow("empty message") << "@@MESSAGE|"
                                       << "message ";
        // Errors come back as the same Message type as @@MESSAGE lines.
        QTest::newRow("error") << "@@ERROR|Disk full"
                               << "message Disk full";
        // Free text is not trimmed. A state word with the same ending is refused further down,
        // since it has to match exactly.
        QTest::newRow("carriage return stays") << "@@MESSAGE|x\r"
                                               << "message x\r";
        QTest::newRow("prefix is case-sensitive") << "@@message|x"
                                                  << "ignored";

        QTest::newRow("progress") << "@@PROGRESS|42.5"
                                  << "progress 42.5";
        QTest::newRow("progress extra parts") << "@@PROGRESS|7|of|9"
                                              << "progress 7";
        // Numbers out of range are clamped to 0 to 100 and not rejected: 150 gives 100, and -3
        // gives 0.
        QTest::newRow("progress above 100") << "@@PROGRESS|150"
                                            << "progress 100";
        QTest::newRow("progress below 0") << "@@PROGRESS|-3"
                                          << "progress 0";
        QTest::newRow("progress plus sign") << "@@PROGRESS|+5"
                                            << "progress 5";
        QTest::newRow("progress exponent") << "@@PROGRESS|5e1"
                                           << "progress 50";
        QTest::newRow("progress word") << "@@PROGRESS|half"
                                       << "ignored";
        QTest::newRow("progress nan") << "@@PROGRESS|nan"
                                      << "ignored";
        QTest::newRow("progress inf") << "@@PROGRESS|inf"
                                      << "ignored";
        // Qt's number conversion skips surrounding white space, so this row needs a check stricter
        // than the conversion itself.
        QTest::newRow("progress leading space") << "@@PROGRESS| 50"
                                                << "ignored";
        QTest::newRow("progress trailing junk") << "@@PROGRESS|5x"
                                                << "ignored";
        QTest::newRow("progress empty") << "@@PROGRESS|"
                                        << "ignored";
        // Guards against dropping a leading plus and converting the rest, which would read -5 and
        // clamp it to 0.
        QTest::newRow("progress two signs") << "@@PROGRESS|+-5"
                                            << "ignored";
        // U+0665 is the Arabic-Indic digit five. It is a digit in Unicode, but only ASCII digits
        // count here.
        QTest::newRow("progress arabic digits") << QString::fromUtf8("@@PROGRESS|\u0665") << "ignored";

        QTest::newRow("download") << "@@DOWNLOAD|Steam|1000|0"
                                  << "download Steam 1000 0";
        // Parts after the total are dropped, while a line with fewer than four parts is ignored.
        QTest::newRow("download extra part") << "@@DOWNLOAD|Steam|1|2|x"
                                             << "download Steam 1 2";
        // The two spaces in the expected text surround the empty label.
        QTest::newRow("download empty label") << "@@DOWNLOAD||1|2"
                                              << "download  1 2";
        QTest::newRow("download signs") << "@@DOWNLOAD|S|+1|-2"
                                        << "download S 1 -2";
        QTest::newRow("download three parts") << "@@DOWNLOAD|Steam|1000"
                                              << "ignored";
        QTest::newRow("download empty total") << "@@DOWNLOAD|Steam|1000|"
                                              << "ignored";
        QTest::newRow("download fraction") << "@@DOWNLOAD|Steam|1.5|9"
                                           << "ignored";
        QTest::newRow("download space") << "@@DOWNLOAD|Steam| 1|9"
                                        << "ignored";
        // This is 2^63, one more than a qint64 can hold, so the line is ignored and the number
        // doesn't wrap.
        QTest::newRow("download overflow") << "@@DOWNLOAD|Steam|9223372036854775808|9"
                                           << "ignored";

        QTest::newRow("game") << "@@GAME64|620|" + portal + "|" + folder + "|" + icon
                              << "game 620|Portal 2|Portal 2|/icons/620.png";
        QTest::newRow("game korean name")
            << "@@GAME64|1|" + b64(QString::fromUtf8("하데스")) + "|" + b64("Hades") + "|"
            << QString::fromUtf8("game 1|하데스|Hades|<none>");
        // An empty last field means no icon, which must arrive as an empty optional and not as an
        // empty string.
        QTest::newRow("game without icon") << "@@GAME64|620|" + portal + "|" + folder + "|"
                                           << "game 620|Portal 2|Portal 2|<none>";
        // Four bars still give five parts, so the line is accepted with every field empty. Unlike
        // @@DLSS, an empty id is allowed.
        QTest::newRow("game empty fields") << "@@GAME64||||"
                                           << "game |||<none>";
        // A game line needs exactly five parts: six are refused here and four in the next row.
        QTest::newRow("game sixth field") << "@@GAME64|620|" + portal + "|" + folder + "|" + icon + "|x"
                                          << "ignored";
        QTest::newRow("game four parts") << "@@GAME64|620|" + portal + "|" + folder << "ignored";
        // QByteArray::fromBase64() skips invalid characters by default, so this row and the next
        // three hold only with strict decoding.
        QTest::newRow("game white space in Base64") << "@@GAME64|620| " + portal + "|" + folder + "|"
                                                    << "ignored";
        QTest::newRow("game Base64 without fill") << "@@GAME64|620|YQ|" + folder + "|"
                                                  << "ignored";
        QTest::newRow("game fill inside Base64") << "@@GAME64|620|YQ==YQ==|" + folder + "|"
                                                 << "ignored";
        // Four characters is a valid length, so only the alphabet can rule this field out.
        QTest::newRow("game URL-safe alphabet") << "@@GAME64|620|-_-_|" + folder + "|"
                                                << "ignored";
        // The Base64 itself is valid ("//4="), but the bytes 0xff and 0xfe never occur in UTF-8.
        QTest::newRow("game invalid UTF-8")
            << "@@GAME64|620|" + QString::fromLatin1(QByteArray("\xff\xfe").toBase64()) + "|" + folder + "|"
            << "ignored";

        QTest::newRow("dlss") << "@@DLSS|620|framegen"
                              << "dlss 620 framegen";
        // An empty fourth part is tolerated, but one with content is not, as the "x" row below
        // shows.
        QTest::newRow("dlss trailing bar") << "@@DLSS|620|dlss|"
                                           << "dlss 620 dlss";
        QTest::newRow("dlss empty id") << "@@DLSS||dlss"
                                       << "ignored";
        QTest::newRow("dlss four parts") << "@@DLSS|620|dlss|x"
                                         << "ignored";

        // describe() leaves the path out, so these two rows check only that the line is
        // recognised.
        QTest::newRow("shortcut") << "@@SHORTCUT|/path/to/app"
                                  << "shortcut";
        QTest::newRow("shortcut bare") << "@@SHORTCUT|"
                                       << "shortcut";
        // The numbers are the enum's underlying values, so reordering its members changes what
        // these four rows must expect.
        QTest::newRow("ready") << "@@STATE|ready"
                               << "state 0";
        QTest::newRow("running") << "@@STATE|running"
                                 << "state 1";
        QTest::newRow("partial") << "@@STATE|partial"
                                 << "state 2";
        QTest::newRow("not installed") << "@@STATE|not_installed"
                                       << "state 3";
        QTest::newRow("state with trailing space") << "@@STATE|ready "
                                                   << "ignored";
        QTest::newRow("state with carriage return") << "@@STATE|ready\r"
                                                    << "ignored";
        QTest::newRow("unknown state") << "@@STATE|broken"
                                       << "ignored";
        QTest::newRow("installer action") << "@@ACTION|steam_installer"
                                          << "installer action";
        // The action must match as a whole; a known name followed by more text is not enough.
        QTest::newRow("other action") << "@@ACTION|steam_installer2"
                                      << "ignored";
        // "running" is also a valid @@STATE word, so the prefix alone decides this row.
        QTest::newRow("runtime lines are not handled here") << "@@RUNTIME|running"
                                                            << "ignored";
        QTest::newRow("plain text") << "Downloading Steam..."
                                    << "ignored";
        QTest::newRow("empty") << ""
                               << "ignored";
    }
    void parseLine()
    {
        QFETCH(QString, line);
        QFETCH(QString, expected);
        QCOMPARE(describe(SetupProtocol::parseLine(line)), expected);
    }

    void phaseKey_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("key");
        // This row and "ready" are the known names whose key is not simply "phase." plus the name.
        QTest::newRow("checking") << "checking"
                                  << "phase.macCheck";
        QTest::newRow("rosetta") << "rosetta"
                                 << "phase.rosetta";
        QTest::newRow("downloading") << "downloading"
                                     << "phase.downloading";
        QTest::newRow("wrapper") << "wrapper"
                                 << "phase.wrapper";
        QTest::newRow("windows") << "windows"
                                 << "phase.windows";
        QTest::newRow("steam") << "steam"
                               << "phase.steam";
        QTest::newRow("configuring") << "configuring"
                                     << "phase.configuring";
        QTest::newRow("repairing") << "repairing"
                                   << "phase.repairing";
        QTest::newRow("launching") << "launching"
                                   << "phase.launching";
        QTest::newRow("stopping") << "stopping"
                                  << "phase.stopping";
        QTest::newRow("ready") << "ready"
                               << "phase.complete";
        // Lookup is case-sensitive, and any name without a match, the empty one included, falls
        // back to "phase.installing".
        QTest::newRow("case-sensitive") << "Steam"
                                        << "phase.installing";
        QTest::newRow("unknown") << "unpacking"
                                 << "phase.installing";
        QTest::newRow("empty") << ""
                               << "phase.installing";
    }
    void phaseKey()
    {
        QFETCH(QString, name);
        QFETCH(QString, key);
        QCOMPARE(SetupProtocol::phaseKey(name), key);
    }

    void formatTransfer_data()
    {
        QTest::addColumn<QString>("label");
        QTest::addColumn<qint64>("done");
        QTest::addColumn<qint64>("total");
        QTest::addColumn<QString>("expected");
        // A total of zero or less counts as unknown, so the slash and the second size are left
        // out. Units are decimal: 1000 bytes make 1 KB. The qint64 casts are needed because the
        // streamed type must equal the column type.
        QTest::newRow("no total") << "Steam" << qint64(1000) << qint64(0)
                                  << QString::fromUtf8("Steam · 1 KB");
        QTest::newRow("negative total")
            << "Steam" << qint64(5) << qint64(-1) << QString::fromUtf8("Steam · 5 bytes");
        // The unit is singular for exactly one byte, and a done value of zero is still shown.
        QTest::newRow("total of one byte")
            << "x" << qint64(0) << qint64(1) << QString::fromUtf8("x · 0 bytes / 1 byte");
        // The total is above 2147483647, so it would not fit in a 32-bit integer.
        QTest::newRow("with total") << "Wine" << qint64(1'500'000) << qint64(3'000'000'000)
                                    << QString::fromUtf8("Wine · 1.5 MB / 3 GB");
    }
    void formatTransfer()
    {
        QFETCH(QString, label);
        QFETCH(qint64, done);
        QFETCH(qint64, total);
        QFETCH(QString, expected);
        QCOMPARE(SetupProtocol::formatTransfer(label, done, total), expected);
    }
};

// Runs with a QCoreApplication, so no display is needed. The .moc include has to follow because
// the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestSetupProtocol)
#include "tst_setupprotocol.moc"
