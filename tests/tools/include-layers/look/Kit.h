#include "app/MainWindow.h"
#include "bottle-pages/BottlePage.h"
#include "platform/Paths.h"
#include <QWidget>
