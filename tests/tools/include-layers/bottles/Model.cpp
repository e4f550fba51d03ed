#include <QWidget>
#include <QString>
#include "steam/InstallerModel.h"
