#pragma once

// Program start: the headless runs that end before any window exists, the first editor window,
// and what happens once launching has finished (the agent server).

#include <QStringList>

class QApplication;

namespace quorl::QuorlApp {

// A run driven by a tool rather than a person: any argument that begins with "--snapshot" or
// "--selftest" (with or without a value).
bool isAutomatedRun(const QStringList &arguments);

// Whether launching starts the agent server: never for an automated run, else when the user has
// not turned it off (`AgentServerEnabled`).
bool startsAgentServer(const QStringList &arguments, bool serverEnabled);

// Whether launching opens the assistant window: never for an automated run, else when asked by
// "--claude" or the user default `StartWithClaude`.
bool opensAssistant(const QStringList &arguments, bool startWithClaude);

// SIGTERM and SIGINT end the application's event loop as a quit does (endProgram follows).
void quitOnTerminationSignals(QApplication &app);

// The program: returns the process's exit status.
int run(int argc, char **argv);

// What the program does once its event loop has ended, by a quit (the last window closed) or a
// termination signal: no agent call comes in any more, exports and imports stop and place
// nothing, no window paints, a call under way gets its answer (or its error), and the windows
// go. Returns `status`, or ends the process itself with it, two and a half seconds later at
// most, when background work that cannot stop by itself (a decode inside a library) would
// otherwise hold it.
int endProgram(int status);

}  // namespace quorl::QuorlApp
