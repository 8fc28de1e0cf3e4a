#pragma once

// One HTTP/1.1 POST to a port on 127.0.0.1, as the companion link makes them: exactly the
// headers given (with Host and Content-Length, which the protocol needs), one deadline for the
// whole exchange however slowly the answer trickles in, a response read within fixed sizes, no
// redirect followed, and nothing sent to a port that another account serves: any account on the
// machine can listen on a loopback port. Connections are kept alive in a pool between exchanges.

#include "editor/companion/http_response_reader.h"
#include "editor/companion/peer_credentials.h"

#include <QByteArray>
#include <QList>
#include <QObject>

#include <functional>
#include <optional>
#include <utility>

class QSocketNotifier;
class QTimer;

namespace quorl {

// The idle connections of one client, kept for its next exchanges with the same port. Only a
// connection whose last response ended cleanly, kept it open and (where the client tells answers
// apart) named its request is put here, so its listener's owner has been checked already.
class LoopbackPool {
public:
    static constexpr int maxIdlePerPort = 2;

    LoopbackPool() = default;
    LoopbackPool(const LoopbackPool &) = delete;
    LoopbackPool &operator=(const LoopbackPool &) = delete;
    ~LoopbackPool() { clear(); }

    // An idle connection to the port that the peer has neither closed nor written to, or -1.
    // Those to other ports are closed: a client talks to one port at a time.
    int take(quint16 port);
    // Keeps the connection, or closes it when the port has its fill.
    void put(quint16 port, int socket);
    void clear();

private:
    QList<std::pair<quint16, int>> idle_;
};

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
    // What went wrong, as the link tells the user.
    enum class Failure {
        unanswered,    // nothing listens, or no whole answer in time, or the peer hung up
        otherAccount,  // the listener belongs to another account
        unknownOwner,  // the kernel does not say whose the listener is
        notAnAnswer,   // what came back is no HTTP response
        tooLarge,      // the response passed a limit
    };
    using Headers = QList<std::pair<QByteArray, QByteArray>>;

    // With a pool, the exchange reuses an idle connection to the port when there is one and
    // leaves its own there after a clean response. The pool must outlive the exchange.
    LoopbackPost(quint16 port, QByteArray path, Headers headers, QByteArray body, Limits limits,
                 PeerUidLookup owner, LoopbackPool *pool = nullptr, QObject *parent = nullptr);
    ~LoopbackPost() override;

    // Whether a 200's body names this request. On a new connection nothing earlier can come
    // first, so whatever it names, an answer there is taken; only a named one lets the connection
    // be kept, since a peer that answers twice would leave its second answer to be read as the
    // next request's. On a kept connection an answer that does not name its request (it may be
    // such a late one) is not taken: that connection is closed and the request sent again on a
    // new one, within the same deadline. With a check, only a connection whose last answer named
    // its request is kept; without one, any that ended cleanly. Set before start().
    void setAnswerCheck(std::function<bool(const QByteArray &body)> namesRequest) { names_ = std::move(namesRequest); }
    // The request goes on a new connection, never a kept one: for one that must reach the peer
    // once (a command), which is then never sent again, whatever comes back. It takes the place
    // of a kept connection, so no more are open. Set before start().
    void setOwnConnection(bool own) { own_ = own; }

    // Connects (or takes a kept connection) and sends. finished() may come before this returns
    // (see isFinished()).
    void start();
    bool isFinished() const { return finished_; }
    // Once finished: the response, or nothing and failure() says why.
    const std::optional<Response> &response() const { return response_; }
    Failure failure() const { return failure_; }

    // The request's bytes as sent.
    static QByteArray requestBytes(quint16 port, const QByteArray &path, const Headers &headers, const QByteArray &body);

Q_SIGNALS:
    void finished();

private:
    void open();
    void watch();
    void connected();
    void exchange();
    void send();
    void read();
    // Whether the response just read is taken for this request (else it is asked again).
    bool takes();
    void askAgain();
    void ended();
    void fail(Failure why);
    void complete();
    int releaseSocket();
    void closeSocket();
    std::optional<Failure> ownerRefusal();

    const quint16 port_;
    const QByteArray request_;
    const Limits limits_;
    const PeerUidLookup owner_;
    LoopbackPool *const pool_;
    HttpResponseReader reader_;
    std::function<bool(const QByteArray &)> names_;
    bool own_ = false;       // never on a kept connection
    bool named_ = false;     // the response just read names this request
    int socket_ = -1;
    bool reused_ = false;    // the connection came from the pool
    bool retried_ = false;   // on a new connection, once a kept one turned out closed
    bool received_ = false;  // a byte of the response has come on this connection
    qsizetype sent_ = 0;
    QSocketNotifier *readable_ = nullptr;  // children
    QSocketNotifier *writable_ = nullptr;
    QTimer *deadline_ = nullptr;
    bool finished_ = false;
    std::optional<Response> response_;
    Failure failure_ = Failure::unanswered;
};

}  // namespace quorl
