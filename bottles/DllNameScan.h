#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>

namespace davlo {

// Finds Windows DLL names inside a file's bytes, in the three spellings import tables and
// loaders use: "<name>.dll", "<NAME>.dll" and "<NAME>.DLL" (no other mixture of cases).
// The file is streamed in chunks, never held whole, so a large executable costs little memory.
class DllNameScan
{
public:
    // Names without ".dll", in ASCII (for example "d3d12").
    explicit DllNameScan(const QStringList& names);

    // Bit i is set when names[i] was found.
    using Found = std::uint64_t;

    // Scans at most the first maxBytes bytes of a regular file for the names not in skip; stops
    // early once one name of stopWhen was found. None when the file cannot be opened or read or
    // is no regular file.
    std::optional<Found> scanFile(const QString& path, std::int64_t maxBytes, Found skip = 0,
                                  Found stopWhen = 0, std::int64_t chunkSize = kDefaultChunk) const;

    static constexpr std::int64_t kDefaultChunk = 1 << 20;

private:
    struct Name
    {
        QByteArray lower;
        QByteArray upper;
    };
    Found scanBytes(const char* data, std::int64_t size, Found skip) const;

    QList<Name> m_names;
};

} // namespace davlo
