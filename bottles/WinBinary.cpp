#include "bottles/WinBinary.h"

#include "bottles/PathMatch.h"
#include "bottles/RegularFile.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
// Real shortcuts are a few kilobytes; a larger one reads as if it ended there.
constexpr qint64 kMaxShortcutBytes = 1024 * 1024;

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

// Where the PE reader takes its bytes: the data of a test, or a file read piece by piece. A file
// is never mapped: one that shrinks while it is read (an installer rewriting it) would end the
// whole program with SIGBUS at the first touch of a page past its new end.
class ByteSource
{
public:
    virtual ~ByteSource() = default;
    virtual qint64 size() const = 0;
    // The length bytes at offset; none when they do not all lie inside or cannot be read. The
    // view is valid until the next call.
    virtual std::optional<QByteArrayView> view(qint64 offset, qint64 length) = 0;
    // Copies the length bytes at offset to out; false when they cannot all be read.
    virtual bool copyTo(char* out, qint64 offset, qint64 length) = 0;
};

class DataSource final : public ByteSource
{
public:
    explicit DataSource(QByteArrayView data) : m_data(data) {}
    qint64 size() const override { return m_data.size(); }
    std::optional<QByteArrayView> view(qint64 offset, qint64 length) override
    {
        return sliceAt(offset, length, m_data);
    }
    bool copyTo(char* out, qint64 offset, qint64 length) override
    {
        const auto bytes = sliceAt(offset, length, m_data);
        if (bytes && length > 0)
            std::memcpy(out, bytes->data(), size_t(length));
        return bool(bytes);
    }

private:
    QByteArrayView m_data;
};

// A regular file read with pread. Headers and resource directories lie close together, so
// small reads fetch a whole window around them; image bytes are read straight to their place.
class FileSource final : public ByteSource
{
public:
    explicit FileSource(const QString& path)
    {
        // Non-blocking: a FIFO or device would block or never end; both are refused below.
        m_fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        struct stat st;
        if (m_fd >= 0 && ::fstat(m_fd, &st) == 0 && S_ISREG(st.st_mode))
            m_size = st.st_size;
    }
    ~FileSource() override
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FileSource(const FileSource&) = delete;
    FileSource& operator=(const FileSource&) = delete;

    bool ok() const { return m_size >= 0; }
    qint64 size() const override { return m_size; }

    std::optional<QByteArrayView> view(qint64 offset, qint64 length) override
    {
        if (!inside(offset, length))
            return std::nullopt;
        if (offset < m_windowStart || offset + length > m_windowStart + m_window.size()) {
            const qint64 start = offset & ~(kPage - 1);
            const qint64 count = std::min(std::max(offset + length - start, kWindow), m_size - start);
            m_window.resize(count);
            if (!readFully(m_window.data(), start, count)) {
                m_window.clear();
                m_windowStart = 0;
                return std::nullopt;
            }
            m_windowStart = start;
        }
        return QByteArrayView(m_window).sliced(offset - m_windowStart, length);
    }
    bool copyTo(char* out, qint64 offset, qint64 length) override
    {
        return inside(offset, length) && readFully(out, offset, length);
    }

private:
    static constexpr qint64 kPage = 4096;
    static constexpr qint64 kWindow = 16 * 1024;

    bool inside(qint64 offset, qint64 length) const
    {
        return offset >= 0 && length >= 0 && length <= m_size && offset <= m_size - length;
    }
    // A file that shrank since it was opened gives a short read, and so none.
    bool readFully(char* out, qint64 offset, qint64 length) const
    {
        while (length > 0) {
            const ssize_t got = ::pread(m_fd, out, size_t(length), off_t(offset));
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                return false;
            out += got;
            offset += got;
            length -= got;
        }
        return true;
    }

    int m_fd = -1;
    qint64 m_size = -1;
    QByteArray m_window;
    qint64 m_windowStart = 0;
};

std::optional<quint16> uint16At(ByteSource& source, qint64 offset)
{
    const auto bytes = source.view(offset, 2);
    if (!bytes)
        return std::nullopt;
    return readUInt16(0, *bytes);
}

std::optional<quint32> uint32At(ByteSource& source, qint64 offset)
{
    const auto low = uint16At(source, offset);
    const auto high = uint16At(source, offset + 2);
    if (!low || !high)
        return std::nullopt;
    return quint32(*low) | quint32(*high) << 16;
}

