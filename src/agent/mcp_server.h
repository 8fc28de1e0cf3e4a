#pragma once

// The agent server: MCP over HTTP/1.1 on 127.0.0.1, one request per connection. The network side
// runs on a thread of its own and answers the methods that read nothing of the editor (ping,
// initialize, tools/list…) itself; a message that calls a tool is handled on the main thread,
// where the tools act on the editor state, and the response goes back to the connection that
// asked. Messages and responses cross between the threads in batches.

#include "agent/caller_presence.h"
#include "agent/http_request.h"
#include "editor/companion/peer_credentials.h"

#include <QCoro/QCoroTask>
#include <QDeadlineTimer>
#include <QJsonValue>
#include <QObject>
#include <QString>

#include <chrono>
#include <cstddef>
#include <memory>
#include <functional>
#include <optional>
#include <variant>

namespace quorl {

class MCPServer : public QObject {
    Q_OBJECT

public:
    static constexpr quint16 defaultPort = 4051;
    // The places of connections whose request is still coming in, or whose response is being sent
    // without the editor. Past this many, one that has had half a second to send its request head
    // and has not makes room for a newcomer; when none has, newcomers still come in up to the
    // ceiling, where the oldest that has not sent a whole request head makes room at once (one
    // that has sent nothing at all once it has had a tenth of a second), and only when none can,
    // a request whose head has come, has had a second and whose bytes are not arriving.
    static constexpr int maxConnections = 64;
    static constexpr int connectionCeiling = 2 * maxConnections;
    // A newcomer for which no place can be made waits for one aside, holding up none of the
    // connections behind it; a whole request it sends meanwhile that needs no place is served.
    // At most this many wait so; past that, one waiting makes room as among the places (one
    // without a whole request head first, then one whose head came a second ago), and when all are
    // fresher than that, new connections wait in the kernel's queue until one is not (a second at
    // most). As many answers may be sent beyond the places.
    static constexpr int maxWaiting = maxConnections;
    // Requests waiting for the editor (tool calls) hold no place, so that calls that wait long
    // keep nobody else out; past this many, a new one is answered 503 (come back in a moment).
    static constexpr int maxCalls = 4 * connectionCeiling;
    // What the bodies being received may hold together beyond the first `bodyAllowance` bytes of
    // each (those come to 8 MiB at most over the places): four bodies of the largest size at once,
    // far more than the clients this serves send. A body that would pass it is not read on, and
    // its request is answered 503 (come back in a moment).
    static constexpr std::size_t bodyBudget = 256u * 1024 * 1024;
    static constexpr std::size_t bodyAllowance = 64u * 1024;

    // The one server of the process, created on first use. Call it first on the main thread.
    static MCPServer &shared();

    // Other instances are for tests and benchmarks. Create and use on the main thread.
    explicit MCPServer(QObject *parent = nullptr);
    ~MCPServer() override;

    // Starts listening on the port stored in `AgentServerPort` (0, absent or not a port number:
    // 4051). Nothing while already listening. The outcome is read back from listening(), port()
    // and lastError(); a port another program already serves is reported on standard error.
    void start();
    // The same on a given port, whatever the settings say.
    void start(quint16 port);
    // Stops listening (the menu's switch). Connections already accepted are served to their end;
    // lastError() is left as it is.
    void stop();

    // At the program's end, after stop(): runs the event loop until every call under way has been
    // answered and its response sent, or the deadline has passed; whether they all were.
    bool waitForCalls(QDeadlineTimer deadline);
    // Then answers each call still under way with an error of the tool ("Quorl quit before the
    // call ended."; a method that needs no editor as it always is), and runs the event loop
    // until the responses are sent or the deadline has passed. The calls' own answers, should
    // they come after all, are dropped.
    void cutCallsShort(QDeadlineTimer deadline);

    bool listening() const { return listening_; }
    // The port of the last start, even when that start failed.
    quint16 port() const { return port_; }
    // Why the last start, or the running listener, failed; empty once a start succeeds.
    std::optional<QString> lastError() const { return lastError_; }

    // `AgentServerEnabled` when it is stored as a boolean, true otherwise.
    static bool enabledByDefault();
    // `AgentServerPort` as start() reads it.
    static quint16 configuredPort();

    // A connection that sends nothing for this long is closed (30 s; tests shorten it). Takes
    // effect for connections accepted afterwards.
    void setIdleTimeout(std::chrono::milliseconds timeout);
    // A request's head must arrive whole within this long of the connection's start, however
    // it trickles in (10 s; tests shorten it). For connections accepted afterwards.
    void setHeadTimeout(std::chrono::milliseconds timeout);
    // The bodies' budget beyond each one's allowance (bodyBudget; tests lower it). Bodies that
    // hold more already keep it, but grow no further until others have ended.
    void setBodyBudget(std::size_t bytes);
    // The memory held now for the bodies of requests being received (their allowances included).
    // Safe on any thread.
    std::size_t bodyMemory() const;
    // Only connections whose socket belongs to this user are served (the process's effective
    // user); any other is closed before a byte is read. Tests replace the kernel's answer.
    // Call while stopped.
    void setPeerUidLookup(PeerUidLookup lookup);
    // Called on the thread that writes the views of answers, before it writes each response, so
    // that a test can hold it there. Call while no call is under way.
    void setBeforeWriting(std::function<void()> hook);
    // What the views' responses, once made and until sent whole, may hold together: a view that
    // would pass it waits, made, for others to be sent (one alone always goes). Unset (0): a
    // quarter of MemoryGuard::softLimit, as it stands at each response; tests lower it.
    void setReplyBudget(std::size_t bytes);
    // The bytes those responses hold now, and how many wait for room. Safe on any thread.
    std::size_t replyMemory() const;
    int repliesWaitingForRoom() const;

    // The HTTP response for a routed message: each message of a batch, in order, through the
    // dispatcher. Runs on the main thread. `caller` learns when the client's connection closes.
    static QCoro::Task<QByteArray> dispatch(QJsonValue message, Caller caller = {});
    // The same as the main thread gives it to the server: the views its tools answered with are
    // left to be written (LaterJSONResponse::write), which the server does on a thread of its own.
    using Answer = std::variant<QByteArray, LaterJSONResponse>;
    static QCoro::Task<Answer> answer(QJsonValue message, Caller caller = {});
    // The same at once for a message that calls no tool (RPC::callsATool). Safe on any thread.
    static QByteArray answerWithoutEditor(const QJsonValue &message);
    // The response to a message whose tool calls were cut short by the program's end.
    static QByteArray answerCutShort(const QJsonValue &message);

Q_SIGNALS:
    // Listening started or stopped (including a failure of the running listener).
    void listeningChanged(bool listening);

private:
    struct Core;
    struct Reply;
    void listenerFailed(quint64 generation, const QString &description);

    std::unique_ptr<Core> core_;
    bool listening_ = false;
    quint16 port_ = defaultPort;
    std::optional<QString> lastError_;
    quint64 generation_ = 0;  // tells a failure of an old listener from the current one
};

}  // namespace quorl
