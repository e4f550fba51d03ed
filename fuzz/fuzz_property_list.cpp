// Info.plist files come with bottles from anywhere: any bytes must be read or refused without a
// fault, and a file that can be updated must read back with the update and nothing else lost.
#include "platform/PropertyList.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

using namespace davlo;

namespace {

// Equal values, with NaN equal to NaN: a real that was NaN must stay NaN.
bool same(const QVariant& a, const QVariant& b)
{
    if (a.typeId() != b.typeId())
        return false;
    switch (a.typeId()) {
    case QMetaType::Double:
        return (std::isnan(a.toDouble()) && std::isnan(b.toDouble())) || a.toDouble() == b.toDouble();
    case QMetaType::QVariantList: {
        const QVariantList x = a.toList(), y = b.toList();
        if (x.size() != y.size())
            return false;
        for (qsizetype i = 0; i < x.size(); ++i)
            if (!same(x.at(i), y.at(i)))
                return false;
        return true;
    }
    case QMetaType::QVariantMap: {
        const QVariantMap x = a.toMap(), y = b.toMap();
        if (x.keys() != y.keys())
            return false;
        for (auto it = x.cbegin(); it != x.cend(); ++it)
            if (!same(it.value(), y.value(it.key())))
                return false;
        return true;
    }
    default:
        return a == b;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const std::optional<QVariant> read = plist::parse(bytes);
    const QString hud = QStringLiteral("DavloHUD");
    const QString name = QStringLiteral("CFBundleName");
    const std::optional<QByteArray> updated =
        plist::updateDictionary(bytes, {{hud, QStringLiteral("fps")}}, {name});
    if (!updated)
        return 0;
    if (!read || read->typeId() != QMetaType::QVariantMap)
        std::abort();
    const std::optional<QVariant> again = plist::parse(*updated);
    QVariantMap expected = read->toMap();
    expected.remove(name);
    expected.insert(hud, QStringLiteral("fps"));
    if (!again || !same(*again, expected))
        std::abort();
    return 0;
}
