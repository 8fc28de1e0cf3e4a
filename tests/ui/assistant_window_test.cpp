#include "ui_test_support.h"

#include "agent/agent_tools.h"
#include "agent/mcp_server.h"
#include "app/assistant_launch.h"
#include "app/assistant_terminal.h"
#include "app/assistant_window.h"

#include <QCloseEvent>
#include <QSettings>
#include <QTcpServer>

#include <csignal>

using namespace quorl;
using namespace quorl::test;

namespace {

// A stand-in for the coding assistant: shows its words and a few variables (base64 in short
// lines, so that no line wraps however narrow the window), echoes what is typed, reports window
// size changes and ends on "bye".
const char *fakeAssistant = R"sh(#!/bin/bash
# A resize only sets a flag, and the size is reported between reads: bash runs a trap inside read,
# whose timeout would cut short anything slow there (running stty on a busy machine).
winched=0
trap 'winched=1' WINCH
printf '\033[1;38;2;217;119;87m* Fake assistant\033[0m \033[2m(a test double)\033[0m\n'
show() { printf '%s:\n' "$1"; printf '%s' "$2" | base64 -w 20; echo; echo '.'; }
echo "argc=$#"
i=0
for a in "$@"; do i=$((i+1)); show "arg$i" "$a"; done
show TERM "$TERM"
show COLORTERM "$COLORTERM"
show LANG "$LANG"
show PWD "$(pwd)"
echo "ready>"
# A screenful like a real session, for the window's picture.
demo() {
  printf '\033[2J\033[H'
  printf '\033[38;2;217;119;87m\u256d%s\u256e\033[0m\n' "$(printf '\u2500%.0s' $(seq 1 50))"
  printf '\033[38;2;217;119;87m\u2502\033[0m \033[1m\u273b Fake assistant\033[0m \033[2m(a test double)\033[0m%17s\033[38;2;217;119;87m\u2502\033[0m\n' ''
  printf '\033[38;2;217;119;87m\u2570%s\u256f\033[0m\n\n' "$(printf '\u2500%.0s' $(seq 1 50))"
  printf '\033[2m> \033[0mMake a poster with three overlapping circles\n\n'
  printf '\033[32m\u25cf\033[0m \033[1mquorl - get_document\033[0m \033[2m(MCP)\033[0m\n'
  printf '  \033[2m\u2514 1080 \u00d7 1350, 0 layers\033[0m\n'
  printf '\033[32m\u25cf\033[0m \033[1mquorl - add_shape\033[0m \033[2m(MCP)\033[0m \033[38;5;45mellipse\033[0m \u00d7 3\n'
  printf '\033[32m\u25cf\033[0m \033[1mquorl - render\033[0m \033[2m(MCP)\033[0m\n\n'
  printf 'Three circles now overlap in the middle of the poster: \033[48;2;230;57;70m  \033[0m \033[48;2;69;123;157m  \033[0m \033[48;2;241;250;238m  \033[0m\n\n'
  printf '\033[7m ? for shortcuts \033[0m  \u2713 ready\n> '
}
# bash runs a trap only once read returns: a short timeout lets the size report out. What a
# timeout cuts off of a line (bash may have read it whole) is kept for the next read.
pending=
while true; do
  if IFS= read -r -t 0.2 part; then
    line="$pending$part"
    pending=
    [ "$line" = bye ] && exit 0
    [ "$line" = demo ] && { demo; continue; }
    [ "$line" = size ] && { echo "size $(stty size)"; continue; }
    echo "typed:$line"
  elif [ $? -le 128 ]; then
    exit 0
  else
    pending="$pending$part"
  fi
  if [ "$winched" = 1 ]; then
    winched=0
    echo "winch $(stty size)"
  fi
done
)sh";

// Sets environment variables for the test's life.
class ScopedEnvironment {
public:
    void set(const char *name, const QByteArray &value)
    {
        saved_.emplace_back(name, qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt);
        qputenv(name, value);
    }
    ~ScopedEnvironment()
    {
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it)
            it->second ? qputenv(it->first, *it->second) : qunsetenv(it->first);
    }

private:
    std::vector<std::pair<const char *, std::optional<QByteArray>>> saved_;
};

bool alive(pid_t pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = stat.readAll();
    const qsizetype close = line.lastIndexOf(')');
    return close > 0 && close + 2 < line.size() && line[close + 2] != 'Z';
}

quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// An editor window, a private home whose login profile puts the fake assistant on PATH (as a
// person's profile puts the real one there), a free port for the agent server, and an assistant
// window of the test's own.
class AssistantWindowTest : public WindowFixture {
protected:
    QTemporaryDir home;
    ScopedEnvironment environment;
    ClaudeWindow claude;
    quint16 port = 0;

    void SetUp() override
    {
        WindowFixture::SetUp();
        ASSERT_TRUE(home.isValid());
        QDir(home.path()).mkdir(QStringLiteral("bin"));
        writeFile(QStringLiteral("bin/claude"), fakeAssistant, true);
        writeFile(QStringLiteral(".profile"), "PATH=\"$HOME/bin:$PATH\"\n", false);
        environment.set("HOME", home.path().toUtf8());
        environment.set("SHELL", "/bin/sh");
        environment.set("LANG", "C.UTF-8");
        port = freePort();
        QSettings().setValue(QStringLiteral("AgentServerPort"), port);
        if (MCPServer::shared().listening())
            MCPServer::shared().stop();
    }
    void TearDown() override
    {
        claude.discard();
        if (MCPServer::shared().listening())
            MCPServer::shared().stop();
        WindowFixture::TearDown();
    }

    void writeFile(const QString &name, const QByteArray &content, bool executable)
    {
        QFile file(home.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        file.close();
        if (executable)
            file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    ClaudeTerminalView &terminal() { return *claude.terminal(); }
    QStringList lines() { return terminal().screen().allLines(); }
    bool waitFor(const QString &text, int count = 1)
    {
        return QTest::qWaitFor([&] { return lines().join(u'\n').count(text) >= count; }, patience);
    }
    // A value the fake showed: the base64 lines after "name:" up to ".".
    QString shown(const QString &name)
    {
        const QStringList all = lines();
        qsizetype i = all.indexOf(name + u':');
        if (i < 0)
            return QStringLiteral("(not shown)");
        QByteArray encoded;
        for (++i; i < all.size() && all[i] != u'.'; ++i)
            encoded += all[i].trimmed().toLatin1();
        return QString::fromUtf8(QByteArray::fromBase64(encoded));
    }
    void type(const QString &text)
    {
        QTest::keyClicks(&terminal(), text);
        QTest::keyClick(&terminal(), Qt::Key_Return);
    }
};

}  // namespace

// The assistant starts in the login shell with its words, the terminal's variables and the
// document's folder; it serves on the agent server, which showing the window started.
TEST_F(AssistantWindowTest, RunsTheAssistantWithItsWordsEnvironmentAndFolder)
{
    window->model()->setFileURL(dir.filePath(QStringLiteral("poster.quorl")));
    ASSERT_EQ(AgentTools::model(), window->model());
    QSettings().setValue(QStringLiteral("AgentServerEnabled"), false);

    claude.show();
    ASSERT_TRUE(claude.window() && claude.window()->isVisible());
    EXPECT_EQ(claude.window()->windowTitle(), QStringLiteral("Claude \u2014 Quorl"));
    EXPECT_TRUE(MCPServer::shared().listening());
    ASSERT_TRUE(waitFor(QStringLiteral("ready>"))) << lines().join(u'\n').toStdString();
    EXPECT_TRUE(terminal().running());

    const QStringList words = AssistantLaunch::words(port);
    EXPECT_TRUE(lines().contains(QStringLiteral("argc=%1").arg(words.size() - 1)));
    for (qsizetype i = 1; i < words.size(); ++i)
        EXPECT_EQ(shown(QStringLiteral("arg%1").arg(i)), words[i]) << i;
    EXPECT_TRUE(shown(QStringLiteral("arg2")).contains(QStringLiteral("127.0.0.1:%1/mcp").arg(port)));
    EXPECT_EQ(shown(QStringLiteral("TERM")), QStringLiteral("xterm-256color"));
    EXPECT_EQ(shown(QStringLiteral("COLORTERM")), QStringLiteral("truecolor"));
    EXPECT_EQ(shown(QStringLiteral("LANG")), QStringLiteral("C.UTF-8"));
    EXPECT_EQ(shown(QStringLiteral("PWD")), QDir(dir.path()).canonicalPath());

    // The window's picture, when asked for: a session-like screen of the fake.
    if (const QByteArray path = qgetenv("QUORL_ASSISTANT_SNAPSHOT"); !path.isEmpty()) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return !claude.placing(); }, patience));
        claude.window()->resize(640, 420);
        ASSERT_TRUE(QTest::qWaitFor([&] { return terminal().width() == 640; }, patience));
        type(QStringLiteral("demo"));
        ASSERT_TRUE(waitFor(QStringLiteral("for shortcuts")));
        QTest::qWait(200);
        ASSERT_TRUE(claude.window()->grab().save(QString::fromLocal8Bit(path)));
    }
}

