#pragma once

// A child program on a pseudo-terminal of its own: started with forkpty as the leader of a new
// session, read from the event loop (a socket notifier on the master side, never a thread),
// written without blocking, told its window size, and ended with SIGHUP and then SIGKILL so that
// no process outlives its terminal.

#include <QByteArray>
#include <QObject>
#include <QSize>
#include <QString>
#include <QStringList>

#include <functional>
#include <sys/types.h>

class QSocketNotifier;
class QTimer;

namespace quorl {

class TerminalProcess : public QObject {
    Q_OBJECT
public:
    static constexpr int defaultGraceMs = 2000;

    explicit TerminalProcess(QObject *parent = nullptr);
    // Ends a running child (SIGHUP, then SIGKILL after the grace time) without signalling.
    ~TerminalProcess() override;

    // Runs `program` (a path, not looked up on PATH; it is also the child's argv[0]) with
    // `arguments`, exactly `environment` ("NAME=value" strings) and `workingFolder`, on a terminal
    // of `cells` (columns × rows). False, with errorString(), when no terminal or process could be
    // made; a program that cannot be executed starts, prints why and ends with status 127.
    bool start(const QString &program, const QStringList &arguments, const QStringList &environment,
               const QString &workingFolder, QSize cells);
    QString errorString() const { return error_; }
    bool isRunning() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }

    // Bytes for the child, as if typed; kept and sent later when the terminal is full.
    void write(const QByteArray &bytes);
    // The terminal's size in cells (and pixels, when known); the child hears SIGWINCH.
    void setWindowSize(QSize cells, QSize pixels = {});

    // Hangs up the child's session (SIGHUP to its process group), waits up to `graceMs` for it
    // to end, then kills the group. Emits finished() with the status it ended with.
    void terminate(int graceMs = defaultGraceMs);

    // What the child wrote, as it arrives.
    std::function<void(const char *, qsizetype)> onOutput;

Q_SIGNALS:
    // The child ended: its exit status, or 128 + the signal that ended it. Everything it wrote
    // before has been passed to onOutput.
    void finished(int exitCode);

private:
    void readAvailable();
    void flushPending();
    void pollChild();
    void finish(int status, bool notify);
    int endChild(int graceMs);
    void closeMaster();

    int master_ = -1;
    pid_t pid_ = -1;
    QString error_;
    QByteArray pending_;
    QSocketNotifier *readNotifier_ = nullptr;
    QSocketNotifier *writeNotifier_ = nullptr;
    QTimer *poll_ = nullptr;
};

// The status a child's wait status stands for: its exit status, or 128 + its signal.
int terminalExitCode(int waitStatus);

}  // namespace quorl
