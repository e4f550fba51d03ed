#pragma once

#include "platform/Volumes.h"

#include <QDir>

namespace davlo::test {

// Volumes that a test mounts and unmounts by hand; counts the scans.
class FakeVolumes : public Volumes
{
    Q_OBJECT
public:
    using Volumes::Volumes;

    QList<VolumeInfo> mountedVolumes() const override
    {
        ++scans;
        return volumes;
    }

    // A writable external disk at path.
    static VolumeInfo external(const QString& path) { return VolumeInfo{path, false, false, false}; }

    // Like a real mount, the volume's folder is there from then on (made when missing).
    void mount(const VolumeInfo& volume)
    {
        QDir().mkpath(volume.path);
        volumes.append(volume);
        emit didMount(volume.path);
    }
    void unmount(const QString& path)
    {
        volumes.removeIf([&](const VolumeInfo& v) { return v.path == path; });
        emit didUnmount(path);
    }

    QList<VolumeInfo> volumes;
    mutable int scans = 0;
};

} // namespace davlo::test