std::optional<ResourceEntry> entryAt(ByteSource& source, qint64 entryOffset, qint64 rootOffset)
{
    const auto name = uint32At(source, entryOffset);
    const auto target = uint32At(source, entryOffset + 4);
    if (!name || !target)
        return std::nullopt;
    ResourceEntry entry;
    entry.id = (*name & 0x80000000u) ? -1 : qint64(*name);
    entry.offset = qint64(*target & 0x7FFFFFFFu) + rootOffset;
    entry.isDirectory = (*target & 0x80000000u) != 0;
    return entry;
}

// How many entries the directory claims, or none when that cannot be read or is too many.
std::optional<int> directoryEntryCount(ByteSource& source, qint64 directoryOffset)
{
    const auto named = uint16At(source, directoryOffset + 12);
    const auto ids = uint16At(source, directoryOffset + 14);
    if (!named || !ids || int(*named) + int(*ids) > kMaxDirectoryEntries)
        return std::nullopt;
    return int(*named) + int(*ids);
}

QList<ResourceEntry> entriesOf(ByteSource& source, qint64 directoryOffset, qint64 rootOffset)
{
    QList<ResourceEntry> entries;
    const auto count = directoryEntryCount(source, directoryOffset);
    if (!count)
        return entries;
    entries.reserve(*count);
    for (int i = 0; i < *count; ++i) {
        if (const auto entry = entryAt(source, directoryOffset + 16 + 8 * qint64(i), rootOffset))
            entries.append(*entry);
    }
    return entries;
}

// The first entry entriesOf would list, without reading the others.
std::optional<ResourceEntry> firstEntry(ByteSource& source, qint64 directoryOffset, qint64 rootOffset)
{
    const auto count = directoryEntryCount(source, directoryOffset);
    if (!count || *count == 0)
        return std::nullopt;
    return entryAt(source, directoryOffset + 16, rootOffset);
}

// Follows first entries down from a directory entry; a tree deeper than four listings (a loop
// included) gives none.
std::optional<ResourceEntry> descendToData(ByteSource& source, ResourceEntry entry, qint64 rootOffset)
{
    for (int listings = 0; entry.isDirectory; ++listings) {
        if (listings == kMaxDirectoryListings)
            return std::nullopt;
        const auto first = firstEntry(source, entry.offset, rootOffset);
        if (!first)
            return std::nullopt;
        entry = *first;
    }
    return entry;
}

// Where the bytes of a resource lie in the file.
struct Extent
{
    qint64 offset = 0;
    qint64 size = 0;
};

// The extent an IMAGE_RESOURCE_DATA_ENTRY points at, when it lies inside the file.
std::optional<Extent> resourceExtent(ByteSource& source, const ResourceEntry& dataEntry,
                                     const QList<Section>& sections)
{
    const auto rva = uint32At(source, dataEntry.offset);
    const auto size = uint32At(source, dataEntry.offset + 4);
    if (!rva || !size)
        return std::nullopt;
    const auto offset = fileOffset(*rva, sections);
    if (!offset || *offset + *size > source.size())
        return std::nullopt;
    return Extent{*offset, *size};
}

std::optional<QByteArray> rebuildIco(ByteSource& source, QByteArrayView group,
                                     const QHash<qint64, Extent>& images)
{
    const auto idCount = readUInt16(4, group);
    if (!idCount)
        return std::nullopt;

    struct Image
    {
        QByteArrayView head; // width, height, colour count, reserved, planes, bit count
        Extent extent;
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
        total += kIconEntrySize + image->size;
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
        ico += littleEndianBytes(quint64(image.extent.size), 4);
        ico += littleEndianBytes(offset, 4);
        offset += quint64(image.extent.size);
    }
    qsizetype at = ico.size();
    ico.resize(total);
    for (const Image& image : list) {
        if (!source.copyTo(ico.data() + at, image.extent.offset, image.extent.size))
            return std::nullopt;
        at += image.extent.size;
    }
    return ico;
}

