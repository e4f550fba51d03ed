#pragma once

#include <QByteArray>
#include <QString>

namespace davlo {

// One Windows program of a bottle. Identity is the path.
struct WinProgram
{
    QString name;
    QString path;
    bool custom = false;
    QByteArray iconData;

    friend bool operator==(const WinProgram&, const WinProgram&) = default;
};

} // namespace davlo
