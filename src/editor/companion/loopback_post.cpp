#include "editor/companion/loopback_post.h"

#include <QHostAddress>
#include <QNetworkProxy>
#include <QTcpSocket>
#include <QTimer>

#include <unistd.h>

namespace quorl {

namespace {

// What one read takes from the socket: the reader keeps no more than its limits anyway.
constexpr qint64 readSize = 64 * 1024;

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
    , socket_(new QTcpSocket(this))
    , deadline_(new QTimer(this))
{
    // Loopback only: a proxy from the environment must never see these requests.
    socket_->setProxy(QNetworkProxy::NoProxy);
    socket_->setReadBufferSize(readSize);
    deadline_->setSingleShot(true);
    deadline_->setInterval(limits.timeoutMs);
    connect(deadline_, &QTimer::timeout, this,
            [this, ms = limits.timeoutMs] { fail(QStringLiteral("no whole answer within %1 ms").arg(ms)); });
    connect(socket_, &QTcpSocket::connected, this, [this] {
        if (!servedByUs())
            fail(QStringLiteral("port %1 is served by another account").arg(port_));
        else
            socket_->write(request_);
    });
    connect(socket_, &QTcpSocket::readyRead, this, &LoopbackPost::read);
    connect(socket_, &QTcpSocket::disconnected, this, &LoopbackPost::ended);
    connect(socket_, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError e) {
        if (e == QAbstractSocket::RemoteHostClosedError)
            ended();
        else
            fail(socket_->errorString());
    });
}

LoopbackPost::~LoopbackPost() = default;

void LoopbackPost::start()
{
    deadline_->start();
    socket_->connectToHost(QHostAddress(QHostAddress::LocalHost), port_);
}

bool LoopbackPost::servedByUs()
{
    // The socket listening where this connection went, asked for before a byte is sent: it is held
    // by the program serving the port, so the kernel always knows its owner (the socket that
    // accepts the connection may not exist yet, or be closed already by the time its answer is
    // read, and then has none to tell). Accounts cannot share a listening port.
    const LoopbackConnection listener{0, 0, socket_->peerAddress().toIPv4Address(), socket_->peerPort()};
    const std::optional<uid_t> uid = owner_ ? owner_(listener) : std::nullopt;
    return uid && *uid == ::geteuid();
}

void LoopbackPost::read()
{
    while (!finished_ && socket_->bytesAvailable() > 0) {
        const QByteArray bytes = socket_->read(readSize);
        const HttpResponseReader::Step step = reader_.feed(bytes);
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
    read();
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
    socket_->abort();
    Q_EMIT finished();
}

void LoopbackPost::complete()
{
    if (finished_)
        return;
    finished_ = true;
    response_ = Response{reader_.status(), reader_.body()};
    deadline_->stop();
    socket_->abort();
    Q_EMIT finished();
}

}  // namespace quorl
