#pragma once

#include "bottles/BottleStore.h"
#include "bottles/Programs.h"
#include "tests/support/TempHome.h"

#include <QBuffer>
#include <QImage>
#include <QList>
#include <QPointer>
#include <QWidget>
#include <algorithm>

namespace davlo::test {

// The store with its published lists settable by hand, for states a scan passes too quickly.
class TestStore : public BottleStore
{
public:
    using BottleStore::BottleStore;
    using BottleStore::setPrograms;
    using BottleStore::setScanning;
};

inline QByteArray pngData(const QColor& colour, int side = 8)
{
    QImage image(side, side, QImage::Format_ARGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Writes the bottle's own program list with the files named, each as an empty file.
inline void writeCustomPrograms(const Bottle& bottle, const QList<WinProgram>& programs)
{
    for (const WinProgram& program : programs)
        TempHome::writeFile(program.path, "MZ");
    TempHome::writeFile(bottle.programsFileURL(), encodeCustomPrograms(programs));
}

inline WinProgram program(const Bottle& bottle, const QString& name, const QString& file, bool custom = true)
{
    return WinProgram{name, bottle.driveCURL() + QStringLiteral("/Programs/") + file, custom, {}};
}

} // namespace davlo::test
