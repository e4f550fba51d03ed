#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <optional>

class QSocketNotifier;

namespace davlo {

// One mounted volume with the three properties that decide whether bottles may live on it.
// A property the system cannot tell is none.
struct VolumeInfo
{
    QString path;
    std::optional<bool> isInternal;
    std::optional<bool> isRootFileSystem;
    std::optional<bool> isReadOnly;

    friend bool operator==(const VolumeInfo&, const VolumeInfo&) = default;
};

// Mounted volumes and the notices of volumes coming and going. The real layer reads the
// mount table; tests use a fake that lists what they set.
class Volumes : public QObject
{
    Q_OBJECT
public:
    // prefixes: the folders under which removable media are mounted, each ending in "/".
    explicit Volumes(QStringList externalPrefixes, QObject* parent = nullptr);
    ~Volumes() override = default;

    // The mounted volumes in mount-table order, hidden ones (not ready, pseudo) left out. Any thread.
    virtual QList<VolumeInfo> mountedVolumes() const = 0;
    // Where external volumes are mounted ("/media/<user>/" and "/run/media/<user>/" here).
    const QStringList& externalPrefixes() const { return m_prefixes; }

    // The usable external volumes last scanned, kept until the next mount or unmount notice.
    // Main thread only.
    const std::optional<QStringList>& cachedExternalVolumes() const { return m_cache; }
    void setCachedExternalVolumes(const QStringList& volumes) { m_cache = volumes; }

    // The removable-media folders of the running user.
    static QStringList defaultExternalPrefixes();

signals:
    void didMount(const QString& path);
    void didUnmount(const QString& path);

private:
    QStringList m_prefixes;
    std::optional<QStringList> m_cache;
};

// The mount table of this machine, through QStorageInfo, watched for changes.
class SystemVolumes : public Volumes
{
    Q_OBJECT
public:
    explicit SystemVolumes(QStringList externalPrefixes = defaultExternalPrefixes(),
                           QObject* parent = nullptr);
    ~SystemVolumes() override;

    QList<VolumeInfo> mountedVolumes() const override;

    // Whether a block device (e.g. "/dev/sdb1") is internal: removable or USB disks are not;
    // none when it is no block device this machine can describe (network, tmpfs, loop...).
    static std::optional<bool> isInternalDevice(const QString& device,
                                                const QString& sysRoot = QStringLiteral("/sys"),
                                                const QString& devRoot = QStringLiteral("/dev"));

private:
    void mountTableChanged();

    int m_mountsFd = -1;
    QSocketNotifier* m_notifier = nullptr;
    QStringList m_mountPoints;
};

} // namespace davlo
