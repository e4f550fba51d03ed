#include "steam/InstallerModel.h"

namespace davlo {

// The 10-second runtime poll ("runtime-status") and the Korean store names of games.

void InstallerModel::pollRuntimeStatus() {}

void InstallerModel::requestLocalizedName(const SteamGame& game)
{
    Q_UNUSED(game);
}

} // namespace davlo
