#pragma once

// Running the real programs in tests: a quorl offscreen with private settings on a free port,
// raw loopback HTTP, and finding processes through /proc.

#include "../support/loopback.h"
#include "../support/patience.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <optional>

namespace quorltest {

using quorl::test::freePort;

struct ProcessRun {
    int status = -1;  // -1 when the program crashed or did not finish in time
    QString standardError;
    QString standardOutput;
};

// A program run to its end with no display (offscreen Qt), waiting at most `timeoutMs`;
// `inChild` runs in the child before the program starts (to set a limit on it).
inline ProcessRun runOffscreen(const QString &program, const QStringList &arguments, int timeoutMs = 120000,
                               const std::function<void()> &inChild = {})
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    process.setProcessEnvironment(env);
    if (inChild)
        process.setChildProcessModifier(inChild);
    process.start(program, arguments);
    const bool finished = process.waitForFinished(timeoutMs);
    EXPECT_TRUE(finished) << program.toStdString();
    const int status = finished && process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return {status, QString::fromUtf8(process.readAllStandardError()), QString::fromUtf8(process.readAllStandardOutput())};
}

inline int connectLoopback(quint16 port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

struct HttpReply {
    int status = 0;
    QByteArray head;  // status line and headers
    QByteArray body;
    QByteArray header(const QByteArray &name) const
    {
        for (const QByteArray &line : head.split('\n')) {
            const qsizetype colon = line.indexOf(':');
            if (colon > 0 && line.left(colon).trimmed().toLower() == name.toLower())
                return line.mid(colon + 1).trimmed();
        }
        return {};
    }
};

// A POST to the agent server sent whole, its response not read yet: the connection, or -1.
inline int sendJson(quint16 port, const QByteArray &body)
{
    const int fd = connectLoopback(port);
    if (fd < 0)
        return -1;
    const QByteArray request = "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\nContent-Length: "
        + QByteArray::number(body.size()) + "\r\n\r\n" + body;
    if (::send(fd, request.constData(), size_t(request.size()), MSG_NOSIGNAL) != request.size()) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// The response on a connection from sendJson, read to its end (the server closes it after
// answering), waiting at most `timeoutSeconds` for each piece; the connection is closed.
inline HttpReply readReply(int fd, int timeoutSeconds = 10)
{
    HttpReply reply;
    if (fd < 0)
        return reply;
    timeval timeout{timeoutSeconds, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    QByteArray received;
    char buffer[65536];
    ssize_t n;
    while ((n = ::recv(fd, buffer, sizeof buffer, 0)) > 0)
        received.append(buffer, n);
    ::close(fd);
    const qsizetype split = received.indexOf("\r\n\r\n");
    if (split < 0)
        return reply;
    reply.head = received.left(split);
    reply.body = received.mid(split + 4);
    const QList<QByteArray> statusLine = reply.head.left(reply.head.indexOf('\r')).split(' ');
    reply.status = statusLine.size() > 1 ? statusLine[1].toInt() : 0;
    return reply;
}

// One POST to the agent server; it closes the connection after answering.
inline HttpReply postJson(quint16 port, const QByteArray &body)
{
    return readReply(sendJson(port, body));
}

// Settings, runtime and cache folders of one test, and the environment that points at them.
class PrivateHome {
public:
    explicit PrivateHome(quint16 port, const QByteArray &extraSettings = {})
    {
        QDir(dir_.path()).mkpath(QStringLiteral("config/Quorl"));
        QDir(dir_.path()).mkpath(QStringLiteral("runtime"));
        QFile::setPermissions(dir_.filePath(QStringLiteral("runtime")), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QFile settings(dir_.filePath(QStringLiteral("config/Quorl/Quorl.conf")));
        if (settings.open(QIODevice::WriteOnly))
            settings.write("[General]\nAgentServerPort=" + QByteArray::number(port) + "\n" + extraSettings);
    }

    QString path(const QString &name) const { return dir_.filePath(name); }
    QString configFolder() const { return dir_.filePath(QStringLiteral("config")); }

    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        env.remove(QStringLiteral("QUORL_MCP_PORT"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), configFolder());
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir_.filePath(QStringLiteral("runtime")));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), dir_.filePath(QStringLiteral("cache")));
        return env;
    }

private:
    QTemporaryDir dir_;
};

// Polls until something accepts connections on the port, or the time is up (once at least).
inline bool waitForListener(quint16 port, std::chrono::milliseconds limit, const QProcess *alive = nullptr)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (alive && alive->state() == QProcess::NotRunning)
            return false;
        const int fd = connectLoopback(port);
        if (fd >= 0) {
            ::close(fd);
            return true;
        }
        if (std::chrono::steady_clock::now() >= end)
            return false;
        QThread::msleep(30);
    }
}

// A normally started quorl (window offscreen, agent server on its own port); another build of it
// when `program` names one.
class QuorlRun {
public:
    explicit QuorlRun(const QStringList &arguments = {}, const QByteArray &extraSettings = {},
                      const QString &program = QStringLiteral(QUORL_BINARY))
        : port_(freePort()), home_(port_, extraSettings)
    {
        process_.setProcessEnvironment(home_.environment());
        process_.start(program, arguments);
        process_.waitForStarted();
    }
    ~QuorlRun()
    {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }

    quint16 port() const { return port_; }
    QProcess &process() { return process_; }
    const PrivateHome &home() const { return home_; }
    bool waitUntilServing()
    {
        return waitForListener(port_, std::chrono::milliseconds(quorl::test::patience), &process_);
    }
    // Whether something accepts connections on its port now.
    bool serving() { return waitForListener(port_, std::chrono::milliseconds(0), &process_); }
    // What the run wrote on standard error so far.
    QByteArray standardError()
    {
        standardError_ += process_.readAllStandardError();
        return standardError_;
    }
    // Waits until the run has written `text` on standard error; false when it ended first.
    bool waitForStandardError(const QByteArray &text)
    {
        const QDeadlineTimer deadline(quorl::test::patience);
        while (!standardError().contains(text)) {
            if (process_.state() == QProcess::NotRunning || deadline.hasExpired())
                return standardError().contains(text);
            process_.waitForReadyRead(30);  // reads what came on either channel meanwhile
        }
        return true;
    }
    bool stillRunning() { return !process_.waitForFinished(10); }

    // Sends the signal and waits; nothing when the process did not end in time.
    std::optional<std::pair<QProcess::ExitStatus, int>> endWith(int signal)
    {
        ::kill(pid_t(process_.processId()), signal);
        if (!process_.waitForFinished(quorl::test::patience))
            return std::nullopt;
        return std::make_pair(process_.exitStatus(), process_.exitCode());
    }

private:
    quint16 port_;
    PrivateHome home_;
    QProcess process_;
    QByteArray standardError_;
};

}  // namespace quorltest
