/*
 * Builds the list of programs shown for a bottle and keeps the user's own entries in a JSON file.
 * A scan walks the Start Menu folders of the prefix for shortcuts, then adds the stored entries
 * whose names are not taken yet. BottleStore runs that scan on a pool thread and publishes the
 * result on the main thread. Adding or removing an entry reads the stored list, changes it, writes
 * it back and starts a new scan. A list that cannot be decoded is first moved aside, and the edit
 * is dropped if that fails.
 */
#include "bottles/Programs.h"

#include "bottles/BottleFiles.h"
#include "bottles/BottleStore.h"
#include "bottles/L10n.h"
#include "bottles/TextCompare.h"
#include "bottles/WinBinary.h"
#include "platform/RegularFile.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QSet>
#include <QThreadPool>
#include <algorithm>

namespace davlo {

namespace {

constexpr qint64 kMaxCustomListBytes = 16 * 1024 * 1024;

QString startMenuOf(const QString& base)
{
    return base + QStringLiteral("/Microsoft/Windows/Start Menu/Programs");
}

// Depth-first walk of a root, passing over hidden items and everything under hidden folders.
void collectShortcuts(const QString& root, QStringList& out)
{
    // The iterator lists one level only; the recursion below goes deeper, so that hidden folders
    // and links can be left out before anything in them is read.
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info = it.fileInfo();
        if (info.fileName().startsWith(QLatin1Char('.')))
            continue;
        if (info.suffix().toLower() == QLatin1String("lnk"))
            out.append(path);
        // Links to folders are not followed: a prefix links back to "/".
        if (info.isDir() && !info.isSymLink())
            collectShortcuts(path, out);
    }
}

// Missing and undecodable are kept apart because an edit may simply create a missing list, while
// an undecodable one must be set aside before anything is written in its place.
enum class ListState { missing, ok, undecodable };

std::pair<ListState, QList<WinProgram>> readCustomList(const Bottle& bottle)
{
    const QString file = bottle.programsFileURL();
    if (!QFileInfo::exists(file))
        return {ListState::missing, {}};
    // A file that cannot be read or is over the size limit counts as undecodable, the same as bad
    // JSON.
    const std::optional<QByteArray> bytes = readWholeRegularFile(file, kMaxCustomListBytes);
    const auto list = bytes ? decodeCustomPrograms(*bytes) : std::nullopt;
    if (!list)
        return {ListState::undecodable, {}};
    return {ListState::ok, *list};
}

} // namespace

QByteArray encodeCustomPrograms(const QList<WinProgram>& programs)
{
    // Written by hand to keep "name" before "path" (QJsonObject sorts its keys).
    QByteArray out = "[";
    for (qsizetype i = 0; i < programs.size(); ++i) {
        if (i)
            out += ',';
        // The text is serialized as a one-element array and the outer brackets are cut off, which
        // leaves the escaping to Qt: a"b becomes ["a\"b"] and then "a\"b".
        const auto quoted = [](const QString& s) {
            QByteArray json = QJsonDocument(QJsonArray{s}).toJson(QJsonDocument::Compact);
            return json.mid(1, json.size() - 2);
        };
        out += "{\"name\":" + quoted(programs.at(i).name) + ",\"path\":" + quoted(programs.at(i).path) + "}";
    }
    out += ']';
    return out;
}

std::optional<QList<WinProgram>> decodeCustomPrograms(const QByteArray& bytes)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray())
        return std::nullopt;
    QList<WinProgram> list;
    for (const QJsonValue& value : doc.array()) {
        const QJsonObject object = value.toObject();
        // One bad entry rejects the whole list. Skipping it instead would let the next save drop
        // it from the file without a word.
        if (!value.isObject() || !object.value(QLatin1String("name")).isString() ||
            !object.value(QLatin1String("path")).isString())
            return std::nullopt;
        list.append(WinProgram{object.value(QLatin1String("name")).toString(),
                               object.value(QLatin1String("path")).toString(),
                               false,
                               {}});
    }
    return list;
}

QList<WinProgram> loadCustomPrograms(const Bottle& bottle)
{
    return readCustomList(bottle).second;
}

bool moveCustomProgramPaths(const Bottle& bottle, const QList<CustomCommands::PathMove>& moves,
                            QString* error)
{
    auto [state, list] = readCustomList(bottle);
    if (state != ListState::ok)
        return true;
    bool changed = false;
    for (WinProgram& program : list) {
        const QString moved = CustomCommands::movePath(program.path, moves);
        // The comparison has to come before the assignment, and the flag stays set once any path
        // has moved.
        changed = changed || moved != program.path;
        program.path = moved;
    }
    return !changed || writeBottleFile(bottle, bottle.programsFileURL(), encodeCustomPrograms(list), error);
}

