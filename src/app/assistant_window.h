#pragma once

// The assistant window: a terminal running the coding assistant, docked to the right of the
// editor window. Showing it starts the agent server when it is off, gives the editor the left
// 70 % of the screen and the assistant the rest, and starts the assistant when nothing runs;
// hiding it (the close button too) gives the editor its frame back and leaves the assistant
// running. Where the platform lets no application place its windows (Wayland), nothing is
// moved and the window opens at its own size.

#include <QPointer>
#include <QRect>
#include <QTimer>
#include <QSize>

#include <optional>

class QWidget;

namespace quorl {

class ClaudeTerminalView;

class ClaudeWindow {
public:
    static constexpr QSize minimumSize{320, 300};
    static constexpr int refitDelayMs = 350;
    static constexpr int frameSettleMs = 150;

    // The one of the program, made on first use.
    static ClaudeWindow &shared();

    ClaudeWindow();
    // Ends the assistant and deletes the window.
    ~ClaudeWindow();
    ClaudeWindow(const ClaudeWindow &) = delete;
    ClaudeWindow &operator=(const ClaudeWindow &) = delete;

    void show();
    void hide();
    // The View menu's item: hides a visible window, else shows it.
    void toggle();
    // Ends the assistant and deletes the window (the program quits; tests).
    void discard();

    QWidget *window() const { return window_; }
    ClaudeTerminalView *terminal() const;
    // The editor window's geometry before it was docked; empty when there is nothing to restore.
    std::optional<QRect> editorFrameBeforeClaude() const { return editorFrameBeforeClaude_; }

    // Whether the window, just shown, is yet to be placed again once the window manager has
    // framed it (a size given to it before then does not stay).
    bool placing() const { return placing_ && placing_->isActive(); }

    // The editor window docking acts on: the active editor window, else the first visible one.
    static QWidget *editorWindow();
    // Whether the platform lets the application place its own windows.
    static bool canPlaceWindows();

private:
    void create(const QRect &frame);
    void refitCanvas();

    QPointer<QWidget> window_;
    QPointer<QTimer> placing_;  // the placement once the window is framed
    QRect placedFrame_;
    QPointer<ClaudeTerminalView> terminal_;
    std::optional<QRect> editorFrameBeforeClaude_;
    bool editorWasMaximized_ = false;
};

}  // namespace quorl
