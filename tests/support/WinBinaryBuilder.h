#pragma once

// Builders of small Windows files for the reader tests, the fuzz seeds and the benchmark: .lnk
// shortcuts and PE32/PE32+ images with a resource tree. They write well-formed files and report
// where their structures lie, so that a test can damage exactly one field afterwards.
// Header-only on purpose: the benchmark uses it without the test libraries.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QtEndian>

#include <optional>

namespace davlo::test {

inline void putUInt16(QByteArray& bytes, qint64 offset, quint16 value)
{
    if (bytes.size() < offset + 2)
        bytes.resize(offset + 2, '\0');
    qToLittleEndian(value, bytes.data() + offset);
}

inline void putUInt32(QByteArray& bytes, qint64 offset, quint32 value)
{
    if (bytes.size() < offset + 4)
        bytes.resize(offset + 4, '\0');
    qToLittleEndian(value, bytes.data() + offset);
}

inline void appendUInt16(QByteArray& bytes, quint16 value)
{
    putUInt16(bytes, bytes.size(), value);
}

inline void appendUInt32(QByteArray& bytes, quint32 value)
{
    putUInt32(bytes, bytes.size(), value);
}

inline QByteArray utf16LE(const QString& text)
{
    QByteArray bytes;
    for (const QChar c : text)
        appendUInt16(bytes, c.unicode());
    return bytes;
}

// A shell link with the parts the reader looks at.
struct LnkBuilder
{
    bool unicode = true;
    std::optional<QByteArray> idList; // the item list bytes after IDListSize
    std::optional<QString> localBasePath;
    bool networkTarget = false; // LinkInfo without VolumeIDAndLocalBasePath
    std::optional<QString> name;
    std::optional<QString> relativePath;
    std::optional<QString> workingDir;
    std::optional<QString> arguments;
    std::optional<QString> iconLocation;

    // Where the parts landed in the last build.
    mutable qint64 linkInfoOffset = -1;
    mutable qint64 localBasePathOffset = -1;
    mutable qint64 stringDataOffset = -1;
    mutable qint64 argumentsOffset = -1;
    mutable qint64 iconLocationOffset = -1;

    QByteArray build() const
    {
        QByteArray out;
        quint32 flags = 0;
        if (idList)
            flags |= 0x01;
        if (localBasePath || networkTarget)
            flags |= 0x02;
        const std::optional<QString>* strings[] = {&name, &relativePath, &workingDir, &arguments,
                                                   &iconLocation};
        for (int i = 0; i < 5; ++i) {
            if (*strings[i])
                flags |= 0x04u << i;
        }
        if (unicode)
            flags |= 0x80;

        appendUInt32(out, 76);
        // LinkCLSID 00021401-0000-0000-C000-000000000046
        out += QByteArray::fromHex("0114020000000000c000000000000046");
        appendUInt32(out, flags);
        out.resize(76, '\0');  // attributes, times, size, icon index, show command, hot key
        putUInt32(out, 60, 1); // SW_SHOWNORMAL

        if (idList) {
            appendUInt16(out, quint16(idList->size()));
            out += *idList;
        }

        if (localBasePath || networkTarget) {
            linkInfoOffset = out.size();
            QByteArray info(28, '\0');
            putUInt32(info, 4, 28);
            if (networkTarget) {
                putUInt32(info, 8, 0x2);
                putUInt32(info, 20, 28);
                QByteArray share(20, '\0');
                putUInt32(share, 4, 0x2);
                putUInt32(share, 8, 20);
                putUInt32(share, 16, 0x20000);
                share += QByteArray("\\\\server\\share") + '\0';
                putUInt32(share, 0, quint32(share.size()));
                info += share;
                putUInt32(info, 24, quint32(info.size()));
                info += QByteArray("app.exe") + '\0';
            } else {
                putUInt32(info, 8, 0x1);
                putUInt32(info, 12, 28);
                QByteArray volume(16, '\0');
                putUInt32(volume, 0, 17);
                putUInt32(volume, 4, 3); // DRIVE_FIXED
                putUInt32(volume, 12, 16);
                volume += '\0';
                info += volume;
                putUInt32(info, 16, quint32(info.size()));
                localBasePathOffset = linkInfoOffset + info.size();
                info += localBasePath->toLatin1() + '\0';
                putUInt32(info, 24, quint32(info.size()));
                info += '\0';
            }
            putUInt32(info, 0, quint32(info.size()));
            out += info;
        }

        stringDataOffset = out.size();
        for (int i = 0; i < 5; ++i) {
            if (!*strings[i])
                continue;
            if (i == 3)
                argumentsOffset = out.size();
            if (i == 4)
                iconLocationOffset = out.size();
            const QString& text = **strings[i];
            appendUInt16(out, quint16(text.size()));
            out += unicode ? utf16LE(text) : text.toLatin1();
        }
        appendUInt32(out, 0); // TerminalBlock
        return out;
    }
};

// A resource tree node: a directory with children, or a leaf holding data.
struct ResourceNode
{
    qint64 id = 0; // used when name is empty
    QString name;  // a named entry when not empty
    QList<ResourceNode> children;
    std::optional<QByteArray> data;

