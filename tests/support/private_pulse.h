#pragma once
// Real sound devices for tests: a PulseAudio server of the test's own with a null sink, and a
// way to run a test in a child process pointed at it. Qt Multimedia connects to the sound server
// once per process, so a test that needs a device runs as a child with PULSE_SERVER set.

#include "child_process.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

#include <signal.h>

namespace quorl::test {

// The sound server and the programs that play into or record from it (keeping its sink awake,
// playing a marker, recording its monitor) run real-time where the system lets a test do so, as a
// desktop's sound server does (it is given real-time threads), else at the priority such a server
// asks for its own threads. On a machine busy on every core a server or helper at a mere raised
// priority still waits a tenth of a second at times: the stream it carries runs dry and the sound
// it measures looks wrong while the program under test played it right.
inline QStringList besideTheServer()
{
    static const QStringList prefix = [] {
        QProcess probe;
        probe.start(QStringLiteral("chrt"), {QStringLiteral("-r"), QStringLiteral("5"), QStringLiteral("true")});
        if (probe.waitForFinished(30000) && probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0)
            return QStringList{QStringLiteral("chrt"), QStringLiteral("-r"), QStringLiteral("5")};
        return QStringList{QStringLiteral("nice"), QStringLiteral("-n"), QStringLiteral("-11")};
    }();
    return prefix;
}

// Starts such a program; its pid is the program's (the prefix runs it in its own place).
inline void startBesideTheServer(QProcess &process, const QString &program, const QStringList &arguments)
{
    QStringList line = besideTheServer();
    const QString first = line.takeFirst();
    process.start(first, line + QStringList{program} + arguments);
}

// A PulseAudio server of this test's own: a null sink, and a source fed from its monitor, so
// what plays can be recorded back. Ended by its pid, like the helpers it starts.
class PrivatePulse {
public:
    // Whether the server and its helpers are installed (the project's package list has them).
    static bool available()
    {
        for (const char *program : {"pulseaudio", "pacat", "parec"})
            if (QStandardPaths::findExecutable(QString::fromLatin1(program)).isEmpty())
                return false;
        return true;
    }

    // Without `keepAwake` the sink sleeps as a device the server must wake: a stream that joins
    // is heard up to two seconds later.
    bool start(bool keepAwake = true)
    {
        if (!available())
            return false;
        const QString socket = dir_.filePath(QStringLiteral("native"));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), dir_.path());
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir_.path());
        env.insert(QStringLiteral("PULSE_RUNTIME_PATH"), dir_.filePath(QStringLiteral("runtime")));
        env.insert(QStringLiteral("PULSE_STATE_PATH"), dir_.filePath(QStringLiteral("state")));
        env.remove(QStringLiteral("PULSE_SERVER"));
        server_.setProcessEnvironment(env);
        server_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        server_.setStandardOutputFile(QProcess::nullDevice());
        startBesideTheServer(server_, QStringLiteral("pulseaudio"),
                      {QStringLiteral("-n"), QStringLiteral("--daemonize=no"), QStringLiteral("--exit-idle-time=-1"),
                       QStringLiteral("--disable-shm=yes"), QStringLiteral("--log-level=error"),
                       QStringLiteral("-L"), QStringLiteral("module-native-protocol-unix auth-anonymous=1 socket=") + socket,
                       QStringLiteral("-L"), QStringLiteral("module-null-sink sink_name=quorl_null rate=48000"),
                       QStringLiteral("-L"), QStringLiteral("module-remap-source master=quorl_null.monitor source_name=quorl_mic")});
        if (!server_.waitForStarted(30000))
            return false;
        // Start-up is not real-time: wait for the socket, generously.
        QElapsedTimer t;
        t.start();
        while (!QFileInfo::exists(socket) && server_.state() == QProcess::Running && t.elapsed() < 60000)
            QTest::qWait(50);
        if (!QFileInfo::exists(socket))
            return false;
        // While nothing plays, the null sink sleeps through blocks of two seconds, and a stream
        // that joins in the middle of one is not heard until it ends. A silent stream of the
        // fixture's own keeps it running in short blocks; the monitor's first bytes say it does.
        env.insert(QStringLiteral("PULSE_SERVER"), address());
        if (!keepAwake)
            return true;
        keepAwake_.setProcessEnvironment(env);
        keepAwake_.setStandardOutputFile(QProcess::nullDevice());
        keepAwake_.setStandardErrorFile(QProcess::nullDevice());
        startBesideTheServer(keepAwake_, QStringLiteral("pacat"),
                             {QStringLiteral("--playback"), QStringLiteral("--raw"), QStringLiteral("--format=float32le"),
                              QStringLiteral("--rate=48000"), QStringLiteral("--channels=2"), QStringLiteral("--latency-msec=20"),
                              QStringLiteral("/dev/zero")});
        if (!keepAwake_.waitForStarted(30000))
            return false;
        QProcess monitor;
        monitor.setProcessEnvironment(env);
        startBesideTheServer(monitor, QStringLiteral("parec"),
                             {QStringLiteral("--raw"), QStringLiteral("--latency-msec=20"), QStringLiteral("--device=quorl_null.monitor")});
        const bool awake = monitor.waitForStarted(30000) && QTest::qWaitFor([&] { return monitor.bytesAvailable() > 0; }, 60000);
        if (monitor.state() != QProcess::NotRunning) {
            ::kill(pid_t(monitor.processId()), SIGTERM);
            if (!monitor.waitForFinished(10000))
                monitor.kill();
            monitor.waitForFinished();
        }
        return awake;
    }
    ~PrivatePulse()
    {
        if (keepAwake_.state() != QProcess::NotRunning) {
            keepAwake_.kill();
            keepAwake_.waitForFinished();
        }
        if (server_.state() != QProcess::NotRunning) {
            ::kill(pid_t(server_.processId()), SIGTERM);
            if (!server_.waitForFinished(10000))
                server_.kill();
            server_.waitForFinished();
        }
    }
    QString address() const { return QStringLiteral("unix:") + dir_.filePath(QStringLiteral("native")); }
    // The server's process, for a test that stops it a moment as a stalled device would be.
    qint64 pid() const { return server_.processId(); }

private:
    QTemporaryDir dir_;
    QProcess server_;
    QProcess keepAwake_;
};

}  // namespace quorl::test
