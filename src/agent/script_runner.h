#pragma once

// Runs an agent's JavaScript program in which every tool is a function. Each run gets a fresh
// engine on a thread of its own; the script's tool calls run on the main thread, one at a time,
// while the script thread waits for each. A script sees no files, network or processes: only
// the tools, `quorl.call`, and the printing functions.

#include <QCoro/QCoroTask>
#include <QJSValue>
#include <QJsonObject>
#include <QJsonValue>
#include <QStringList>
#include <QVariant>

namespace quorl::ScriptRunner {

// The script thread's stack: deep enough for the engine's own call-depth cap.
inline constexpr uint stackSize = 16u * 1024u * 1024u;
// The printed lines kept per run, in UTF-8 bytes (each line counts one more for its break).
inline constexpr qsizetype logLimit = 1024 * 1024;
// Values deeper than this, or more than this many in all, are not turned into JSON: cycles and
// runaway structures end in a clear error instead of exhausting the stack or memory.
inline constexpr int maxDepth = 256;
inline constexpr qint64 maxValues = 4'000'000;

// The whole run: reads the tool names, runs the script on its own thread with a time limit of
// max(timeout, 1) s, and resumes with {tool_calls, log, result | error}. Never throws.
QCoro::Task<QJsonObject> run(QString code, double timeout);

// One run on the calling thread, which must not be the main thread when the script calls
// tools. `timeout` is used as given (seconds of the script's own running; waiting for a tool
// does not count).
QJsonObject execute(const QString &code, const QStringList &tools, double timeout);

// A value JSON can carry: maps and lists recursively, text, null, booleans and finite numbers
// as they are; NaN and infinities as null; anything else as its textual description.
QJsonValue jsonSafe(const QVariant &value);
QJsonValue jsonSafe(const QJsonValue &value);

// The text one printed argument becomes: a string as is, an object or array as compact JSON
// with sorted keys (its string form when it is no valid JSON), anything else its string form.
QString describe(const QJSValue &value);

}  // namespace quorl::ScriptRunner
