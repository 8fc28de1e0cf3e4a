// The stdio bridge, run as a program: against a scripted HTTP server for the exact wire rules,
// against a real quorl for a conversation, and with nothing listening for the start of Quorl.

#include "quorl_process.h"

#include <QDirIterator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <mutex>
#include <thread>

using namespace quorltest;

namespace {

// Starts the bridge program with its whole standard input given at once, then compares exit
// status, output and error text with what is expected. Most tests take their port from a
// ScriptedServer, pass it through bridgeEnvironment to runBridge, and afterwards read back the
// requests the server kept. Responses are handed out by order of connection, so a script has to
// follow the order of the input lines that get sent. The last two tests use the real quorl
// instead, once already serving and once to be started by the bridge.
struct BridgeRun {
    int status = -1;
    QByteArray out;
    QByteArray err;
    // The output split at line feeds, without the empty piece after the last one: "a\nb\n" gives
    // "a" and "b", and no output gives an empty list. Only one piece is dropped, so a stray blank
    // line from the bridge still shows up in a comparison.
    QList<QByteArray> lines() const
    {
        QList<QByteArray> result = out.split('\n');
        if (!result.isEmpty() && result.last().isEmpty())
            result.removeLast();
        return result;
    }
};

// Gives back the exit code, or -1 when the bridge crashed. The input is written before anything is
// read; QProcess buffers both directions while waiting, so long input and output don't block each
// other.
BridgeRun runBridge(const QProcessEnvironment &env, const QByteArray &input, int waitMs = quorl::test::patience)
{
    QProcess bridge;
    bridge.setProcessEnvironment(env);
    bridge.start(QStringLiteral(QUORL_MCP_BINARY), {});
    EXPECT_TRUE(bridge.waitForStarted());
    bridge.write(input);
    // The bridge ends at the end of its input, so without this the wait below would run out. What
    // was written before is still delivered.
    bridge.closeWriteChannel();
    EXPECT_TRUE(bridge.waitForFinished(waitMs));
    return {bridge.exitStatus() == QProcess::NormalExit ? bridge.exitCode() : -1, bridge.readAllStandardOutput(),
        bridge.readAllStandardError()};
}

// The port is text so that a test can also pass values that are no port number.
QProcessEnvironment bridgeEnvironment(const QString &port)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QUORL_MCP_PORT"), port);
    // A proxy set in the environment of the test run must not come between the bridge and the
    // loopback server.
    env.remove(QStringLiteral("http_proxy"));
    return env;
}

// Text that is not a JSON object gives an empty object, so a bad line fails the comparison on its
// fields and does not crash the test.
QJsonObject object(const QByteArray &line) { return QJsonDocument::fromJson(line).object(); }

// An HTTP server on a thread that answers each request with the next scripted response and
// keeps what it received.
class ScriptedServer {
public:
    // The socket listens before the thread starts, so port() can be used at once and an early
    // connection waits in the queue. The thread is started in the body, when the members declared
    // after it, such as the mutex, exist too.
    explicit ScriptedServer(QList<QByteArray> responses) : responses_(std::move(responses))
    {
        listener_ = quorl::test::listenLoopback(port_);
        thread_ = std::thread([this] { serve(); });
    }
    // The shutdown makes the blocked accept fail, which is what ends serve(); closing alone would
    // not reliably wake it.
    ~ScriptedServer()
    {
        ::shutdown(listener_, SHUT_RDWR);
        ::close(listener_);
        // Returns only once serve() has left its loop, so a client that keeps a half-sent request
        // open would hold it up. The tests have waited for the bridge to finish by then.
        thread_.join();
    }

    quint16 port() const { return port_; }
    QList<HttpReply> requests() const
    {
        // The server thread may be appending, so the caller gets a copy made under the lock.
        std::lock_guard lock(mutex_);
        return requests_;
    }

private:
    QList<QByteArray> responses_;
    int listener_ = -1;
    quint16 port_ = 0;
    std::thread thread_;
    mutable std::mutex mutex_;
    QList<HttpReply> requests_;  // head and body as received

