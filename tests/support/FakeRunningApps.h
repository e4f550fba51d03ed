#pragma once

#include "platform/RunningApps.h"

#include <functional>
#include <mutex>

namespace davlo::test {

// Running applications and processes as the test sets them. `onProcessListing` runs on the
// caller's thread each time the process table is read, so a test can hold a scan there.
class FakeRunningApps : public RunningApps
{
public:
    QList<RunningApp> apps;
    std::optional<QList<ProcessInfo>> processList = QList<ProcessInfo>();
    std::function<void()> onProcessListing;

    QList<RunningApp> applications() const override { return apps; }
    std::optional<QList<ProcessInfo>> processes() const override
    {
        if (onProcessListing)
            onProcessListing();
        return processList;
    }
};

} // namespace davlo::test
