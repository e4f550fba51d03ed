#pragma once

#include <QThreadPool>

namespace davlo {

// The pool the views read files, images, sizes and versions on. Not Qt's global pool: that one
// is waited for when the application object goes away, and quitting must not wait for a read.
QThreadPool& viewThreadPool();

} // namespace davlo
