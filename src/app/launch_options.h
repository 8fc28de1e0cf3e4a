#pragma once

// The launch switches: how scripts and automated checks bring the first editor window into a
// known state without the mouse. A flag is an argument equal to its text ("--demo"); a valued
// switch is an argument that begins with its text and an equals sign, the value being the rest
// (possibly empty). A switch given twice takes its first value; a value that does not parse is
// skipped without a message.

#include "editor/files/format_preset.h"
#include "editor/tool.h"
#include "model/audio_op_kind.h"

#include <QCoroTask>
#include <QSizeF>
#include <QStringList>

#include <functional>
#include <optional>

class QWidget;

namespace quorl {

class EditorModel;

namespace LaunchOptions {

// The value after "NAME=" of the first argument that begins with it (case-sensitive), so
// "--sound" never matches "--sound-ops=…".
std::optional<QString> value(const QStringList &arguments, QStringView name);
// An argument exactly equal to the flag.
bool flag(const QStringList &arguments, QStringView name);

// ---- the values, each read as the switch expects it ----------------------------------------
// A number in the C locale's form (as strtod reads it: "2.5", "1e3", "inf", "nan"), the whole
// text consumed, no leading blank.
std::optional<double> number(const QString &text);
// A decimal integer: an optional sign and digits only.
std::optional<qint64> integer(const QString &text);
// "--new=": a decimal integer (optional sign, digits only) from 1 to 10 names a format preset.
std::optional<FormatPreset> preset(const QString &value);
// "--mode=": "design" or "motion".
std::optional<WorkspaceMode> mode(const QString &value);
// "--tool=": one of the fifteen tool names.
std::optional<Tool> tool(const QString &value);
// "--select=": layer names split at commas, empty pieces dropped, nothing trimmed.
QStringList layerNames(const QString &value);
// "--size=": pieces split at a lower-case x, pieces that are no number skipped; exactly two
// numbers give a size. Negative lengths and not-a-number count as 0 and lengths beyond
// `maxWindowLength` (infinity among them) as that, so the window's own limits decide.
inline constexpr double maxWindowLength = 16384;
std::optional<QSizeF> windowSize(const QString &value);
// The size a window is given for a "--size=" size: rounded, and no larger than `available`, the
// screen's area (a window past it costs its pixels and shows none of them) or, where that is
// smaller, the size a window opens at. An invalid `available` (no screen) bounds nothing.
QSize fittedWindowSize(QSizeF size, QSize available);
// "--time=": seconds, as a number in the C locale's form.
std::optional<double> time(const QString &value);
// "--sound-ops=": sound-operation kinds by their snake-case names, split at commas; names
// that are no kind are skipped.
QList<AudioOpKind> soundOperations(const QString &value);

// The documents handed to the program: the arguments after the program that are no switch
// (do not begin with a hyphen). The headless render's positional arguments never get here.
QStringList documentPaths(const QStringList &arguments);

// Runs the built-in self-test on the editor and ends the process with its status.
using SelfTestRunner = std::function<void(EditorModel &, const QString &output)>;
// Installed by program start when the self-test is part of the build.
void setSelfTestRunner(SelfTestRunner runner);

// The document switches, in their fixed order: "--demo", "--open=" (a document is awaited, so
// the switches after it act on the opened document; a PDF or Illustrator file is not, so they
// act on the document shown before it, and it replaces that when its import ends), "--new=",
// "--mode=", "--tool=", "--select=", "--selftest=" (next turn of the event loop), "--size="
// (half a second later, on the first visible editor window, its bottom-left corner put on the
// primary screen's), "--time=", and last "--sound=" with "--sound-ops=": a task, not awaited,
// that loads the sound as the soundtrack, appends the operations and selects the sound. The
// process applies them to its first window only: see `applyOnce`.
QCoro::Task<> apply(EditorModel &model, QStringList arguments);
// `apply` with the process's arguments, the first time only.
void applyOnce(EditorModel &model);

}  // namespace LaunchOptions

}  // namespace quorl
