#include "steam/views/PlayFlow.h"
#include "bottle-pages/BottlePage.h"
#include <QWidget>