    void serve()
    {
        // Counts connections, not requests: each accepted connection uses up one response, even
        // one that closes without sending a whole request. They are served one after another.
        for (qsizetype next = 0;; ++next) {
            const int fd = ::accept(listener_, nullptr, nullptr);
            if (fd < 0)
                return;
            QByteArray received;
            char buffer[4096];
            for (;;) {
                // Searched again after each piece received, as the blank line that ends the
                // headers may arrive split over two reads.
                const qsizetype split = received.indexOf("\r\n\r\n");
                if (split >= 0) {
                    HttpReply request;
                    request.head = received.left(split);
                    // A request without this header counts as having no body, since an empty value
                    // converts to 0.
                    const qsizetype want = request.header("Content-Length").toLongLong();
                    // The 4 is the length of the blank-line separator. With a head of 100 bytes
                    // and a Content-Length of 20, the request is whole at 124 bytes.
                    if (received.size() - split - 4 >= want) {
                        request.body = received.mid(split + 4, want);
                        // Kept before the response is sent, so a request the bridge has an answer
                        // to is already in the list. The break releases the lock, so it is not
                        // held while sending.
                        std::lock_guard lock(mutex_);
                        requests_.append(request);
                        break;
                    }
                }
                const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
                // The client closed early or the read failed: nothing is kept for this connection.
                if (n <= 0)
                    break;
                received.append(buffer, n);
            }
            // A request beyond the script gets an empty 500, so an unexpected one shows as a
            // failed comparison and not as a bridge waiting forever.
            const QByteArray response = next < responses_.size() ? responses_[next] : QByteArray("HTTP/1.1 500 X\r\nContent-Length: 0\r\n\r\n");
            ::send(fd, response.constData(), size_t(response.size()), MSG_NOSIGNAL);
            ::close(fd);
        }
    }
};

// `extra` goes right before the blank line, so each header in it must bring its own "\r\n". The
// close header matches serve(), which ends the connection after one response.
QByteArray response(int status, const QByteArray &body, const QByteArray &extra = {})
{
    return "HTTP/1.1 " + QByteArray::number(status) + " X\r\nContent-Length: " + QByteArray::number(body.size())
        + "\r\nConnection: close\r\n" + extra + "\r\n" + body;
}

// Processes of this user whose environment names the given settings folder.
QList<pid_t> quorlsUsing(const QString &configFolder)
{
    QList<pid_t> found;
    const QByteArray wanted = "XDG_CONFIG_HOME=" + configFolder.toUtf8();
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool numeric = false;
        const pid_t pid = entry.toInt(&numeric);
        // The exe link holds the resolved path, hence the canonical path on the other side. A link
        // that may not be read gives an empty target and the process is passed over.
        if (!numeric || QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget() != QFileInfo(QStringLiteral(QUORL_BINARY)).canonicalFilePath())
            continue;
        QFile environ(QStringLiteral("/proc/%1/environ").arg(pid));
        // Entries in environ are separated by NUL and compared whole, so a folder whose name
        // merely begins with the wanted one does not match.
        if (environ.open(QIODevice::ReadOnly) && environ.readAll().split('\0').contains(wanted))
            found.append(pid);
    }
    return found;
}

}  // namespace

TEST(QuorlMcp, RefusesAPortThatIsNoPortNumber)
{
    // 0 and 65536 lie just outside the valid range, "80 " and "4051x" would pass a parser that
    // stops at the first non-digit, and the empty value must be refused too, not taken as unset.
    for (const char *port : {"0", "65536", "abc", "", "80 ", "-1", "99999999999", "4051x"}) {
        const BridgeRun run = runBridge(bridgeEnvironment(QString::fromLatin1(port)), "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"ping\"}\n");
        EXPECT_EQ(run.status, 2) << port;
        EXPECT_TRUE(run.out.isEmpty()) << port;
        EXPECT_TRUE(run.err.startsWith("quorl-mcp: ")) << run.err.toStdString();
        EXPECT_EQ(run.err.count('\n'), 1) << run.err.toStdString();
        EXPECT_TRUE(run.err.contains("QUORL_MCP_PORT")) << run.err.toStdString();
    }
}

