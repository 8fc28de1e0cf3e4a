#pragma once

// Plain-socket HTTP clients for the agent server's tests, and a reader of the response bytes.
// The server hands each message to the main thread, so a test runs its client on another thread
// and keeps the main thread's event loop turning (serving()).

#include "../support/loopback.h"
#include "../support/patience.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QThread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <future>
#include <thread>

namespace quorl::test {

// A response as read off the wire.
struct HTTPReply {
    bool complete = false;  // a status line, a head and Content-Length bytes of body
    int status = 0;
    QString reason;
    QHash<QString, QString> headers;  // lower-cased names
    QByteArray body;
    QByteArray raw;

    QJsonValue json() const
    {
        const QJsonDocument doc = QJsonDocument::fromJson(body);
        return doc.isObject() ? QJsonValue(doc.object()) : doc.isArray() ? QJsonValue(doc.array()) : QJsonValue();
    }
};

inline HTTPReply parseReply(const QByteArray &raw)
{
    HTTPReply r;
    r.raw = raw;
    const qsizetype end = raw.indexOf("\r\n\r\n");
    if (end < 0)
        return r;
    const QList<QByteArray> lines = raw.left(end).split('\n');
    const QList<QByteArray> status = lines.first().trimmed().split(' ');
    if (status.size() < 3 || status[0] != "HTTP/1.1")
        return r;
    r.status = status[1].toInt();
    r.reason = QString::fromUtf8(lines.first().trimmed().mid(status[0].size() + status[1].size() + 2));
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        if (colon > 0)
            r.headers.insert(QString::fromUtf8(lines[i].left(colon)).toLower(),
                             QString::fromUtf8(lines[i].mid(colon + 1).trimmed()));
    }
    r.body = raw.mid(end + 4);
    r.complete = r.headers.value(QStringLiteral("content-length")).toLongLong() == r.body.size();
    return r;
}

// Runs `client` on a thread of its own while the main thread serves.
template <class Client>
auto serving(Client &&client) -> decltype(client())
{
    auto done = std::async(std::launch::async, std::forward<Client>(client));
    while (done.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        QThread::usleep(500);
    }
    return done.get();
}

// One blocking TCP connection to the loopback port.
class RawClient {
public:
    // A `receiveBuffer` of bytes (as the kernel rounds it) instead of one the kernel lets grow:
    // a client that reads nothing then holds up what is sent to it past a few kilobytes.
    explicit RawClient(quint16 port, int receiveBuffer = 0)
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (receiveBuffer > 0)
            ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = ::connect(fd_, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
        setReadTimeout(std::chrono::milliseconds(patience));
    }
    ~RawClient() { close(); }
    RawClient(const RawClient &) = delete;
    RawClient &operator=(const RawClient &) = delete;

    bool connected() const { return connected_; }
    void close()
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }
    void shutdownWrite() { ::shutdown(fd_, SHUT_WR); }
    // The client's own port, as the server sees it as the peer's.
    quint16 localPort() const
    {
        sockaddr_in address{};
        socklen_t length = sizeof address;
        ::getsockname(fd_, reinterpret_cast<sockaddr *>(&address), &length);
        return ntohs(address.sin_port);
    }
    void setReadTimeout(std::chrono::milliseconds timeout)
    {
        timeval tv{time_t(timeout.count() / 1000), suseconds_t(timeout.count() % 1000 * 1000)};
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    }
    bool send(const QByteArray &bytes)
    {
        qsizetype sent = 0;
        while (sent < bytes.size()) {
            const ssize_t n = ::send(fd_, bytes.constData() + sent, size_t(bytes.size() - sent), MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            sent += n;
        }
        return true;
    }
    // Reads until the server ends the connection (true: closed, or reset because it closed with
    // bytes of ours unread), or until the read timeout passes (false).
    bool readToEnd(QByteArray &out)
    {
        char buffer[65536];
        for (;;) {
            const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
            if (n == 0)
                return true;
            if (n < 0)
                return errno == ECONNRESET || errno == EPIPE;
            out.append(buffer, n);
        }
    }
    // Whether the server has ended the connection, without waiting.
    bool endedByServer()
    {
        char byte;
        const ssize_t n = ::recv(fd_, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
        return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
    }
    // Reads exactly `count` bytes (or less when the peer closes or the timeout passes).
    QByteArray read(qsizetype count)
    {
        QByteArray out;
        char buffer[4096];
        while (out.size() < count) {
            const ssize_t n = ::recv(fd_, buffer, size_t(std::min<qsizetype>(count - out.size(), sizeof buffer)), 0);
            if (n <= 0)
                break;
            out.append(buffer, n);
        }
        return out;
    }

private:
    int fd_ = -1;
    bool connected_ = false;
};

// Sends the pieces (with a pause between them) and reads the whole response.
inline HTTPReply exchange(quint16 port, const QList<QByteArray> &pieces,
                          std::chrono::milliseconds pause = std::chrono::milliseconds(0))
{
    RawClient client(port);
    if (!client.connected())
        return {};
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        if (i > 0 && pause.count() > 0)
            std::this_thread::sleep_for(pause);
        if (!client.send(pieces[i]))
            break;
    }
    QByteArray raw;
    client.readToEnd(raw);
    return parseReply(raw);
}

inline QByteArray post(const QByteArray &body, const QByteArray &headers = {}, const QByteArray &target = "/mcp")
{
    return "POST " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n" + headers +
           "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
}


}  // namespace quorl::test
