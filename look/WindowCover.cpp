/*
 * Keeps a set of the watched windows that X11 reports as fully obscured. watch() adds the
 * visibility bit to a window's X event mask, nativeEventFilter() picks the resulting notices out
 * of the application's events, and noteCovered() updates the set and emits the signal only on a
 * change. A window has to be watched first, since noteCovered() ignores any other.
 */
#include "look/WindowCover.h"

#include <QGuiApplication>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>

namespace davlo {
namespace {

xcb_connection_t* x11Connection()
{
    if (auto* x11 = qApp ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr)
        return x11->connection();
    return nullptr;
}

} // namespace

WindowCover::WindowCover()
{
    if (x11Connection())
        qApp->installNativeEventFilter(this);
}

WindowCover& WindowCover::shared()
{
    // Lives as long as the application: the event filter must not outlast it.
    static WindowCover* cover = [] {
        auto* made = new WindowCover;
        made->setParent(qApp);
        return made;
    }();
    return *cover;
}

void WindowCover::watch(QWindow* window)
{
    if (!window || m_watched.contains(window))
        return;
    // Destroyed windows leave null QPointers behind; dropping them here keeps the list from
    // growing.
    m_watched.removeAll(nullptr);
    m_watched.append(window);
    // The set holds raw pointers, so an entry left behind could make a later window at the same
    // address seem covered.
    connect(window, &QObject::destroyed, this, [this, window] { m_covered.remove(window); });
    xcb_connection_t* connection = x11Connection();
    if (!connection)
        return;
    // Added to what Qt asked for: the mask is replaced as a whole.
    const auto id = xcb_window_t(window->winId());
    xcb_get_window_attributes_reply_t* attributes =
        xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, id), nullptr);
    if (!attributes)
        return;
    const uint32_t mask = attributes->your_event_mask | XCB_EVENT_MASK_VISIBILITY_CHANGE;
    // The reply is allocated by xcb and belongs to the caller.
    free(attributes);
    xcb_change_window_attributes(connection, id, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(connection);
}

bool WindowCover::isCovered(const QWindow* window) const
{
    return m_covered.contains(const_cast<QWindow*>(window));
}

void WindowCover::noteCovered(QWindow* window, bool covered)
{
    if (!window || !m_watched.contains(window) || isCovered(window) == covered)
        return;
    if (covered)
        m_covered.insert(window);
    else
        m_covered.remove(window);
    emit coveredChanged(window, covered);
}

bool WindowCover::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*)
{
    if (eventType != "xcb_generic_event_t")
        return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    // The top bit marks an event sent by another client: 0x8f and 0x0f both give 15, the
    // visibility notice.
    if ((event->response_type & 0x7f) != XCB_VISIBILITY_NOTIFY)
        return false;
    const auto* notice = reinterpret_cast<const xcb_visibility_notify_event_t*>(event);
    for (const QPointer<QWindow>& window : std::as_const(m_watched))
        if (window && xcb_window_t(window->winId()) == notice->window)
            noteCovered(window, notice->state == XCB_VISIBILITY_FULLY_OBSCURED);
    // Qt has no use for the notice.
    return false;
}

} // namespace davlo