TEST(QuorlMcp, EndOfInputEndsTheBridgeWithoutSendingBlankLines)
{
    // With no scripted responses, a blank line sent by mistake would still be kept in requests()
    // and be answered with a 500.
    ScriptedServer server({});
    const QProcessEnvironment env = bridgeEnvironment(QString::number(server.port()));
    for (const QByteArray &input : {QByteArray(), QByteArray("\n  \t\r\n\n"), QByteArray(" ")}) {
        const BridgeRun run = runBridge(env, input);
        EXPECT_EQ(run.status, 0);
        EXPECT_TRUE(run.out.isEmpty()) << run.out.toStdString();
        EXPECT_TRUE(run.err.isEmpty()) << run.err.toStdString();
    }
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST(QuorlMcp, CarriesLinesAndRepliesByTheWireRules)
{
    ScriptedServer server({
        // initialize: pretty JSON with escaped slashes and a session id
        response(200, "{\n  \"jsonrpc\" : \"2.0\", \"id\" : 1,\n  \"result\" : {\"url\" : \"http:\\/\\/x\\/y\"}\n}",
            "Content-Type: application/json\r\nMcp-Session-Id: 0F6C7A55-1A3B-4C2D-9E8F-00112233AABB\r\n"),
        response(202, {}),  // a notification
        response(400, R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"Parse error"}})"),
        response(500, "boom"),         // not JSON, request with an id
        response(200, "plain words"),  // a 2xx body that is not JSON goes through unchanged
        response(503, "down"),         // not JSON, notification: no reply at all
        response(200, R"({"jsonrpc":"2.0","id":[1,"a"],"result":{}})", "mcp-session-id: SECOND\r\n"),
        response(200, R"([{"jsonrpc":"2.0","id":5,"result":{}}])"),
    });
    // Ten lines, two of them blank, make the eight requests that the eight responses above are
    // meant for.
    const QByteArray input =
        "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"initialize\"}\r\n"
        "\n"
        "{\"jsonrpc\":\"2.0\",\"method\":\"notifications/initialized\"}\n"
        "  {oops\n"
        "{\"jsonrpc\":\"2.0\",\"id\":\"x\\/y\",\"method\":\"ping\"}\n"
        "{\"jsonrpc\":\"2.0\",\"id\":3,\"method\":\"ping\"}\n"
        "\t\n"
        "{\"jsonrpc\":\"2.0\",\"method\":\"notifications/cancelled\"}\n"
        "{\"jsonrpc\":\"2.0\",\"id\":[1,\"a\"],\"method\":\"ping\"}\n"
        "[{\"jsonrpc\":\"2.0\",\"id\":5,\"method\":\"ping\"}]";  // the last line has no line feed
    const BridgeRun run = runBridge(bridgeEnvironment(QString::number(server.port())), input);
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(run.err.isEmpty()) << run.err.toStdString();

    // Six lines for eight requests: the two notifications, answered with 202 and 503, leave
    // nothing. The pretty-printed reply is joined into one line and its escaped slashes become
    // plain ones.
    const QList<QByteArray> expected = {
        R"({"jsonrpc":"2.0","id":1,"result":{"url":"http://x/y"}})",
        R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"Parse error"}})",
        R"({"jsonrpc":"2.0","id":"x/y","error":{"code":-32000,"message":"HTTP error"}})",
        "plain words",
        R"({"jsonrpc":"2.0","id":[1,"a"],"result":{}})",
        R"([{"jsonrpc":"2.0","id":5,"result":{}}])",
    };
    EXPECT_EQ(run.lines(), expected) << run.out.toStdString();

    const QList<HttpReply> requests = server.requests();
    ASSERT_EQ(requests.size(), 8);
    EXPECT_EQ(requests[0].body, "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"initialize\"}");  // CR dropped
    EXPECT_EQ(requests[2].body, "  {oops");                                                 // not trimmed
    EXPECT_TRUE(requests[0].head.startsWith("POST /mcp HTTP/1.1\r\n")) << requests[0].head.toStdString();
    EXPECT_EQ(requests[0].header("Host"), "127.0.0.1:" + QByteArray::number(server.port()));
    EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
    EXPECT_EQ(requests[0].header("Accept"), "application/json, text/event-stream");
    EXPECT_TRUE(requests[0].header("Mcp-Session-Id").isEmpty());
    for (qsizetype i = 0; i < requests.size(); ++i) {
        // ScriptedServer sends no interim "100 Continue", so a client that asked for one would be
        // left waiting for it.
        EXPECT_TRUE(requests[i].header("Expect").isEmpty()) << i;
        // The session id of the initialize reply goes with every later request, until replaced.
        if (i >= 1 && i <= 6) {
            EXPECT_EQ(requests[i].header("Mcp-Session-Id"), "0F6C7A55-1A3B-4C2D-9E8F-00112233AABB") << i;
        }
    }
    // The new id came with the reply to requests[6], so that request still carried the old one.
    // Its header name was in lower case, which must make no difference.
    EXPECT_EQ(requests[7].header("Mcp-Session-Id"), "SECOND");
}

