#pragma once

// The JavaScript side of a script run: a fresh QJSEngine, the prelude that makes every tool a
// function, the printing functions, the time limit and the conversions between script values
// and JSON. It knows nothing of the editor: a tool call goes out through a function the caller
// gives, and printed lines through another. The script host program runs it in a process of its
// own (see script_runner.h); tests run it in-process.

#include <QJSValue>
#include <QJsonObject>
#include <QJsonValue>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <optional>

namespace quorl::ScriptRunner {

// The script thread's stack: deep enough for the engine's own call-depth cap.
inline constexpr uint stackSize = 16u * 1024u * 1024u;
// The printed lines kept per run, in UTF-8 bytes (each line counts one more for its break).
inline constexpr qsizetype logLimit = 1024 * 1024;
// Values deeper than this, or more than this many in all, are not turned into JSON: cycles and
// runaway structures end in a clear error instead of exhausting the stack or memory.
inline constexpr int maxDepth = 256;
inline constexpr qint64 maxValues = 4'000'000;
// The most a script returns, and passes to one tool call, as compact JSON: more would take the
// program's memory and time for an answer no agent can read.
inline constexpr qint64 resultLimit = qint64(4) << 20;
// The longest line the host sends: a call or the result at their limit, with room to spare.
inline constexpr qint64 lineLimit = resultLimit + (qint64(1) << 20);

// The outcome of one tool call as the script sees it: a value, or the error text it throws.
struct ToolOutcome {
    QJsonValue value;
    std::optional<QString> error;
};
// Runs one tool call; blocks the script until the outcome is there.
using ToolCaller = std::function<ToolOutcome(const QString &name, const QJsonObject &arguments)>;
// Receives each printed line as it is printed (the log limit already applied).
using LineSink = std::function<void(const QString &line)>;

// One run on the calling thread, which must have `stackSize` of stack. `timeout` is used as
// given: seconds of wall time, tool calls included; a run that started late (it waited for a
// free script host) has only the `remaining` seconds, and its error still names `timeout`.
// Gives {tool_calls, log, result | error}. Without a caller, every tool call fails.
QJsonObject execute(const QString &code, const QStringList &tools, double timeout, const ToolCaller &caller = {},
                    const LineSink &sink = {}, std::optional<double> remaining = std::nullopt);

// The error of a run stopped at its time limit.
QString timeLimitMessage(double seconds);

// The size of a value as compact JSON, and the error of one past `resultLimit`:
// "<subject and verb> too large: 100.0 MiB, more than the 4 MiB a script may pass.".
qint64 jsonSize(const QJsonValue &value);
QString tooLargeMessage(const QString &what, qint64 bytes);

// A value JSON can carry: maps and lists recursively, text, null, booleans and finite numbers
// as they are; NaN and infinities as null; anything else as its textual description.
QJsonValue jsonSafe(const QVariant &value);
QJsonValue jsonSafe(const QJsonValue &value);

// The text one printed argument becomes: a string as is, an object or array as compact JSON
// with sorted keys (its string form when it is no valid JSON), anything else its string form.
QString describe(const QJSValue &value);

}  // namespace quorl::ScriptRunner
