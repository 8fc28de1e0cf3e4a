#include "editor/companion/loopback_post.h"

#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <cstring>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

// A plain non-blocking socket watched by the event loop: a connection to 127.0.0.1 needs none of
// Qt Network's machinery (proxies, name lookup, TLS), and the program need not load it to start.

namespace quorl {

namespace {

// What one read takes from the socket: the reader keeps no more than its limits anyway.
constexpr qint64 readSize = 64 * 1024;

QString systemError(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

}  // namespace

QByteArray LoopbackPost::requestBytes(quint16 port, const QByteArray &path, const Headers &headers, const QByteArray &body)
{
    // HTTP/1.1 needs Host, and Content-Length frames the body; nothing else is added.
    QByteArray out = "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port) + "\r\n";
    for (const auto &[name, value] : headers)
        out += name + ": " + value + "\r\n";
    out += "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
    return out;
}

LoopbackPost::LoopbackPost(quint16 port, QByteArray path, Headers headers, QByteArray body, Limits limits,
                           PeerUidLookup owner, QObject *parent)
    : QObject(parent)
    , port_(port)
    , request_(requestBytes(port, path, headers, body))
    , owner_(std::move(owner))
    , reader_(limits.maxHead, limits.maxBody)
    , deadline_(new QTimer(this))
{
    deadline_->setSingleShot(true);
    deadline_->setInterval(limits.timeoutMs);
    connect(deadline_, &QTimer::timeout, this,
            [this, ms = limits.timeoutMs] { fail(QStringLiteral("no whole answer within %1 ms").arg(ms)); });
}

LoopbackPost::~LoopbackPost() { closeSocket(); }

void LoopbackPost::start()
{
    deadline_->start();
    socket_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (socket_ < 0) {
        fail(systemError(errno));
        return;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port_);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(socket_, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0 && errno != EINPROGRESS) {
        fail(systemError(errno));
        return;
    }
    // Writable once connected (or once the attempt failed).
    writable_ = new QSocketNotifier(socket_, QSocketNotifier::Write, this);
    connect(writable_, &QSocketNotifier::activated, this, [this] {
        if (sent_ == 0 && !readable_)
            connected();
        else
            send();
    });
}

void LoopbackPost::connected()
{
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(socket_, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
        error = errno;
    if (error != 0) {
        fail(systemError(error));
        return;
    }
    if (!servedByUs()) {
        fail(QStringLiteral("port %1 is served by another account").arg(port_));
        return;
    }
    readable_ = new QSocketNotifier(socket_, QSocketNotifier::Read, this);
    connect(readable_, &QSocketNotifier::activated, this, &LoopbackPost::read);
    send();
}

void LoopbackPost::send()
{
    while (!finished_ && sent_ < request_.size()) {
        const ssize_t n = ::send(socket_, request_.constData() + sent_, size_t(request_.size() - sent_), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;  // the notifier calls again once there is room
        if (n < 0 && errno != EPIPE && errno != ECONNRESET) {
            fail(systemError(errno));
            return;
        }
        if (n < 0)
            break;  // a server may answer and close before it read the whole request: read on

        sent_ += n;
    }
    if (writable_)
        writable_->setEnabled(false);
}

bool LoopbackPost::servedByUs()
{
    // The socket listening where this connection went, asked for before a byte is sent: it is held
    // by the program serving the port, so the kernel always knows its owner (the socket that
    // accepts the connection may not exist yet, or be closed already by the time its answer is
    // read, and then has none to tell). Accounts cannot share a listening port.
    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    if (::getpeername(socket_, reinterpret_cast<sockaddr *>(&peer), &length) != 0)
        return false;
    const LoopbackConnection listener{0, 0, ntohl(peer.sin_addr.s_addr), ntohs(peer.sin_port)};
    const std::optional<uid_t> uid = owner_ ? owner_(listener) : std::nullopt;
    return uid && *uid == ::geteuid();
}

void LoopbackPost::read()
{
    QByteArray bytes(readSize, Qt::Uninitialized);
    while (!finished_) {
        const ssize_t n = ::recv(socket_, bytes.data(), size_t(bytes.size()), 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;
        if (n < 0 && errno != ECONNRESET) {
            fail(systemError(errno));
            return;
        }
        if (n <= 0) {
            ended();
            return;
        }
        const HttpResponseReader::Step step = reader_.feed(QByteArrayView(bytes.constData(), n));
        if (step == HttpResponseReader::Step::done)
            complete();
        else if (step == HttpResponseReader::Step::failed)
            fail(reader_.error());
    }
}

void LoopbackPost::ended()
{
    if (finished_)
        return;
    if (reader_.end() == HttpResponseReader::Step::done)
        complete();
    else
        fail(reader_.error().isEmpty() ? QStringLiteral("the connection ended without an answer") : reader_.error());
}

void LoopbackPost::fail(const QString &why)
{
    if (finished_)
        return;
    finished_ = true;
    error_ = why;
    deadline_->stop();
    closeSocket();
    Q_EMIT finished();
}

void LoopbackPost::complete()
{
    if (finished_)
        return;
    finished_ = true;
    response_ = Response{reader_.status(), reader_.body()};
    deadline_->stop();
    closeSocket();
    Q_EMIT finished();
}

void LoopbackPost::closeSocket()
{
    // Often called from a notifier's own signal: it goes later, but watches nothing from now.
    for (QSocketNotifier *notifier : {readable_, writable_})
        if (notifier) {
            notifier->setEnabled(false);
            notifier->deleteLater();
        }
    readable_ = writable_ = nullptr;
    if (socket_ >= 0)
        ::close(socket_);
    socket_ = -1;
}

}  // namespace quorl
