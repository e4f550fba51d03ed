// Any bytes given to the PE icon reader: no crash, no hang, and whatever comes out is a
// well-formed .ico file.
#include "bottles/WinBinary.h"

#include <cstdint>
#include <cstdlib>

namespace WB = davlo::WinBinary;

namespace {

bool isWellFormedIco(const QByteArray& ico)
{
    const auto count = WB::readUInt16(4, ico);
    if (WB::readUInt16(0, ico) != 0 || WB::readUInt16(2, ico) != 1 || !count || *count == 0)
        return false;
    qint64 next = 6 + 16 * qint64(*count);
    for (qint64 i = 0; i < *count; ++i) {
        const auto size = WB::readUInt32(6 + 16 * i + 8, ico);
        const auto offset = WB::readUInt32(6 + 16 * i + 12, ico);
        if (!size || !offset || *offset != next)
            return false;
        next += *size;
    }
    return next == ico.size();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const auto ico = WB::extractIconData(QByteArrayView(data, qsizetype(size)));
    if (ico && !isWellFormedIco(*ico))
        std::abort();
    return 0;
}
