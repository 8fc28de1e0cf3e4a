/*
 * Plays the server side of a conversation inside the test's own event loop, so a test decides what
 * each request gets and when. listen() wires each new connection to a reader that gathers bytes
 * per socket, cuts whole requests out of them, records each one and then asks the handler. The
 * reply is either written at once or queued until the test releases it. Nothing moves unless the
 * event loop runs, and the handler should be set before the first request, which otherwise gets a
 * 500.
 */
#pragma once

// A stand-in for the companion's MCP server on the loopback address: HTTP/1.1 with keep-alive,
// one JSON-RPC request per POST. Each request is recorded and answered by the test's handler;
// a reply marked held waits until release() sends it, one marked closing ends its connection.

#include <QByteArray>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

#include <functional>

namespace quorl::test {

class FakeCompanion : public QObject {
public:
    struct Reply {
        int status = 200;
        QByteArray body;
        bool held = false;
        bool closing = false;  // the connection is closed once the reply is sent (unannounced)
    };
    struct Request {
        QJsonObject body;
        QHash<QByteArray, QByteArray> headers;  // lower-case names
        QByteArray path;
    };

    // Called after its request has been appended to the list, so the handler finds that request
    // last there.
    std::function<Reply(const QJsonObject &request)> handler;
    QList<Request> requests;
    int connections = 0;  // accepted so far

    // A JSON-RPC result holding one text item, as an MCP tool answers.
    static QByteArray toolReply(const QJsonObject &request, const QJsonObject &value, bool isError = false)
    {
        // The object travels as compact JSON inside a string, so the client has to parse twice:
        // the response, then the text within it.
        return toolText(request, QString::fromUtf8(QJsonDocument(value).toJson(QJsonDocument::Compact)), isError);
    }
    static QByteArray toolText(const QJsonObject &request, const QString &text, bool isError = false)
    {
        QJsonObject result{{QStringLiteral("content"),
                            QJsonArray{QJsonObject{{QStringLiteral("type"), QStringLiteral("text")}, {QStringLiteral("text"), text}}}}};
        if (isError)
            result.insert(QStringLiteral("isError"), true);
        // The request's id is copied back because JSON-RPC pairs a response with its request by
        // that id.
        return QJsonDocument(QJsonObject{{QStringLiteral("jsonrpc"), QStringLiteral("2.0")},
                                         {QStringLiteral("id"), request.value(QStringLiteral("id"))},
                                         {QStringLiteral("result"), result}})
            .toJson(QJsonDocument::Compact);
    }
    // "initialize" gets an empty result, sync_clock the given clock.
    static Reply clockReply(const QJsonObject &request, const QJsonObject &clock)
    {
        if (request.value(QStringLiteral("method")).toString() == QLatin1String("initialize"))
            return {200, QJsonDocument(QJsonObject{{QStringLiteral("jsonrpc"), QStringLiteral("2.0")},
                                                   {QStringLiteral("id"), request.value(QStringLiteral("id"))},
                                                   {QStringLiteral("result"), QJsonObject()}})
                             .toJson(QJsonDocument::Compact)};
        return {200, toolReply(request, clock)};
    }

    bool listen(quint16 port = 0)
    {
        QObject::connect(&server_, &QTcpServer::newConnection, this, [this] {
            // One signal can stand for several waiting connections, so all of them are taken.
            while (QTcpSocket *s = server_.nextPendingConnection()) {
                ++connections;
                // close() looks for sockets among this object's children; without the new parent
                // it would find none.
                s->setParent(this);
                QObject::connect(s, &QTcpSocket::readyRead, this, [this, s] { read(s); });
            }
        });
        // Port 0 lets the system pick a free one, which port() then reports.
        return server_.listen(QHostAddress::LocalHost, port);
    }
    quint16 port() const { return server_.serverPort(); }
    void close()
    {
        // Closing the server only stops new connections. Those already accepted are cut one by
        // one, dropping unsent data.
        server_.close();
        for (QTcpSocket *s : findChildren<QTcpSocket *>())
            s->abort();
    }

    int heldCount() const { return int(held_.size()); }
    // Sends the oldest held reply.
    void release()
    {
        if (held_.isEmpty())
            return;
        // The entry leaves the queue even when its socket is gone; that reply is then dropped.
        auto [socket, reply] = held_.takeFirst();
        if (socket)
            send(socket, reply);
    }

private:
    void read(QTcpSocket *s)
    {
        QByteArray &buf = buffers_[s];
        buf += s->readAll();
        // One read may bring part of a request or several at once. An incomplete one stays in the
        // buffer and is parsed again from its start when more arrives.
        for (;;) {
            const qsizetype headEnd = buf.indexOf("\r\n\r\n");
            if (headEnd < 0)
                return;
            const QList<QByteArray> lines = buf.left(headEnd).split('\n');
            Request request;
            // The second word of the request line: "POST /x HTTP/1.1" gives "/x". value() yields
            // an empty path for a malformed line instead of failing.
            request.path = lines.value(0).split(' ').value(1);
            qsizetype length = 0;
            for (qsizetype i = 1; i < lines.size(); ++i) {
                const QByteArray line = lines[i].trimmed();
                const qsizetype colon = line.indexOf(':');
                if (colon < 0)
                    continue;
                const QByteArray name = line.left(colon).trimmed().toLower();
                request.headers.insert(name, line.mid(colon + 1).trimmed());
                if (name == "content-length")
                    length = line.mid(colon + 1).trimmed().toLongLong();
            }
            // The 4 is the blank line's "\r\n\r\n". Without a Content-Length the body counts as
            // empty.
            if (buf.size() < headEnd + 4 + length)
                return;
            request.body = QJsonDocument::fromJson(buf.mid(headEnd + 4, length)).object();
            buf.remove(0, headEnd + 4 + length);
            requests.append(request);
            const Reply reply = handler ? handler(request.body) : Reply{500, {}};
            if (reply.held)
                held_.append({QPointer<QTcpSocket>(s), reply});
            else
                send(s, reply);
        }
    }
    static void send(QTcpSocket *s, const Reply &reply)
    {
        // Content-Length tells the client where the body ends, which it needs on a connection that
        // stays open.
        QByteArray out = "HTTP/1.1 " + QByteArray::number(reply.status) + " X\r\nContent-Type: application/json\r\nContent-Length: "
                         + QByteArray::number(reply.body.size()) + "\r\nConnection: keep-alive\r\n\r\n" + reply.body;
        s->write(out);
        if (reply.closing)
            s->disconnectFromHost();
    }

    QTcpServer server_;
    QHash<QTcpSocket *, QByteArray> buffers_;
    // Oldest first. The guarded pointer turns null when its socket is deleted while the reply
    // waits.
    QList<std::pair<QPointer<QTcpSocket>, Reply>> held_;
};

}  // namespace quorl::test
