#include "platform/FirstFrame.h"

#include <QCoreApplication>
#include <QList>
#include <QPointer>
#include <QTimer>
#include <utility>

namespace davlo::FirstFrame {
namespace {

struct Kept
{
    QPointer<QObject> context;
    std::function<void()> work;
};

struct Hold
{
    bool held = false;
    // A limit left from an earlier hold must not end a later one.
    quint64 generation = 0;
    QList<Kept> kept;
};

Hold& state()
{
    static Hold hold;
    return hold;
}

} // namespace

void hold(std::chrono::milliseconds limit)
{
    Hold& s = state();
    s.held = true;
    const quint64 generation = ++s.generation;
    QTimer::singleShot(limit, QCoreApplication::instance(), [generation] {
        if (state().generation == generation)
            drawn();
    });
}

void drawn()
{
    Hold& s = state();
    s.held = false;
    ++s.generation;
    // Work run here may keep more, which then runs at once.
    const QList<Kept> kept = std::exchange(s.kept, {});
    for (const Kept& k : kept)
        if (k.context)
            k.work();
}

void afterDrawn(QObject* context, std::function<void()> work)
{
    Hold& s = state();
    if (!s.held) {
        work();
        return;
    }
    s.kept.append({context, std::move(work)});
}

} // namespace davlo::FirstFrame
