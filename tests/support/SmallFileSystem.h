#pragma once

#include <QString>
#include <QTemporaryDir>
#include <QtGlobal>

namespace davlo::test {

// A real file system of a few bytes' room (a tmpfs mounted at a temporary folder), where a
// write fails as on a full disk (ENOSPC). Mounting needs root: invalid otherwise. Unmounted
// and removed with the object.
class SmallFileSystem
{
public:
    explicit SmallFileSystem(qint64 bytes);
    ~SmallFileSystem();
    SmallFileSystem(const SmallFileSystem&) = delete;
    SmallFileSystem& operator=(const SmallFileSystem&) = delete;

    bool isValid() const { return m_mounted; }
    QString path() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
    bool m_mounted = false;
};

} // namespace davlo::test