// The agent server turns some requests away with its own words rather than a JSON-RPC reply: a
// body past its size limit (413) or a call while too many wait (503). A client matches replies
// to its requests by id, so the bridge answers such a request by its id, with the server's words,
// and a notification not at all; a JSON-RPC error reply of an error status still goes through.
TEST(QuorlMcp, AnswersARequestTheServerTurnedAwayByItsId)
{
    ScriptedServer server({
        response(413, R"({"error":"request body too large"})", "Content-Type: application/json\r\n"),
        response(503, R"({"error":"too many tool calls waiting"})", "Retry-After: 1\r\n"),
        response(503, R"({"error":"too many tool calls waiting"})", "Retry-After: 1\r\n"),
        response(400, R"({"error":{"code":-32600,"message":"Invalid Request"},"id":null,"jsonrpc":"2.0"})"),
    });
    // The first three lines meet an "error" that is a plain string, which gets wrapped for the two
    // with an id and dropped for the notification. The last meets an "error" object, which passes
    // with the server's own key order.
    const QByteArray input =
        "{\"jsonrpc\":\"2.0\",\"id\":7,\"method\":\"tools/call\"}\n"
        "{\"jsonrpc\":\"2.0\",\"id\":\"a\",\"method\":\"tools/call\"}\n"
        "{\"jsonrpc\":\"2.0\",\"method\":\"notifications/cancelled\"}\n"
        "[1]\n";
    const BridgeRun run = runBridge(bridgeEnvironment(QString::number(server.port())), input);
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(run.err.isEmpty()) << run.err.toStdString();
    const QList<QByteArray> expected = {
        R"({"jsonrpc":"2.0","id":7,"error":{"code":-32000,"message":"HTTP error: request body too large"}})",
        R"({"jsonrpc":"2.0","id":"a","error":{"code":-32000,"message":"HTTP error: too many tool calls waiting"}})",
        R"({"error":{"code":-32600,"message":"Invalid Request"},"id":null,"jsonrpc":"2.0"})",
    };
    EXPECT_EQ(run.lines(), expected) << run.out.toStdString();
    EXPECT_EQ(server.requests().size(), 4);
}

// A server's refusal in words that carry escapes (line breaks, control characters, characters
// beyond ASCII, a pair of surrogates) still comes back as one valid line with those words.
TEST(QuorlMcp, ARefusalInEscapedWordsComesBackOnOneValidLine)
{
    const struct {
        QByteArray body;
        QString message;
    } cases[] = {
        {R"({"error":"too\nbusy\u000a\r\u000d"})", QStringLiteral("HTTP error: too\nbusy\n\r\r")},
        {R"({"error":"a\u0000b\tc\u0009d\u001f\b\f"})", QStringLiteral(u"HTTP error: a\u0000b\tc\td\u001f\b\f")},
        {R"({"error":"\"q\" \\ \/ caf\u00e9 \u00E9 \ud83d\ude00 \ud800 \u0041"})",
         QStringLiteral(u"HTTP error: \"q\" \\ / caf\u00e9 \u00e9 \U0001F600 \uFFFD A")},
    };
    QList<QByteArray> responses;
    QByteArray input;
    for (qsizetype i = 0; i < std::ssize(cases); ++i) {
        responses << response(503, cases[i].body);
        // The id is the index of the case, which ties each reply to its case below.
        input += "{\"jsonrpc\":\"2.0\",\"id\":" + QByteArray::number(i) + ",\"method\":\"tools/call\"}\n";
    }
    ScriptedServer server(responses);
    const BridgeRun run = runBridge(bridgeEnvironment(QString::number(server.port())), input);
    EXPECT_EQ(run.status, 0);
    const QList<QByteArray> lines = run.lines();
    ASSERT_EQ(lines.size(), std::ssize(cases)) << run.out.toStdString();
    for (qsizetype i = 0; i < std::ssize(cases); ++i) {
        SCOPED_TRACE(cases[i].body.toStdString());
        // Compared after parsing, so the bridge is free in how it escapes a character as long as
        // the meaning is kept.
        QJsonParseError error;
        const QJsonObject reply = QJsonDocument::fromJson(lines[i], &error).object();
        ASSERT_EQ(error.error, QJsonParseError::NoError) << lines[i].toStdString();
        // The default of -1 keeps a missing id from passing as case 0.
        EXPECT_EQ(reply.value(QStringLiteral("id")).toInt(-1), i);
        const QJsonObject failure = reply.value(QStringLiteral("error")).toObject();
        EXPECT_EQ(failure.value(QStringLiteral("code")).toInt(), -32000);
        EXPECT_EQ(failure.value(QStringLiteral("message")).toString(), cases[i].message);
    }
}

