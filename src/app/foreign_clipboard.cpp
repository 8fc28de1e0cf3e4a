#include "app/foreign_clipboard.h"

#include "app/x11_events.h"
#include "editor/vector/clipboard_reading.h"

#include <QClipboard>
#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#if defined(QUORL_HAVE_XCB) && QT_CONFIG(xcb)
#include <poll.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#endif

namespace quorl::ForeignClipboard {

#if defined(QUORL_HAVE_XCB) && QT_CONFIG(xcb)

namespace {

// How long each step of a read waits for the program that copied, as the toolkit's own read
// does: one that does not answer has gone or hung.
constexpr int stepMs = 5000;
// How often a wait looks whether the read is still wanted.
constexpr int lookMs = 50;
// A value is read in pieces of at most this many bytes.
constexpr std::uint32_t pieceBytes = 4 << 20;

struct Disconnect {
    void operator()(xcb_connection_t *c) const { xcb_disconnect(c); }
};
using Connection = std::unique_ptr<xcb_connection_t, Disconnect>;

struct FreeEvent {
    void operator()(xcb_generic_event_t *e) const { std::free(e); }
};
using Event = std::unique_ptr<xcb_generic_event_t, FreeEvent>;

// The next event of `type` that `matches` takes, others dropped; nothing once the read is
// abandoned, the connection fails, or the step has waited its longest.
Event waitFor(xcb_connection_t *c, std::uint8_t type, const std::function<bool(const xcb_generic_event_t *)> &matches,
              const Bitmap::Abandoned &abandoned)
{
    const QDeadlineTimer deadline(stepMs);
    for (;;) {
        while (Event e{xcb_poll_for_event(c)}) {
            if ((e->response_type & 0x7f) == type && matches(e.get()))
                return e;
        }
        if (xcb_connection_has_error(c) || deadline.hasExpired() || (abandoned && abandoned()))
            return nullptr;
        pollfd readable{xcb_get_file_descriptor(c), POLLIN, 0};
        ::poll(&readable, 1, int(std::clamp<qint64>(deadline.remainingTime(), 0, lookMs)));
    }
}

struct Value {
    xcb_atom_t type = XCB_ATOM_NONE;
    QByteArray bytes;
};

// The property's whole value, read in pieces, and then deleted (which, in a transfer piece by
// piece, asks for the next piece); nothing when it cannot be read.
std::optional<Value> take(xcb_connection_t *c, xcb_window_t window, xcb_atom_t property)
{
    Value value;
    for (std::uint32_t offset = 0;;) {  // in units of 32 bits, as the server counts
        xcb_get_property_reply_t *reply = xcb_get_property_reply(
            c, xcb_get_property(c, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, offset, pieceBytes / 4), nullptr);
        if (!reply)
            return std::nullopt;
        value.type = reply->type;
        const int length = xcb_get_property_value_length(reply);
        value.bytes.append(static_cast<const char *>(xcb_get_property_value(reply)), length);
        const std::uint32_t after = reply->bytes_after;
        std::free(reply);
        if (after == 0 || length <= 0)
            break;
        offset += std::uint32_t(length) / 4;
    }
    xcb_delete_property(c, window, property);
    xcb_flush(c);
    return value;
}

// The clipboard's bytes of `type`, asked of the program that holds it.
std::optional<QByteArray> readSelection(const QByteArray &type, const Bitmap::Abandoned &abandoned)
{
    const Connection connection(xcb_connect(nullptr, nullptr));
    xcb_connection_t *c = connection.get();
    if (!c || xcb_connection_has_error(c))
        return std::nullopt;
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    if (!screen)
        return std::nullopt;
    // A window of this connection's own receives the bytes; it goes with the connection.
    const xcb_window_t window = xcb_generate_id(c);
    const std::uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      screen->root_visual, XCB_CW_EVENT_MASK, &events);
    const xcb_atom_t clipboard = X11::internAtom(c, "CLIPBOARD"), target = X11::internAtom(c, type);
    const xcb_atom_t property = X11::internAtom(c, "QUORL_PASTE"), pieces = X11::internAtom(c, "INCR");
    xcb_convert_selection(c, window, clipboard, target, property, XCB_CURRENT_TIME);
    xcb_flush(c);
    const Event told = waitFor(
        c, XCB_SELECTION_NOTIFY,
        [&](const xcb_generic_event_t *e) {
            const auto *notify = reinterpret_cast<const xcb_selection_notify_event_t *>(e);
            return notify->requestor == window && notify->selection == clipboard;
        },
        abandoned);
    if (!told || reinterpret_cast<const xcb_selection_notify_event_t *>(told.get())->property == XCB_NONE)
        return std::nullopt;
    std::optional<Value> first = take(c, window, property);
    if (!first)
        return std::nullopt;
    if (first->type != pieces)
        return first->bytes.isEmpty() ? std::nullopt : std::optional<QByteArray>(std::move(first->bytes));
    // Large bytes come piece by piece: each is put on the property once the last was taken, and
    // an empty one ends them.
    QByteArray whole;
    for (;;) {
        const Event put = waitFor(
            c, XCB_PROPERTY_NOTIFY,
            [&](const xcb_generic_event_t *e) {
                const auto *notify = reinterpret_cast<const xcb_property_notify_event_t *>(e);
                return notify->window == window && notify->atom == property && notify->state == XCB_PROPERTY_NEW_VALUE;
            },
            abandoned);
        if (!put)
            return std::nullopt;
        std::optional<Value> piece = take(c, window, property);
        if (!piece)
            return std::nullopt;
        if (piece->bytes.isEmpty())
            break;
        whole += piece->bytes;
    }
    return whole.isEmpty() ? std::nullopt : std::optional<QByteArray>(std::move(whole));
}

// The workers reads run on: few are under way at once, and work that fills the shared pool
// (an export, an import) does not hold them.
QThreadPool &readers()
{
    static QThreadPool pool;
    return pool;
}

}  // namespace

void install()
{
    if (!X11::connection())
        return;
    ClipboardReading::install([](const QMimeData &data, const QString &type, const Bitmap::Abandoned &abandoned) {
        if (QGuiApplication::clipboard()->ownsClipboard())
            return QtFuture::makeReadyFuture(ClipboardReading::readHere(data, type));
        return QtConcurrent::run(&readers(), [type = type.toLatin1(), abandoned] { return readSelection(type, abandoned); });
    });
}

#else

void install() {}

#endif

}  // namespace quorl::ForeignClipboard
