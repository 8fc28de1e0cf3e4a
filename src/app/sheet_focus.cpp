#include "app/sheet_focus.h"

#include "app/x11_events.h"

#include <QWindow>

namespace quorl::SheetFocus {

#if defined(QUORL_HAVE_XCB) && QT_CONFIG(xcb)

namespace {

// The shown window that keeps input from `window`: a sheet of it, or a window modal to the
// whole program; nothing when none does.
QWindow *sheetOver(const QWindow *window)
{
    QWindow *over = nullptr;
    for (QWindow *shown : QGuiApplication::topLevelWindows()) {
        if (shown == window || !shown->isVisible() || !shown->handle() || shown->modality() == Qt::NonModal)
            continue;
        if (shown->modality() == Qt::ApplicationModal) {
            over = over ? over : shown;
            continue;
        }
        for (const QWindow *parent = shown->transientParent(); parent; parent = parent->transientParent())
            if (parent == window)
                return shown;  // its own sheet before a program-wide one
    }
    return over;
}

class FocusToSheet final : public QObject, public QAbstractNativeEventFilter {
public:
    FocusToSheet(xcb_connection_t *c, QObject *parent) : QObject(parent), c_(c) {}

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *) override
    {
        if (eventType != "xcb_generic_event_t")
            return false;
        const auto *event = static_cast<const xcb_generic_event_t *>(message);
        if ((event->response_type & 0x7f) != XCB_FOCUS_IN)
            return false;
        const auto *focus = reinterpret_cast<const xcb_focus_in_event_t *>(event);
        if (focus->detail == XCB_NOTIFY_DETAIL_POINTER)
            return false;
        for (const QWindow *window : QGuiApplication::topLevelWindows()) {
            if (!window->handle() || xcb_window_t(window->winId()) != focus->event)
                continue;
            if (const QWindow *sheet = sheetOver(window)) {
                // The server's time, which no focus set before can be later than.
                xcb_set_input_focus(c_, XCB_INPUT_FOCUS_PARENT, xcb_window_t(sheet->winId()), XCB_CURRENT_TIME);
                xcb_flush(c_);
            }
            break;
        }
        return false;
    }

private:
    xcb_connection_t *c_;
};

}  // namespace

void install() { X11::installFilter<FocusToSheet>(); }

#else

void install() {}

#endif

}  // namespace quorl::SheetFocus
