#pragma once

#include <QString>
#include <QtGlobal>
#include <functional>
#include <optional>

namespace davlo::test {

// Runs `work` in a forked child in which no file can grow beyond `bytes`: a write past that
// really fails in the file system (EFBIG, as a full disk fails with ENOSPC; SIGXFSZ is
// ignored there). Gives back the text `work` returned, or none when the child did not end
// normally within 60 seconds.
std::optional<QString> underFileSizeLimit(qint64 bytes, const std::function<QString()>& work);

// Inside such a child: lifts the soft file size limit back to the hard one, as a disk that has
// room again. False when the limit could not be changed.
bool freeSpace();

} // namespace davlo::test
