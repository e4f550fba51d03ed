#include "bottle-pages/ProgramTile.h"
#include "look/Look.h"
#include "steam/InstallerModel.h"