    // Where the node landed in the last build (file offsets).
    mutable qint64 entryOffset = -1;     // its IMAGE_RESOURCE_DIRECTORY_ENTRY in the parent
    mutable qint64 directoryOffset = -1; // its own directory
    mutable qint64 dataEntryOffset = -1; // its IMAGE_RESOURCE_DATA_ENTRY
    mutable qint64 dataOffset = -1;      // its bytes

    static ResourceNode leaf(qint64 id, QByteArray bytes)
    {
        ResourceNode node;
        node.id = id;
        node.data = std::move(bytes);
        return node;
    }
    static ResourceNode directory(qint64 id, QList<ResourceNode> children)
    {
        ResourceNode node;
        node.id = id;
        node.children = std::move(children);
        return node;
    }
    // The usual name level over one language (1033) leaf.
    static ResourceNode resource(qint64 id, QByteArray bytes)
    {
        return directory(id, {leaf(1033, std::move(bytes))});
    }
    static ResourceNode named(const QString& name, QByteArray bytes)
    {
        ResourceNode node = resource(0, std::move(bytes));
        node.name = name;
        return node;
    }
};

// One image entry of an RT_GROUP_ICON resource.
struct GroupIconEntry
{
    quint8 width = 16;
    quint8 height = 16;
    quint16 bitCount = 32;
    quint32 bytesInRes = 0; // the group's own claim, not checked by readers
    quint16 iconId = 1;
};

inline QByteArray groupIconBytes(const QList<GroupIconEntry>& entries)
{
    QByteArray bytes;
    appendUInt16(bytes, 0);
    appendUInt16(bytes, 1);
    appendUInt16(bytes, quint16(entries.size()));
    for (const GroupIconEntry& e : entries) {
        bytes += char(e.width);
        bytes += char(e.height);
        bytes += char(0); // colour count
        bytes += char(0); // reserved
        appendUInt16(bytes, 1);
        appendUInt16(bytes, e.bitCount);
        appendUInt32(bytes, e.bytesInRes);
        appendUInt16(bytes, e.iconId);
    }
    return bytes;
}

// A PE32 or PE32+ image with one .rsrc section.
struct PeBuilder
{
    bool pe32Plus = false;
    std::optional<quint16> magic; // overrides the optional header's Magic
    ResourceNode root;            // children are the resource types
    bool withResources = true;
    quint32 sectionRva = 0x1000;
    std::optional<quint32> virtualSize; // defaults to the resource bytes' size

    // Where the parts landed in the last build.
    mutable qint64 peOffset = -1;
    mutable qint64 resourceDirectoryRvaOffset = -1;
    mutable qint64 sectionTableOffset = -1;
    mutable qint64 resourceOffset = -1;

