#pragma once

#include "bottles/Bottle.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

#include <optional>

// Readers of Windows files found inside bottles: .lnk shortcuts and the icons of executables,
// DLLs and .ico files. Every reader takes outside bytes: anything truncated, out of range or
// undecodable gives none (or an empty result), never an error, a crash or a large allocation.
// Stateless; every function may run on any thread.
namespace davlo::WinBinary {

// The two fields of a shortcut the system uses, as Windows wrote them.
struct Shortcut
{
    std::optional<QString> localBasePath; // the target's local path, e.g. C:\Games\Foo\foo.exe
    std::optional<QString> iconLocation;  // unexpanded, possibly with ",index" or %VARIABLES%

    bool operator==(const Shortcut&) const = default;
};

// Reads the target's local path and the icon location of a .lnk file. An unreadable file or a
// wrong header gives both none; later damage keeps what was read before it.
Shortcut readShortcut(const QString& path);
// The same, from the file's bytes.
Shortcut readShortcutData(QByteArrayView data);

// The first icon group of a PE32 or PE32+ file, rebuilt as the bytes of an .ico file; none when
// the file is not a PE file, has no icon group or no image of its first group can be read.
std::optional<QByteArray> extractIcon(const QString& path);
// The same, from the file's bytes.
std::optional<QByteArray> extractIconData(QByteArrayView data);

// Icon bytes (.ico) for a program file of the bottle, chosen by its extension: .exe and .dll
// through extractIcon, .ico as it is, .lnk through its icon location, else its target, both
// mapped into the bottle (Bottle::macURL) and matched without regard to case. Any other file
// gives none. A shortcut is followed one step only, never to another shortcut.
std::optional<QByteArray> loadIconData(const QString& path, const Bottle& bottle);

// --- Byte readers (offsets from the first byte; any offset or length out of range gives none).

// Little-endian unsigned 16 bits at offset.
std::optional<quint16> readUInt16(qint64 offset, QByteArrayView data);
// Little-endian unsigned 32 bits at offset, read as two 16-bit halves, low half first.
std::optional<quint32> readUInt32(qint64 offset, QByteArrayView data);
// A copy of length bytes at offset; a length of 0 at the end gives empty data.
std::optional<QByteArray> readBytes(qint64 offset, qint64 length, QByteArrayView data);
// The bytes from offset up to the first zero byte (or the end) in code page 1252; none when
// offset lies beyond the end or a byte has no character in that code page.
std::optional<QString> readCString(qint64 offset, QByteArrayView data);

// --- PE pieces, exposed for tests.

// One section header: where an RVA range lies in the file.
struct Section
{
    quint32 virtualAddress = 0;
    quint32 size = 0; // the larger of VirtualSize and SizeOfRawData
    quint32 pointerToRawData = 0;
};

// One IMAGE_RESOURCE_DIRECTORY_ENTRY.
struct ResourceEntry
{
    qint64 id = -1;    // -1 for a named entry
    qint64 offset = 0; // file offset of the subdirectory or data entry
    bool isDirectory = false;

    bool operator==(const ResourceEntry&) const = default;
};

// The file offset of an RVA through the first section that holds it, or none.
std::optional<qint64> fileOffset(quint32 rva, const QList<Section>& sections);
// The entries of the resource directory at directoryOffset; empty when its counts cannot be
// read or exceed 4095 in all. Entries that do not lie inside the data are left out.
QList<ResourceEntry> resourceEntries(qint64 directoryOffset, QByteArrayView data, qint64 rootOffset);
// The lowest 2, 3 or (for any other width) 4 bytes of value, least significant first.
QByteArray littleEndianBytes(quint64 value, int width);

} // namespace davlo::WinBinary
