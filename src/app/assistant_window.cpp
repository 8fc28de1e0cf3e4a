/*
 * Docks a terminal window beside the editor and undoes the docking when it is hidden. show()
 * starts the server, saves the editor's frame, places both windows and only then launches the
 * assistant; hide() restores the frame but leaves the session running, so the next show() finds it
 * again. discard() is what ends the session and deletes the window. The window, terminal and timer
 * are held in QPointers, which become null when the widgets are deleted.
 */
#include "app/assistant_window.h"

#include "agent/agent_tools.h"
#include "agent/mcp_server.h"
#include "app/assistant_launch.h"
#include "app/assistant_terminal.h"
#include "app/editor_window.h"
#include "editor/editor_model.h"

#include <QApplication>
#include <QCloseEvent>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

namespace quorl {

namespace {

// The window itself: its close button hides it through its owner.
class AssistantWindowWidget : public QWidget {
public:
    explicit AssistantWindowWidget(ClaudeWindow *owner) : QWidget(nullptr, Qt::Window), owner_(owner) {}

protected:
    void closeEvent(QCloseEvent *event) override
    {
        // Refusing the event keeps the window and its terminal alive; hiding through the owner
        // also gives the editor its frame back.
        event->ignore();
        owner_->hide();
    }

private:
    ClaudeWindow *owner_;
};

// Places a window so that its outer frame, decoration included, fills `frame`.
void setFrame(QWidget *window, const QRect &frame)
{
    // setGeometry takes the area without decoration, so the decoration's widths are measured and
    // taken off. With a 30-pixel title bar, a frame starting at y = 0 gives contents starting at y
    // = 30.
    const QRect inner = window->geometry();
    const QRect outer = window->frameGeometry();
    const QMargins decoration(inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
                              outer.bottom() - inner.bottom());
    window->setGeometry(frame.marginsRemoved(decoration));
}

}  // namespace

ClaudeWindow &ClaudeWindow::shared()
{
    // Destroyed at program exit, possibly after the application object has gone, which discard()
    // allows for.
    static ClaudeWindow instance;
    return instance;
}

ClaudeWindow::ClaudeWindow() = default;

ClaudeWindow::~ClaudeWindow()
{
    discard();
}

void ClaudeWindow::discard()
{
    // The session is ended before the window is deleted, because the terminal is the window's
    // child and goes with it.
    if (terminal_)
        terminal_->end();
    // Widgets must not be deleted once the application object is gone, so in that case the window
    // is left alone.
    if (window_ && QCoreApplication::instance())
        delete window_.data();
    editorFrameBeforeClaude_.reset();
}

ClaudeTerminalView *ClaudeWindow::terminal() const
{
    return terminal_;
}

bool ClaudeWindow::canPlaceWindows()
{
    // A prefix test, so variants such as "wayland-egl" count too.
    return !QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

QWidget *ClaudeWindow::editorWindow()
{
    // The active window may be the assistant itself or a dialog; the cast rejects those and the
    // search falls back to the first visible editor.
    auto usable = [](QWidget *w) { return w && qobject_cast<EditorWindow *>(w) && w->isVisible(); };
    if (QWidget *active = QApplication::activeWindow(); usable(active))
        return active;
    for (EditorWindow *window : EditorWindow::all())
        if (usable(window))
            return window;
    return nullptr;
}

void ClaudeWindow::show()
{
    // The assistant talks to the agent server, whatever the person's default for it says.
    if (!MCPServer::shared().listening())
        MCPServer::shared().start();

    QWidget *editor = editorWindow();
    QScreen *screen = editor ? editor->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const AssistantLaunch::DockFrames frames = AssistantLaunch::dockFrames(screen->availableGeometry());
    const bool place = canPlaceWindows();

    if (editor && place && !editor->isFullScreen()) {
        // Showing again while docked keeps the frame saved the first time.
        if (!window_ || !window_->isVisible()) {
            // A maximized editor's current geometry is just the screen area, so its normal
            // geometry is saved along with the flag that lets hide() maximize it again.
            editorWasMaximized_ = editor->isMaximized();
            editorFrameBeforeClaude_ = editorWasMaximized_ ? editor->normalGeometry() : editor->geometry();
        }
        // Leaves the maximized state first, so that the docked frame can apply.
        if (editor->isMaximized())
            editor->showNormal();
        setFrame(editor, frames.editor);
    }
    refitCanvas();

    if (window_) {
        if (place)
            setFrame(window_, frames.assistant);
    } else {
        create(frames.assistant);
    }

    window_->show();
    if (place) {
        // A window's decoration is known once it is shown: place its frame again then, and
        // again once the window manager has framed it.
        setFrame(window_, frames.assistant);
        // Made once per window and reused; starting it again while it runs restarts the wait, and
        // it reads placedFrame_ only when it fires.
        if (!placing_) {
            // The window's own: it goes with the window, before this.
            placing_ = new QTimer(window_);
            placing_->setSingleShot(true);
            QObject::connect(placing_, &QTimer::timeout, window_, [this] {
                if (window_ && window_->isVisible() && window_->frameGeometry() != placedFrame_)
                    setFrame(window_, placedFrame_);
            });
        }
        placedFrame_ = frames.assistant;
        placing_->start(frameSettleMs);
    }
    window_->raise();
    window_->activateWindow();
    terminal_->setFocus(Qt::ActiveWindowFocusReason);
    // A session that went on while the window was hidden is kept; a new one starts only when none
    // is running. The server was started above because launch() reads its port.
    if (!terminal_->running())
        terminal_->launch();
}

void ClaudeWindow::create(const QRect &frame)
{
    auto *window = new AssistantWindowWidget(this);
    window->setWindowTitle(QStringLiteral("Claude \u2014 Quorl"));
    // The editor windows decide when the program ends, not this one.
    window->setAttribute(Qt::WA_QuitOnClose, false);
    window->setMinimumSize(minimumSize);
    auto *layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *terminal = new ClaudeTerminalView(window);
    layout->addWidget(terminal);
    QPalette palette = window->palette();
    // Takes the terminal's background, so any strip the terminal does not cover blends in.
    palette.setColor(QPalette::Window, terminal->backgroundColor());
    window->setPalette(palette);
    window->setAutoFillBackground(true);
    if (canPlaceWindows())
        window->setGeometry(frame);
    else
        window->resize(frame.size());
    window_ = window;
    terminal_ = terminal;
}

void ClaudeWindow::hide()
{
    if (window_)
        window_->hide();
    QWidget *editor = editorWindow();
    // Nothing is restored if no frame was saved, or if the editor has since gone full screen.
    if (editor && editorFrameBeforeClaude_ && canPlaceWindows() && !editor->isFullScreen()) {
        // The normal geometry is set before maximizing, so un-maximizing later returns the editor
        // to its old frame.
        editor->setGeometry(*editorFrameBeforeClaude_);
        if (editorWasMaximized_)
            editor->showMaximized();
    }
    // Cleared even when nothing was restored, so an old frame cannot be applied by a later hide().
    editorFrameBeforeClaude_.reset();
    editorWasMaximized_ = false;
    if (QWidget *front = editorWindow()) {
        front->raise();
        front->activateWindow();
    }
    refitCanvas();
}

void ClaudeWindow::toggle()
{
    if (window_ && window_->isVisible())
        hide();
    else
        show();
}

void ClaudeWindow::refitCanvas()
{
    // After the window manager has finished resizing the editor.
    QTimer::singleShot(refitDelayMs, QCoreApplication::instance(), [] {
        // The model is looked up when the timer fires, not when it is set, and the callback
        // captures nothing, so it does not depend on this object or on an editor that has closed
        // meanwhile. "fit" is invoked by name, so the canvas must expose it as a slot or invokable
        // method.
        if (EditorModel *model = AgentTools::model())
            if (QObject *canvas = model->canvasView())
                QMetaObject::invokeMethod(canvas, "fit");
    });
}

}  // namespace quorl
