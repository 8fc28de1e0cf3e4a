#pragma once

// What the program's own handling of X11 events shares (Qt has no calls for it): the
// connection, atoms, and installing a filter of the events.

#include <QAbstractNativeEventFilter>
#include <QGuiApplication>

#if defined(QUORL_HAVE_XCB) && QT_CONFIG(xcb)
#include <xcb/xcb.h>

#include <cstdlib>

namespace quorl::X11 {

// The application's connection to the X server; null off X11.
inline xcb_connection_t *connection()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return nullptr;
    const auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

// The atom of that name on the connection, made if it is new; none when the server refuses.
inline xcb_atom_t internAtom(xcb_connection_t *c, const QByteArray &name)
{
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, quint16(name.size()), name.constData()), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return atom;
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
