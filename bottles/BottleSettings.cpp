#include "bottles/BottleSettings.h"

#include "bottles/BottleFiles.h"
#include "bottles/BottleStore.h"
#include "bottles/L10n.h"
#include "platform/PropertyList.h"
#include "platform/RegularFile.h"

#include <QFile>
#include <algorithm>
#include <cmath>
#include <sys/stat.h>

namespace davlo {

QString trimSpacesAndTabs(const QString& s)
{
    qsizetype b = 0, e = s.size();
    auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    while (b < e && blank(s.at(b)))
        ++b;
    while (e > b && blank(s.at(e - 1)))
        --e;
    return s.mid(b, e - b);
}

namespace CustomCommands {

QMap<QString, QString> parse(const QString& text)
{
    QMap<QString, QString> result;
    const QStringList pieces = text.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    for (const QString& raw : pieces) {
        const QString piece = trimSpacesAndTabs(raw);
        if (!piece.startsWith(QLatin1String("export ")))
            continue;
        const qsizetype eq = piece.indexOf(QLatin1Char('='));
        if (eq < 0)
            continue;
        result.insert(piece.mid(7, eq - 7), piece.mid(eq + 1));
    }
    return result;
}

QString format(const QMap<QString, QString>& variables)
{
    // QMap orders QString keys by UTF-16 code units; sort by code points so names outside
    // the basic plane land where they belong.
    QStringList names = variables.keys();
    std::sort(names.begin(), names.end(),
              [](const QString& a, const QString& b) { return a.toUcs4() < b.toUcs4(); });
    QStringList entries;
    entries.reserve(names.size());
    for (const QString& name : names)
        entries.append(QStringLiteral("export ") + name + QLatin1Char('=') + variables.value(name));
    return entries.join(QStringLiteral("; "));
}

bool isSafe(const QString& text)
{
    return std::none_of(text.cbegin(), text.cend(), [](QChar c) {
        return c == QLatin1Char(';') || c.category() == QChar::Other_Control || c == QChar::LineSeparator ||
               c == QChar::ParagraphSeparator;
    });
}

namespace {

// Where the value of an "export" piece lies in the piece, as read: after the first "=" up to
// the trailing spaces and tabs; none for other pieces.
std::optional<std::pair<qsizetype, qsizetype>> valueSpan(const QString& piece)
{
    const QString trimmed = trimSpacesAndTabs(piece);
    if (!trimmed.startsWith(QLatin1String("export ")))
        return std::nullopt;
    const qsizetype start = piece.indexOf(trimmed);
    const qsizetype eq = trimmed.indexOf(QLatin1Char('='));
    if (eq < 0)
        return std::nullopt;
    return std::pair{start + eq + 1, start + trimmed.size()};
}

// The value with every path that starts it or follows a ":" moved when it is a `from` folder or
// lies in one. A list is taken apart before any part is judged, so every part of it moves, yet
// a folder whose own name holds a ":" is still found whole.
QString movedValue(const QString& value, const QList<PathMove>& moves)
{
    QString moved;
    qsizetype at = 0;
    while (true) {
        for (const PathMove& move : moves) {
            if (move.from.isEmpty() || !QStringView(value).mid(at).startsWith(move.from))
                continue;
            const qsizetype end = at + move.from.size();
            if (end == value.size() || value.at(end) == QLatin1Char('/') ||
                value.at(end) == QLatin1Char(':')) {
                moved += move.to;
                at = end;
                break;
            }
        }
        const qsizetype colon = value.indexOf(QLatin1Char(':'), at);
        if (colon < 0)
            return moved + value.mid(at);
        moved += QStringView(value).mid(at, colon + 1 - at);
        at = colon + 1;
    }
}

} // namespace

QString movePath(const QString& path, const QList<PathMove>& moves)
{
    for (const PathMove& move : moves) {
        if (!move.from.isEmpty() && path.startsWith(move.from) &&
            (path.size() == move.from.size() || path.at(move.from.size()) == QLatin1Char('/')))
            return move.to + path.mid(move.from.size());
    }
    return path;
}

QString movePaths(const QString& text, const QList<PathMove>& moves)
{
    QStringList pieces = text.split(QLatin1Char(';'));
    for (QString& piece : pieces) {
        const auto span = valueSpan(piece);
        if (!span)
            continue;
        const QString value = piece.mid(span->first, span->second - span->first);
        const QString moved = movedValue(value, moves);
        if (moved != value)
            piece = piece.left(span->first) + moved + piece.mid(span->second);
    }
    return pieces.join(QLatin1Char(';'));
}

QStringList valuePaths(const QString& text)
{
    QStringList paths;
    for (const QString& piece : text.split(QLatin1Char(';'))) {
        const auto span = valueSpan(piece);
        if (!span)
            continue;
        const QString value = piece.mid(span->first, span->second - span->first);
        QStringList candidates{value};
        if (value.contains(QLatin1Char(':')))
            candidates += value.split(QLatin1Char(':'));
        for (const QString& candidate : candidates)
            if (candidate.startsWith(QLatin1Char('/')) && !paths.contains(candidate))
                paths << candidate;
    }
    return paths;
}

} // namespace CustomCommands

bool isFlagOn(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool();
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        return value.toLongLong() == 1;
    case QMetaType::Double:
    case QMetaType::Float: {
        const double d = value.toDouble();
        return std::isfinite(d) && std::trunc(d) == 1.0;
    }
    default:
        return false;
    }
}

