#pragma once

#include <QAbstractNativeEventFilter>
#include <QObject>
#include <QPointer>
#include <QSet>

class QWindow;

namespace davlo {

// Whether a window is wholly covered by other windows, as the display server tells it (X11's
// visibility notices). Qt keeps drawing a covered window as if it were seen, so an animation
// asks here to rest. Where the display tells nothing (offscreen, Wayland) a window is never
// covered.
class WindowCover : public QObject, public QAbstractNativeEventFilter
{
    Q_OBJECT
public:
    static WindowCover& shared();

    // Asks the display for the window's visibility notices; harmless twice.
    void watch(QWindow* window);
    bool isCovered(const QWindow* window) const;
    // The display's notice that a watched window was wholly covered or is seen again in part.
    void noteCovered(QWindow* window, bool covered);

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

signals:
    void coveredChanged(QWindow* window, bool covered);

private:
    WindowCover();
    QSet<QWindow*> m_covered;
    QList<QPointer<QWindow>> m_watched;
};

} // namespace davlo
