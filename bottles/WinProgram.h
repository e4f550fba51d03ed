#pragma once

#include <QByteArray>
#include <QHashFunctions>
#include <QString>
#include <optional>

namespace davlo {

// One Windows program of a bottle. As an item of a list it is known by its path; equality and
// hashing cover all four fields, and no icon is not the same as empty icon data.
struct WinProgram
{
    QString name;
    QString path;
    bool custom = false;
    std::optional<QByteArray> iconData;

    friend bool operator==(const WinProgram&, const WinProgram&) = default;
    friend size_t qHash(const WinProgram& program, size_t seed = 0)
    {
        return qHashMulti(seed, program.name, program.path, program.custom, program.iconData.has_value(),
                          program.iconData.value_or(QByteArray()));
    }
};

} // namespace davlo
