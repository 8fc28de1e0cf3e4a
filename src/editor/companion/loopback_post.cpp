#include "editor/companion/loopback_post.h"

#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <utility>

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

// Whether a kept connection can carry a request: the peer has not closed it, and has sent
// nothing unasked (which would be read as the next answer).
bool quiet(int socket)
{
    char byte;
    for (;;) {
        const ssize_t n = ::recv(socket, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
        if (n < 0 && errno == EINTR)
            continue;
        return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
}

}  // namespace

int LoopbackPool::take(quint16 port)
{
    int found = -1;
    QList<std::pair<quint16, int>> kept;
    for (const auto &[p, socket] : std::as_const(idle_)) {
        if (p == port && found >= 0)
            kept.append({p, socket});
        else if (p == port && quiet(socket))
            found = socket;
        else
            ::close(socket);
    }
    idle_ = kept;
    return found;
}

void LoopbackPool::put(quint16 port, int socket)
{
    const auto kept = std::count_if(idle_.cbegin(), idle_.cend(), [port](const auto &idle) { return idle.first == port; });
    if (kept < maxIdlePerPort)
        idle_.append({port, socket});
    else
        ::close(socket);
}

void LoopbackPool::clear()
{
    for (const auto &[port, socket] : idle_)
        ::close(socket);
    idle_.clear();
}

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
                           PeerUidLookup owner, LoopbackPool *pool, QObject *parent)
    : QObject(parent)
    , port_(port)
    , request_(requestBytes(port, path, headers, body))
    , limits_(limits)
    , owner_(std::move(owner))
    , pool_(pool)
    , reader_(limits.maxHead, limits.maxBody)
    , deadline_(new QTimer(this))
{
    deadline_->setSingleShot(true);
    deadline_->setInterval(limits.timeoutMs);
    connect(deadline_, &QTimer::timeout, this, [this] { fail(Failure::unanswered); });
}

LoopbackPost::~LoopbackPost() { closeSocket(); }

void LoopbackPost::start()
{
    // One deadline for the exchange, a retry on a new connection included.
    deadline_->start();
    const int kept = pool_ ? pool_->take(port_) : -1;
    if (kept >= 0 && own_)
        ::close(kept);  // a new one takes its place
    if (kept < 0 || own_) {
        open();
        return;
    }
    socket_ = kept;
    reused_ = true;
    watch();
    exchange();
}

void LoopbackPost::open()
{
    reused_ = received_ = false;
    sent_ = 0;
    reader_ = HttpResponseReader(limits_.maxHead, limits_.maxBody);
    socket_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (socket_ < 0) {
        fail(Failure::unanswered);
        return;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port_);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(socket_, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0 && errno != EINPROGRESS) {
        fail(Failure::unanswered);
        return;
    }
    // Writable once connected (or once the attempt failed).
    watch();
}

void LoopbackPost::watch()
{
    writable_ = new QSocketNotifier(socket_, QSocketNotifier::Write, this);
    connect(writable_, &QSocketNotifier::activated, this, [this] {
        if (!readable_)
            connected();
        else
            send();
    });
}

void LoopbackPost::connected()
{
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(socket_, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0) {
        fail(Failure::unanswered);
        return;
    }
    if (const std::optional<Failure> refusal = ownerRefusal()) {
        fail(*refusal);
        return;
    }
    exchange();
}

void LoopbackPost::exchange()
{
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
            fail(Failure::unanswered);
            return;
        }
        if (n < 0)
            break;  // a server may answer and close before it read the whole request: read on

        sent_ += n;
    }
    if (writable_)
        writable_->setEnabled(false);
}

std::optional<LoopbackPost::Failure> LoopbackPost::ownerRefusal()
{
    // The socket listening where this connection went, asked for before a byte is sent: it is held
    // by the program serving the port, so the kernel always knows its owner (the socket that
    // accepts the connection may not exist yet, or be closed already by the time its answer is
    // read, and then has none to tell). Accounts cannot share a listening port.
    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    if (::getpeername(socket_, reinterpret_cast<sockaddr *>(&peer), &length) != 0)
        return Failure::unanswered;
    const LoopbackConnection listener{0, 0, ntohl(peer.sin_addr.s_addr), ntohs(peer.sin_port)};
    const std::optional<uid_t> uid = owner_ ? owner_(listener) : std::nullopt;
    if (!uid)
        return Failure::unknownOwner;
    if (*uid != ::geteuid())
        return Failure::otherAccount;
    return std::nullopt;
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
            fail(Failure::unanswered);
            return;
        }
        if (n <= 0) {
            ended();
            return;
        }
        received_ = true;
        const HttpResponseReader::Step step = reader_.feed(QByteArrayView(bytes.constData(), n));
        if (step == HttpResponseReader::Step::done && !takes()) {
            askAgain();
            return;
        }
        if (step == HttpResponseReader::Step::done)
            complete();
        else if (step == HttpResponseReader::Step::failed)
            fail(reader_.tooLarge() ? Failure::tooLarge : Failure::notAnAnswer);
    }
}

// Whether the response just read is this request's. On a new connection nothing earlier can come
// first: the answer is this request's, whatever it names. A peer that answers twice may put its
// late answer ahead of the next request's on a kept connection, and such a connection is kept
// only after an answer that named its request: there an answer that names another request, or
// none, is not taken, and the request goes again on a new connection. Reading on for another
// answer on the kept one would wait in vain on a peer that names its later answers wrongly.
bool LoopbackPost::takes()
{
    named_ = false;
    if (!names_ || reader_.status() != 200)
        return true;
    named_ = names_(reader_.body());
    return named_ || !reused_;
}

void LoopbackPost::askAgain()
{
    closeSocket();
    open();
}

void LoopbackPost::ended()
{
    if (finished_)
        return;
    // A kept connection may have been closed by the peer while idle, just as it was taken: then
    // the request went nowhere, and it goes once more on a new connection.
    if (reused_ && !received_ && !retried_) {
        retried_ = true;
        closeSocket();
        open();
        return;
    }
    const HttpResponseReader::Step step = reader_.end();
    if (step != HttpResponseReader::Step::done)
        fail(received_ ? Failure::notAnAnswer : Failure::unanswered);
    else if (takes())
        complete();
    else
        askAgain();
}

void LoopbackPost::fail(Failure why)
{
    if (finished_)
        return;
    finished_ = true;
    failure_ = why;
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
    // A response that ended where its framing said, on a connection the peer keeps open and that
    // answered nothing twice, leaves the connection ready for the next exchange; where answers
    // are told apart, only one that named its request shows that nothing more of it will come.
    if (pool_ && reader_.reusable() && sent_ == request_.size() && (!names_ || named_))
        pool_->put(port_, releaseSocket());
    else
        closeSocket();
    Q_EMIT finished();
}

int LoopbackPost::releaseSocket()
{
    // Often called from a notifier's own signal: it goes later, but watches nothing from now.
    for (QSocketNotifier *notifier : {readable_, writable_})
        if (notifier) {
            notifier->setEnabled(false);
            notifier->deleteLater();
        }
    readable_ = writable_ = nullptr;
    return std::exchange(socket_, -1);
}

void LoopbackPost::closeSocket()
{
    if (const int socket = releaseSocket(); socket >= 0)
        ::close(socket);
}

}  // namespace quorl
