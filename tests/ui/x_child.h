#pragma once

// A child process of this suite running one role of the calling test on an X server of the
// test's own, and what the roles share: their lines to the parent, and keys given as a person
// gives them (xdotool).

#include "../support/patience.h"
#include "../support/x_server.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>

namespace quorltest {

// The environment variable naming the role a child runs.
inline const char *const childRoleKey = "QUORL_X_CHILD_ROLE";

// The role this process runs; empty in the parent.
inline QString childRole() { return qEnvironmentVariable(childRoleKey); }

// A line to the parent, on a line of its own: the child's messages share the pipe, and one left
// without its line's end (a picture decoder's, as an import is cancelled under it) would
// otherwise run into it.
inline void childSays(const QByteArray &line)
{
    std::printf("\n%s\n", line.constData());
    std::fflush(stdout);
}

class XChild {
public:
    XChild(const char *role, const quorl::test::XServer &x)
    {
        QProcessEnvironment env = x.environment();
        env.insert(QString::fromLatin1(childRoleKey), QString::fromLatin1(role));
        // A child whose end skips its destructors leaves its temporary folders: they go with
        // this one.
        env.insert(QStringLiteral("TMPDIR"), temporary_.path());
        process_.setProcessEnvironment(env);
        process_.setProcessChannelMode(QProcess::MergedChannels);
        const ::testing::TestInfo *info = ::testing::UnitTest::GetInstance()->current_test_info();
        process_.start(QCoreApplication::applicationFilePath(),
                       {QStringLiteral("--gtest_filter=%1.%2").arg(QString::fromUtf8(info->test_suite_name()),
                                                                   QString::fromUtf8(info->name())),
                        QStringLiteral("-platform"), QStringLiteral("xcb")});
        process_.waitForStarted();
    }
    ~XChild()
    {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(quorl::test::patience);
        }
    }
    XChild(const XChild &) = delete;
    XChild &operator=(const XChild &) = delete;

    QProcess &process() { return process_; }
    // Waits until the child has written `count` lines starting with `text`; the last of them,
    // or nothing when the child ended first or the patience ran out.
    std::optional<QByteArray> waitFor(const QByteArray &text, int count = 1)
    {
        const QDeadlineTimer deadline(quorl::test::patience);
        for (;;) {
            output_ += process_.readAll();
            int seen = 0;
            for (const QByteArray &line : output_.split('\n'))
                if (line.startsWith(text) && ++seen == count)
                    return line;
            if (process_.state() == QProcess::NotRunning || deadline.hasExpired())
                return std::nullopt;
            process_.waitForReadyRead(30);
        }
    }
    // What follows `text` on the first line that starts with it, once written.
    QByteArray valueOf(const QByteArray &text)
    {
        const std::optional<QByteArray> line = waitFor(text);
        return line ? line->mid(text.size()).trimmed() : QByteArray();
    }
    void tell(const QByteArray &command)
    {
        process_.write(command + '\n');
        process_.waitForBytesWritten(quorl::test::patience);
    }
    QByteArray output()
    {
        output_ += process_.readAll();
        return output_;
    }

private:
    QTemporaryDir temporary_;
    QProcess process_;
    QByteArray output_;
};

// xdotool with these arguments on the display, run to its end; its output.
inline QByteArray xdotool(const quorl::test::XServer &x, const QStringList &arguments)
{
    QProcess tool;
    tool.setProcessEnvironment(x.environment());
    tool.start(QStringLiteral("xdotool"), arguments);
    tool.waitForFinished(quorl::test::patience);
    return tool.readAllStandardOutput().trimmed();
}

// Gives the keyboard to the window as a tool (or a click without a window manager) does, and
// waits until it is where the program sends it on to: `expected`. False when it is not there
// within the patience.
inline bool giveKeys(const quorl::test::XServer &x, const QByteArray &window, const QByteArray &expected)
{
    xdotool(x, {QStringLiteral("windowfocus"), QString::fromLatin1(window)});
    const QDeadlineTimer deadline(quorl::test::patience);
    while (xdotool(x, {QStringLiteral("getwindowfocus")}) != expected) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(20);
    }
    return true;
}

}  // namespace quorltest

// Skips the test, saying why, where there is no X server or a tool it needs is missing.
#define SKIP_WITHOUT_X(x, tool)                                                                     \
    if ((x).display().isEmpty())                                                                    \
        GTEST_SKIP() << (x).why().toStdString();                                                    \
    if (QStandardPaths::findExecutable(QStringLiteral(tool)).isEmpty())                             \
        GTEST_SKIP() << "no " tool " (scripts/deps.sh installs it)";
