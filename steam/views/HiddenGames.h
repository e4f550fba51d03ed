#pragma once

#include "steam/SteamGame.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QVariant>

namespace davlo {

// The hidden games of the games page, kept in the user default "hiddenGames" as app ids
// joined with "," in ascending text order.
namespace HiddenGames {

inline const QString key = QStringLiteral("hiddenGames");

// The stored value as text; a list (an INI value written by hand without quotes) is joined
// back with ",", anything absent is empty.
QString storedText(const QVariant& stored);
// Every non-empty piece between commas; pieces are neither trimmed nor checked.
QSet<QString> parse(const QString& stored);
// The ids sorted as text (character by character, not by number) and joined with ",".
QString encode(const QSet<QString>& ids);
// The stored text after hiding (or unhiding) one id.
QString withGame(const QString& stored, const QString& id, bool hidden);
// The games whose id is hidden; ids of games no longer listed do not count.
int hiddenCount(const QList<SteamGame>& games, const QSet<QString>& hidden);
// All games while hidden ones are shown, else those not hidden; in the list's order.
QList<SteamGame> visibleGames(const QList<SteamGame>& games, const QSet<QString>& hidden, bool showHidden);

} // namespace HiddenGames

} // namespace davlo
