/*
 * Runs real child programs on a pseudo-terminal and checks what reaches them, what they print and
 * how their end is told. Shell sizes a TerminalView, attaches a spy to its finished signal and
 * then starts a script; a test waits for text the script prints, acts on the view or its process,
 * and reads the exit status from the spy. The waits turn the event loop, which is how output and
 * the end arrive. One test drives TerminalProcess without a view, to control the order of events
 * itself.
 */
#include "terminal/terminal_view.h"
#include "../support/patience.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <unistd.h>

using namespace quorl;
using quorl::test::patience;

namespace {

// HOME is left out on purpose: the first test expects the child to find it unset. The UTF-8 locale
// goes with the non-ASCII text typed below.
QStringList environment()
{
    return {QStringLiteral("PATH=/usr/bin:/bin"), QStringLiteral("TERM=xterm-256color"), QStringLiteral("LANG=C.UTF-8")};
}

// A process exists and is not a zombie waiting for its parent.
bool alive(pid_t pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    // A process that has ended and been reaped has no entry in /proc, so a failed open means it is
    // gone.
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = stat.readAll();
    // The program's name stands in parentheses and may itself hold spaces or ')', so the last ')'
    // counts. In "42 (sh) S 1" it is at index 6 and the state letter at 8.
    const qsizetype close = line.lastIndexOf(')');
    return close > 0 && close + 2 < line.size() && line[close + 2] != 'Z';
}

// A terminal view running `sh -c script`, shown offscreen at a known size.
struct Shell {
    TerminalView view;
    std::unique_ptr<QSignalSpy> finished;

    explicit Shell(const QString &script, QSize cells = {80, 24})
    {
        // Rounded up so that the last column fits: 90 cells of 7.83 pixels need 704.7, and 704
        // would hold 89 whole columns.
        view.resize(int(std::ceil(cells.width() * view.cellSize().width())), cells.height() * int(view.cellSize().height()));
        // Attached before the start, so that even an early end is recorded.
        finished = std::make_unique<QSignalSpy>(&view, &TerminalView::finished);
        EXPECT_TRUE(view.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script}, environment(), QDir::tempPath()))
            << view.process().errorString().toStdString();
    }
    bool waitFor(const QString &text)
    {
        return QTest::qWaitFor([&] { return view.screen().allLines().join(u'\n').contains(text); }, patience);
    }
    // The end may have come during an earlier waitFor, and QSignalSpy::wait counts new signals
    // alone, so the recorded ones are looked at first.
    bool waitForEnd() { return finished->size() > 0 || finished->wait(patience); }
    int exitCode() const { return finished->isEmpty() ? -1 : finished->first().first().toInt(); }
    QString output() const { return view.screen().allLines().join(u'\n'); }
};

}  // namespace

// The child runs on a terminal of the view's size, in the working folder, with exactly the given
// environment, and its exit status comes back.
TEST(TerminalProcess, ChildRunsOnATerminalOfTheViewsSize)
{
    // The size is given as columns by rows, while stty prints rows first: "30 90". ${HOME-unset}
    // tells a missing variable from an empty one.
    Shell shell(QStringLiteral("stty size; test -t 0 && echo tty; pwd; echo \"term=$TERM home=${HOME-unset}\"; exit 3"), {90, 30});
    ASSERT_TRUE(shell.waitForEnd()) << shell.output().toStdString();
    EXPECT_EQ(shell.exitCode(), 3);
    const QStringList lines = shell.view.screen().allLines();
    ASSERT_GE(lines.size(), 4) << shell.output().toStdString();
    EXPECT_EQ(lines[0], QStringLiteral("30 90"));
    EXPECT_EQ(lines[1], QStringLiteral("tty"));
    EXPECT_EQ(lines[2], QDir(QDir::tempPath()).canonicalPath());
    EXPECT_EQ(lines[3], QStringLiteral("term=xterm-256color home=unset"));
    EXPECT_FALSE(shell.view.process().isRunning());
}

TEST(TerminalProcess, TypedKeysReachTheChild)
{
    // The terminal may echo what is typed, so the "got:" prefix proves that the child read the
    // line.
    Shell shell(QStringLiteral("echo ready; read line; echo \"got:$line\""));
    ASSERT_TRUE(shell.waitFor(QStringLiteral("ready")));
    shell.view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&shell.view));
    for (const QChar c : QStringLiteral("héllo")) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(&shell.view, &press);
    }
    QTest::keyClick(&shell.view, Qt::Key_Return);
    ASSERT_TRUE(shell.waitFor(QStringLiteral("got:héllo"))) << shell.output().toStdString();
    ASSERT_TRUE(shell.waitForEnd());
    EXPECT_EQ(shell.exitCode(), 0);
}

