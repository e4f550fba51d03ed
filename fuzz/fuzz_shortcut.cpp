// Any bytes given to the .lnk reader: no crash, no hang, no large allocation.
#include "bottles/WinBinary.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArrayView bytes(data, qsizetype(size));
    const davlo::WinBinary::Shortcut shortcut = davlo::WinBinary::readShortcutData(bytes);
    // Every text comes from the input: it can never be longer than the input.
    if (shortcut.localBasePath && shortcut.localBasePath->size() > qsizetype(size))
        std::abort();
    if (shortcut.iconLocation && shortcut.iconLocation->size() > qsizetype(size))
        std::abort();
    return 0;
}
