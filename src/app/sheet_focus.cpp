#include "app/sheet_focus.h"

#include "app/x11_events.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>
#include <QWindow>

#include <utility>

namespace quorl::SheetFocus {

namespace {

// Gives the keyboard to `window`: on X11 with the server's time, which no focus set before can
// be later than (the focus the server took back from the sheet as it went is among them).
void giveKeyboard(QWindow *window)
{
#if defined(QUORL_HAVE_XCB) && QT_CONFIG(xcb)
    if (xcb_connection_t *c = X11::connection()) {
        xcb_set_input_focus(c, XCB_INPUT_FOCUS_PARENT, xcb_window_t(window->winId()), XCB_CURRENT_TIME);
        xcb_flush(c);
        return;
    }
#endif
    window->requestActivate();
}

// Watches sheets go: one that held the keyboard hands it back to the window it was over, unless
// another sheet is up.
class KeyboardBackFromSheet final : public QObject {
public:
    using QObject::QObject;

    bool eventFilter(QObject *object, QEvent *event) override
    {
        if (event->type() != QEvent::Hide)
            return false;
        auto *sheet = qobject_cast<QWidget *>(object);
        if (!sheet || !sheet->isWindow() || sheet->windowModality() == Qt::NonModal || !sheet->windowHandle())
            return false;
        QWindow *over = sheet->windowHandle()->transientParent();
        // The keyboard is the program's: with the sheet, or with the window it was over and asked
        // for by the sheet as it showed (one that goes at once may go before the answer comes).
        const QWindow *focus = QGuiApplication::focusWindow();
        if (!over || (focus != sheet->windowHandle() && focus != over))
            return false;
        // At once, while the turn goes on with what the sheet's going brought (an import that
        // lands): a key given meanwhile must find the window taking it.
        if (over->isVisible() && !QApplication::activeModalWidget())
            giveKeyboard(over);
        return false;
    }
};

}  // namespace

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

void installSheetKeys() { X11::installFilter<FocusToSheet>(); }

#else

void installSheetKeys() {}

#endif

void install()
{
    static bool installed = false;
    if (std::exchange(installed, true))
        return;
    qApp->installEventFilter(new KeyboardBackFromSheet(qApp));
    installSheetKeys();
}

}  // namespace quorl::SheetFocus