// Typing reaches the assistant; a resize reaches it as SIGWINCH with the new size; after it
// ends, the first key starts a new session and is not passed on.
TEST_F(AssistantWindowTest, TypingResizingAndANewSessionAfterTheEnd)
{
    claude.show();
    ASSERT_TRUE(waitFor(QStringLiteral("ready>"))) << lines().join(u'\n').toStdString();
    EXPECT_EQ(shown(QStringLiteral("PWD")), QDir(home.path()).canonicalPath());  // a document never saved

    type(QStringLiteral("hello"));
    EXPECT_TRUE(waitFor(QStringLiteral("typed:hello"))) << lines().join(u'\n').toStdString();

    // The window is placed once more after it is framed (on an idle machine the fake is ready
    // before that): a size given before then would not stay.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !claude.placing(); }, patience));
    const QSize cells(terminal().screen().columns(), terminal().screen().rows());
    claude.window()->resize(claude.window()->width() + 200, claude.window()->height() - 60);
    ASSERT_TRUE(QTest::qWaitFor([&] { return QSize(terminal().screen().columns(), terminal().screen().rows()) != cells; }, patience));
    const QString size = QStringLiteral("winch %1 %2").arg(terminal().screen().rows()).arg(terminal().screen().columns());
    EXPECT_TRUE(waitFor(size)) << size.toStdString() << "\n" << lines().join(u'\n').toStdString();

    type(QStringLiteral("bye"));
    ASSERT_TRUE(waitFor(QStringLiteral("[Claude exited. Press any key"))) << lines().join(u'\n').toStdString();
    EXPECT_TRUE(lines().join(QString()).contains(QStringLiteral("[Claude exited. Press any key to start a new session.]")));
    EXPECT_FALSE(terminal().running());
    const QStringList all = lines();
    const qsizetype row = std::find_if(all.begin(), all.end(), [](const QString &l) { return l.startsWith(QStringLiteral("[Claude exited")); }) - all.begin();
    EXPECT_TRUE(terminal().screen().cell(int(row) - terminal().screen().scrollbackSize(), 1).faint);

    QTest::keyClick(&terminal(), Qt::Key_Shift);  // a modifier alone starts nothing
    EXPECT_FALSE(terminal().running());
    QTest::keyClick(&terminal(), Qt::Key_X);
    EXPECT_TRUE(terminal().running());
    ASSERT_TRUE(waitFor(QStringLiteral("ready>"), 2));
    type(QStringLiteral("again"));
    EXPECT_TRUE(waitFor(QStringLiteral("typed:again")));
    EXPECT_FALSE(lines().join(u'\n').contains(QStringLiteral("typed:xagain")));
}

// A size given to the window before it is placed again (once framed) gives way to its place
// beside the editor; the assistant then runs on the terminal the window shows, not on the size
// it was given meanwhile.
TEST_F(AssistantWindowTest, ASizeGivenWhileTheWindowIsPlacedGivesWayAndTheAssistantHearsTheSizeShown)
{
    claude.show();
    const QSize docked = claude.window()->size();
    ASSERT_TRUE(claude.placing());
    claude.window()->resize(docked.width() + 200, docked.height() - 60);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !claude.placing(); }, patience));
    EXPECT_EQ(claude.window()->size(), docked);
    ASSERT_TRUE(waitFor(QStringLiteral("ready>"))) << lines().join(u'\n').toStdString();
    const QSize cells = terminal().cellsForSize(terminal().size());
    EXPECT_EQ(QSize(terminal().screen().columns(), terminal().screen().rows()), cells);
    type(QStringLiteral("size"));
    const QString size = QStringLiteral("size %1 %2").arg(cells.height()).arg(cells.width());
    EXPECT_TRUE(waitFor(size)) << size.toStdString() << "\n" << lines().join(u'\n').toStdString();
}

