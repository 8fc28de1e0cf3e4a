#pragma once

// Launch aids for scripts that check the window without a person at the screen:
// "--trace-windows" reports the application's windows every half second for seven seconds, and
// "--snapshot=FILE.png" writes a picture of the editor window 3.5 s after launch and ends the
// process (status 0 once written, 2 when nothing could be pictured or written).

#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>

class QWidget;

namespace quorl {

// The application's windows in the order they were made, hidden ones included; menus, tool
// tips, popovers and other pop-ups are left out.
QList<QWidget *> applicationWindows();

namespace WindowSnapshot {

inline constexpr int traceReports = 14;
inline constexpr int traceIntervalMs = 500;
inline constexpr int snapshotDelayMs = 3500;
// A window this wide or narrower is not the editor.
inline constexpr int minimumWidth = 400;

// "t=1.5 windows=["EditorWindow:true"]": one report, `seconds` after launch.
QString traceLine(double seconds, const QList<QWidget *> &windows);

// The picture of the first visible window wider than `minimumWidth`: the whole window (menu bar
// included; the window manager's frame is not ours to draw), or with `contentOnly` the content
// under the menu bar. Null when no window qualifies.
QImage picture(const QList<QWidget *> &windows, bool contentOnly);

// "snapshot: no window among [...]": the message when no window qualifies.
QString noWindowMessage(const QList<QWidget *> &windows);

// Pictures the windows and writes the PNG; the process's exit status (0 written, 2 not), with
// the reason on standard error.
int writeSnapshot(const QString &path, const QList<QWidget *> &windows, bool contentOnly);

// Schedules the trace and the snapshot the arguments ask for; the snapshot quits the
// application with its status.
void scheduleIfRequested(const QStringList &arguments);

}  // namespace WindowSnapshot

}  // namespace quorl
