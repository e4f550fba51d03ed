#include "bottles/DllNameScan.h"

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace davlo {

namespace {
// Closes the descriptor on every way out.
struct FileDescriptor
{
    int fd = -1;
    ~FileDescriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
};
} // namespace

DllNameScan::DllNameScan(const QStringList& names)
{
    for (const QString& name : names)
        m_names.append({name.toLatin1(), name.toUpper().toLatin1()});
}

DllNameScan::Found DllNameScan::scanBytes(const char* data, std::int64_t size, Found skip) const
{
    // Every spelling ends in ".dll" or ".DLL": jump from dot to dot (memchr is vectorised) and
    // only then compare the names in front of it.
    Found found = 0;
    const char* const end = data + size;
    const char* p = data;
    while (end - p >= 4) {
        p = static_cast<const char*>(std::memchr(p, '.', static_cast<size_t>(end - p - 3)));
        if (!p)
            break;
        const bool lowerSuffix = p[1] == 'd' && p[2] == 'l' && p[3] == 'l';
        const bool upperSuffix = !lowerSuffix && p[1] == 'D' && p[2] == 'L' && p[3] == 'L';
        if (lowerSuffix || upperSuffix) {
            for (int i = 0; i < m_names.size(); ++i) {
                const Found bit = Found(1) << i;
                if ((skip | found) & bit)
                    continue;
                const Name& name = m_names.at(i);
                const qsizetype len = name.upper.size();
                if (p - data < len)
                    continue;
                const char* start = p - len;
                if (std::memcmp(start, name.upper.constData(), size_t(len)) == 0 ||
                    (lowerSuffix && std::memcmp(start, name.lower.constData(), size_t(len)) == 0))
                    found |= bit;
            }
        }
        ++p;
    }
    return found;
}

std::optional<DllNameScan::Found> DllNameScan::scanFile(const QString& path, std::int64_t maxBytes,
                                                        Found skip, Found stopWhen,
                                                        std::int64_t chunkSize) const
{
    // Non-blocking open: a FIFO left in a game folder must not hang the scan.
    FileDescriptor file{::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)};
    if (file.fd < 0)
        return std::nullopt;
    struct stat st;
    if (::fstat(file.fd, &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;

    qsizetype longest = 0;
    for (const Name& name : m_names)
        longest = std::max(longest, name.upper.size());
    // A name cut by a chunk border is found in the next chunk, which starts with this many bytes
    // of the previous one.
    const std::int64_t overlap = longest + 3;
    std::vector<char> buffer(size_t(overlap + chunkSize));
    std::int64_t carried = 0;
    std::int64_t total = 0;
    Found found = 0;
    while (total < maxBytes) {
        const std::int64_t want = std::min(chunkSize, maxBytes - total);
        const ssize_t got = ::read(file.fd, buffer.data() + carried, size_t(want));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return std::nullopt;
        }
        if (got == 0)
            break;
        total += got;
        const std::int64_t filled = carried + got;
        found |= scanBytes(buffer.data(), filled, skip | found);
        if (found & stopWhen)
            break;
        carried = std::min(overlap, filled);
        std::memmove(buffer.data(), buffer.data() + filled - carried, size_t(carried));
    }
    return found;
}

} // namespace davlo
