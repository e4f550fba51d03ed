/*
 * Turns single text lines of the setup script into typed values, and some of those values into
 * text keys or display strings. parseLine picks a parser by the line's "@@" marker; each parser
 * cuts the line at its bars and hands numbers to parseNumber or parseInteger and encoded text to
 * decodeBase64Text. A line that is unknown or has a malformed field gives an empty optional, so a
 * caller gets a complete value or nothing. No state is kept between calls apart from constant
 * tables, so lines can be parsed in any order.
 */
#include "steam/SetupProtocol.h"

#include "platform/ByteCount.h"

#include <QByteArray>
#include <QHash>
#include <QStringDecoder>
#include <QStringList>
#include <algorithm>
#include <charconv>
#include <cmath>

namespace davlo::SetupProtocol {

namespace {

// Only ASCII can form a number or Base64; anything else fails the parse.
std::optional<QByteArray> asciiBytes(QStringView text)
{
    QByteArray bytes;
    bytes.reserve(text.size());
    for (const QChar c : text) {
        // Checked before the cast below, which would otherwise cut a wider character down to a
        // different, possibly valid byte.
        if (c.unicode() > 0x7f)
            return std::nullopt;
        bytes.append(static_cast<char>(c.unicode()));
    }
    return bytes;
}

// The bytes of a number, without the one leading "+" that from_chars refuses; none for
// anything but ASCII and for a sign that no digit or point follows.
std::optional<QByteArray> numberBytes(QStringView text)
{
    std::optional<QByteArray> bytes = asciiBytes(text);
    if (!bytes || bytes->isEmpty())
        return std::nullopt;
    if (bytes->front() == '+') {
        bytes->remove(0, 1);
        // With its plus gone, "+-5" would be read as -5, so a second sign is refused here. A plain
        // "-5" never enters this branch and stays valid.
        if (bytes->isEmpty() || bytes->front() == '+' || bytes->front() == '-')
            return std::nullopt;
    }
    return bytes;
}

// from_chars over all of the bytes, nothing left over.
template <class T, class Format> std::optional<T> readWhole(const QByteArray& bytes, Format format)
{
    T value{};
    const char* end = bytes.constData() + bytes.size();
    const auto [stop, error] = std::from_chars(bytes.constData(), end, value, format);
    // from_chars is content with a valid start: "12abc" gives 12 and stops at the "a". Comparing
    // stop with end refuses that, and the error code catches empty input and values out of range
    // for T.
    if (error != std::errc() || stop != end)
        return std::nullopt;
    return value;
}

bool isBase64Character(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

// The marker is part 0 and the value part 1; further fields are ignored. "@@PROGRESS|150" gives
// 100 and "@@PROGRESS|-3" gives 0, while "@@PROGRESS|abc" gives nothing.
std::optional<Line> parseProgress(const QString& line)
{
    const QStringList parts = line.split(QLatin1Char('|'));
    if (parts.size() < 2)
        return std::nullopt;
    const std::optional<double> value = parseNumber(parts.at(1));
    if (!value)
        return std::nullopt;
    return Progress{std::clamp(*value, 0.0, 100.0)};
}

// Fields after the marker are label, bytes done and total. A bar inside the label would shift the
// numbers, so the label must not contain one.
std::optional<Line> parseDownload(const QString& line)
{
    const QStringList parts = line.split(QLatin1Char('|'));
    if (parts.size() < 4)
        return std::nullopt;
    const std::optional<qint64> done = parseInteger(parts.at(2));
    const std::optional<qint64> total = parseInteger(parts.at(3));
    if (!done || !total)
        return std::nullopt;
    return Download{parts.at(1), *done, *total};
}

std::optional<Line> parseGame(const QString& line)
{
    // At most five parts: a sixth field stays glued to the icon and fails its decoding.
    QStringList parts;
    qsizetype from = 0;
    for (int cuts = 0; cuts < 4; ++cuts) {
        const qsizetype bar = line.indexOf(QLatin1Char('|'), from);
        if (bar < 0)
            break;
        parts << line.mid(from, bar - from);
        from = bar + 1;
    }
    parts << line.mid(from);
    if (parts.size() != 5)
        return std::nullopt;
    const std::optional<QString> name = decodeBase64Text(parts.at(2));
    // Each decode runs only if the one before it worked, so a set icon proves that name and folder
    // are set too. The single check below therefore covers all three dereferences.
    const std::optional<QString> folder = name ? decodeBase64Text(parts.at(3)) : std::nullopt;
    const std::optional<QString> icon = folder ? decodeBase64Text(parts.at(4)) : std::nullopt;
    if (!icon)
        return std::nullopt;
    SteamGame game{parts.at(1), *name, *folder, std::nullopt};
    // An empty icon field decodes to an empty string, which is valid and leaves iconPath unset.
    if (!icon->isEmpty())
        game.iconPath = *icon;
    return Game{game};
}

// Empty parts are dropped before counting, so "@@DLSS|570|" has two parts and is refused instead
// of giving an empty level.
std::optional<Line> parseDlss(const QString& line)
{
    const QStringList parts = line.split(QLatin1Char('|'), Qt::SkipEmptyParts);
    if (parts.size() != 3)
        return std::nullopt;
    return Dlss{parts.at(1), parts.at(2)};
}

} // namespace

// Free-text markers return all that follows the prefix, so a message may itself contain bars. The
// state and action lines are compared whole: trailing text makes them unknown.
std::optional<Line> parseLine(const QString& line)
{
    const auto rest = [&line](QLatin1String prefix) { return line.mid(prefix.size()); };
    static const QLatin1String phase("@@PHASE|");
    static const QLatin1String notice("@@NOTICE|renderer_kept|");
    static const QLatin1String message("@@MESSAGE|");
    static const QLatin1String error("@@ERROR|");
    if (line.startsWith(phase))
        return Phase{rest(phase)};
    if (line.startsWith(notice))
        return RendererKept{rest(notice)};
    if (line.startsWith(message))
        return Message{rest(message)};
    // An error line becomes the same Message type as an ordinary one, so the caller can't tell the
    // two apart from the result.
    if (line.startsWith(error))
        return Message{rest(error)};
    if (line.startsWith(QLatin1String("@@PROGRESS|")))
        return parseProgress(line);
    if (line.startsWith(QLatin1String("@@DOWNLOAD|")))
        return parseDownload(line);
    if (line.startsWith(QLatin1String("@@GAME64|")))
        return parseGame(line);
    if (line.startsWith(QLatin1String("@@DLSS|")))
        return parseDlss(line);
    if (line.startsWith(QLatin1String("@@SHORTCUT|")))
        return ShortcutCreated{};
    if (line == QLatin1String("@@STATE|ready"))
        return StateReport{SteamState::ready};
    if (line == QLatin1String("@@STATE|running"))
        return StateReport{SteamState::running};
    if (line == QLatin1String("@@STATE|partial"))
        return StateReport{SteamState::partial};
    if (line == QLatin1String("@@STATE|not_installed"))
        return StateReport{SteamState::notInstalled};
    if (line == QLatin1String("@@ACTION|steam_installer"))
        return InstallerAction{};
    return std::nullopt;
}

QString phaseKey(const QString& name)
{
    static const QHash<QString, QString> keys = {
        {QStringLiteral("checking"), QStringLiteral("phase.macCheck")},
        {QStringLiteral("rosetta"), QStringLiteral("phase.rosetta")},
        {QStringLiteral("downloading"), QStringLiteral("phase.downloading")},
        {QStringLiteral("wrapper"), QStringLiteral("phase.wrapper")},
        {QStringLiteral("windows"), QStringLiteral("phase.windows")},
        {QStringLiteral("steam"), QStringLiteral("phase.steam")},
        {QStringLiteral("configuring"), QStringLiteral("phase.configuring")},
        {QStringLiteral("repairing"), QStringLiteral("phase.repairing")},
        {QStringLiteral("launching"), QStringLiteral("phase.launching")},
        {QStringLiteral("stopping"), QStringLiteral("phase.stopping")},
        {QStringLiteral("ready"), QStringLiteral("phase.complete")},
    };
    // A phase name missing from the table still gets a key, the general installing one, so a new
    // script phase doesn't leave the title empty.
    return keys.value(name, QStringLiteral("phase.installing"));
}

// A total below 1 counts as unknown, and only the amount done is shown.
QString formatTransfer(const QString& label, qint64 done, qint64 total)
{
    QString text = label + QStringLiteral(" \u00b7 ") + formatByteCount(done);
    if (total >= 1)
        text += QStringLiteral(" / ") + formatByteCount(total);
    return text;
}

std::optional<double> parseNumber(QStringView text)
{
    const std::optional<QByteArray> bytes = numberBytes(text);
    const std::optional<double> value =
        bytes ? readWhole<double>(*bytes, std::chars_format::general) : std::nullopt;
    // from_chars also accepts "inf" and "nan". Both are dropped here, as std::clamp would turn
    // infinity into 100 percent and let NaN through.
    if (!value || !std::isfinite(*value))
        return std::nullopt;
    return value;
}

std::optional<qint64> parseInteger(QStringView text)
{
    const std::optional<QByteArray> bytes = numberBytes(text);
    // The 10 is the number base, passed through the Format parameter. "1.5" fails because reading
    // stops at the point.
    return bytes ? readWhole<qint64>(*bytes, 10) : std::nullopt;
}

// Strict decoding: the length must be a multiple of four, padding may stand only at the end, and
// the bytes must be valid UTF-8. Empty input succeeds with an empty string.
std::optional<QString> decodeBase64Text(QStringView text)
{
    const std::optional<QByteArray> bytes = asciiBytes(text);
    if (!bytes || bytes->size() % 4 != 0)
        return std::nullopt;
    qsizetype fill = 0;
    // Counts at most two padding signs. "QQ==" has two, leaving "QQ" to check, and decodes to "A";
    // in "Q===" the third sign falls into the loop below and is refused.
    while (fill < 2 && fill < bytes->size() && bytes->at(bytes->size() - 1 - fill) == '=')
        ++fill;
    for (qsizetype i = 0; i < bytes->size() - fill; ++i) {
        if (!isBase64Character(bytes->at(i)))
            return std::nullopt;
    }
    const auto decoded = QByteArray::fromBase64Encoding(*bytes, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    // Stateless makes a character cut off at the end count as an error; otherwise the decoder
    // would hold its bytes back for a next call that never comes.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString result = utf8.decode(*decoded);
    if (utf8.hasError())
        return std::nullopt;
    return result;
}

} // namespace davlo::SetupProtocol
