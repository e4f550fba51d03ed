#pragma once

#include <QProcess>
#include <QString>
#include <memory>
#include <vector>

namespace davlo::test {

// Copies of `sleep` that the test starts under names and folders of its choosing, standing in
// for the processes of running applications. Every one of them is killed when this goes.
class Sleepers
{
public:
    Sleepers() = default;
    ~Sleepers();
    Sleepers(const Sleepers&) = delete;
    Sleepers& operator=(const Sleepers&) = delete;

    // Copies sleep to `executable` (unless it is there already) and starts it for a minute.
    // Returns its pid, 0 when it could not be started.
    qint32 start(const QString& executable);

private:
    std::vector<std::unique_ptr<QProcess>> m_processes;
};

} // namespace davlo::test