TEST_F(AssistantWindowTest, WithoutTheAssistantTheTerminalShowsHowToInstallIt)
{
    QFile::remove(home.filePath(QStringLiteral("bin/claude")));
    claude.show();
    ASSERT_TRUE(waitFor(QStringLiteral("[Claude exited"))) << lines().join(u'\n').toStdString();
    // The hint wraps in a narrow window: compare without the line breaks and spaces.
    EXPECT_TRUE(lines().join(QString()).remove(u' ').contains(AssistantLaunch::installHint().remove(u' ')))
        << lines().join(u'\n').toStdString();
    EXPECT_FALSE(terminal().running());
}

// Showing docks the editor left and the assistant right; hiding (or the close button) gives the
// editor its frame back and leaves the assistant running; quitting ends it.
TEST_F(AssistantWindowTest, DocksBesideTheEditorAndHidesWithoutEnding)
{
    const QRect before(40, 50, 700, 580);
    window->setGeometry(before);
    const QRect available = window->screen()->availableGeometry();
    const AssistantLaunch::DockFrames frames = AssistantLaunch::dockFrames(available);

    // The frames, window decorations included, share the screen's usable area.
    claude.show();
    EXPECT_EQ(claude.editorFrameBeforeClaude(), before);
    EXPECT_EQ(window->frameGeometry().topLeft(), frames.editor.topLeft());
    EXPECT_EQ(window->frameGeometry().height(), frames.editor.height());
    EXPECT_GE(window->frameGeometry().width(), frames.editor.width());  // or its minimum width
    EXPECT_EQ(claude.window()->frameGeometry().topLeft(), frames.assistant.topLeft());
    EXPECT_EQ(claude.window()->frameGeometry().height(), frames.assistant.height());
    ASSERT_TRUE(waitFor(QStringLiteral("ready>")));
    const pid_t child = terminal().process().pid();

    // Shown again while docked: the first saved frame stays and the assistant is not restarted.
    claude.show();
    EXPECT_EQ(claude.editorFrameBeforeClaude(), before);
    EXPECT_EQ(terminal().process().pid(), child);

    QCloseEvent close;
    QApplication::sendEvent(claude.window(), &close);
    EXPECT_FALSE(close.isAccepted());
    EXPECT_FALSE(claude.window()->isVisible());
    EXPECT_EQ(window->geometry(), before);
    EXPECT_EQ(claude.editorFrameBeforeClaude(), std::nullopt);
    EXPECT_TRUE(terminal().running());
    EXPECT_TRUE(alive(child));

    // The same window and terminal come back.
    QWidget *same = claude.window();
    claude.show();
    EXPECT_EQ(claude.window(), same);
    EXPECT_EQ(terminal().process().pid(), child);
    EXPECT_TRUE(lines().contains(QStringLiteral("ready>")));

    claude.discard();
    EXPECT_FALSE(alive(child));
    EXPECT_EQ(claude.window(), nullptr);
}

TEST_F(AssistantWindowTest, AFullScreenEditorIsNeitherMovedNorRemembered)
{
    window->showFullScreen();
    QApplication::processEvents();
    const QRect full = window->geometry();
    claude.show();
    EXPECT_EQ(claude.editorFrameBeforeClaude(), std::nullopt);
    EXPECT_EQ(window->geometry(), full);
    const AssistantLaunch::DockFrames frames = AssistantLaunch::dockFrames(window->screen()->availableGeometry());
    EXPECT_EQ(claude.window()->frameGeometry().topLeft(), frames.assistant.topLeft());
    claude.hide();
    EXPECT_EQ(window->geometry(), full);
}

// The View menu's item shows the program's assistant window and hides it again.
TEST_F(AssistantWindowTest, ViewMenuItemTogglesTheWindow)
{
    QAction *item = window->menus()->action({QStringLiteral("View"), QStringLiteral("Claude")});
    ASSERT_NE(item, nullptr);
    window->menus()->refresh();
    EXPECT_TRUE(item->isEnabled());
    item->trigger();
    ASSERT_NE(ClaudeWindow::shared().window(), nullptr);
    EXPECT_TRUE(ClaudeWindow::shared().window()->isVisible());
    item->trigger();
    EXPECT_FALSE(ClaudeWindow::shared().window()->isVisible());
    ClaudeWindow::shared().discard();
}
