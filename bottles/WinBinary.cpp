#include "bottles/WinBinary.h"

#include "bottles/PathMatch.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <algorithm>

namespace davlo::WinBinary {

namespace {

// LinkFlags of the shell link header.
constexpr quint32 kHasLinkTargetIDList = 0x01;
constexpr quint32 kHasLinkInfo = 0x02;
constexpr quint32 kHasName = 0x04;
constexpr quint32 kHasRelativePath = 0x08;
constexpr quint32 kHasWorkingDir = 0x10;
constexpr quint32 kHasArguments = 0x20;
constexpr quint32 kHasIconLocation = 0x40;
constexpr quint32 kIsUnicode = 0x80;

constexpr quint16 kDosMagic = 0x5A4D;    // "MZ"
constexpr quint32 kPeSignature = 0x4550; // "PE\0\0"
constexpr quint16 kPe32PlusMagic = 0x20B;
constexpr qint64 kRtIcon = 3;
constexpr qint64 kRtGroupIcon = 14;
constexpr int kMaxDirectoryEntries = 4095;
constexpr int kMaxDirectoryListings = 4;
constexpr qint64 kSectionHeaderSize = 40;
constexpr qint64 kGroupEntrySize = 14;
constexpr qint64 kIconEntrySize = 16;

// Real icons are at most a few hundred kilobytes; a group that names one huge image thousands
// of times must not turn into gigabytes of output.
constexpr qint64 kMaxIconBytes = 16 * 1024 * 1024;

// Code page 1252 from 0x80 to 0x9F; 0 marks the five bytes that have no character.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

std::optional<QString> decodeCp1252(QByteArrayView bytes)
{
    QString text(bytes.size(), Qt::Uninitialized);
    QChar* out = text.data();
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        char16_t unit = byte;
        if (byte >= 0x80 && byte <= 0x9F) {
            unit = kCp1252High[byte - 0x80];
            if (unit == 0)
                return std::nullopt;
        }
        *out++ = QChar(unit);
    }
    return text;
}

// Strict: an unpaired surrogate makes the text undecodable.
std::optional<QString> decodeUtf16LE(QByteArrayView bytes)
{
    const qsizetype count = bytes.size() / 2;
    QString text(count, Qt::Uninitialized);
    QChar* out = text.data();
    for (qsizetype i = 0; i < count; ++i) {
        out[i] = QChar(static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                             static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
    }
    for (qsizetype i = 0; i < count; ++i) {
        if (out[i].isHighSurrogate()) {
            if (i + 1 >= count || !out[i + 1].isLowSurrogate())
                return std::nullopt;
            ++i;
        } else if (out[i].isLowSurrogate()) {
            return std::nullopt;
        }
    }
    return text;
}

// The length bytes at offset without copying them; the checks of readBytes.
std::optional<QByteArrayView> sliceAt(qint64 offset, qint64 length, QByteArrayView data)
{
    if (offset < 0 || length < 0 || length > data.size() || offset > data.size() - length)
        return std::nullopt;
    return data.sliced(offset, length);
}

// A regular file mapped into memory, so that large or hostile files cost no allocation.
class MappedFile
{
public:
    explicit MappedFile(const QString& path) : m_file(path)
    {
        // A FIFO or device would block or never end.
        if (!QFileInfo(path).isFile() || !m_file.open(QIODevice::ReadOnly))
            return;
        const qint64 size = m_file.size();
        if (size == 0) {
            m_ok = true;
            return;
        }
        if (const uchar* bytes = m_file.map(0, size)) {
            m_data = QByteArrayView(bytes, size);
            m_ok = true;
        }
    }
    bool ok() const { return m_ok; }
    QByteArrayView data() const { return m_data; }

private:
    QFile m_file;
    QByteArrayView m_data;
    bool m_ok = false;
};

std::optional<ResourceEntry> entryAt(qint64 entryOffset, QByteArrayView data, qint64 rootOffset)
{
    const auto name = readUInt32(entryOffset, data);
    const auto target = readUInt32(entryOffset + 4, data);
    if (!name || !target)
        return std::nullopt;
    ResourceEntry entry;
    entry.id = (*name & 0x80000000u) ? -1 : qint64(*name);
    entry.offset = qint64(*target & 0x7FFFFFFFu) + rootOffset;
    entry.isDirectory = (*target & 0x80000000u) != 0;
    return entry;
}

// How many entries the directory claims, or none when that cannot be read or is too many.
std::optional<int> directoryEntryCount(qint64 directoryOffset, QByteArrayView data)
{
    const auto named = readUInt16(directoryOffset + 12, data);
    const auto ids = readUInt16(directoryOffset + 14, data);
    if (!named || !ids || int(*named) + int(*ids) > kMaxDirectoryEntries)
        return std::nullopt;
    return int(*named) + int(*ids);
}

// The first entry resourceEntries would list, without reading the others.
std::optional<ResourceEntry> firstEntry(qint64 directoryOffset, QByteArrayView data, qint64 rootOffset)
{
    const auto count = directoryEntryCount(directoryOffset, data);
    if (!count || *count == 0)
        return std::nullopt;
    return entryAt(directoryOffset + 16, data, rootOffset);
}

// Follows first entries down from a directory entry; a tree deeper than four listings (a loop
// included) gives none.
std::optional<ResourceEntry> descendToData(ResourceEntry entry, QByteArrayView data, qint64 rootOffset)
{
    for (int listings = 0; entry.isDirectory; ++listings) {
        if (listings == kMaxDirectoryListings)
            return std::nullopt;
        const auto first = firstEntry(entry.offset, data, rootOffset);
        if (!first)
            return std::nullopt;
        entry = *first;
    }
    return entry;
}

// The bytes an IMAGE_RESOURCE_DATA_ENTRY points at.
std::optional<QByteArrayView> resourceBytes(const ResourceEntry& dataEntry, QByteArrayView data,
                                            const QList<Section>& sections)
{
    const auto rva = readUInt32(dataEntry.offset, data);
    const auto size = readUInt32(dataEntry.offset + 4, data);
    if (!rva || !size)
        return std::nullopt;
    const auto offset = fileOffset(*rva, sections);
    if (!offset)
        return std::nullopt;
    return sliceAt(*offset, *size, data);
}

std::optional<QByteArray> rebuildIco(QByteArrayView group, const QHash<qint64, QByteArrayView>& images)
{
    const auto idCount = readUInt16(4, group);
    if (!idCount)
        return std::nullopt;

    struct Image
    {
        QByteArrayView head; // width, height, colour count, reserved, planes, bit count
        QByteArrayView bytes;
    };
    QList<Image> list;
    qint64 total = 6;
    for (qint64 k = 0; k < *idCount; ++k) {
        const qint64 at = 6 + kGroupEntrySize * k;
        const auto entry = sliceAt(at, kGroupEntrySize, group);
        if (!entry)
            break; // the later entries lie further out still
        const auto nId = readUInt16(12, *entry);
        const auto image = images.constFind(qint64(*nId));
        if (image == images.cend())
            continue;
        total += kIconEntrySize + image->size();
        if (total > kMaxIconBytes)
            return std::nullopt;
        list.append({entry->first(8), *image});
    }
    if (list.isEmpty())
        return std::nullopt;

    QByteArray ico;
    ico.reserve(total);
    ico += littleEndianBytes(0, 2);
    ico += littleEndianBytes(1, 2);
    ico += littleEndianBytes(quint64(list.size()), 2);
    quint64 offset = 6 + kIconEntrySize * quint64(list.size());
    for (const Image& image : list) {
        ico += image.head;
        ico += littleEndianBytes(quint64(image.bytes.size()), 4);
        ico += littleEndianBytes(offset, 4);
        offset += quint64(image.bytes.size());
    }
    for (const Image& image : list)
        ico += image.bytes;
    return ico;
}

// Windows' ",index" after an icon path, digits and minus signs only (possibly nothing).
QString withoutIconIndex(const QString& location)
{
    const qsizetype comma = location.lastIndexOf(QLatin1Char(','));
    if (comma < 0)
        return location;
    for (qsizetype i = comma + 1; i < location.size(); ++i) {
        if (!location[i].isNumber() && location[i] != QLatin1Char('-'))
            return location;
    }
    return location.left(comma);
}

bool isShortcutFile(const QString& path)
{
    return QFileInfo(path).suffix().compare(QLatin1String("lnk"), Qt::CaseInsensitive) == 0;
}

std::optional<QString> localFileFor(const QString& windowsPath, const Bottle& bottle)
{
    const auto local = bottle.macURL(windowsPath);
    if (!local)
        return std::nullopt;
    return resolveCaseInsensitive(*local);
}

std::optional<QByteArray> iconOfShortcut(const QString& path, const Bottle& bottle)
{
    const Shortcut shortcut = readShortcut(path);
    // Environment variables are never expanded: such a location falls back to the target.
    if (shortcut.iconLocation && !shortcut.iconLocation->contains(QLatin1Char('%'))) {
        const auto local = localFileFor(withoutIconIndex(*shortcut.iconLocation), bottle);
        if (local && !isShortcutFile(*local)) {
            if (auto icon = loadIconData(*local, bottle))
                return icon;
        }
    }
    if (!shortcut.localBasePath)
        return std::nullopt;
    const auto target = localFileFor(*shortcut.localBasePath, bottle);
    if (!target || isShortcutFile(*target))
        return std::nullopt;
    return loadIconData(*target, bottle);
}

} // namespace

std::optional<quint16> readUInt16(qint64 offset, QByteArrayView data)
{
    const auto bytes = sliceAt(offset, 2, data);
    if (!bytes)
        return std::nullopt;
    return quint16(static_cast<unsigned char>((*bytes)[0]) | static_cast<unsigned char>((*bytes)[1]) << 8);
}

std::optional<quint32> readUInt32(qint64 offset, QByteArrayView data)
{
    const auto low = readUInt16(offset, data);
    const auto high = readUInt16(offset + 2, data);
    if (!low || !high)
        return std::nullopt;
    return quint32(*low) | quint32(*high) << 16;
}

std::optional<QByteArray> readBytes(qint64 offset, qint64 length, QByteArrayView data)
{
    const auto bytes = sliceAt(offset, length, data);
    if (!bytes)
        return std::nullopt;
    return bytes->toByteArray();
}

std::optional<QString> readCString(qint64 offset, QByteArrayView data)
{
    if (offset < 0 || offset > data.size())
        return std::nullopt;
    QByteArrayView rest = data.sliced(offset);
    const qsizetype end = rest.indexOf('\0');
    return decodeCp1252(end < 0 ? rest : rest.first(end));
}

Shortcut readShortcutData(QByteArrayView data)
{
    Shortcut result;
    const auto headerSize = readUInt32(0, data);
    if (!headerSize || *headerSize != 76)
        return result;
    const auto flagsRead = readUInt32(20, data);
    if (!flagsRead)
        return result;
    const quint32 flags = *flagsRead;

    qint64 pos = 76;
    if (flags & kHasLinkTargetIDList) {
        const auto idListSize = readUInt16(76, data);
        if (!idListSize)
            return result;
        pos = 78 + qint64(*idListSize);
    }

    if (flags & kHasLinkInfo) {
        if (const auto linkInfoSize = readUInt32(pos, data)) {
            const auto linkInfoFlags = readUInt32(pos + 8, data);
            const auto basePathOffset = readUInt32(pos + 16, data);
            if (linkInfoFlags && (*linkInfoFlags & 0x1) && basePathOffset)
                result.localBasePath = readCString(pos + qint64(*basePathOffset), data);
            pos += qint64(*linkInfoSize);
        }
    }

    const bool unicode = flags & kIsUnicode;
    for (const quint32 flag : {kHasName, kHasRelativePath, kHasWorkingDir, kHasArguments, kHasIconLocation}) {
        if (!(flags & flag))
            continue;
        if (pos + 1 >= data.size())
            break;
        const qint64 byteLength = qint64(*readUInt16(pos, data)) * (unicode ? 2 : 1);
        if (flag == kHasIconLocation) {
            if (const auto bytes = sliceAt(pos + 2, byteLength, data))
                result.iconLocation = unicode ? decodeUtf16LE(*bytes) : decodeCp1252(*bytes);
            // Wine counts the terminating zero too; a path never goes on past one.
            if (const qsizetype zero = result.iconLocation ? result.iconLocation->indexOf(QChar(0)) : -1;
                zero >= 0)
                result.iconLocation->truncate(zero);
        }
        pos += 2 + byteLength;
    }
    return result;
}

Shortcut readShortcut(const QString& path)
{
    const MappedFile file(path);
    if (!file.ok())
        return {};
    return readShortcutData(file.data());
}

std::optional<qint64> fileOffset(quint32 rva, const QList<Section>& sections)
{
    for (const Section& section : sections) {
        if (section.virtualAddress <= rva && qint64(rva) < qint64(section.virtualAddress) + section.size)
            return qint64(rva) - section.virtualAddress + section.pointerToRawData;
    }
    return std::nullopt;
}

QList<ResourceEntry> resourceEntries(qint64 directoryOffset, QByteArrayView data, qint64 rootOffset)
{
    QList<ResourceEntry> entries;
    const auto count = directoryEntryCount(directoryOffset, data);
    if (!count)
        return entries;
    entries.reserve(*count);
    for (int i = 0; i < *count; ++i) {
        if (const auto entry = entryAt(directoryOffset + 16 + 8 * qint64(i), data, rootOffset))
            entries.append(*entry);
    }
    return entries;
}

QByteArray littleEndianBytes(quint64 value, int width)
{
    const int count = (width == 2 || width == 3) ? width : 4;
    QByteArray bytes(count, Qt::Uninitialized);
    for (int i = 0; i < count; ++i)
        bytes[i] = char((value >> (8 * i)) & 0xFF);
    return bytes;
}

std::optional<QByteArray> extractIconData(QByteArrayView data)
{
    const auto magic = readUInt16(0, data);
    if (!magic || *magic != kDosMagic)
        return std::nullopt;
    const auto peOffset = readUInt32(0x3C, data);
    if (!peOffset)
        return std::nullopt;
    const qint64 p = *peOffset;
    const auto signature = readUInt32(p, data);
    if (!signature || *signature != kPeSignature)
        return std::nullopt;
    const auto sectionCount = readUInt16(p + 6, data);
    const auto optionalHeaderSize = readUInt16(p + 20, data);
    const auto optionalMagic = readUInt16(p + 24, data);
    if (!sectionCount || !optionalHeaderSize || !optionalMagic)
        return std::nullopt;
    // The data directories sit 16 bytes further out in PE32+, after its wider fields.
    const qint64 dataDirectories = p + 24 + (*optionalMagic == kPe32PlusMagic ? 112 : 96);
    const auto resourceRva = readUInt32(dataDirectories + 16, data);
    if (!resourceRva || *resourceRva == 0)
        return std::nullopt;

    const qint64 sectionTable = p + 24 + *optionalHeaderSize;
    if (!sliceAt(sectionTable, kSectionHeaderSize * *sectionCount, data))
        return std::nullopt;
    QList<Section> sections;
    sections.reserve(*sectionCount);
    for (qint64 i = 0; i < *sectionCount; ++i) {
        const qint64 header = sectionTable + kSectionHeaderSize * i;
        const quint32 virtualSize = *readUInt32(header + 8, data);
        const quint32 rawSize = *readUInt32(header + 16, data);
        sections.append(
            {*readUInt32(header + 12, data), std::max(virtualSize, rawSize), *readUInt32(header + 20, data)});
    }

    const auto root = fileOffset(*resourceRva, sections);
    if (!root)
        return std::nullopt;
    const QList<ResourceEntry> types = resourceEntries(*root, data, *root);
    const auto groupType = std::find_if(types.cbegin(), types.cend(),
                                        [](const ResourceEntry& e) { return e.id == kRtGroupIcon; });
    const auto iconType =
        std::find_if(types.cbegin(), types.cend(), [](const ResourceEntry& e) { return e.id == kRtIcon; });
    if (groupType == types.cend() || iconType == types.cend())
        return std::nullopt;

    // The first group of the file, whatever icon index a shortcut names.
    const auto firstGroup = firstEntry(groupType->offset, data, *root);
    const auto groupData = firstGroup ? descendToData(*firstGroup, data, *root) : std::nullopt;
    const auto group = groupData ? resourceBytes(*groupData, data, sections) : std::nullopt;
    if (!group)
        return std::nullopt;

    QHash<qint64, QByteArrayView> images;
    for (const ResourceEntry& icon : resourceEntries(iconType->offset, data, *root)) {
        if (icon.id < 0)
            continue;
        const auto iconData = descendToData(icon, data, *root);
        const auto bytes = iconData ? resourceBytes(*iconData, data, sections) : std::nullopt;
        if (bytes)
            images.insert(icon.id, *bytes);
        else
            images.remove(icon.id);
    }
    return rebuildIco(*group, images);
}

std::optional<QByteArray> extractIcon(const QString& path)
{
    const MappedFile file(path);
    if (!file.ok())
        return std::nullopt;
    return extractIconData(file.data());
}

std::optional<QByteArray> loadIconData(const QString& path, const Bottle& bottle)
{
    const QString extension = QFileInfo(path).suffix().toLower();
    if (extension == QLatin1String("exe") || extension == QLatin1String("dll"))
        return extractIcon(path);
    if (extension == QLatin1String("ico")) {
        const MappedFile file(path);
        if (!file.ok() || file.data().size() > kMaxIconBytes)
            return std::nullopt;
        return file.data().toByteArray();
    }
    if (extension == QLatin1String("lnk"))
        return iconOfShortcut(path, bottle);
    return std::nullopt;
}

} // namespace davlo::WinBinary
