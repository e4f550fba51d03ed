#pragma once

#include <QtGlobal>
#include <functional>

namespace davlo::test {

// False under the address sanitizer, which reserves far more address space than any limit
// these checks could set.
bool canLimitAddressSpace();

// Runs `work` in a forked child whose address space may grow by at most `headroom` bytes;
// true when it returned true there. An allocation beyond the headroom fails, so this shows
// that a reader reserves about what it reads rather than its size limit.
bool succeedsWithinAddressSpace(qint64 headroom, const std::function<bool()>& work);

} // namespace davlo::test