std::optional<BottleStore::FileStamp> BottleStore::modificationStamp(const QString& path)
{
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return std::nullopt;
    return FileStamp{static_cast<qint64>(st.st_mtim.tv_sec), static_cast<qint64>(st.st_mtim.tv_nsec)};
}

QVariantMap BottleStore::bottlePlist(const Bottle& bottle)
{
    const QString file = bottle.infoPlistURL();
    const auto stamp = modificationStamp(file);
    const auto cached = m_plistCache.constFind(bottle.url());
    if (stamp && cached != m_plistCache.constEnd() && cached->stamp == stamp)
        return cached->settings;
    QVariantMap settings = plist::readDictionary(file).value_or(QVariantMap());
    m_plistCache.insert(bottle.url(), PlistCacheEntry{stamp, settings});
    return settings;
}

bool BottleStore::plistFlag(const Bottle& bottle, const QString& key)
{
    return isFlagOn(bottlePlist(bottle).value(key));
}

std::optional<QString> updateInfoPlist(const Bottle& bottle, const QVariantMap& values,
                                       const QStringList& removed)
{
    const QString file = bottle.infoPlistURL();
    // Merged at the node level, not through QVariant: dates, unsigned integers and texts
    // the conversion cannot carry stay as they are.
    const std::optional<QByteArray> bytes = readWholeRegularFile(file, plist::kMaxFileSize);
    plist::UpdateFailure failure = plist::UpdateFailure::notDictionary;
    const std::optional<QByteArray> updated =
        bytes ? plist::updateDictionary(*bytes, values, removed, &failure) : std::nullopt;
    if (!updated) {
        if (failure == plist::UpdateFailure::notKeptExactly)
            return L10n::format(QStringLiteral("alert.settings.notKept"), {bottle.name()});
        return L10n::format(QStringLiteral("alert.settings.notSaved"), {bottle.name()});
    }
    QString error;
    if (!writeBottleFile(bottle, file, *updated, &error))
        return error;
    return std::nullopt;
}

bool BottleStore::writePlist(const Bottle& bottle, const QVariantMap& values)
{
    // A move or rename rewrites these settings itself, from another thread: a write now would
    // lose one of the two, or point the moved paths back.
    if (m_services.operations && m_services.operations->isChanging(bottle.url())) {
        setAlertMessage(L10n::format(QStringLiteral("bottle.busy"), {bottle.name()}));
        return false;
    }
    if (bottlePlist(bottle).isEmpty()) {
        setAlertMessage(QStringLiteral("Bottle settings file is missing."));
        return false;
    }
    const std::optional<QString> failure = updateInfoPlist(bottle, values);
    if (failure)
        setAlertMessage(*failure);
    m_plistCache.remove(bottle.url());
    announceChange();
    return !failure;
}

QMap<QString, QString> BottleStore::customEnvironment(const Bottle& bottle)
{
    const QVariant raw = bottlePlist(bottle).value(CustomCommands::key);
    if (raw.typeId() != QMetaType::QString)
        return {};
    return CustomCommands::parse(raw.toString());
}

bool BottleStore::setCustomEnvironment(const Bottle& bottle, const QString& name,
                                       const std::optional<QString>& value)
{
    // The wrapper applies each entry to the processes it starts: a ";" or a line break would
    // cut the entry or smuggle in another one.
    if (!CustomCommands::isSafe(name) || (value && !CustomCommands::isSafe(*value))) {
        setAlertMessage(L10n::format(QStringLiteral("alert.env.unsafe"), {name}));
        return false;
    }
    QMap<QString, QString> env = customEnvironment(bottle);
    if (value)
        env.insert(name, *value);
    else
        env.remove(name);
    return writePlist(bottle, {{CustomCommands::key, CustomCommands::format(env)}});
}

} // namespace davlo
