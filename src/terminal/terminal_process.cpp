#include "terminal/terminal_process.h"

#include <QFile>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace quorl {

namespace {

constexpr int pollIntervalMs = 200;
constexpr qsizetype readChunk = 64 * 1024;
// Read at most this much per turn of the event loop, so a flood of output cannot starve painting
// and input.
constexpr qsizetype readBudget = 1024 * 1024;

std::vector<char *> pointers(std::vector<QByteArray> &strings)
{
    std::vector<char *> out;
    out.reserve(strings.size() + 1);
    for (QByteArray &s : strings)
        out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

}  // namespace

int terminalExitCode(int waitStatus)
{
    if (WIFEXITED(waitStatus))
        return WEXITSTATUS(waitStatus);
    if (WIFSIGNALED(waitStatus))
        return 128 + WTERMSIG(waitStatus);
    return -1;
}

TerminalProcess::TerminalProcess(QObject *parent) : QObject(parent)
{
    poll_ = new QTimer(this);
    poll_->setInterval(pollIntervalMs);
    connect(poll_, &QTimer::timeout, this, &TerminalProcess::pollChild);
}

TerminalProcess::~TerminalProcess()
{
    if (pid_ > 0)
        endChild(defaultGraceMs);
    closeMaster();
}

bool TerminalProcess::start(const QString &program, const QStringList &arguments, const QStringList &environment,
                            const QString &workingFolder, QSize cells)
{
    if (pid_ > 0) {
        error_ = QStringLiteral("a program is already running");
        return false;
    }
    closeMaster();
    error_.clear();
    pending_.clear();

    // Everything the child needs is made before the fork: after it, only async-signal-safe calls.
    std::vector<QByteArray> argvStrings;
    argvStrings.push_back(QFile::encodeName(program));
    for (const QString &a : arguments)
        argvStrings.push_back(a.toUtf8());
    std::vector<QByteArray> envStrings;
    for (const QString &e : environment)
        envStrings.push_back(e.toUtf8());
    std::vector<char *> argv = pointers(argvStrings);
    std::vector<char *> envp = pointers(envStrings);
    const QByteArray folder = QFile::encodeName(workingFolder);
    const QByteArray execFailed = QByteArray("cannot run ") + argvStrings.front() + ": ";

    winsize size = {};
    size.ws_col = (unsigned short)std::max(cells.width(), 1);
    size.ws_row = (unsigned short)std::max(cells.height(), 1);

    int master = -1;
    const pid_t pid = ::forkpty(&master, nullptr, nullptr, &size);
    if (pid < 0) {
        error_ = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    if (pid == 0) {
        // The child: default signal handling and an empty mask, as a program expects to start.
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        for (int sig = 1; sig < NSIG; ++sig)
            if (sig != SIGKILL && sig != SIGSTOP)
                ::signal(sig, SIG_DFL);
        if (!folder.isEmpty() && ::chdir(folder.constData()) != 0) {
            const char message[] = "cannot enter the working folder\r\n";
            (void)!::write(2, message, sizeof message - 1);
        }
        // Nothing of the application's open files leaks into the child.
        ::syscall(SYS_close_range, 3U, ~0U, 0U);
        ::execve(argv[0], argv.data(), envp.data());
        const int err = errno;
        (void)!::write(2, execFailed.constData(), size_t(execFailed.size()));
        const char *reason = ::strerror(err);
        (void)!::write(2, reason, ::strlen(reason));
        (void)!::write(2, "\r\n", 2);
        ::_exit(127);
    }

    master_ = master;
    pid_ = pid;
    ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
    ::fcntl(master_, F_SETFD, FD_CLOEXEC);
    readNotifier_ = new QSocketNotifier(qintptr(master_), QSocketNotifier::Read, this);
    connect(readNotifier_, &QSocketNotifier::activated, this, &TerminalProcess::readAvailable);
    writeNotifier_ = new QSocketNotifier(qintptr(master_), QSocketNotifier::Write, this);
    writeNotifier_->setEnabled(false);
    connect(writeNotifier_, &QSocketNotifier::activated, this, &TerminalProcess::flushPending);
    poll_->start();
    return true;
}

void TerminalProcess::readAvailable()
{
    if (master_ < 0)
        return;
    static thread_local std::vector<char> buffer(static_cast<size_t>(readChunk));
    qsizetype total = 0;
    while (total < readBudget) {
        const ssize_t n = ::read(master_, buffer.data(), buffer.size());
        if (n > 0) {
            total += n;
            if (onOutput)
                onOutput(buffer.data(), qsizetype(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;
        // EIO or end of file: every holder of the terminal's other side has closed it.
        readNotifier_->setEnabled(false);
        writeNotifier_->setEnabled(false);
        pollChild();
        return;
    }
}

void TerminalProcess::write(const QByteArray &bytes)
{
    if (master_ < 0 || pid_ <= 0 || bytes.isEmpty())
        return;
    pending_ += bytes;
    flushPending();
}

void TerminalProcess::flushPending()
{
    while (!pending_.isEmpty() && master_ >= 0) {
        const ssize_t n = ::write(master_, pending_.constData(), size_t(pending_.size()));
        if (n > 0) {
            pending_.remove(0, n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            writeNotifier_->setEnabled(true);
            return;
        }
        pending_.clear();  // the child is gone
    }
    if (writeNotifier_)
        writeNotifier_->setEnabled(false);
}

void TerminalProcess::setWindowSize(QSize cells, QSize pixels)
{
    if (master_ < 0)
        return;
    winsize size = {};
    size.ws_col = (unsigned short)std::max(cells.width(), 1);
    size.ws_row = (unsigned short)std::max(cells.height(), 1);
    size.ws_xpixel = (unsigned short)std::max(pixels.width(), 0);
    size.ws_ypixel = (unsigned short)std::max(pixels.height(), 0);
    ::ioctl(master_, TIOCSWINSZ, &size);
}

void TerminalProcess::pollChild()
{
    if (pid_ <= 0)
        return;
    int status = 0;
    const pid_t done = ::waitpid(pid_, &status, WNOHANG);
    if (done == 0)
        return;
    if (done < 0)
        status = 0;  // someone else reaped it; nothing more to learn
    // Reaped: the end of output met while draining below must not look for the child again,
    // which would tell its end twice, first with a status it never had.
    pid_ = -1;
    // What the child wrote just before it ended is still in the terminal: take it first.
    if (readNotifier_ && readNotifier_->isEnabled())
        readAvailable();
    finish(status, true);
}

void TerminalProcess::finish(int status, bool notify)
{
    pid_ = -1;
    poll_->stop();
    // Closing the master hangs up anything the child left behind on the terminal.
    closeMaster();
    pending_.clear();
    if (notify)
        Q_EMIT finished(terminalExitCode(status));
}

int TerminalProcess::endChild(int graceMs)
{
    const pid_t pid = pid_;
    // The child leads its own session, so its group holds whatever it started on the terminal.
    ::kill(-pid, SIGHUP);
    ::kill(pid, SIGHUP);
    ::kill(pid, SIGCONT);
    int status = 0;
    for (int waited = 0; waited <= graceMs; waited += 10) {
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid || done < 0) {
            ::kill(-pid, SIGKILL);  // stragglers of the group
            return done == pid ? status : 0;
        }
        ::usleep(10 * 1000);
    }
    ::kill(-pid, SIGKILL);
    ::kill(pid, SIGKILL);
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

void TerminalProcess::terminate(int graceMs)
{
    if (pid_ <= 0)
        return;
    const int status = endChild(graceMs);
    finish(status, true);
}

void TerminalProcess::closeMaster()
{
    // Later, not now: this may run inside the notifier's own signal.
    for (QSocketNotifier *notifier : {readNotifier_, writeNotifier_})
        if (notifier) {
            notifier->setEnabled(false);
            notifier->deleteLater();
        }
    readNotifier_ = nullptr;
    writeNotifier_ = nullptr;
    if (master_ >= 0)
        ::close(master_);
    master_ = -1;
}

}  // namespace quorl