QList<WinProgram> scanPrograms(const Bottle& bottle)
{
    const QString driveC = bottle.driveCURL();
    QStringList roots{startMenuOf(driveC + QStringLiteral("/ProgramData"))};
    const QString users = driveC + QStringLiteral("/users");
    // Each entry under users gives a root, hidden ones included. A root without a Start Menu
    // folder yields no shortcuts, so none is checked beforehand.
    for (const QString& user : QDir(users).entryList(
             QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::NoSort))
        roots.append(startMenuOf(users + QLatin1Char('/') + user + QStringLiteral("/AppData/Roaming")));

    QList<WinProgram> result;
    // Lower-cased names already taken. The first one found wins: with Game.lnk under ProgramData
    // and game.lnk under a user, the ProgramData one stays, as its root is walked first.
    QSet<QString> seen;
    for (const QString& root : roots) {
        QStringList shortcuts;
        collectShortcuts(root, shortcuts);
        for (const QString& path : shortcuts) {
            const QString name = QFileInfo(path).completeBaseName();
            const QString lower = name.toLower();
            // This filter applies to shortcuts; an entry the user added is kept even when its name
            // contains "uninstall".
            if (lower.contains(QLatin1String("uninstall")) || seen.contains(lower))
                continue;
            seen.insert(lower);
            result.append(WinProgram{name, path, false, WinBinary::loadIconData(path, bottle)});
        }
    }
    for (const WinProgram& entry : loadCustomPrograms(bottle)) {
        const QString lower = entry.name.toLower();
        if (seen.contains(lower))
            continue;
        seen.insert(lower);
        result.append(WinProgram{entry.name, entry.path, true, WinBinary::loadIconData(entry.path, bottle)});
    }
    // The sort is stable, so names that compare equal stay in scan order, shortcuts before the
    // user's entries.
    std::stable_sort(result.begin(), result.end(), [](const WinProgram& a, const WinProgram& b) {
        return localizedStandardCompare(a.name, b.name) < 0;
    });
    return result;
}

void BottleStore::refreshPrograms(const Bottle& bottle)
{
    // The set is copied, changed and handed to the setter as a whole, here and when the scan ends.
    QSet<QString> scanning = m_scanning;
    scanning.insert(bottle.id());
    setScanning(scanning);
    QPointer<BottleStore> self(this);
    QThreadPool::globalInstance()->start([self, bottle] {
        QList<WinProgram> list = scanPrograms(bottle);
        // The store may be gone by now: only the main thread looks at the guard.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, bottle, list = std::move(list)] {
                if (!self)
                    return;
                QHash<QString, QList<WinProgram>> programs = self->m_programs;
                programs.insert(bottle.id(), list);
                // The new list goes in before the bottle leaves the scanning set, so whoever sees
                // the scan end finds the result already there.
                self->setPrograms(programs);
                QSet<QString> scanning = self->m_scanning;
                scanning.remove(bottle.id());
                self->setScanning(scanning);
            },
            Qt::QueuedConnection);
    });
}

// A failed write raises an alert, yet the scan still runs, so the list shown follows what the file
// really holds.
void BottleStore::saveCustomPrograms(const QList<WinProgram>& programs, const Bottle& bottle)
{
    QString error;
    if (!writeBottleFile(bottle, bottle.programsFileURL(), encodeCustomPrograms(programs), &error))
        setAlertMessage(error);
    refreshPrograms(bottle);
}

// True means the old file is out of the way and the caller may write a new one. On false the alert
// is already set and the caller must stop.
bool BottleStore::keepUnreadableCustomList(const Bottle& bottle)
{
    // A list we cannot decode is still the user's: keep it aside rather than overwrite it.
    const std::optional<QString> contents = realPathInBottle(bottle, bottle.contentsURL());
    const QString file =
        contents.value_or(QString()) + QLatin1Char('/') + QFileInfo(bottle.programsFileURL()).fileName();
    QString aside = file + QStringLiteral(".bad");
    // An earlier copy is not overwritten: when the name is taken, the time in milliseconds is
    // appended. The link test catches a dangling link, which exists() reports as absent.
    if (QFileInfo::exists(aside) || QFileInfo(aside).isSymLink())
        aside += QLatin1Char('.') + QString::number(QDateTime::currentMSecsSinceEpoch());
    // The resolved folder is tested first, because without it the path built above would point
    // into the root folder.
    if (contents && QFile::rename(file, aside))
        return true;
    setAlertMessage(L10n::format(QStringLiteral("alert.programs.unreadable"), {bottle.name()}));
    return false;
}

void BottleStore::addCustomProgram(const QString& file, const std::optional<QString>& name,
                                   const Bottle& bottle)
{
    auto [state, list] = readCustomList(bottle);
    if (state == ListState::undecodable && !keepUnreadableCustomList(bottle))
        return;
    // An entry with the same path is replaced rather than doubled, and the new one goes to the
    // end. Paths are compared exactly, letter case included.
    list.removeIf([&](const WinProgram& p) { return p.path == file; });
    list.append(WinProgram{name.value_or(QFileInfo(file).completeBaseName()), file, false, {}});
    saveCustomPrograms(list, bottle);
}

void BottleStore::removeCustomProgram(const WinProgram& program, const Bottle& bottle)
{
    auto [state, list] = readCustomList(bottle);
    if (state == ListState::undecodable && !keepUnreadableCustomList(bottle))
        return;
    // The path alone identifies the entry, so its name may differ from the stored one. After an
    // undecodable list was set aside, this works on an empty list and an empty array is saved.
    list.removeIf([&](const WinProgram& p) { return p.path == program.path; });
    saveCustomPrograms(list, bottle);
}

} // namespace davlo
