/*
 * Finds the on-disk spelling of a path by walking it one component at a time, with the part
 * resolved so far in current. Each folder is listed only when the exact name is missing from it.
 */
#include "bottles/PathMatch.h"

#include <QDirIterator>
#include <QFileInfo>

namespace davlo {

QString resolveCaseInsensitive(const QString& path)
{
    if (path.isEmpty() || QFileInfo::exists(path))
        return path;

    const bool absolute = path.startsWith(QLatin1Char('/'));
    QString current = absolute ? QStringLiteral("/") : QString();
    const auto join = [](const QString& folder, const QString& name) {
        // An empty folder means a relative path; a slash added here would make it absolute.
        if (folder.isEmpty())
            return name;
        return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
    };

    for (const QString& part : path.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        const QString exact = join(current, part);
        if (QFileInfo::exists(exact)) {
            current = exact;
            continue;
        }
        // One pass instead of a sorted listing: a game folder may hold thousands of entries,
        // and only the few that match need an order.
        QString match;
        QDirIterator it(current.isEmpty() ? QStringLiteral(".") : current,
                        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        while (it.hasNext()) {
            it.next();
            const QString name = it.fileName();
            // Directory order is arbitrary, so the smallest name wins: for "Save", "SAVE" beats
            // "save".
            if (name.compare(part, Qt::CaseInsensitive) == 0 && (match.isNull() || name < match))
                match = name;
        }
        // The original comes back whole, never half resolved.
        if (match.isNull())
            return path;
        current = join(current, match);
    }
    return current;
}

} // namespace davlo
