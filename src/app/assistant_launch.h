#pragma once

// How the assistant window starts the command-line coding assistant: the MCP configuration that
// points it at our agent server, its words and their quoting for the shell, the login shell that
// runs them, the environment and the working folder; and where the window docks beside the
// editor. Plain values only, so each rule is tested on its own.

#include <QRect>
#include <QString>
#include <QStringList>

#include <optional>

namespace quorl::AssistantLaunch {

// The appended system prompt, word for word.
QString systemPrompt();
// What the fallback prints when the tool cannot be executed.
QString installHint();

// {"mcpServers":{"quorl":{"type":"http","url":"http://127.0.0.1:PORT/mcp"}}}, compact.
QString mcpConfiguration(quint16 port);

// The word in single quotes, each single quote inside written as '\'' — the shell gives back
// exactly the word, whatever it holds.
QString shellQuoted(const QString &word);

// "claude", "--mcp-config", the configuration, "--allowedTools", "mcp__quorl",
// "--append-system-prompt", the prompt.
QStringList words(quint16 port);

// "exec" and the quoted words, then the fallback that prints the install hint and exits 127
// when the tool is not on PATH; the tool is looked up first ("command -v"), as the shells of
// Linux end at a failed exec instead of running the fallback.
QString commandLine(quint16 port);

// The shell that runs the command line: SHELL when it names a program that can run, else the
// login shell of the user's account entry, else /bin/sh.
QString loginShell(const QString &shellVariable, const QString &accountShell);
// The user's shell from the account database ("" when there is none).
QString accountShell();

// The application's environment ("NAME=value") with TERM=xterm-256color and COLORTERM=truecolor,
// and LANG kept, or set to en_US.UTF-8 when absent.
QStringList environment(const QStringList &own);

// The folder of the document's file when the document has one (and the folder still exists),
// else the home folder.
QString workingFolder(const std::optional<QString> &documentFile, const QString &home);

// The editor takes the left 70 % of the screen's usable area (rounded to whole pixels, halves
// away from zero), the assistant the rest.
struct DockFrames {
    QRect editor;
    QRect assistant;
};
DockFrames dockFrames(const QRect &available);

}  // namespace quorl::AssistantLaunch
