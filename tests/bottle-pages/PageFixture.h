#pragma once

#include "bottle-pages/DelayClock.h"
#include "bottles/BottleStore.h"
#include "bottles/Programs.h"
#include "tests/support/TempHome.h"

#include <QBuffer>
#include <QImage>
#include <QList>
#include <QPointer>
#include <QWidget>
#include <algorithm>

namespace davlo::test {

// Time that moves only when the test says so.
class ManualClock : public DelayClock
{
public:
    void after(int milliseconds, QObject* context, std::function<void()> task) override
    {
        m_tasks.append({m_now + milliseconds, m_sequence++, QPointer<QObject>(context), std::move(task)});
    }
    // Runs, in order, every task that falls due within the next `milliseconds`.
    void advance(int milliseconds)
    {
        const qint64 until = m_now + milliseconds;
        for (;;) {
            auto due = std::min_element(m_tasks.begin(), m_tasks.end(), [](const Task& a, const Task& b) {
                return a.at != b.at ? a.at < b.at : a.sequence < b.sequence;
            });
            if (due == m_tasks.end() || due->at > until)
                break;
            const Task task = *due;
            m_tasks.erase(due);
            m_now = task.at;
            if (task.context)
                task.run();
        }
        m_now = until;
    }
    qint64 now() const { return m_now; }

private:
    struct Task
    {
        qint64 at;
        qint64 sequence;
        QPointer<QObject> context;
        std::function<void()> run;
    };
    QList<Task> m_tasks;
    qint64 m_now = 0;
    qint64 m_sequence = 0;
};

// The store with its published lists settable by hand, for states a scan passes too quickly.
class TestStore : public BottleStore
{
public:
    using BottleStore::BottleStore;
    using BottleStore::setPrograms;
    using BottleStore::setScanning;
};

inline QByteArray pngData(const QColor& colour, int side = 8)
{
    QImage image(side, side, QImage::Format_ARGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Writes the bottle's own program list with the files named, each as an empty file.
inline void writeCustomPrograms(const Bottle& bottle, const QList<WinProgram>& programs)
{
    for (const WinProgram& program : programs)
        TempHome::writeFile(program.path, "MZ");
    TempHome::writeFile(bottle.programsFileURL(), encodeCustomPrograms(programs));
}

inline WinProgram program(const Bottle& bottle, const QString& name, const QString& file, bool custom = true)
{
    return WinProgram{name, bottle.driveCURL() + QStringLiteral("/Programs/") + file, custom, {}};
}

} // namespace davlo::test
