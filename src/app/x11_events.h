#pragma once

// What the program's own handling of X11 events shares (Qt has no calls for it): the
// connection, and installing a filter of the events.

#include <QAbstractNativeEventFilter>
#include <QGuiApplication>

#if defined(QUORL_HAVE_XCB) && QT_CONFIG(xcb)
#include <xcb/xcb.h>

namespace quorl::X11 {

// The application's connection to the X server; null off X11.
inline xcb_connection_t *connection()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return nullptr;
    const auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

// A filter of the events, made once from the connection and kept by the application; nothing
// off X11. `Filter` is a QObject and a QAbstractNativeEventFilter, made as Filter(c, parent).
template <class Filter>
void installFilter()
{
    static bool installed = false;
    xcb_connection_t *c = installed ? nullptr : connection();
    if (!c)
        return;
    installed = true;
    qGuiApp->installNativeEventFilter(new Filter(c, qGuiApp));
}

}  // namespace quorl::X11

#endif
