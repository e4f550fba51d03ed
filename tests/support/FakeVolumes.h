#pragma once

#include "platform/Volumes.h"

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

    void mount(const VolumeInfo& volume)
    {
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
