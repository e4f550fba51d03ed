#include "bottles/FolderSize.h"

#include <QFile>
#include <QList>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace davlo {

qint64 allocatedSize(const QString& folder)
{
    // Folders still to read, as paths: one folder is open at a time however deep the tree.
    QList<QByteArray> pending{QFile::encodeName(folder)};
    bool root = true;
    qint64 total = 0;
    while (!pending.isEmpty()) {
        const QByteArray path = pending.takeLast();
        // The folder given may be reached through a link (a bottle on a volume); nothing below it.
        const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (root ? 0 : O_NOFOLLOW);
        root = false;
        const int fd = ::open(path.constData(), flags);
        if (fd < 0)
            continue;
        DIR* dir = ::fdopendir(fd);
        if (!dir) {
            ::close(fd);
            continue;
        }
        while (const dirent* entry = ::readdir(dir)) {
            const char* name = entry->d_name;
            if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)))
                continue;
            struct stat info;
            if (::fstatat(fd, name, &info, AT_SYMLINK_NOFOLLOW) != 0)
                continue;
            if (S_ISDIR(info.st_mode))
                pending.append(path + '/' + name);
            else
                total += qint64(info.st_blocks) * 512;
        }
        ::closedir(dir);
    }
    return total;
}

} // namespace davlo
