/*
 * Builds the pieces needed to start the command-line assistant in a shell: words() gathers the
 * arguments with the MCP configuration and prompt, and commandLine() quotes them and adds a
 * fallback. The shell, environment and folder are worked out separately and handed to the terminal
 * by its launch(). Nothing here starts a process or keeps state; some functions do read the file
 * system or the account database.
 */
#include "app/assistant_launch.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>
#include <pwd.h>
#include <unistd.h>

namespace quorl::AssistantLaunch {

QString systemPrompt()
{
    return QStringLiteral(
        u"You are running inside Quorl, a vector, image and motion design app, in a window docked beside "
        u"the editor. The person sees the Quorl window to your left and wants you to work in it through "
        u"the quorl MCP tools: they act live on the open document, every change is undoable, and render "
        u"shows you the result. Start with get_document when you need the current state, render to check "
        u"your work visually, and use run_script for loops, grids and bulk edits. Layers: add_layer makes "
        u"container layers with their own blend mode and opacity; new objects go into the active one.");
}

QString installHint()
{
    // commandLine puts this text between single quotes without shellQuoted, so it must not contain
    // a single quote.
    return QStringLiteral("Claude Code (claude) was not found on your PATH. Install it from "
                          "https://docs.anthropic.com/en/docs/claude-code/setup");
}

QString mcpConfiguration(quint16 port)
{
    // The address is loopback, so the assistant has to run on the same machine as the server.
    const QJsonObject server{{QStringLiteral("type"), QStringLiteral("http")},
                             {QStringLiteral("url"), QStringLiteral("http://127.0.0.1:%1/mcp").arg(port)}};
    const QJsonObject root{{QStringLiteral("mcpServers"), QJsonObject{{QStringLiteral("quorl"), server}}}};
    return QString::fromUtf8(QJsonDocument(root).toJson(QJsonDocument::Compact));
}

QString shellQuoted(const QString &word)
{
    QString quoted = word;
    // Closes the quotes, adds an escaped quote and opens them again: it's becomes 'it'\''s'. The
    // configuration's double quotes need no escaping inside single quotes.
    quoted.replace(u'\'', QStringLiteral("'\\''"));
    return u'\'' + quoted + u'\'';
}

QStringList words(quint16 port)
{
    return {QStringLiteral("claude"),        QStringLiteral("--mcp-config"),           mcpConfiguration(port),
            QStringLiteral("--allowedTools"), QStringLiteral("mcp__quorl"), QStringLiteral("--append-system-prompt"),
            systemPrompt()};
}

QString commandLine(quint16 port)
{
    // Every word is quoted, the program name included. With exec the tool takes the shell's place,
    // so the end of the process is the end of the tool.
    QStringList quoted;
    for (const QString &word : words(port))
        quoted << shellQuoted(word);
    // sh (dash) and bash end a non-interactive shell when `exec` cannot find its program, so the
    // fallback after "||" would never run there: the lookup comes first.
    return QStringLiteral("command -v ") + quoted.first() + QStringLiteral(" >/dev/null 2>&1 && exec ") + quoted.join(u' ')
        + QStringLiteral(" || { echo; echo '") + installHint() + QStringLiteral("'; exit 127; }");
}

QString loginShell(const QString &shellVariable, const QString &accountShell)
{
    // An empty, relative, missing or non-executable candidate is passed over, so a stale SHELL
    // value falls through to the account's shell.
    for (const QString &candidate : {shellVariable, accountShell}) {
        const QFileInfo info(candidate);
        if (!candidate.isEmpty() && info.isAbsolute() && info.isFile() && info.isExecutable())
            return candidate;
    }
    return QStringLiteral("/bin/sh");
}

QString accountShell()
{
    // getpwuid returns null when the user has no entry, and its result lies in storage that later
    // calls may overwrite, so the shell is copied out at once.
    const passwd *entry = ::getpwuid(::getuid());
    return entry && entry->pw_shell ? QString::fromLocal8Bit(entry->pw_shell) : QString();
}

QStringList environment(const QStringList &own)
{
    QStringList out;
    out.reserve(own.size() + 3);
    bool hasLang = false;
    // Inherited TERM and COLORTERM entries are dropped before the new ones are appended, so
    // neither name appears twice.
    for (const QString &entry : own) {
        if (entry.startsWith(QLatin1String("TERM=")) || entry.startsWith(QLatin1String("COLORTERM=")))
            continue;
        // The "=" keeps LANGUAGE from counting as LANG. An empty "LANG=" does count and is kept.
        hasLang = hasLang || entry.startsWith(QLatin1String("LANG="));
        out << entry;
    }
    out << QStringLiteral("TERM=xterm-256color") << QStringLiteral("COLORTERM=truecolor");
    if (!hasLang)
        out << QStringLiteral("LANG=en_US.UTF-8");
    return out;
}

QString workingFolder(const std::optional<QString> &documentFile, const QString &home)
{
    if (documentFile && !documentFile->isEmpty()) {
        const QString folder = QFileInfo(*documentFile).absolutePath();
        if (QFileInfo(folder).isDir())
            return folder;
    }
    return home;
}

DockFrames dockFrames(const QRect &available)
{
    // The assistant gets the remainder instead of its own rounded 30 %, so the frames meet without
    // gap or overlap: a width of 1919 splits into 1343 and 576.
    const int editorWidth = int(std::lround(available.width() * 0.7));
    return {QRect(available.left(), available.top(), editorWidth, available.height()),
            QRect(available.left() + editorWidth, available.top(), available.width() - editorWidth, available.height())};
}

}  // namespace quorl::AssistantLaunch
