/*
 * Checks the steps that prepare an assistant's launch: its configuration, prompt, quoting, command
 * line, shell, environment, folder and window frames, and whether the program opens the window at
 * startup. Results that depend only on their arguments are compared with literals or tables of
 * cases. Quoting and the command line are run through a real /bin/sh, since what the shell makes
 * of them is what counts. A small script takes the tool's place, so the tool need not be
 * installed.
 */
#include "app/assistant_launch.h"
#include "app/quorl_app.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace quorl;
namespace L = AssistantLaunch;

namespace {

// What `sh -c` makes of a command line: standard output, and the exit status.
std::pair<QByteArray, int> runShell(const QString &commandLine, const QStringList &environment = {})
{
    QProcess sh;
    // An empty list lets sh inherit the test's environment; any other list replaces it whole, so
    // the caller must include PATH if it matters.
    if (!environment.isEmpty())
        sh.setEnvironment(environment);
    sh.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), commandLine});
    // Also false when sh could not be started; the status -1 then fails the caller's check.
    if (!sh.waitForFinished(60000))
        return {"(timed out)", -1};
    return {sh.readAllStandardOutput(), sh.exitCode()};
}

}  // namespace

TEST(AssistantLaunch, ConfigurationPointsAtTheAgentServer)
{
    EXPECT_EQ(L::mcpConfiguration(4051).toStdString(),
              R"({"mcpServers":{"quorl":{"type":"http","url":"http://127.0.0.1:4051/mcp"}}})");
    // Parsed as JSON this time, with the highest port there is. A missing key would give an empty
    // string and fail the comparison.
    const QJsonObject parsed = QJsonDocument::fromJson(L::mcpConfiguration(65535).toUtf8()).object();
    EXPECT_EQ(parsed[QStringLiteral("mcpServers")][QStringLiteral("quorl")][QStringLiteral("url")].toString(),
              QStringLiteral("http://127.0.0.1:65535/mcp"));
}

// Whatever a word holds, the shell's quote removal gives it back unchanged.
TEST(AssistantLaunch, QuotedWordsSurviveTheShell)
{
    const QString words[] = {
        QStringLiteral("plain"),
        QString(),
        QStringLiteral("it's"),
        QStringLiteral("''"),
        QStringLiteral("Make a \"poster\"\nwith 'two' lines\n"),
        QStringLiteral("$HOME `id` $(id) \\n \\ ; & | > * ? ~ #"),
        QStringLiteral("tab\there and ünïcødé ✓"),
        L::systemPrompt(),
        L::mcpConfiguration(4051),
    };
    for (const QString &word : words) {
        // printf's %s adds no line break and leaves backslashes alone, so the output can be
        // compared with the word exactly, trailing line break included.
        const auto [out, status] = runShell(QStringLiteral("printf '%s' ") + L::shellQuoted(word));
        EXPECT_EQ(status, 0);
        EXPECT_EQ(QString::fromUtf8(out), word) << L::shellQuoted(word).toStdString();
    }
    // A single quote cannot stand inside single quotes: the quoted part is closed after "it", an
    // escaped quote follows, and a new part opens for "s".
    EXPECT_EQ(L::shellQuoted(QStringLiteral("it's")), QStringLiteral("'it'\\''s'"));
}

TEST(AssistantLaunch, PromptIsTheFixedText)
{
    const QString prompt = L::systemPrompt();
    // Counted in UTF-16 units. Any edit that alters the length of the prompt must change this
    // number too.
    EXPECT_EQ(prompt.size(), 565);
    EXPECT_TRUE(prompt.startsWith(QStringLiteral("You are running inside Quorl, a vector, image and motion design app,")));
    EXPECT_TRUE(prompt.endsWith(QStringLiteral("new objects go into the active one.")));
}

// The command line, run by a shell, hands the tool exactly its words; without the tool it prints
// the hint and ends with 127.
TEST(AssistantLaunch, CommandLineRunsTheToolWithItsWords)
{
    QTemporaryDir bin;
    ASSERT_TRUE(bin.isValid());
    QFile tool(bin.filePath(QStringLiteral("claude")));
    ASSERT_TRUE(tool.open(QIODevice::WriteOnly));
    // Ends each argument with a NUL, the one character an argument cannot hold; a line break could
    // be part of one.
    tool.write("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\0' \"$a\"; done\n");
    // Must come before the run: it flushes the script, and Linux refuses to execute a file that is
    // still open for writing.
    tool.close();
    tool.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    const QString line = L::commandLine(4051);
    // The lookup's own output is discarded, so that standard output carries nothing but what the
    // tool prints.
    EXPECT_TRUE(line.startsWith(QStringLiteral("command -v 'claude' >/dev/null 2>&1 && exec 'claude' '--mcp-config' '{")));
    EXPECT_TRUE(line.endsWith(QStringLiteral(" || { echo; echo '") + L::installHint() + QStringLiteral("'; exit 127; }")));

    // The temporary folder comes first in PATH, so the script is found before any installed tool
    // of the same name.
    const auto [out, status] = runShell(line, {QStringLiteral("PATH=") + bin.path() + QStringLiteral(":/usr/bin:/bin")});
    EXPECT_EQ(status, 0);
    QStringList received = QString::fromUtf8(out).split(QChar(0));
    // The NUL after the last argument leaves an empty piece at the end of the split: two arguments
    // give three pieces.
    ASSERT_EQ(received.takeLast(), QString());
    // The first word is the program's name, which "$@" leaves out.
    EXPECT_EQ(received, L::words(4051).mid(1));
    EXPECT_EQ(L::words(4051).first(), QStringLiteral("claude"));

    // Run by sh, which ends at a failed exec: the hint is shown all the same.
    const auto [missing, missingStatus] = runShell(line, {QStringLiteral("PATH=/nonexistent")});
    // 127 is the shell's usual status for a command not found. With nothing on PATH, the fallback
    // has to manage with the shell's builtins.
    EXPECT_EQ(missingStatus, 127);
    EXPECT_EQ(QString::fromUtf8(missing), QStringLiteral("\n") + L::installHint() + QStringLiteral("\n"));
}

TEST(AssistantLaunch, ShellIsTheUsersOwnOrSh)
{
    // The variable wins if it is a usable path, then the account's shell, then /bin/sh. A path to
    // a missing file must be passed over like an empty one.
    const struct {
        QString variable, account, expected;
    } cases[] = {
        {QStringLiteral("/bin/sh"), QStringLiteral("/bin/bash"), QStringLiteral("/bin/sh")},
        {QString(), QStringLiteral("/bin/bash"), QStringLiteral("/bin/bash")},
        {QStringLiteral("bash"), QStringLiteral("/bin/bash"), QStringLiteral("/bin/bash")},  // not a path
        {QStringLiteral("/nonexistent/zsh"), QString(), QStringLiteral("/bin/sh")},
        {QString(), QString(), QStringLiteral("/bin/sh")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(L::loginShell(c.variable, c.account), c.expected) << c.variable.toStdString() << " " << c.account.toStdString();
}

TEST(AssistantLaunch, EnvironmentAsksForColourAndKeepsTheRest)
{
    // Order counts: kept entries come first in their old order, then TERM and COLORTERM, then LANG
    // if there was none. TERMINFO and LANGUAGE show that whole names are matched, not prefixes,
    // and "LANG=" that an empty value still counts as set.
    const struct {
        QStringList own, expected;
    } cases[] = {
        {{QStringLiteral("HOME=/h"), QStringLiteral("TERM=dumb"), QStringLiteral("LANG=de_DE.UTF-8")},
         {QStringLiteral("HOME=/h"), QStringLiteral("LANG=de_DE.UTF-8"), QStringLiteral("TERM=xterm-256color"),
          QStringLiteral("COLORTERM=truecolor")}},
        {{QStringLiteral("PATH=/bin"), QStringLiteral("COLORTERM=no"), QStringLiteral("LANGUAGE=fr")},
         {QStringLiteral("PATH=/bin"), QStringLiteral("LANGUAGE=fr"), QStringLiteral("TERM=xterm-256color"),
          QStringLiteral("COLORTERM=truecolor"), QStringLiteral("LANG=en_US.UTF-8")}},
        {{QStringLiteral("TERMINFO=/t"), QStringLiteral("LANG=")},
         {QStringLiteral("TERMINFO=/t"), QStringLiteral("LANG="), QStringLiteral("TERM=xterm-256color"),
          QStringLiteral("COLORTERM=truecolor")}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(L::environment(c.own), c.expected) << c.own.join(u' ').toStdString();
}

TEST(AssistantLaunch, WorkingFolderIsTheDocumentsOrHome)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString home = QStringLiteral("/home/someone");
    // Only the folder has to exist: poster.quorl is never created. The home path is returned as
    // given.
    const struct {
        std::optional<QString> file;
        QString expected;
    } cases[] = {
        {std::nullopt, home},
        {QString(), home},
        {dir.filePath(QStringLiteral("poster.quorl")), dir.path()},
        {dir.filePath(QStringLiteral("gone/poster.quorl")), home},  // its folder was removed
    };
    for (const auto &c : cases)
        EXPECT_EQ(L::workingFolder(c.file, home), c.expected) << c.file.value_or(QStringLiteral("(none)")).toStdString();
}

TEST(AssistantLaunch, DockSplitsTheScreenSeventyThirty)
{
    // The editor gets 70 % rounded and the assistant the remainder, so the two meet without gap or
    // overlap: 1366 * 0.7 = 956.2 gives 956, leaving 410. The assistant's x is the editor's x plus
    // its width, 1920 + 704 = 2624.
    const struct {
        QRect available;
        QRect editor, assistant;
    } cases[] = {
        {{0, 0, 2000, 1200}, {0, 0, 1400, 1200}, {1400, 0, 600, 1200}},
        {{0, 32, 1366, 736}, {0, 32, 956, 736}, {956, 32, 410, 736}},
        {{1920, 0, 1005, 800}, {1920, 0, 704, 800}, {2624, 0, 301, 800}},  // 703.5 rounds up
    };
    for (const auto &c : cases) {
        const L::DockFrames frames = L::dockFrames(c.available);
        EXPECT_EQ(frames.editor, c.editor);
        EXPECT_EQ(frames.assistant, c.assistant);
    }
}

TEST(AssistantLaunch, LaunchOpensTheWindowOnlyWhenAskedAndNotAutomated)
{
    const QString program = QStringLiteral("quorl");
    // Either the setting or the flag is enough to open the window, but a snapshot or self-test run
    // overrides both.
    const struct {
        QStringList arguments;
        bool startWithClaude, opens;
    } cases[] = {
        {{program}, false, false},
        {{program}, true, true},
        {{program, QStringLiteral("--claude")}, false, true},
        {{program, QStringLiteral("--claude"), QStringLiteral("--snapshot=/tmp/s.png")}, true, false},
        {{program, QStringLiteral("--selftest=/tmp/r")}, true, false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(QuorlApp::opensAssistant(c.arguments, c.startWithClaude), c.opens) << c.arguments.join(u' ').toStdString();
}
