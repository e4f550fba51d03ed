#include "look/Look.h"
#include <QtGui/QImage>
#include <QFile>
