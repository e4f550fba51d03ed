#include "look/FirstPaint.h"

#include <QEvent>
#include <QWidget>
#include <utility>

namespace davlo {
namespace {

class FirstPaintWatch : public QObject
{
public:
    FirstPaintWatch(QWidget* window, std::function<void()> done) : QObject(window), m_done(std::move(done))
    {
        window->installEventFilter(this);
    }

    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && m_done) {
            // The window's own paint comes first; what it shows is drawn and put out after it.
            QMetaObject::invokeMethod(
                this,
                [this, done = std::exchange(m_done, nullptr)] {
                    deleteLater();
                    done();
                },
                Qt::QueuedConnection);
        }
        return false;
    }

private:
    std::function<void()> m_done;
};

} // namespace

void afterFirstPaint(QWidget* window, std::function<void()> done)
{
    new FirstPaintWatch(window, std::move(done));
}

} // namespace davlo
