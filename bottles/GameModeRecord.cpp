#include "bottles/GameModeRecord.h"

#include "bottles/GameModeSafety.h"
#include "platform/AtomicFile.h"
#include "platform/RegularFile.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <cerrno>
#include <unistd.h>

namespace davlo {

namespace {

// A record is a few lines; anything longer is not one of ours.
constexpr qint64 kMaxRecordBytes = 1 << 20;

QString prefix(GameModeRecord::Kind kind)
{
    return kind == GameModeRecord::Kind::lowered ? QStringLiteral("lowered-") : QStringLiteral("displays-");
}

} // namespace

GameModeRecord::GameModeRecord(QString folder, Kind kind, QString ownerTag)
    : m_file(fileName(folder, kind, ownerTag))
{
}

QString GameModeRecord::fileName(const QString& folder, Kind kind, const QString& ownerTag)
{
    return folder + QLatin1Char('/') + prefix(kind) + ownerTag;
}

bool GameModeRecord::save(const QStringList& entries, QString* error) const
{
    if (entries.isEmpty())
        return remove(m_file);
    QByteArray text;
    for (const QString& entry : entries)
        text += entry.toUtf8() + '\n';
    return writeFileAtomically(m_file, text, error, true);
}

QList<GameModeRecord::Leftover> GameModeRecord::leftovers(const QString& folder, Kind kind,
                                                          const ProcessPriority& processes)
{
    QList<Leftover> found;
    const QString start = prefix(kind);
    // Only a record's own name counts: "<prefix><pid>" or "<prefix><pid>-<start ticks>". Anything
    // else beside them (a live instance's temporary file of a save under way) is no record, and
    // its owner cannot be told from its name.
    static const QRegularExpression ownerName(QRegularExpression::anchoredPattern(QStringLiteral("[1-9][0-9]*(-[0-9]+)?")));
    const QStringList names = QDir(folder).entryList({start + QLatin1Char('*')}, QDir::Files, QDir::Name);
    for (const QString& name : names) {
        const QString owner = name.mid(start.size());
        if (!ownerName.match(owner).hasMatch() || GameModeSafety::ownerRuns(owner, processes))
            continue;
        const QString path = folder + QLatin1Char('/') + name;
        const std::optional<QByteArray> text = readWholeRegularFile(path, kMaxRecordBytes);
        if (!text)
            continue;
        Leftover leftover{path, {}};
        for (const QByteArray& line : text->split('\n'))
            if (!line.isEmpty())
                leftover.entries.append(QString::fromUtf8(line));
        found.append(leftover);
    }
    return found;
}

bool GameModeRecord::remove(const QString& file)
{
    return ::unlink(QFile::encodeName(file).constData()) == 0 || errno == ENOENT;
}

} // namespace davlo