std::optional<QByteArray> extractIconFrom(ByteSource& source)
{
    const auto magic = uint16At(source, 0);
    if (!magic || *magic != kDosMagic)
        return std::nullopt;
    const auto peOffset = uint32At(source, 0x3C);
    if (!peOffset)
        return std::nullopt;
    const qint64 p = *peOffset;
    const auto signature = uint32At(source, p);
    if (!signature || *signature != kPeSignature)
        return std::nullopt;
    const auto sectionCount = uint16At(source, p + 6);
    const auto optionalHeaderSize = uint16At(source, p + 20);
    const auto optionalMagic = uint16At(source, p + 24);
    if (!sectionCount || !optionalHeaderSize || !optionalMagic)
        return std::nullopt;
    // The data directories sit 16 bytes further out in PE32+, after its wider fields.
    const qint64 dataDirectories = p + 24 + (*optionalMagic == kPe32PlusMagic ? 112 : 96);
    const auto resourceRva = uint32At(source, dataDirectories + 16);
    if (!resourceRva || *resourceRva == 0)
        return std::nullopt;

    const qint64 sectionTable = p + 24 + *optionalHeaderSize;
    const auto table = source.view(sectionTable, kSectionHeaderSize * *sectionCount);
    if (!table)
        return std::nullopt;
    QList<Section> sections;
    sections.reserve(*sectionCount);
    for (qint64 i = 0; i < *sectionCount; ++i) {
        const qint64 header = kSectionHeaderSize * i;
        const quint32 virtualSize = *readUInt32(header + 8, *table);
        const quint32 rawSize = *readUInt32(header + 16, *table);
        sections.append({*readUInt32(header + 12, *table), std::max(virtualSize, rawSize),
                         *readUInt32(header + 20, *table)});
    }

    const auto root = fileOffset(*resourceRva, sections);
    if (!root)
        return std::nullopt;
    const QList<ResourceEntry> types = entriesOf(source, *root, *root);
    const auto groupType = std::find_if(types.cbegin(), types.cend(),
                                        [](const ResourceEntry& e) { return e.id == kRtGroupIcon; });
    const auto iconType =
        std::find_if(types.cbegin(), types.cend(), [](const ResourceEntry& e) { return e.id == kRtIcon; });
    if (groupType == types.cend() || iconType == types.cend())
        return std::nullopt;

    // The first group of the file, whatever icon index a shortcut names.
    const auto firstGroup = firstEntry(source, groupType->offset, *root);
    const auto groupData = firstGroup ? descendToData(source, *firstGroup, *root) : std::nullopt;
    const auto groupExtent = groupData ? resourceExtent(source, *groupData, sections) : std::nullopt;
    if (!groupExtent)
        return std::nullopt;
    // Nothing past the entries that a 16-bit count can name is ever looked at.
    QByteArray group(std::min<qint64>(groupExtent->size, 6 + kGroupEntrySize * 0xFFFF), Qt::Uninitialized);
    if (!source.copyTo(group.data(), groupExtent->offset, group.size()))
        return std::nullopt;

    // Only where the images lie: their bytes are read once the group has chosen them.
    QHash<qint64, Extent> images;
    for (const ResourceEntry& icon : entriesOf(source, iconType->offset, *root)) {
        if (icon.id < 0)
            continue;
        const auto iconData = descendToData(source, icon, *root);
        const auto extent = iconData ? resourceExtent(source, *iconData, sections) : std::nullopt;
        if (extent)
            images.insert(icon.id, *extent);
        else
            images.remove(icon.id);
    }
    return rebuildIco(source, group, images);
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
    const auto bytes = readRegularFile(path, kMaxShortcutBytes);
    if (!bytes)
        return {};
    return readShortcutData(*bytes);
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
    DataSource source(data);
    return entriesOf(source, directoryOffset, rootOffset);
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
    DataSource source(data);
    return extractIconFrom(source);
}

std::optional<QByteArray> extractIcon(const QString& path)
{
    FileSource source(path);
    if (!source.ok())
        return std::nullopt;
    return extractIconFrom(source);
}

std::optional<QByteArray> loadIconData(const QString& path, const Bottle& bottle)
{
    const QString extension = QFileInfo(path).suffix().toLower();
    if (extension == QLatin1String("exe") || extension == QLatin1String("dll"))
        return extractIcon(path);
    if (extension == QLatin1String("ico")) {
        auto bytes = readRegularFile(path, kMaxIconBytes + 1);
        if (!bytes || bytes->size() > kMaxIconBytes)
            return std::nullopt;
        return bytes;
    }
    if (extension == QLatin1String("lnk"))
        return iconOfShortcut(path, bottle);
    return std::nullopt;
}

} // namespace davlo::WinBinary
