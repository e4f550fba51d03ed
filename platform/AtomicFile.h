#pragma once

#include <QByteArray>
#include <QString>

namespace davlo {

// Writes a whole file atomically: the new content replaces the old one whole or not at all.
// On failure returns false and puts the system's reason ("No space left on device") in *error.
bool writeFileAtomically(const QString& path, const QByteArray& data, QString* error = nullptr,
                         bool createParents = false);

// Writes all the bytes to the descriptor, again after a short write or an interruption: 0, or
// the errno of the write that failed (ENOSPC when one wrote nothing).
int writeAll(int fd, const char* data, qsizetype size);

// For tests: while an instance lives, the next `countdown` writes succeed and every write
// after them fails as a full disk would (per thread); with `fileName`, only writes of files of
// that name count.
class FailingWrites
{
public:
    explicit FailingWrites(int countdown = 0, const QString& fileName = {});
    ~FailingWrites();
    FailingWrites(const FailingWrites&) = delete;
    FailingWrites& operator=(const FailingWrites&) = delete;
};

} // namespace davlo
