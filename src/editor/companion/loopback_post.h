#pragma once

// One HTTP/1.1 POST to a port on 127.0.0.1, as the companion link makes them: exactly the
// headers given (with Host and Content-Length, which the protocol needs), one deadline for the
// whole exchange however slowly the answer trickles in, a response read within fixed sizes, no
// redirect followed, and nothing sent to a port that another account serves: any account on the
// machine can listen on a loopback port.

#include "editor/companion/http_response_reader.h"
#include "editor/companion/peer_credentials.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

#include <optional>
#include <utility>

class QSocketNotifier;
class QTimer;

namespace quorl {

class LoopbackPost : public QObject {
    Q_OBJECT
public:
    struct Limits {
        int timeoutMs = 1500;  // from start() to the last byte of the response
        qsizetype maxHead = 64 * 1024;
        qsizetype maxBody = 1024 * 1024;
    };
    struct Response {
        int status = 0;
        QByteArray body;  // a 200's only
    };
    using Headers = QList<std::pair<QByteArray, QByteArray>>;

    LoopbackPost(quint16 port, QByteArray path, Headers headers, QByteArray body, Limits limits,
                 PeerUidLookup owner, QObject *parent = nullptr);
    ~LoopbackPost() override;

    // Connects and sends. finished() may come before this returns (see isFinished()).
    void start();
    bool isFinished() const { return finished_; }
    // Once finished: the response, or nothing and error() says why.
    const std::optional<Response> &response() const { return response_; }
    const QString &error() const { return error_; }

    // The request's bytes as sent.
    static QByteArray requestBytes(quint16 port, const QByteArray &path, const Headers &headers, const QByteArray &body);

Q_SIGNALS:
    void finished();

private:
    void connected();
    void send();
    void read();
    void ended();
    void fail(const QString &why);
    void complete();
    void closeSocket();
    bool servedByUs();

    const quint16 port_;
    const QByteArray request_;
    const PeerUidLookup owner_;
    HttpResponseReader reader_;
    int socket_ = -1;
    qsizetype sent_ = 0;
    QSocketNotifier *readable_ = nullptr;  // children
    QSocketNotifier *writable_ = nullptr;
    QTimer *deadline_ = nullptr;
    bool finished_ = false;
    std::optional<Response> response_;
    QString error_;
};

}  // namespace quorl