TEST(TerminalProcess, ResizeReachesTheChildAsSigwinch)
{
    // A shell runs a trap once its foreground command has ended, so the short sleeps let the
    // answer come soon after the signal.
    Shell shell(QStringLiteral("trap 'echo \"winch $(stty size)\"' WINCH; echo ready; while :; do sleep 0.05; done"));
    ASSERT_TRUE(shell.waitFor(QStringLiteral("ready")));
    // Qt puts off the resize event of a hidden widget; once shown, the view has its new size when
    // resize returns, as the checks below need.
    shell.view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&shell.view));
    const QSizeF cell = shell.view.cellSize();
    shell.view.resize(int(std::ceil(100 * cell.width())), 33 * int(cell.height()));
    EXPECT_EQ(shell.view.screen().columns(), 100);
    EXPECT_EQ(shell.view.screen().rows(), 33);
    EXPECT_TRUE(shell.waitFor(QStringLiteral("winch 33 100"))) << shell.output().toStdString();
}

// Ending the terminal leaves nothing behind: the child, whatever it started on the terminal,
// and a child that ignores the hang-up (killed after the grace time).
TEST(TerminalProcess, EndingTheTerminalLeavesNoProcessBehind)
{
    // The status is 128 plus the signal's number: 129 for SIGHUP, 137 for SIGKILL. An ignored
    // signal stays ignored in programs the shell starts, so the second case's background sleep
    // also outlasts a hang-up.
    const struct {
        const char *name;
        const char *script;
        int status;
    } cases[] = {
        {"hangs up", "sleep 300 & echo \"bg:$!\"; wait", 128 + SIGHUP},
        {"ignores the hang-up", "trap '' HUP; sleep 300 & echo \"bg:$!\"; while :; do sleep 0.05; done", 128 + SIGKILL},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Shell shell(QString::fromLatin1(c.script));
        ASSERT_TRUE(shell.waitFor(QStringLiteral("bg:")));
        const QString line = shell.view.screen().allLines().filter(QStringLiteral("bg:")).first();
        const pid_t background = pid_t(line.mid(3).toInt());
        const pid_t child = shell.view.process().pid();
        ASSERT_GT(background, 0);
        // Without this, the checks for dead processes below could pass on processes that never
        // ran.
        ASSERT_TRUE(alive(child) && alive(background));
        shell.view.process().terminate(300);
        // No event is handled in between: terminate must itself have seen the child end and told
        // it before returning.
        EXPECT_FALSE(shell.view.process().isRunning());
        ASSERT_EQ(shell.finished->size(), 1);
        EXPECT_EQ(shell.exitCode(), c.status);
        EXPECT_FALSE(alive(child));
        // The background process is the shell's child, not ours, so its end may show a little
        // later.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !alive(background); }, patience));
    }
}

TEST(TerminalProcess, DestroyingTheViewEndsTheChild)
{
    // Kept outside the inner scope, whose end destroys the view, so that the pid can still be
    // checked afterwards.
    pid_t child = 0;
    {
        Shell shell(QStringLiteral("echo up; sleep 300"));
        ASSERT_TRUE(shell.waitFor(QStringLiteral("up")));
        child = shell.view.process().pid();
        ASSERT_TRUE(alive(child));
    }
    EXPECT_FALSE(alive(child));
}

// The poll timer may find the child gone before the terminal's read notifier has had its turn:
// the child's last output is still taken first, and its end is told once, with its own status.
TEST(TerminalProcess, AnEndFoundByPollingIsToldOnceWithItsStatus)
{
    TerminalProcess process;
    QByteArray output;
    process.onOutput = [&](const char *data, qsizetype size) { output.append(data, size); };
    QSignalSpy finished(&process, &TerminalProcess::finished);
    ASSERT_TRUE(process.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("echo last words; exit 3")},
                              environment(), QDir::tempPath(), {80, 24}));
    auto *poll = process.findChild<QTimer *>();
    ASSERT_NE(poll, nullptr);
    // No event is handled until the child has ended, so its output and its end are both waiting.
    const pid_t child = process.pid();
    QElapsedTimer waited;
    waited.start();
    // Sleeps instead of using qWaitFor, which would handle events. The unreaped child stays a
    // zombie, which alive() counts as ended.
    while (alive(child) && waited.elapsed() < patience)
        ::usleep(1000);
    ASSERT_FALSE(alive(child));
    // Fires the timer by hand, ahead of the read notifier; processEvents then gives the notifier
    // its turn, where a second report would show.
    QMetaObject::invokeMethod(poll, "timeout");
    QCoreApplication::processEvents();
    ASSERT_EQ(finished.size(), 1);
    EXPECT_EQ(finished.first().first().toInt(), 3);
    EXPECT_TRUE(output.contains("last words")) << output.constData();
    EXPECT_FALSE(process.isRunning());
}

TEST(TerminalProcess, AProgramThatCannotRunEndsWith127)
{
    TerminalView view;
    QSignalSpy finished(&view, &TerminalView::finished);
    // The start succeeds even so: the failure shows in the child, as a message on its terminal and
    // the status shells use for a command not found.
    ASSERT_TRUE(view.start(QStringLiteral("/nonexistent/program"), {}, environment(), QDir::tempPath()));
    ASSERT_TRUE(finished.wait(patience));
    EXPECT_EQ(finished.first().first().toInt(), 127);
    EXPECT_TRUE(view.screen().screenText().contains(QStringLiteral("cannot run /nonexistent/program")))
        << view.screen().screenText().toStdString();
}
