#pragma once

#include <QMetaType>
#include <QString>
#include <optional>

namespace davlo {

// One installed Steam game as the setup script reported it. Views key games by `id`;
// two records are equal only when every field is.
struct SteamGame
{
    QString id;               // Steam app id, as sent
    QString name;             // the game's own name
    QString installDirectory; // folder name under steamapps/common
    std::optional<QString> iconPath;

    friend bool operator==(const SteamGame&, const SteamGame&) = default;
};

} // namespace davlo

Q_DECLARE_METATYPE(davlo::SteamGame)
