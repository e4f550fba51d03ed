#include "tests/support/SmallFileSystem.h"

#include <QByteArray>
#include <QFile>
#include <sys/mount.h>
#include <unistd.h>

namespace davlo::test {

SmallFileSystem::SmallFileSystem(qint64 bytes)
{
    if (!m_dir.isValid() || ::geteuid() != 0)
        return;
    const QByteArray options = "size=" + QByteArray::number(bytes) + ",mode=0755";
    m_mounted = ::mount("tmpfs", QFile::encodeName(m_dir.path()).constData(), "tmpfs", MS_NOSUID | MS_NODEV,
                        options.constData()) == 0;
}

SmallFileSystem::~SmallFileSystem()
{
    // Detached, so a test that left a file open there still ends.
    if (m_mounted)
        ::umount2(QFile::encodeName(m_dir.path()).constData(), MNT_DETACH);
}

} // namespace davlo::test