    QByteArray build() const
    {
        constexpr qint64 fileAlignment = 0x200;
        QByteArray out(64, '\0');
        putUInt16(out, 0, 0x5A4D);
        peOffset = 64;
        putUInt32(out, 0x3C, quint32(peOffset));
        appendUInt32(out, 0x4550);
        const quint16 optionalSize = pe32Plus ? 240 : 224;
        appendUInt16(out, pe32Plus ? 0x8664 : 0x14C); // Machine
        appendUInt16(out, 1);                         // NumberOfSections
        appendUInt32(out, 0);
        appendUInt32(out, 0);
        appendUInt32(out, 0);
        appendUInt16(out, optionalSize);
        appendUInt16(out, 0x0102); // executable, 32-bit machine
        const qint64 optional = out.size();
        out.resize(optional + optionalSize, '\0');
        putUInt16(out, optional, magic.value_or(pe32Plus ? 0x20B : 0x10B));
        const qint64 directories = optional + (pe32Plus ? 112 : 96);
        putUInt32(out, directories - 4, 16); // NumberOfRvaAndSizes
        resourceDirectoryRvaOffset = directories + 16;

        sectionTableOffset = out.size();
        out.resize(sectionTableOffset + 40, '\0');
        out.replace(sectionTableOffset, 5, ".rsrc");
        resourceOffset = (out.size() + fileAlignment - 1) / fileAlignment * fileAlignment;

        QByteArray section;
        if (withResources)
            writeDirectory(section, root, resourceOffset);
        const quint32 size = quint32(section.size());
        putUInt32(out, sectionTableOffset + 8, virtualSize.value_or(size));
        putUInt32(out, sectionTableOffset + 12, sectionRva);
        putUInt32(out, sectionTableOffset + 16, size);
        putUInt32(out, sectionTableOffset + 20, quint32(resourceOffset));
        if (withResources) {
            putUInt32(out, resourceDirectoryRvaOffset, sectionRva);
            putUInt32(out, resourceDirectoryRvaOffset + 4, size);
        }
        out.resize(resourceOffset, '\0');
        out += section;
        return out;
    }

private:
    // Lays out a directory, then each child right after it; offsets are relative to the section.
    qint64 writeDirectory(QByteArray& section, const ResourceNode& node, qint64 base) const
    {
        const qint64 at = section.size();
        node.directoryOffset = base + at;
        int named = 0;
        for (const ResourceNode& child : node.children)
            named += child.name.isEmpty() ? 0 : 1;
        section.resize(at + 16 + 8 * node.children.size(), '\0');
        putUInt16(section, at + 12, quint16(named));
        putUInt16(section, at + 14, quint16(node.children.size() - named));
        for (int i = 0; i < node.children.size(); ++i) {
            const ResourceNode& child = node.children[i];
            const qint64 entry = at + 16 + 8 * i;
            child.entryOffset = base + entry;
            if (child.name.isEmpty()) {
                putUInt32(section, entry, quint32(child.id));
            } else {
                const qint64 name = section.size();
                appendUInt16(section, quint16(child.name.size()));
                section += utf16LE(child.name);
                align(section);
                putUInt32(section, entry, 0x80000000u | quint32(name));
            }
            if (child.data) {
                align(section);
                const qint64 dataEntry = section.size();
                child.dataEntryOffset = base + dataEntry;
                section.resize(dataEntry + 16, '\0');
                child.dataOffset = base + section.size();
                putUInt32(section, dataEntry, sectionRva + quint32(section.size()));
                putUInt32(section, dataEntry + 4, quint32(child.data->size()));
                section += *child.data;
                align(section);
                putUInt32(section, entry + 4, quint32(dataEntry));
            } else {
                align(section);
                putUInt32(section, entry + 4, 0x80000000u | quint32(writeDirectory(section, child, base)));
            }
        }
        return at;
    }

    static void align(QByteArray& bytes)
    {
        while (bytes.size() % 4)
            bytes += '\0';
    }
};

// A PE with one icon group over the given images (RT_ICON ids 1, 2, ...), as resource compilers
// lay it out: RT_ICON (3) before RT_GROUP_ICON (14).
inline PeBuilder peWithIcons(const QList<QByteArray>& images, bool pe32Plus = false)
{
    PeBuilder pe;
    pe.pe32Plus = pe32Plus;
    QList<ResourceNode> icons;
    QList<GroupIconEntry> entries;
    for (int i = 0; i < images.size(); ++i) {
        icons.append(ResourceNode::resource(i + 1, images[i]));
        GroupIconEntry entry;
        entry.width = entry.height = quint8(16 << i);
        entry.bytesInRes = quint32(images[i].size());
        entry.iconId = quint16(i + 1);
        entries.append(entry);
    }
    pe.root.children = {ResourceNode::directory(3, icons),
                        ResourceNode::directory(14, {ResourceNode::resource(1, groupIconBytes(entries))})};
    return pe;
}

} // namespace davlo::test
