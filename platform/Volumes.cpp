/*
 * Lists the mounted volumes, tells whether each sits on an internal disk, and announces mounts and
 * unmounts. A kernel notice on the mount table leads to mountTableChanged(), which compares the
 * mount points with the list it kept and emits a signal for each difference. The base class drops
 * its cached volumes on either signal. mountedVolumes() does not use that cache: it asks the
 * system again and follows each device through sysfs to the disks below it.
 */
#include "platform/Volumes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QStorageInfo>
#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>
#include <utility>

namespace davlo {

// These connections come before any outside one, so a directly connected slot reacting to a mount
// already finds the cache empty.
Volumes::Volumes(QStringList externalPrefixes, QObject* parent)
    : QObject(parent), m_prefixes(std::move(externalPrefixes))
{
    // A mount or unmount makes the cached list stale; the next reader scans again.
    connect(this, &Volumes::didMount, this, [this] { m_cache.reset(); });
    connect(this, &Volumes::didUnmount, this, [this] { m_cache.reset(); });
}

QStringList Volumes::defaultExternalPrefixes()
{
    QString user;
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_name)
        user = QString::fromLocal8Bit(pw->pw_name);
    // The environment is only the fallback, for a user id without an account entry. The closing
    // slash matters in prefix tests: "/media/user1/" does not match "/media/user10/disk".
    if (user.isEmpty())
        user = qEnvironmentVariable("USER");
    return {QStringLiteral("/media/") + user + QLatin1Char('/'),
            QStringLiteral("/run/media/") + user + QLatin1Char('/')};
}

namespace {

QStringList currentMountPoints()
{
    QStringList points;
    for (const QStorageInfo& info : QStorageInfo::mountedVolumes())
        points << info.rootPath();
    return points;
}

QByteArray readSysFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.read(64).trimmed() : QByteArray();
}

// True is internal, false external, none unknown. It calls itself for stacked devices, and the
// depth limit ends a chain that would not end by itself.
std::optional<bool> internalBlock(const QString& name, const QString& sysRoot, int depth)
{
    if (name.isEmpty() || depth > 8 || name.startsWith(QLatin1String("loop")) ||
        name.startsWith(QLatin1String("ram")) || name.startsWith(QLatin1String("zram")))
        return std::nullopt;
    const QString entry = sysRoot + QStringLiteral("/class/block/") + name;
    QString device = QFileInfo(entry).canonicalFilePath();
    if (device.isEmpty())
        return std::nullopt;
    // The "removable" file belongs to the whole disk, so a partition steps up one folder:
    // ".../block/sdb/sdb1" becomes ".../block/sdb".
    if (QFileInfo::exists(device + QStringLiteral("/partition")))
        device = QFileInfo(device).path();
    // Mapped devices (encrypted or LVM volumes) sit on top of the disks they list as slaves.
    const QStringList slaves = QDir(device + QStringLiteral("/slaves"))
                                   .entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
    if (!slaves.isEmpty()) {
        bool internal = true;
        for (const QString& slave : slaves) {
            const std::optional<bool> part = internalBlock(slave, sysRoot, depth + 1);
            // One undeterminable disk makes the whole stack unknown; otherwise a single external
            // disk makes it external.
            if (!part)
                return std::nullopt;
            internal = internal && *part;
        }
        return internal;
    }
    const QByteArray removable = readSysFile(device + QStringLiteral("/removable"));
    if (removable.isEmpty())
        return std::nullopt;
    // USB hard disks often report 0 as removable, so the bus in the device path is checked too.
    if (removable == "1" || device.contains(QLatin1String("/usb")))
        return false;
    return true;
}

} // namespace

std::optional<bool> SystemVolumes::isInternalDevice(const QString& device, const QString& sysRoot,
                                                    const QString& devRoot)
{
    // Sources such as "tmpfs" or "server:/share" are no device nodes and end here.
    if (!device.startsWith(devRoot + QLatin1Char('/')))
        return std::nullopt;
    // /dev/mapper/<name> and /dev/disk/by-*/ entries are links to the kernel's device node.
    const QString node = QFileInfo(device).canonicalFilePath();
    if (node.isEmpty())
        return std::nullopt;
    // A link such as "/dev/mapper/data" resolves to a node like "/dev/dm-0", and "dm-0" is the
    // name sysfs lists.
    return internalBlock(QFileInfo(node).fileName(), sysRoot, 0);
}

SystemVolumes::SystemVolumes(QStringList externalPrefixes, QObject* parent)
    : Volumes(std::move(externalPrefixes), parent)
{
    // The starting list for comparison; without it the first notice would announce every volume
    // already mounted.
    m_mountPoints = currentMountPoints();
    // The kernel flags the mount table as changed by raising an exceptional condition on it.
    m_mountsFd = ::open("/proc/self/mounts", O_RDONLY | O_CLOEXEC);
    if (m_mountsFd >= 0) {
        m_notifier = new QSocketNotifier(m_mountsFd, QSocketNotifier::Exception, this);
        connect(m_notifier, &QSocketNotifier::activated, this, &SystemVolumes::mountTableChanged);
    }
}

SystemVolumes::~SystemVolumes()
{
    // The notifier goes before its descriptor is closed. Left to the QObject parent, it would be
    // deleted only afterwards and still be watching a closed descriptor.
    delete m_notifier;
    if (m_mountsFd >= 0)
        ::close(m_mountsFd);
}

void SystemVolumes::mountTableChanged()
{
    const QStringList now = currentMountPoints();
    // The kept list is replaced before any signal goes out. A remount that only changes options
    // leaves the paths alike and emits nothing.
    const QStringList before = std::exchange(m_mountPoints, now);
    for (const QString& point : now)
        if (!before.contains(point))
            emit didMount(point);
    for (const QString& point : before)
        if (!now.contains(point))
            emit didUnmount(point);
}

QList<VolumeInfo> SystemVolumes::mountedVolumes() const
{
    QList<VolumeInfo> result;
    for (const QStorageInfo& info : QStorageInfo::mountedVolumes()) {
        if (!info.isValid() || !info.isReady())
            continue;
        VolumeInfo volume;
        volume.path = info.rootPath();
        volume.isRootFileSystem = info.isRoot();
        volume.isReadOnly = info.isReadOnly();
        volume.isInternal = isInternalDevice(QString::fromLocal8Bit(info.device()));
        result.append(volume);
    }
    return result;
}

} // namespace davlo
