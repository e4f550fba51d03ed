/*
 * Turns the comma-joined text of hidden app ids into a set and back, and counts or filters a game
 * list by that set. The functions keep no state: withGame only returns the new text, and storing
 * it is left to the caller.
 */
#include "steam/views/HiddenGames.h"

#include <QStringList>
#include <algorithm>

namespace davlo::HiddenGames {

QString storedText(const QVariant& stored)
{
    if (!stored.isValid())
        return {};
    if (stored.typeId() == QMetaType::QStringList || stored.typeId() == QMetaType::QVariantList)
        return stored.toStringList().join(QLatin1Char(','));
    return stored.toString();
}

QSet<QString> parse(const QString& stored)
{
    // Without SkipEmptyParts an empty text would give a set holding one empty id.
    const QStringList pieces = stored.split(QLatin1Char(','), Qt::SkipEmptyParts);
    return QSet<QString>(pieces.cbegin(), pieces.cend());
}

QString encode(const QSet<QString>& ids)
{
    QStringList sorted(ids.cbegin(), ids.cend());
    // QString's operator< compares UTF-16 code units: plain text order.
    std::sort(sorted.begin(), sorted.end());
    return sorted.join(QLatin1Char(','));
}

QString withGame(const QString& stored, const QString& id, bool hidden)
{
    // Going through a set drops duplicates and empty pieces: hiding "20" in "100,,100" gives
    // "100,20", since "1" sorts before "2".
    QSet<QString> ids = parse(stored);
    if (hidden)
        ids.insert(id);
    else
        ids.remove(id);
    return encode(ids);
}

int hiddenCount(const QList<SteamGame>& games, const QSet<QString>& hidden)
{
    return int(std::count_if(games.cbegin(), games.cend(),
                             [&](const SteamGame& game) { return hidden.contains(game.id); }));
}

QList<SteamGame> visibleGames(const QList<SteamGame>& games, const QSet<QString>& hidden, bool showHidden)
{
    if (showHidden)
        return games;
    QList<SteamGame> visible;
    for (const SteamGame& game : games)
        if (!hidden.contains(game.id))
            visible << game;
    return visible;
}

} // namespace davlo::HiddenGames