TEST(QuorlMcp, CarriesAConversationWithQuorl)
{
    QuorlRun quorl;
    // The bridge starts a Quorl when nothing answers, so the one under test has to be listening
    // first.
    ASSERT_TRUE(quorl.waitUntilServing()) << quorl.process().readAllStandardError().toStdString();
    const BridgeRun run = runBridge(bridgeEnvironment(QString::number(quorl.port())),
        R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18","capabilities":{},"clientInfo":{"name":"t","version":"1"}}})"
        "\n"
        R"({"jsonrpc":"2.0","method":"notifications/initialized"})"
        "\n"
        R"({"jsonrpc":"2.0","id":2,"method":"tools/list"})"
        "\n"
        "{oops\n"
        R"({"jsonrpc":"2.0","id":"p","method":"ping"})"
        "\n");
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(run.err.isEmpty()) << run.err.toStdString();
    const QList<QByteArray> lines = run.lines();
    // Five lines go in and four come out, as the notification has no reply. The ping after the
    // malformed line shows that a parse error does not end the conversation.
    ASSERT_EQ(lines.size(), 4) << run.out.toStdString();
    EXPECT_EQ(object(lines[0])[QStringLiteral("result")][QStringLiteral("serverInfo")][QStringLiteral("name")].toString(), QStringLiteral("quorl"));
    // The exact number of tools quorl offers; it has to be changed here whenever a tool is added
    // or removed.
    EXPECT_EQ(object(lines[1])[QStringLiteral("result")][QStringLiteral("tools")].toArray().size(), 62);
    EXPECT_FALSE(lines[1].contains("\\/"));
    EXPECT_EQ(object(lines[2])[QStringLiteral("error")][QStringLiteral("code")].toInt(), -32700);
    EXPECT_EQ(object(lines[3])[QStringLiteral("id")].toString(), QStringLiteral("p"));
    EXPECT_TRUE(object(lines[3])[QStringLiteral("result")].isObject());
}

TEST(QuorlMcp, StartsTheQuorlBesideItWhenNothingAnswers)
{
    const quint16 port = freePort();
    PrivateHome home(port);
    QProcessEnvironment env = home.environment();
    // The same port stands in the settings of the private home, so the Quorl that gets started
    // listens where the bridge looks. It is set here because environment() removes this variable.
    env.insert(QStringLiteral("QUORL_MCP_PORT"), QString::number(port));
    // The notification comes first, so the start falls to a line without a reply, and the ping's
    // answer must be the only output.
    const BridgeRun run = runBridge(env,
        R"({"jsonrpc":"2.0","method":"notifications/initialized"})"
        "\n"
        R"({"jsonrpc":"2.0","id":7,"method":"ping"})"
        "\n");

    // The started process is no child of this test, so it is found by its private settings folder.
    // The bridge has already ended here, so finding it also shows that it outlives the bridge.
    const QList<pid_t> started = quorlsUsing(home.configFolder());
    ASSERT_EQ(started.size(), 1) << run.err.toStdString();
    const pid_t pid = started.first();
    // Detached: out of our session, its standard streams on /dev/null.
    EXPECT_NE(getsid(pid), getsid(0));
    for (int fd = 0; fd <= 2; ++fd)
        EXPECT_EQ(QFileInfo(QStringLiteral("/proc/%1/fd/%2").arg(pid).arg(fd)).symLinkTarget(), QStringLiteral("/dev/null")) << fd;
    ::kill(pid, SIGTERM);
    // Only a parent can wait for a process, so its end is polled for: signal 0 sends nothing and
    // fails once the process is gone.
    for (const QDeadlineTimer deadline(quorl::test::patience); !deadline.hasExpired() && ::kill(pid, 0) == 0;)
        QThread::msleep(50);
    EXPECT_NE(::kill(pid, 0), 0) << "the started quorl did not quit";

    // The bridge's own results are checked after the started quorl was told to quit, because a
    // failed ASSERT returns at once and would leave it running.
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err.count("quorl-mcp: starting Quorl\u2026\n"), 1) << run.err.toStdString();
    ASSERT_EQ(run.lines().size(), 1) << run.out.toStdString();
    // Compared as parsed objects, so key order and spacing don't matter.
    EXPECT_EQ(object(run.lines()[0]), object(R"({"jsonrpc":"2.0","id":7,"result":{}})")) << run.out.toStdString();
}
