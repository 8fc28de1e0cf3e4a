#pragma once

// Runs an agent's JavaScript program in which every tool is a function. Each run gets a fresh
// engine in a process of its own, the script host (script_host/), with a limit on its address
// space; the program kills it at the time limit. A script's tool calls come over a pipe and
// run here on the main thread, one at a time, while the script waits for each; so whatever the
// script does to its own process (run out of memory, crash the engine, loop in a built-in call)
// the program, its document and its history are untouched. A script sees no files, network or
// processes: only the tools, `quorl.call`, and the printing functions. However many steps a
// script takes, the history keeps the one before its first, so undo can always revert it.

#include "agent/caller_presence.h"
#include "agent/script_host/script_engine.h"

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QString>

namespace quorl::ScriptRunner {

// The address space a script's process may take, unless the setting "ScriptMemoryLimitMB"
// (at least 256) says otherwise.
inline constexpr qint64 defaultMemoryLimitMB = 2048;
// How long a script past its time limit is given to stop by itself (and report what it
// printed) before its process is killed.
inline constexpr int killGraceMs = 500;

// The whole run: reads the tool names, runs the script in the script host with a time limit of
// max(timeout, 1) s of wall time from the host's start (tool calls included; waiting for a free
// host is not), and resumes with {tool_calls, log, result | error}. Never throws; a host that
// runs out of memory, crashes or cannot start is an `error` ("The script ran out of memory.",
// "The script stopped: …"), and so is a `caller` that leaves: its script is killed at once, or
// never starts when it was still waiting for a host.
QCoro::Task<QJsonObject> run(QString code, double timeout, Caller caller = {});

// At most this many script hosts run at once, so that all scripts together take at most this
// many times memoryLimit(): as many as half the memory the program may take holds (the machine's,
// or its memory group's limit when that is tighter), from 1 to 4. Later
// scripts wait for a host to end, in the order they came.
int hostSlots();
int hostSlotsFor(quint64 physicalBytes, qint64 limitBytes);

// The script host program: beside the application unless set (tests, benchmarks).
QString hostProgram();
void setHostProgram(const QString &path);

// The address-space limit in bytes that runs use now.
qint64 memoryLimit();

}  // namespace quorl::ScriptRunner
