#include "app/clipboard_requests.h"

#include "app/x11_events.h"
#include "editor/editor_model.h"
#include "editor/vector/clipboard_copy.h"

#include <QClipboard>
#include <QFuture>
#include <QHash>

#if defined(QUORL_HAVE_XCB) && QT_CONFIG(xcb)
#include <array>
#include <cstdlib>
#include <cstring>
#endif

namespace quorl::ClipboardRequests {

#if defined(QUORL_HAVE_XCB) && QT_CONFIG(xcb)

namespace {

// The server copies 32 bytes of whatever event it is asked to send; the request's own struct is
// shorter.
using EventBytes = std::array<char, 32>;

class HeldRequests final : public QObject, public QAbstractNativeEventFilter {
public:
    HeldRequests(xcb_connection_t *c, QObject *parent)
        : QObject(parent)
        , c_(c)
        , clipboard_(X11::internAtom(c, "CLIPBOARD"))
        , multiple_(X11::internAtom(c, "MULTIPLE"))
        , layers_(X11::internAtom(c, EditorModel::pasteboardType().toLatin1()))
        , picture_(X11::internAtom(c, "image/png"))
    {
        connect(qApp, &QCoreApplication::aboutToQuit, this, &HeldRequests::refuseHeld);
    }

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *) override
    {
        if (quitting_ || eventType != "xcb_generic_event_t")
            return false;
        const auto *event = static_cast<const xcb_generic_event_t *>(message);
        // Sent by this program itself (a request handed over) as well as by the server.
        if ((event->response_type & 0x7f) != XCB_SELECTION_REQUEST)
            return false;
        const auto *request = reinterpret_cast<const xcb_selection_request_event_t *>(event);
        if (request->selection != clipboard_ || clipboard_ == xcb_atom_t(XCB_ATOM_NONE))
            return false;
        // The list of types, the copy's time and whether it is still being made are answered
        // at once, as is a type not made here; several at once wait for all.
        QString type;
        if (request->target == layers_)
            type = EditorModel::pasteboardType();
        else if (request->target == picture_)
            type = QStringLiteral("image/png");
        else if (request->target != multiple_)
            return false;
        QClipboard *board = QGuiApplication::clipboard();
        if (!board->ownsClipboard())
            return false;
        QFuture<void> made = ClipboardCopy::made(board->mimeData(), type);
        if (made.isFinished())
            return false;
        EventBytes bytes{};
        std::memcpy(bytes.data(), request, sizeof *request);
        const quint64 key = ++lastKey_;
        held_.insert(key, bytes);
        made.then(this, [this, key] { handOver(key); });
        return true;
    }

private:
    // Back to this program's own window through the server, where the platform answers it as
    // it answers any request: with the bytes now made, or refused when the clipboard has gone
    // to a newer copy meanwhile.
    void handOver(quint64 key)
    {
        const auto it = held_.constFind(key);
        if (it == held_.cend())
            return;
        const EventBytes bytes = *it;
        held_.erase(it);
        xcb_selection_request_event_t request;
        std::memcpy(&request, bytes.data(), sizeof request);
        xcb_send_event(c_, 0, request.owner, XCB_EVENT_MASK_NO_EVENT, bytes.data());
        xcb_flush(c_);
    }

    void refuseHeld()
    {
        quitting_ = true;
        for (const EventBytes &bytes : std::as_const(held_)) {
            xcb_selection_request_event_t request;
            std::memcpy(&request, bytes.data(), sizeof request);
            xcb_selection_notify_event_t notify{};
            notify.response_type = XCB_SELECTION_NOTIFY;
            notify.time = request.time;
            notify.requestor = request.requestor;
            notify.selection = request.selection;
            notify.target = request.target;
            notify.property = XCB_NONE;
            EventBytes refusal{};
            std::memcpy(refusal.data(), &notify, sizeof notify);
            xcb_send_event(c_, 0, request.requestor, XCB_EVENT_MASK_NO_EVENT, refusal.data());
        }
        held_.clear();
        xcb_flush(c_);
    }

    xcb_connection_t *c_;
    const xcb_atom_t clipboard_, multiple_, layers_, picture_;
    QHash<quint64, EventBytes> held_;
    quint64 lastKey_ = 0;
    bool quitting_ = false;
};

}  // namespace

void install() { X11::installFilter<HeldRequests>(); }

#else

void install() {}

#endif

}  // namespace quorl::ClipboardRequests
