// The agent server over real loopback sockets: framing, limits, timeouts, the routing rows that
// need the dispatcher, and starting and stopping.

#include "agent_test_support.h"
#include "../pdf/pdf_writer.h"
#include "http_test_support.h"
#include "../support/fuzz_inputs.h"
#include "../support/child_process.h"
#include "../support/slow_clients.h"
#include "../support/streaming_clients.h"

#include "agent/http_request.h"
#include "model/layer_memory.h"
#include "agent/mcp_server.h"

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSet>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <future>
#include <memory>
#include <optional>
#include <thread>
#include <tuple>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/wait.h>

using namespace quorl;
using namespace quorl::test;
using namespace std::chrono_literals;

namespace {

const QByteArray ping = R"({"jsonrpc":"2.0","id":7,"method":"ping"})";

// Asks from this thread, with no event loop turning: for what the network side answers alone.
HTTPReply askHere(quint16 port, const QByteArray &request)
{
    RawClient client(port);
    client.setReadTimeout(60s);
    if (!client.send(request))
        return {};
    QByteArray raw;
    client.readToEnd(raw);
    return parseReply(raw);
}

class MCPServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        server = std::make_unique<MCPServer>();
        server->start(freePort());
        ASSERT_TRUE(server->listening()) << server->lastError().value_or(QString()).toStdString();
        port = server->port();
    }
    void TearDown() override { server.reset(); }

    HTTPReply ask(const QByteArray &request) const
    {
        const quint16 p = port;
        return serving([p, request] { return exchange(p, {request}); });
    }

    std::unique_ptr<MCPServer> server;
    quint16 port = 0;
};

TEST_F(MCPServerTest, RowsThatGoThroughTheDispatcher)
{
    struct Row {
        const char *name;
        QByteArray request;
        int status;
        const char *body;  // exact, or nullptr to look at the JSON
    };
    const QList<Row> rows{
        {"request", post(ping), 200, R"({"id":7,"jsonrpc":"2.0","result":{}})"},
        {"notification", post(R"({"jsonrpc":"2.0","method":"notifications/initialized"})"), 202, ""},
        {"client's reply", post(R"({"jsonrpc":"2.0","id":3,"result":{}})"), 202, ""},
        {"batch of notifications", post(R"([{"method":"a"},{"method":"b"}])"), 202, ""},
        {"empty batch", post("[]"), 202, ""},
        {"foreign origin", post(ping, "Origin: http://example.com\r\n"), 403, R"({"error":"origin not allowed"})"},
        {"DELETE", "DELETE /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", 200, ""},
        {"GET", "GET /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", 405, ""},
        {"no Content-Length", "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", 400, nullptr},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const HTTPReply reply = ask(row.request);
        ASSERT_TRUE(reply.complete) << reply.raw.constData();
        EXPECT_EQ(reply.status, row.status);
        EXPECT_EQ(reply.headers.value("connection"), "close");
        EXPECT_FALSE(reply.headers.contains("mcp-session-id"));
        if (row.body) {
            if (*row.body) {
                EXPECT_EQ(reply.json(), QJsonDocument::fromJson(row.body).object()) << reply.body.constData();
            } else {
                EXPECT_EQ(reply.body, "");
            }
            EXPECT_EQ(reply.headers.contains("content-type"), !reply.body.isEmpty());
        } else {
            EXPECT_EQ(reply.json()["error"]["code"].toInt(), -32700);
        }
    }
}

TEST_F(MCPServerTest, SessionHeaderOnlyForASingleInitialize)
{
    const QByteArray initialize = R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{}})";
    const HTTPReply single = ask(post(initialize));
    ASSERT_EQ(single.status, 200);
    const QString session = single.headers.value("mcp-session-id");
    EXPECT_TRUE(QRegularExpression("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$")
                    .match(session)
                    .hasMatch())
        << session.toStdString();
    EXPECT_EQ(single.json()["result"]["serverInfo"]["name"], "quorl");
    EXPECT_NE(ask(post(initialize)).headers.value("mcp-session-id"), session);

    // A batch: replies in order, notifications left out, and no session header.
    const HTTPReply batch = ask(post("[" + initialize + R"(,{"method":"x"},{"jsonrpc":"2.0","id":"b","method":"ping"}])"));
    ASSERT_EQ(batch.status, 200);
    EXPECT_FALSE(batch.headers.contains("mcp-session-id"));
    const QJsonArray replies = batch.json().toArray();
    ASSERT_EQ(replies.size(), 2);
    EXPECT_EQ(replies[0]["id"], 1);
    EXPECT_EQ(replies[1]["id"], "b");
}

TEST_F(MCPServerTest, RequestSplitOverManyWrites)
{
    const QByteArray whole = post(ping);
    const qsizetype head = whole.indexOf("\r\n\r\n") + 4;
    QList<QByteArray> pieces;
    for (qsizetype i = 0; i < 12; ++i)  // the first bytes one at a time
        pieces << whole.mid(i, 1);
    pieces << whole.mid(12, head - 12 - 2) << whole.mid(head - 2, 2);  // the blank line alone
    for (qsizetype i = head; i < whole.size(); i += 9)
        pieces << whole.mid(i, 9);
    const quint16 p = port;
    const HTTPReply reply = serving([&] { return exchange(p, pieces, 2ms); });
    ASSERT_TRUE(reply.complete) << reply.raw.constData();
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.json()["id"], 7);
    // Answered once: nothing after the announced body.
    EXPECT_EQ(reply.raw.count("HTTP/1.1"), 1);
}

TEST_F(MCPServerTest, OnlyTheFirstRequestOfAConnectionIsAnswered)
{
    const HTTPReply reply = ask(post(ping) + post(R"({"jsonrpc":"2.0","id":8,"method":"ping"})"));
    ASSERT_TRUE(reply.complete);
    EXPECT_EQ(reply.json()["id"], 7);
    EXPECT_EQ(reply.raw.count("HTTP/1.1"), 1);
}

TEST_F(MCPServerTest, ExpectContinueIsAnsweredBeforeTheBody)
{
    const quint16 p = port;
    const auto [interim, final] = serving([p] {
        RawClient client(p);
        const QByteArray request = post(ping, "Expect: 100-continue\r\n");
        const qsizetype head = request.indexOf("\r\n\r\n") + 4;
        client.send(request.left(head));
        const QByteArray goOn = client.read(25);
        client.send(request.mid(head));
        QByteArray rest;
        client.readToEnd(rest);
        return std::pair{goOn, parseReply(rest)};
    });
    EXPECT_EQ(interim, "HTTP/1.1 100 Continue\r\n\r\n");
    EXPECT_EQ(final.status, 200);
    EXPECT_EQ(final.json()["id"], 7);
}

TEST_F(MCPServerTest, BodyLimit)
{
    // Refused as soon as the head announces one byte too many, before any body is sent.
    const HTTPReply tooLarge = ask("POST /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " +
                                   QByteArray::number(qint64(HTTPRequest::bodyLimit) + 1) + "\r\n\r\n");
    ASSERT_TRUE(tooLarge.complete) << tooLarge.raw.constData();
    EXPECT_EQ(tooLarge.status, 413);
    EXPECT_EQ(tooLarge.headers.value("content-type"), "application/json");

    // Exactly the limit is let through: the head alone, with Expect, is told to go on.
    const quint16 p = port;
    const QByteArray goOn = serving([p] {
        RawClient client(p);
        client.send("POST /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\nExpect: 100-continue\r\nContent-Length: " +
                    QByteArray::number(qint64(HTTPRequest::bodyLimit)) + "\r\n\r\n");
        return client.read(25);
    });
    EXPECT_EQ(goOn, "HTTP/1.1 100 Continue\r\n\r\n");

    // A large body arriving in many reads is served whole.
    QByteArray body(3 * 1024 * 1024, ' ');
    body.front() = '[';
    body.back() = ']';
    EXPECT_EQ(ask(post(body)).status, 202);
}

// Heads that announce large bodies and send one byte of them, under a limit on the address space
// (a child process of this test): the server holds what arrives, not what is announced, and goes
// on answering. It used to set each announced body aside whole as soon as its head came, until an
// allocation on its thread failed and ended the program.
TEST_F(MCPServerTest, AnnouncedBodiesCostOnlyWhatArrives)
{
    if (!inFreshProcess())
        return;
    constexpr int announcing = 56;
    allowDescriptors(rlim_t(3 * announcing + 256));
    // What the process holds now and 1 GiB more: 56 bodies of 67 MB would need 3.75 GB.
    long pages = 0;
    if (FILE *statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld", &pages) != 1)
            pages = 0;
        std::fclose(statm);
    }
    ASSERT_GT(pages, 0);
    const rlim_t room = rlim_t(pages) * rlim_t(::sysconf(_SC_PAGESIZE)) + (rlim_t(1) << 30);
    const rlimit limit{room, RLIM_INFINITY};
    ASSERT_EQ(::setrlimit(RLIMIT_AS, &limit), 0);

    std::vector<std::unique_ptr<RawClient>> holders;
    for (int i = 0; i < announcing; ++i) {
        holders.push_back(std::make_unique<RawClient>(port));
        ASSERT_TRUE(holders.back()->connected()) << i;
        ASSERT_TRUE(holders.back()->send("POST /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                                         "Content-Length: 67000000\r\n\r\n["));
    }
    // Asked after all of them (the server takes connections in the order they came).
    const HTTPReply pong = askHere(port, post(ping));
    EXPECT_EQ(pong.status, 200) << pong.raw.constData();
    EXPECT_EQ(pong.json()["id"], 7);
    // Each body waits for the rest of its bytes, holding no more than the few that came.
    for (const auto &holder : holders)
        EXPECT_FALSE(holder->endedByServer());
    EXPECT_LT(server->bodyMemory(), announcing * MCPServer::bodyAllowance);
}

// The bodies being received together stay within their budget beyond each one's allowance: while
// one body holds nearly all of it, a request whose body would pass it is asked to come back (503
// with Retry-After), and a ping, whose body fits in its allowance, is served. Once the body
// holding the budget has gone, the same request goes through.
TEST_F(MCPServerTest, BodiesBeingReceivedStayWithinTheirBudget)
{
    constexpr std::size_t budget = 1024 * 1024;
    server->setBodyBudget(budget);
    const quint16 p = port;
    const auto waitFor = [this](const auto &reached) {
        const auto end = std::chrono::steady_clock::now() + 60s;
        while (!reached(server->bodyMemory()) && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(5ms);
        return reached(server->bodyMemory());
    };
    // A body of 1 MiB, all but its last byte sent: beyond its allowance it holds all of the budget
    // but 64 KiB, and waits for its last byte.
    constexpr std::size_t holding = budget;
    RawClient holder(p);
    ASSERT_TRUE(holder.send("POST /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " +
                            QByteArray::number(qulonglong(holding)) + "\r\n\r\n" +
                            QByteArray(qsizetype(holding) - 1, ' ')));
    ASSERT_TRUE(waitFor([](std::size_t held) { return held >= holding; })) << server->bodyMemory();

    const QByteArray large = post(ping + QByteArray(300 * 1024, ' '));
    const HTTPReply refused = ask(large);
    ASSERT_TRUE(refused.complete) << refused.raw.left(300).constData();
    EXPECT_EQ(refused.status, 503);
    EXPECT_EQ(refused.reason, "Service Unavailable");
    EXPECT_EQ(refused.headers.value("retry-after"), "1");
    EXPECT_EQ(refused.headers.value("content-type"), "application/json");
    const HTTPReply small = ask(post(ping));
    EXPECT_EQ(small.status, 200) << small.raw.constData();

    holder.close();
    ASSERT_TRUE(waitFor([](std::size_t held) { return held == 0; })) << server->bodyMemory();
    const HTTPReply served = ask(large);
    EXPECT_EQ(served.status, 200) << served.raw.left(300).constData();
    EXPECT_EQ(served.json()["id"], 7);
}

TEST_F(MCPServerTest, RequestsArrivingWholeAreCheckedAsThoseArrivingInPieces)
{
    // A request that is all there when its connection is taken is answered without the reactor;
    // one that trickles in goes the reactor's way. Both must refuse and admit the same requests.
    const auto request = [](const QByteArray &head, const QByteArray &body = ping, const QByteArray &line = "POST /mcp") {
        return line + " HTTP/1.1\r\n" + head + "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
    };
    struct Row {
        const char *name;
        QByteArray bytes;
        int status;
    };
    const QList<Row> rows{
        {"loopback name with port", request("Host: localhost:8080\r\n"), 200},
        {"IPv6 loopback", request("Host: [::1]:1\r\n"), 200},
        {"no Host", request(""), 403},
        {"foreign Host", request("Host: example.com\r\n"), 403},
        {"rebinding name", request("Host: localhost.example.com\r\n"), 403},
        {"port that is no number", request("Host: 127.0.0.1:8o\r\n"), 403},
        {"empty port", request("Host: 127.0.0.1:\r\n"), 403},
        {"the last Host counts (foreign)", request("Host: 127.0.0.1\r\nHost: example.com\r\n"), 403},
        {"the last Host counts (ours)", request("Host: example.com\r\nhost: localhost\r\n"), 200},
        {"Host named in any case", request("hOsT: example.com\r\n"), 403},
        {"sandboxed page", request("Host: 127.0.0.1\r\nOrigin: null\r\n"), 403},
        {"foreign Origin", request("Host: 127.0.0.1\r\nORIGIN: http://localhost.example.com\r\n"), 403},
        {"the last Origin counts", request("Host: 127.0.0.1\r\nOrigin: http://localhost\r\nOrigin: http://a.b\r\n"), 403},
        {"loopback Origin", request("Host: 127.0.0.1\r\nOrigin: http://127.0.0.1:3000\r\n"), 200},
        {"other path", request("Host: 127.0.0.1\r\n", ping, "POST /MCP"), 404},
        {"query after the path", request("Host: 127.0.0.1\r\n", ping, "POST /mcp?x=1"), 200},
        {"GET", request("Host: 127.0.0.1\r\n", {}, "GET /mcp"), 405},
        {"DELETE", request("Host: 127.0.0.1\r\n", {}, "DELETE /"), 200},
        {"batch of non-objects", request("Host: 127.0.0.1\r\n", "[1]"), 400},
        {"body that is no JSON", request("Host: 127.0.0.1\r\n", "{"), 400},
        {"body over the limit", "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " +
                                    QByteArray::number(qint64(HTTPRequest::bodyLimit) + 1) + "\r\n\r\n", 413},
        {"Content-Length that is no number", "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 1x\r\n\r\n{}", 400},
        {"head over the limit", request("Host: 127.0.0.1\r\nX-Filler: " + QByteArray(HTTPRequest::headerLimit, 'a') + "\r\n"), 431},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const HTTPReply whole = ask(row.bytes);
        const quint16 p = port;
        const QByteArray bytes = row.bytes;
        const HTTPReply pieces = serving([p, bytes] { return exchange(p, {bytes.left(5), bytes.mid(5)}, 50ms); });
        ASSERT_TRUE(whole.complete) << whole.raw.constData();
        ASSERT_TRUE(pieces.complete) << pieces.raw.constData();
        EXPECT_EQ(whole.status, row.status) << whole.raw.constData();
        EXPECT_EQ(whole.raw, pieces.raw);
    }
}

TEST_F(MCPServerTest, MalformedContentLength)
{
    for (const char *length : {"-1", "12abc", "1, 2"}) {
        SCOPED_TRACE(length);
        const HTTPReply reply = ask(QByteArray("POST /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: ") + length +
                                    "\r\n\r\n{}");
        ASSERT_TRUE(reply.complete) << reply.raw.constData();
        EXPECT_EQ(reply.status, 400);
    }
}

TEST_F(MCPServerTest, BrokenRequestsGetNoResponse)
{
    // A head without its blank line, a request line that is no HTTP, a body cut short; each time
    // the client then stops sending.
    for (const QByteArray &bytes : {QByteArray("POST /mcp HTTP/1.1\r\nContent-Length: 2\r\n"), QByteArray("HELLO\r\n\r\n"),
                                    QByteArray("POST /mcp HTTP/1.1\r\nContent-Length: 9\r\n\r\n{}")}) {
        SCOPED_TRACE(bytes.constData());
        const quint16 p = port;
        const auto [closed, answer] = serving([p, bytes] {
            RawClient client(p);
            client.send(bytes);
            client.shutdownWrite();
            QByteArray out;
            const bool ended = client.readToEnd(out);
            return std::pair{ended, out};
        });
        EXPECT_TRUE(closed);
        EXPECT_EQ(answer, "");
    }
}

TEST_F(MCPServerTest, QuietConnectionsAreClosed)
{
    server->stop();
    server->setIdleTimeout(100ms);
    server->start(port);
    ASSERT_TRUE(server->listening());
    const quint16 p = port;
    const auto [silentClosed, silentBytes, partialClosed, partialBytes] = serving([p] {
        RawClient silent(p), partial(p);
        partial.send("POST /mcp HTTP/1.1\r\n");
        QByteArray a, b;
        const bool closedA = silent.readToEnd(a);
        const bool closedB = partial.readToEnd(b);
        return std::tuple{closedA, a, closedB, b};
    });
    EXPECT_TRUE(silentClosed);
    EXPECT_EQ(silentBytes, "");
    EXPECT_TRUE(partialClosed);
    EXPECT_EQ(partialBytes, "");

    // Slow but never quiet for the whole timeout: served. After the head (which has a deadline
    // of its own) the body trickles a byte every 20 ms and takes longer than the timeout in all,
    // measured, however the client is scheduled; only a pause fifty times too long could make
    // the server see a quiet connection.
    constexpr auto idle = 1000ms;
    server->setIdleTimeout(idle);
    const QByteArray request = post(ping + QByteArray(100, ' '));
    const qsizetype head = request.indexOf("\r\n\r\n") + 4;
    const auto [slow, lifetime] = serving([p, &request, head, idle] {
        RawClient client(p);
        const auto begun = std::chrono::steady_clock::now();
        client.send(request.left(head));
        qsizetype sent = head;
        while (sent < request.size() - 1 && std::chrono::steady_clock::now() - begun <= idle + idle / 4) {
            client.send(request.mid(sent++, 1));
            std::this_thread::sleep_for(20ms);
        }
        client.send(request.mid(sent));
        const auto lifetime = std::chrono::steady_clock::now() - begun;
        QByteArray raw;
        client.readToEnd(raw);
        return std::pair{parseReply(raw), lifetime};
    });
    EXPECT_GT(lifetime, idle) << "the request never outlasted the timeout";
    EXPECT_EQ(slow.status, 200) << slow.raw.constData();
    EXPECT_EQ(slow.json()["id"], 7);
}

TEST_F(MCPServerTest, AtTheCeilingTheOldestConnectionWithoutAHeadMakesRoom)
{
    // A full house of connections that never finish their request must not lock others out:
    // whatever they do, a new request is answered at once, before any of their own deadlines
    // (put far off here, so that only making room can answer it, however long that takes).
    // Newcomers come in beside them up to the ceiling; at it, the first of them makes room. The
    // newcomer's body comes a moment after its head, so that it needs a place (a request all
    // there when it is taken is answered without one).
    const struct {
        const char *name;
        QByteArray opening;   // sent once the connection is open
        bool trickle;         // then a byte of header every 50 ms
    } rows[] = {
        {"silent", "", false},
        {"half a head", "POST /mcp HTTP/1.1\r\n", false},
        {"trickling", "POST /mcp HTTP/1.1\r\n", true},
    };
    allowDescriptors(rlim_t(3 * MCPServer::connectionCeiling + 256));
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        // A server of the row's own: the connections of the row before, which their client has
        // closed, hold places ahead of this row's until the server has read their end, and one of
        // them would make the room.
        // Opening the full house may take longer than a connection's grace (half a second) on a
        // loaded machine: the server then makes room among them as they come, and the newcomer
        // does not meet the ceiling. Opened again until none was dropped before the newcomer came.
        bool full = false;
        HTTPReply answer;
        bool firstClosed = false, lastOpen = false;
        for (QDeadlineTimer deadline(patience); !full && !deadline.hasExpired();) {
            server.reset();
            server = std::make_unique<MCPServer>();
            server->setIdleTimeout(600s);
            server->setHeadTimeout(600s);
            server->start(port);
            ASSERT_TRUE(server->listening());
            const quint16 p = port;
            std::tie(full, answer, firstClosed, lastOpen) = serving([p, &row] {
                std::vector<std::unique_ptr<RawClient>> held;
                for (int i = 0; i < MCPServer::connectionCeiling; ++i) {
                    held.push_back(std::make_unique<RawClient>(p));
                    held.back()->send(row.opening);
                    std::this_thread::sleep_for(1ms);  // the first is the longest idle
                }
                if (!std::all_of(held.begin(), held.end(), [](const auto &c) { return c->connected() && !c->endedByServer(); }))
                    return std::tuple{false, HTTPReply{}, false, false};
                std::atomic<bool> stop{false};
                std::thread trickler([&] {
                    while (row.trickle && !stop) {
                        for (std::size_t i = 1; i < held.size(); ++i)
                            held[i]->send("X");
                        std::this_thread::sleep_for(50ms);
                    }
                });
                RawClient late(p);
                const QByteArray request = post(ping);
                const qsizetype head = request.indexOf("\r\n\r\n") + 4;
                late.send(request.left(head));
                std::this_thread::sleep_for(30ms);
                late.send(request.mid(head));
                QByteArray reply;
                late.readToEnd(reply);
                stop = true;
                trickler.join();
                // The one dropped is the connection that went quiet first.
                QByteArray none;
                const bool closed = held.front()->readToEnd(none);
                held.back()->setReadTimeout(100ms);
                const bool stillOpen = !held.back()->readToEnd(none);
                return std::tuple{true, parseReply(reply), closed, stillOpen};
            });
        }
        ASSERT_TRUE(full) << "a full house of connections was never held";
        EXPECT_EQ(answer.status, 200);
        EXPECT_TRUE(firstClosed);
        EXPECT_TRUE(lastOpen);
    }
}

// Slow clients that open again whatever the server closes keep every place taken, however many
// it makes; a client asking one request after another is still answered at once, each time,
// rather than after the half second each place gives its holder (it used to wait a second behind
// their reconnections). Every other request comes in two pieces, a moment apart: a request on
// its way, which making room must not cost.
TEST_F(MCPServerTest, AClientIsAnsweredPromptlyWhileSlowClientsHoldEveryPlace)
{
    const quint16 p = port;
    const auto [waits, failures, closedMeanwhile] = serving([p] {
        SlowClients holders(p, 200);
        // Until the server has been making room for a while: every place is taken.
        const auto warm = std::chrono::steady_clock::now() + 10s;
        while (holders.closed() < 200 && std::chrono::steady_clock::now() < warm)
            std::this_thread::sleep_for(10ms);
        const long closedBefore = holders.closed();
        std::vector<double> waits;
        QStringList failures;
        for (int i = 0; i < 20; ++i) {
            const QByteArray request = post(ping);
            const qsizetype head = request.indexOf("\r\n\r\n") + 4;
            const auto begun = std::chrono::steady_clock::now();
            const HTTPReply reply = i % 2 ? exchange(p, {request.left(head), request.mid(head)}, 30ms)
                                          : exchange(p, {request});
            waits.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count());
            if (reply.status != 200 || reply.json()["id"] != 7)
                failures << QStringLiteral("request %1: %2").arg(i).arg(QString::fromUtf8(reply.raw));
        }
        return std::tuple{waits, failures, holders.closed() - closedBefore};
    });
    EXPECT_TRUE(failures.isEmpty()) << failures.join(u'\n').toStdString();
    EXPECT_GT(closedMeanwhile, 0) << "the slow clients never filled the server";
    std::vector<double> sorted = waits;
    std::sort(sorted.begin(), sorted.end());
    // A few tens of milliseconds here (a split request's own pause, or the slow newcomers queued
    // ahead of a whole one); the bound is the half second a place gives its holder, which a
    // loaded machine stays well within and the old wait of a second did not.
    QStringList each;
    for (const double wait : waits)
        each << QString::number(wait, 'f', 3);
    EXPECT_LT(sorted[sorted.size() / 2], 0.5) << "median wait " << sorted[sorted.size() / 2] << " s; each, in order: "
                                               << each.join(u' ').toStdString();
}

// Requests on their way while slow clients keep every place taken: a large body sent steadily, and
// a body that follows its head 0.4 s later (a client busy between its writes), are answered every
// time. Making room used to take the one quiet longest for a slow client once it had had half a
// second, and a request whose last piece had just been read was as quiet as a trickler.
TEST_F(MCPServerTest, RequestsOnTheirWayKeepTheirPlacesBesideSlowClients)
{
    // A request as its client sends it: each piece after a pause.
    using Steps = QList<std::pair<std::chrono::milliseconds, QByteArray>>;
    const auto split = [](const QByteArray &request, std::chrono::milliseconds beforeBody, std::chrono::milliseconds pause,
                          qsizetype piece) {
        const qsizetype head = request.indexOf("\r\n\r\n") + 4;
        Steps steps{{0ms, request.left(head)}};
        for (qsizetype at = head; at < request.size(); at += piece)
            steps.append({at == head ? beforeBody : pause, request.mid(at, piece)});
        return steps;
    };
    // 2 MiB of body (a ping and white space) in pieces of 64 KiB, 31 ms apart: a second in all.
    const QByteArray large = post(ping + QByteArray(2 * 1024 * 1024 - ping.size(), ' '));
    const struct {
        const char *name;
        Steps steps;
        int rounds, atOnce;
    } rows[] = {
        {"2 MiB sent steadily", split(large, 31ms, 31ms, 64 * 1024), 3, 2},
        {"a body 0.4 s after its head", split(post(ping), 400ms, 0ms, ping.size()), 3, 6},
        {"2 MiB sent steadily from 0.4 s after its head", split(large, 400ms, 31ms, 64 * 1024), 3, 2},
    };
    const quint16 p = port;
    const auto [failures, answered, closedMeanwhile] = serving([p, &rows] {
        SlowClients holders(p, 200);
        const auto warm = std::chrono::steady_clock::now() + 10s;
        while (holders.closed() < 200 && std::chrono::steady_clock::now() < warm)
            std::this_thread::sleep_for(10ms);
        const long closedBefore = holders.closed();
        QStringList failures;
        int answered = 0;
        for (const auto &row : rows)
            for (int round = 0; round < row.rounds; ++round) {
                std::vector<std::future<HTTPReply>> sending;
                for (int i = 0; i < row.atOnce; ++i)
                    sending.push_back(std::async(std::launch::async, [p, &row] {
                        RawClient client(p);
                        // Only a safety net: on a loaded machine a large request waits seconds
                        // for its place.
                        client.setReadTimeout(60s);
                        for (const auto &[pause, bytes] : row.steps) {
                            std::this_thread::sleep_for(pause);
                            if (!client.send(bytes))
                                break;
                        }
                        QByteArray raw;
                        client.readToEnd(raw);
                        return parseReply(raw);
                    }));
                for (auto &s : sending) {
                    const HTTPReply reply = s.get();
                    if (reply.status == 200 && reply.json()["id"] == 7)
                        ++answered;
                    else
                        failures << QStringLiteral("%1, round %2: %3")
                                        .arg(QString::fromLatin1(row.name))
                                        .arg(round + 1)
                                        .arg(reply.raw.isEmpty() ? QStringLiteral("cut off without an answer")
                                                                 : QString::fromUtf8(reply.raw.left(200)));
                }
            }
        return std::tuple{failures, answered, holders.closed() - closedBefore};
    });
    EXPECT_TRUE(failures.isEmpty()) << failures.size() << " of " << failures.size() + answered << " lost:\n"
                                    << failures.join(u'\n').toStdString();
    EXPECT_GT(closedMeanwhile, 0) << "the slow clients never filled the server";
}

// Tool calls waiting for the editor, more of them than the server has places, and more than it
// lets wait: a ping is still answered, at once, while every call waits (the main thread does not
// turn here). Then each call gets its own answer, or, past the calls the server lets wait, is asked
// to come back (503 with Retry-After). The server used to stop taking connections while a call
// waited for a place, and later while one waited for another call to end; the ping waited behind
// them.
TEST_F(MCPServerTest, APingIsAnsweredWhileMoreToolCallsWaitThanThereArePlaces)
{
    for (const int waiting : {MCPServer::connectionCeiling + 12, MCPServer::maxCalls + 88}) {
        SCOPED_TRACE(waiting);
        allowDescriptors(rlim_t(3 * waiting + 256));
        std::vector<std::unique_ptr<RawClient>> calls;
        for (int i = 0; i < waiting; ++i) {
            calls.push_back(std::make_unique<RawClient>(port));
            ASSERT_TRUE(calls.back()->connected()) << i;
            ASSERT_TRUE(calls.back()->send(post(R"({"jsonrpc":"2.0","id":)" + QByteArray::number(i) +
                                                R"(,"method":"tools/call","params":{"name":"run_script"}})")));
        }
        // Asked after every call (the server takes connections in the order they came), from this
        // thread, so that none of the calls can be answered meanwhile.
        const HTTPReply pong = askHere(port, post(ping));
        EXPECT_EQ(pong.status, 200) << pong.raw.constData();
        EXPECT_EQ(pong.json()["id"], 7);
        const int refusable = std::max(0, waiting - MCPServer::maxCalls);
        int ended = 0;
        for (const auto &call : calls)
            ended += call->endedByServer();
        EXPECT_LE(ended, refusable);

        const auto [answered, refused, failures] = serving([&calls] {
            int answered = 0, refused = 0;
            QStringList failed;
            for (std::size_t i = 0; i < calls.size(); ++i) {
                calls[i]->setReadTimeout(60s);
                QByteArray raw;
                calls[i]->readToEnd(raw);
                const HTTPReply reply = parseReply(raw);
                if (reply.status == 200 && reply.json()["id"] == int(i))
                    ++answered;
                else if (reply.status == 503 && reply.headers.value("retry-after") == "1")
                    ++refused;
                else
                    failed << QStringLiteral("call %1: %2").arg(i).arg(QString::fromUtf8(raw.left(200)));
            }
            return std::tuple{answered, refused, failed};
        });
        EXPECT_TRUE(failures.isEmpty()) << failures.size() << " unanswered, the first: " << failures.value(0).toStdString();
        EXPECT_GE(answered, std::min(waiting, MCPServer::maxCalls));
        EXPECT_LE(refused, refusable);
    }
}

// Requests on their way at every place, each body arriving steadily (none may be dropped, so no
// place can be made), and one more connection that says nothing: a ping is still answered, whole
// or in two pieces, and so is a tools/list, while every body is on its way. The silent newcomer
// used to hold up every connection behind it until a place came free.
TEST_F(MCPServerTest, RequestsWithoutTheEditorAreAnsweredWhileEveryPlaceHoldsABodyOnItsWay)
{
    const QByteArray list = post(R"({"jsonrpc":"2.0","id":9,"method":"tools/list"})");
    const struct {
        const char *name;
        QList<QByteArray> pieces;
        int id;
    } rows[] = {
        {"ping", {post(ping)}, 7},
        {"ping in two pieces", {post(ping).left(40), post(ping).mid(40)}, 7},
        {"tools/list", {list}, 9},
    };
    const quint16 p = port;
    const auto [failures, connected] = serving([p, &rows] {
        StreamingClients streams(p, MCPServer::connectionCeiling);
        RawClient silent(p);
        QStringList failures;
        for (const auto &row : rows) {
            RawClient client(p);
            client.setReadTimeout(60s);
            for (const QByteArray &piece : row.pieces) {
                std::this_thread::sleep_for(30ms);
                client.send(piece);
            }
            QByteArray raw;
            client.readToEnd(raw);
            const HTTPReply reply = parseReply(raw);
            if (!reply.complete || reply.status != 200 || reply.json()["id"] != row.id)
                failures << QStringLiteral("%1: %2").arg(QString::fromLatin1(row.name), QString::fromUtf8(raw.left(200)));
        }
        return std::pair{failures, streams.connected()};
    });
    ASSERT_EQ(connected, MCPServer::connectionCeiling);
    EXPECT_TRUE(failures.isEmpty()) << failures.join(u'\n').toStdString();
}

TEST_F(MCPServerTest, AFullHouseOfRequestsOnTheirWayLosesNone)
{
    // One client more than the server keeps connections, each asking one request after another
    // and sending its body a moment after its head, as a client does whose second write waits
    // for the acknowledgement of its first; every eighth calls a tool, which waits for the main
    // thread. The server is at its limit all the while, and making room for a newcomer must
    // never cost a request that is on its way.
    constexpr int clients = MCPServer::maxConnections + 1, requests = 40;
    const QByteArray toolCall = R"({"jsonrpc":"2.0","id":7,"method":"tools/call","params":{"name":"no_such_tool"}})";
    const quint16 p = port;
    const QStringList failures = serving([&] {
        std::vector<std::future<QStringList>> running;
        for (int c = 0; c < clients; ++c)
            running.push_back(std::async(std::launch::async, [&, c] {
                QStringList failed;
                for (int r = 0; r < requests; ++r) {
                    const QByteArray request = post(r % 8 == 7 ? toolCall : ping);
                    const qsizetype head = request.indexOf("\r\n\r\n") + 4;
                    const HTTPReply reply = exchange(p, {request.left(head), request.mid(head)}, 30ms);
                    if (reply.status != 200 || reply.json()["id"] != 7)
                        failed << QStringLiteral("client %1, request %2: %3").arg(c).arg(r).arg(QString::fromUtf8(reply.raw));
                }
                return failed;
            }));
        QStringList all;
        for (auto &f : running)
            all << f.get();
        return all;
    });
    EXPECT_TRUE(failures.isEmpty()) << failures.size() << " lost, the first: " << failures.value(0).toStdString();
}

// The descriptors this process may still open, lowered for a while.
class DescriptorLimit {
public:
    // Room for `spare` more: the limit is a descriptor number, and new ones fill gaps first.
    explicit DescriptorLimit(int spare)
    {
        ::getrlimit(RLIMIT_NOFILE, &saved_);
        QSet<int> open;
        for (const QString &name : QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::NoDotAndDotDot | QDir::System))
            open.insert(name.toInt());
        int limit = 0;
        for (int free = 0; free < spare; ++limit)
            free += !open.contains(limit);
        rlimit lowered = saved_;
        lowered.rlim_cur = rlim_t(limit);
        ::setrlimit(RLIMIT_NOFILE, &lowered);
    }
    ~DescriptorLimit() { restore(); }
    void restore() { ::setrlimit(RLIMIT_NOFILE, &saved_); }
    const rlimit &saved() const { return saved_; }

private:
    rlimit saved_{};
};

TEST_F(MCPServerTest, RunningOutOfDescriptorsOnlyDelaysConnections)
{
    // A burst of connections from another process while this one may open only a few more
    // descriptors: accepting fails for a while, the burst waits in the kernel's queue, and every
    // request of it is answered; the server is still listening afterwards.
    ASSERT_EQ(ask(post(ping)).status, 200);  // the owner lookup's socket is open from now on
    constexpr int burst = 200;
    const QByteArray request = post(ping);
    int report[2];
    ASSERT_EQ(::pipe2(report, O_CLOEXEC), 0);
    DescriptorLimit limit(6);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Nothing of the parent's stays open here, its listening socket least of all.
        ::dup2(report[1], 3);
        ::close_range(4, ~0u, 0);
        ::setrlimit(RLIMIT_NOFILE, &limit.saved());
        // Every connection first, then every request, then every answer.
        std::vector<int> fds;
        for (int i = 0; i < burst; ++i) {
            const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_port = htons(port);
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            timeval wait{5, 0};
            ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
            if (::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0)
                fds.push_back(fd);
        }
        for (const int fd : fds)
            ::send(fd, request.constData(), size_t(request.size()), MSG_NOSIGNAL);
        int answered = 0;
        for (const int fd : fds) {
            char buffer[512];
            ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            answered += n > 12 && std::memcmp(buffer, "HTTP/1.1 200", 12) == 0;
            while (n > 0)
                n = ::recv(fd, buffer, sizeof buffer, 0);
            ::close(fd);
        }
        ::write(3, &answered, sizeof answered);
        ::_exit(0);
    }
    ::close(report[1]);
    int status = 0;
    serving([child, &status] { return ::waitpid(child, &status, 0); });
    limit.restore();
    int answered = -1;
    ASSERT_EQ(::read(report[0], &answered, sizeof answered), ssize_t(sizeof answered));
    ::close(report[0]);
    EXPECT_EQ(answered, burst);
    QCoreApplication::processEvents();  // a failure of the listener reaches the server object
    EXPECT_TRUE(server->listening()) << server->lastError().value_or(QString()).toStdString();
    EXPECT_EQ(ask(post(ping)).status, 200);
}

TEST_F(MCPServerTest, TheHeadHasOneDeadlineHoweverItTrickles)
{
    server->stop();
    server->setHeadTimeout(300ms);
    server->start(port);
    ASSERT_TRUE(server->listening());
    const quint16 p = port;
    const auto [closed, bytes, sent] = serving([p] {
        RawClient client(p);
        client.send("POST /mcp HTTP/1.1\r\n");
        // A byte every 20 ms is far inside the idle limit; only the head's deadline ends it.
        int count = 0;
        for (; count < 250 && !client.endedByServer(); ++count) {
            client.send("X");
            std::this_thread::sleep_for(20ms);
        }
        QByteArray out;
        const bool ended = client.readToEnd(out);
        return std::tuple{ended, out, count};
    });
    EXPECT_TRUE(closed);
    EXPECT_EQ(bytes, "");
    EXPECT_LT(sent, 250) << "the trickling connection was never closed";
}

TEST_F(MCPServerTest, AnOversizedHeadIsAnswered431)
{
    const QByteArray head = "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Filler: " + QByteArray(100 * 1024, 'a') +
                            "\r\nContent-Length: 2\r\n\r\n{}";
    const HTTPReply reply = ask(head);
    EXPECT_EQ(reply.status, 431);
    EXPECT_EQ(reply.reason, "Request Header Fields Too Large");
    EXPECT_EQ(reply.body, R"({"error":"request head too large"})");
    EXPECT_EQ(ask(post(ping)).status, 200);
}

TEST_F(MCPServerTest, OnlyTheServersOwnAccountIsServed)
{
    // The kernel's answer replaced: another user, no answer at all, then our own user.
    const struct {
        const char *name;
        std::optional<uid_t> uid;
        bool served;
    } rows[] = {
        {"another account", ::geteuid() + 1, false},
        {"an owner the kernel does not tell", std::nullopt, false},
        {"the server's own account", ::geteuid(), true},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        server->stop();
        std::optional<LoopbackConnection> asked;
        server->setPeerUidLookup([&asked, uid = row.uid](const LoopbackConnection &c) {
            asked = c;
            return uid;
        });
        server->start(port);
        ASSERT_TRUE(server->listening());
        const quint16 p = port;
        const auto [closed, bytes, clientPort] = serving([p] {
            RawClient client(p);
            client.send(post(ping));
            QByteArray out;
            const bool ended = client.readToEnd(out);
            return std::tuple{ended, out, client.localPort()};
        });
        EXPECT_TRUE(closed);
        EXPECT_EQ(parseReply(bytes).status, row.served ? 200 : 0) << bytes.constData();
        // The lookup was asked about this very connection.
        ASSERT_TRUE(asked);
        EXPECT_EQ(asked->localPort, port);
        EXPECT_EQ(asked->peerPort, clientPort);
        EXPECT_EQ(asked->peerAddress, INADDR_LOOPBACK);
    }
}

TEST_F(MCPServerTest, AClientRunByAnotherUserIsRefused)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "switching users needs root";
    // A child process that becomes "nobody" and asks for a ping: it gets the connection closed
    // without a byte; the same child as our own user is answered.
    for (const bool switchUser : {true, false}) {
        SCOPED_TRACE(switchUser ? "as nobody" : "as ourselves");
        int out[2];
        ASSERT_EQ(::pipe(out), 0);
        const QByteArray request = post(ping);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(out[0]);
            if (switchUser && (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0))
                ::_exit(3);
            const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_port = htons(port);
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0)
                ::_exit(4);
            ::send(fd, request.constData(), size_t(request.size()), MSG_NOSIGNAL);
            char buffer[4096];
            ssize_t n;
            while ((n = ::recv(fd, buffer, sizeof buffer, 0)) > 0)
                ::write(out[1], buffer, size_t(n));
            ::_exit(0);
        }
        ::close(out[1]);
        int status = 0;
        serving([child, &status] {
            ::waitpid(child, &status, 0);
            return 0;
        });
        QByteArray answer;
        char buffer[4096];
        ssize_t n;
        while ((n = ::read(out[0], buffer, sizeof buffer)) > 0)
            answer.append(buffer, n);
        ::close(out[0]);
        ASSERT_TRUE(WIFEXITED(status));
        ASSERT_EQ(WEXITSTATUS(status), 0);
        EXPECT_EQ(parseReply(answer).status, switchUser ? 0 : 200) << answer.constData();
    }
}

TEST_F(MCPServerTest, StartingAgainChangesNothing)
{
    const quint16 other = freePort();
    server->start(other);
    server->start();
    EXPECT_TRUE(server->listening());
    EXPECT_EQ(server->port(), port);
    EXPECT_FALSE(server->lastError());
    EXPECT_EQ(ask(post(ping)).status, 200);

    // Stopped, the port is free at once and a new start serves it again.
    server->stop();
    EXPECT_FALSE(server->listening());
    server->start(port);
    ASSERT_TRUE(server->listening());
    EXPECT_EQ(ask(post(ping)).status, 200);
}

TEST(MCPServerStart, PortAlreadyServed)
{
    // Anyone listening on the port counts: start stays stopped and says so.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(fd, 4), 0);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length);
    const quint16 taken = ntohs(address.sin_port);

    MCPServer server;
    testing::internal::CaptureStderr();
    server.start(taken);
    const std::string printed = testing::internal::GetCapturedStderr();
    ::close(fd);
    const QString message = QStringLiteral("Port %1 is already served by another Quorl.").arg(taken);
    EXPECT_FALSE(server.listening());
    EXPECT_EQ(server.port(), taken);
    EXPECT_EQ(server.lastError(), message);
    EXPECT_EQ(printed, ("MCP server: " + message + "\n").toStdString());
}

TEST(MCPServerStart, DestroyedWithOpenConnections)
{
    auto server = std::make_unique<MCPServer>();
    server->start(freePort());
    ASSERT_TRUE(server->listening());
    RawClient quiet(server->port());
    RawClient waiting(server->port());
    // Handed to the main thread, which never turns before the end.
    waiting.send(post(R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"list_artboards"}})"));
    std::this_thread::sleep_for(50ms);
    server.reset();
    QCoreApplication::processEvents();  // the queued hand-over finds no server
    QByteArray a, b;
    EXPECT_TRUE(quiet.readToEnd(a));
    EXPECT_TRUE(waiting.readToEnd(b));
    EXPECT_EQ(b, "");
}

// The server with a document behind it, for requests that call tools.
class MCPServerWithEditor : public AgentFixture {
protected:
    void SetUp() override
    {
        AgentFixture::SetUp();
        server = std::make_unique<MCPServer>();
        server->start(freePort());
        ASSERT_TRUE(server->listening()) << server->lastError().value_or(QString()).toStdString();
        port = server->port();
    }
    void TearDown() override
    {
        server.reset();
        AgentFixture::TearDown();
    }

    static QByteArray toolCall(const QByteArray &id)
    {
        return R"({"jsonrpc":"2.0","id":")" + id + R"(","method":"tools/call","params":{"name":"list_artboards"}})";
    }
    static QByteArray pingWithId(const QByteArray &id) { return R"({"jsonrpc":"2.0","id":")" + id + R"(","method":"ping"})"; }

    // Whether `reply` is the one for message `id`: a ping's empty result, or the artboards.
    static ::testing::AssertionResult answers(const QJsonValue &reply, const QByteArray &id, bool tool)
    {
        if (reply["id"] != QString::fromUtf8(id))
            return ::testing::AssertionFailure() << "reply to " << id.constData() << " carries id "
                                                 << reply["id"].toString().toStdString();
        const QJsonValue result = reply["result"];
        const bool ok = tool ? !result["isError"].toBool() && result["content"][0]["text"].toString().contains(u"Artboard")
                             : result == QJsonObject();
        if (!ok)
            return ::testing::AssertionFailure() << id.constData() << ": "
                                                 << QJsonDocument(reply.toObject()).toJson().constData();
        return ::testing::AssertionSuccess();
    }

    // Holds the writing of views until `released`, once `held` says it began (or patience runs out).
    void holdWriting(std::atomic<bool> &held, const std::atomic<bool> &released)
    {
        server->setBeforeWriting([&] {
            held = true;
            const auto giveUp = std::chrono::steady_clock::now() + std::chrono::milliseconds(patience);
            while (!released.load() && std::chrono::steady_clock::now() < giveUp)
                std::this_thread::sleep_for(1ms);
        });
    }

    std::unique_ptr<MCPServer> server;
    quint16 port = 0;
};

TEST_F(MCPServerWithEditor, ConcurrentPingsAndToolCallsEachGetTheirOwnReply)
{
    // Clients at once, each with its own ids; every fourth request calls a tool (through the main
    // thread, batched with the others' calls), every fifth is a batch of a ping and a tool call.
    constexpr int clients = 16, requests = 20;
    const quint16 p = port;
    const QStringList failures = serving([p] {
        std::vector<std::future<QStringList>> running;
        for (int c = 0; c < clients; ++c)
            running.push_back(std::async(std::launch::async, [p, c] {
                QStringList failed;
                for (int r = 0; r < requests; ++r) {
                    const QByteArray id = QByteArray::number(c) + '-' + QByteArray::number(r);
                    const bool tool = r % 4 == 3, batch = r % 5 == 4;
                    const QByteArray message = batch ? "[" + pingWithId(id + "a") + "," + toolCall(id + "b") + "]"
                                               : tool ? toolCall(id)
                                                      : pingWithId(id);
                    const HTTPReply reply = exchange(p, {post(message)});
                    ::testing::AssertionResult right = ::testing::AssertionFailure() << id.constData() << ": status "
                                                                                     << reply.status;
                    if (reply.status == 200 && batch) {
                        const QJsonArray replies = reply.json().toArray();
                        right = replies.size() == 2 ? answers(replies[0], id + "a", false) : right;
                        if (right)
                            right = answers(replies[1], id + "b", true);
                    } else if (reply.status == 200) {
                        right = answers(reply.json(), id, tool);
                    }
                    if (!right)
                        failed << QString::fromUtf8(right.message());
                }
                return failed;
            }));
        QStringList all;
        for (auto &f : running)
            all << f.get();
        return all;
    });
    EXPECT_TRUE(failures.isEmpty()) << failures.join(u'\n').toStdString();
}

TEST_F(MCPServerWithEditor, MethodsWithoutToolsAreAnsweredWhileTheMainThreadIsBusy)
{
    // Tool calls wait for the main thread, which does not turn while the other methods are asked.
    constexpr int waiting = 8;
    std::vector<std::future<HTTPReply>> calls;
    for (int i = 0; i < waiting; ++i)
        calls.push_back(std::async(std::launch::async, [p = port, i] {
            return exchange(p, {post(toolCall("call-" + QByteArray::number(i)))});
        }));
    const struct {
        const char *name;
        QByteArray message;
        const char *key;  // a key of the result
    } rows[] = {
        {"ping", ping, nullptr},
        {"initialize", R"({"jsonrpc":"2.0","id":7,"method":"initialize","params":{}})", "serverInfo"},
        {"tools/list", R"({"jsonrpc":"2.0","id":7,"method":"tools/list"})", "tools"},
        {"batch", "[" + ping + R"(,{"jsonrpc":"2.0","id":8,"method":"prompts/list"}])", nullptr},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const HTTPReply reply = exchange(port, {post(row.message)});
        ASSERT_EQ(reply.status, 200) << reply.raw.constData();
        const QJsonValue first = reply.json().isArray() ? reply.json()[0] : reply.json();
        EXPECT_EQ(first["id"], 7);
        if (row.key) {
            EXPECT_TRUE(first["result"].toObject().contains(QString::fromLatin1(row.key)));
        }
    }
    EXPECT_EQ(exchange(port, {post(ping)}).json()["result"], QJsonObject());
    for (const auto &call : calls)
        EXPECT_NE(call.wait_for(0ms), std::future_status::ready) << "a tool ran off the main thread";

    // Once the main thread turns, every call gets its own reply.
    for (int i = 0; i < waiting; ++i) {
        const HTTPReply reply = serving([&call = calls[std::size_t(i)]] { return call.get(); });
        ASSERT_EQ(reply.status, 200) << reply.raw.constData();
        EXPECT_TRUE(answers(reply.json(), "call-" + QByteArray::number(i), true));
    }
}

namespace {

// By default large enough for its view to be written off the main thread.
QList<Layer> manyShapes(int count = 2100)
{
    QList<Layer> many;
    for (int i = 0; i < count; ++i)
        many.append(shape(QStringLiteral("Shape %1").arg(i), QPointF(i, 2 * i)));
    return many;
}

const QByteArray getDocumentCall = R"({"jsonrpc":"2.0","id":"d","method":"tools/call","params":{"name":"get_document"}})";

}  // namespace

// A large view is written off the main thread once its call has returned: the calls after it are
// served while it is being written (one of a single layer among them), and it is the document as
// its call found it.
TEST_F(MCPServerWithEditor, AViewBeingWrittenHoldsUpNoOtherCall)
{
    setLayers(manyShapes());
    const QByteArray &getDocument = getDocumentCall;
    QCoro::Task<QByteArray> atOnce = MCPServer::dispatch(QJsonDocument::fromJson(getDocument).object());
    const QByteArray expected = QCoro::waitFor(atOnce);

    std::atomic<bool> held{false}, released{false};
    holdWriting(held, released);
    const auto release = qScopeGuard([&] { released = true; });
    auto first = std::async(std::launch::async, [p = port, getDocument] { return exchange(p, {post(getDocument)}); });
    ASSERT_TRUE(spinUntil([&] { return held.load(); }, patience));

    const HTTPReply next = serving([p = port] { return exchange(p, {post(toolCall("next"))}); });
    ASSERT_EQ(next.status, 200) << next.raw.constData();
    EXPECT_TRUE(answers(next.json(), "next", true));
    const QByteArray getLayer = R"({"jsonrpc":"2.0","id":"l","method":"tools/call","params":{"name":"get_layer","arguments":{"id":")"
        + uuidText(model.document().layers().at(7)->id).toUtf8() + R"("}}})";
    const HTTPReply layer = serving([p = port, getLayer] { return exchange(p, {post(getLayer)}); });
    ASSERT_EQ(layer.status, 200) << layer.raw.constData();
    EXPECT_EQ(QJsonDocument::fromJson(layer.json()["result"]["content"][0]["text"].toString().toUtf8())["name"],
              QStringLiteral("Shape 7"));
    ok(QStringLiteral("delete_layers"), {{"ids", QJsonArray{uuidText(model.document().layers().at(0)->id)}}});
    EXPECT_EQ(first.wait_for(0ms), std::future_status::timeout);

    released = true;
    const HTTPReply answered = serving([&first] { return first.get(); });
    EXPECT_EQ(answered.raw.toStdString(), expected.toStdString());
}

// A large view being written holds up no other: a second one, asked for meanwhile, is written
// beside it and answered first.
TEST_F(MCPServerWithEditor, ALargeViewIsWrittenBesideAnotherBeingWritten)
{
    setLayers(manyShapes());
    const QByteArray &getDocument = getDocumentCall;
    QCoro::Task<QByteArray> atOnce = MCPServer::dispatch(QJsonDocument::fromJson(getDocument).object());
    const QByteArray expected = QCoro::waitFor(atOnce);

    // The first view's writing is held; the writing of the views after it is not.
    std::atomic<int> writing{0};
    std::atomic<bool> released{false};
    server->setBeforeWriting([&] {
        if (writing++ > 0)
            return;
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::milliseconds(patience);
        while (!released.load() && std::chrono::steady_clock::now() < giveUp)
            std::this_thread::sleep_for(1ms);
    });
    const auto release = qScopeGuard([&] { released = true; });
    auto first = std::async(std::launch::async, [p = port, getDocument] { return exchange(p, {post(getDocument)}); });
    ASSERT_TRUE(spinUntil([&] { return writing.load() == 1; }, patience));

    const HTTPReply second = serving([p = port, getDocument] { return exchange(p, {post(getDocument)}); });
    EXPECT_EQ(second.raw.toStdString(), expected.toStdString());
    EXPECT_EQ(first.wait_for(0ms), std::future_status::timeout);

    released = true;
    const HTTPReply answered = serving([&first] { return first.get(); });
    EXPECT_EQ(answered.raw.toStdString(), expected.toStdString());
}

namespace {

// The most the kernel lets a connection's sending side buffer.
qsizetype largestSendBuffer()
{
    QFile limits(QStringLiteral("/proc/sys/net/ipv4/tcp_wmem"));
    if (!limits.open(QIODevice::ReadOnly))
        return 4 << 20;
    return limits.readAll().simplified().split(' ').value(2).toLongLong();
}

// A document whose view is far more than the server's side of a connection buffers, so that a
// client reading nothing holds up its response.
QList<Layer> documentLargerThanBuffers() { return manyShapes(40000); }

}  // namespace

// Responses made and not yet sent hold no more than their budget: a client that does not read
// keeps its response, and another asked for meanwhile waits, made, until the first has gone. One
// alone always goes, however much it holds; one whose client leaves while it waits is let go.
TEST_F(MCPServerWithEditor, ResponsesNotYetSentStayWithinTheirBudget)
{
    setLayers(documentLargerThanBuffers());
    const QByteArray &getDocument = getDocumentCall;
    QCoro::Task<QByteArray> atOnce = MCPServer::dispatch(QJsonDocument::fromJson(getDocument).object());
    const QByteArray expected = QCoro::waitFor(atOnce);
    ASSERT_GT(expected.size(), 2 * largestSendBuffer());
    server->setReplyBudget(1);

    RawClient first(port, 4096), second(port, 4096), leaving(port, 4096);
    ASSERT_TRUE(first.connected() && second.connected() && leaving.connected());
    ASSERT_TRUE(first.send(post(getDocument)));
    ASSERT_TRUE(spinUntil([&] { return server->replyMemory() > 0; }, patience));
    const std::size_t one = server->replyMemory();
    EXPECT_LE(one, std::size_t(expected.size()));

    ASSERT_TRUE(leaving.send(post(getDocument)));
    ASSERT_TRUE(spinUntil([&] { return server->repliesWaitingForRoom() == 1; }, patience));
    leaving.close();
    ASSERT_TRUE(spinUntil([&] { return server->repliesWaitingForRoom() == 0; }, patience));
    EXPECT_EQ(server->replyMemory(), one);

    ASSERT_TRUE(second.send(post(getDocument)));
    ASSERT_TRUE(spinUntil([&] { return server->repliesWaitingForRoom() == 1; }, patience));
    EXPECT_EQ(server->replyMemory(), one);

    QByteArray read;
    EXPECT_TRUE(serving([&] { return first.readToEnd(read); }));
    EXPECT_EQ(read.toStdString(), expected.toStdString());
    read.clear();
    EXPECT_TRUE(serving([&] { return second.readToEnd(read); }));
    EXPECT_EQ(read.toStdString(), expected.toStdString());
    EXPECT_TRUE(spinUntil([&] { return server->replyMemory() == 0; }, patience));
}

// The server ends while a response waits for room and another is held by a client that reads
// nothing: neither keeps it from ending.
TEST_F(MCPServerWithEditor, AResponseWaitingForRoomDoesNotHoldUpTheEnd)
{
    setLayers(documentLargerThanBuffers());
    const QByteArray &getDocument = getDocumentCall;
    server->setReplyBudget(1);
    RawClient first(port, 4096), second(port, 4096);
    ASSERT_TRUE(first.send(post(getDocument)));
    ASSERT_TRUE(spinUntil([&] { return server->replyMemory() > 0; }, patience));
    ASSERT_TRUE(second.send(post(getDocument)));
    ASSERT_TRUE(spinUntil([&] { return server->repliesWaitingForRoom() == 1; }, patience));
    server.reset();
}

// A page opened that ends at the memory a document may take has as many layers as that memory
// holds, the most of any: its view, with what the import left out, is written off the main thread
// as any large view is, and calls are served meanwhile. It was once made on the main thread, which
// held every call for as long as the page's view took.
TEST_F(MCPServerWithEditor, APageOpenedThatEndsAtItsMemoryIsWrittenWhileOtherCallsAreServed)
{
    const QString file = path(QStringLiteral("Marks.pdf"));
    {
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(deflatedPagePdf(unmergedMarks(4000, false)));
    }
    // Room for some 3,000 of the squares: more than a view written at once may hold.
    model.setImageBudget(quint64(3000) * LayerMemory::layerBytes);

    std::atomic<bool> held{false}, released{false};
    holdWriting(held, released);
    const auto release = qScopeGuard([&] { released = true; });
    const QByteArray open = QJsonDocument(QJsonObject{
        {QStringLiteral("jsonrpc"), QStringLiteral("2.0")},
        {QStringLiteral("id"), QStringLiteral("o")},
        {QStringLiteral("method"), QStringLiteral("tools/call")},
        {QStringLiteral("params"), QJsonObject{{QStringLiteral("name"), QStringLiteral("open_document")},
                                               {QStringLiteral("arguments"), QJsonObject{{QStringLiteral("path"), file}}}}}})
                                .toJson(QJsonDocument::Compact);
    auto opening = std::async(std::launch::async, [p = port, open] { return exchange(p, {post(open)}); });
    ASSERT_TRUE(spinUntil([&] { return held.load(); }, patience)) << "the page's view was not written later";

    // The page is in place while its view is still being written.
    const HTTPReply next = serving([p = port] { return exchange(p, {post(toolCall("next"))}); });
    ASSERT_EQ(next.status, 200) << next.raw.constData();
    EXPECT_EQ(next.json()["id"], QStringLiteral("next"));
    const QJsonArray artboards =
        QJsonDocument::fromJson(next.json()["result"]["content"][0]["text"].toString().toUtf8()).array();
    ASSERT_EQ(artboards.size(), 1) << next.raw.constData();
    EXPECT_EQ(artboards[0]["name"], QStringLiteral("Marks"));
    EXPECT_EQ(opening.wait_for(0ms), std::future_status::timeout);

    released = true;
    const HTTPReply opened = serving([&opening] { return opening.get(); });
    ASSERT_EQ(opened.status, 200) << opened.raw.constData();
    const QJsonValue result = opened.json()["result"];
    ASSERT_FALSE(result["isError"].toBool()) << opened.raw.constData();
    const QJsonObject view = QJsonDocument::fromJson(result["content"][0]["text"].toString().toUtf8()).object();
    EXPECT_TRUE(view.value(QStringLiteral("notice")).toString().startsWith(QStringLiteral("Page 1 of Marks.pdf needs more than ")))
        << view.value(QStringLiteral("notice")).toString().toStdString();
    const qsizetype layers = view.value(QStringLiteral("layers")).toArray().size();
    EXPECT_GT(layers, 2048);
    EXPECT_LT(layers, 4000);
    EXPECT_EQ(layers, model.document().layers().size());
}

namespace {

QByteArray scriptCall(const char *code, double timeout)
{
    const QJsonObject arguments{{QStringLiteral("code"), QString::fromUtf8(code)}, {QStringLiteral("timeout"), timeout}};
    const QJsonObject message{
        {QStringLiteral("jsonrpc"), QStringLiteral("2.0")},
        {QStringLiteral("id"), 1},
        {QStringLiteral("method"), QStringLiteral("tools/call")},
        {QStringLiteral("params"), QJsonObject{{QStringLiteral("name"), QStringLiteral("run_script")},
                                               {QStringLiteral("arguments"), arguments}}}};
    return QJsonDocument(message).toJson(QJsonDocument::Compact);
}

// What the descriptors of a process lead to ("socket:[1234]", "/dev/null", …).
QByteArrayList descriptorTargets(qint64 pid)
{
    QByteArrayList targets;
    const QString folder = QStringLiteral("/proc/%1/fd").arg(pid);
    for (const QString &fd : QDir(folder).entryList(QDir::NoDotAndDotDot | QDir::System | QDir::AllEntries)) {
        char target[256] = {};
        const ssize_t n = ::readlink(QFile::encodeName(folder + u'/' + fd).constData(), target, sizeof target - 1);
        if (n > 0)
            targets << QByteArray(target, n);
    }
    return targets;
}

// The descriptor target of the socket listening on the loopback port, from the kernel's table.
QByteArray listeningSocket(quint16 port)
{
    QFile table(QStringLiteral("/proc/net/tcp"));
    if (!table.open(QIODevice::ReadOnly))
        return {};
    const QByteArray local = "0100007F:" + QByteArray::number(port, 16).toUpper().rightJustified(4, '0');
    for (const QByteArray &line : table.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() > 9 && fields[1] == local && fields[3] == "0A")  // 0A: listening
            return "socket:[" + fields[9] + "]";
    }
    return {};
}

}  // namespace

// A client that leaves while its script runs takes the script with it: its host is killed at once
// instead of running to the time limit for nobody.
TEST_F(MCPServerWithEditor, AScriptEndsWhenItsClientLeaves)
{
    for (const char *code : {"for (;;) quorl.get_document()", "for (;;) {}"}) {
        SCOPED_TRACE(code);
        auto client = std::make_unique<RawClient>(port);
        ASSERT_TRUE(client->send(post(scriptCall(code, 120))));
        ASSERT_TRUE(spinUntil([] { return scriptHosts().size() == 1; }, patience));
        client.reset();
        EXPECT_TRUE(spinUntil([] { return scriptHosts().isEmpty(); }, patience)) << "the host outlived its client";
    }
    // A client that stays gets its answer.
    const HTTPReply reply = serving([p = port] { return exchange(p, {post(scriptCall("1 + 1", 120))}); });
    ASSERT_EQ(reply.status, 200) << reply.raw.constData();
    const QJsonObject result =
        QJsonDocument::fromJson(reply.json()["result"]["content"][0]["text"].toString().toUtf8()).object();
    EXPECT_EQ(result.value(QStringLiteral("result")).toDouble(), 2) << reply.body.constData();
}

// A child of the program (a script host here) holds none of its sockets: the listening one used to
// stay open in it, keeping the port taken after the program had let it go.
TEST_F(MCPServerWithEditor, AScriptHostHoldsNotTheListeningSocket)
{
    const QByteArray listening = listeningSocket(port);
    ASSERT_FALSE(listening.isEmpty());
    ASSERT_TRUE(descriptorTargets(QCoreApplication::applicationPid()).contains(listening));
    // Running until its client leaves, however long the host takes to start.
    const auto client = std::make_shared<CallerPresence>();
    QCoro::Task<QJsonObject> run = ScriptRunner::run(QStringLiteral("for (;;) {}"), 600, client);
    ASSERT_TRUE(spinUntil([] { return scriptHosts().size() == 1; }, patience));
    const QByteArrayList held = descriptorTargets(scriptHosts().value(0));
    EXPECT_FALSE(held.isEmpty());
    EXPECT_FALSE(held.contains(listening)) << held.join(' ').constData();
    client->leave();
    QCoro::waitFor(run);
}

// At the program's end, once listening has stopped: a call whose work does not end in the time
// given (an export held at its first frame here) is answered with the tool's error, the other
// messages of its batch as always, and the call's own answer, when it comes after all, is
// dropped.
TEST_F(MCPServerWithEditor, AtTheEndACallThatDoesNotFinishIsAnsweredWithAnError)
{
    std::atomic<bool> held{false}, released{false};
    model.setExportFrameHook([&](double fraction, const std::atomic<bool> &) {
        if (fraction <= 0)
            return;
        held = true;
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(600);
        while (!released.load() && std::chrono::steady_clock::now() < giveUp)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    const QByteArray exportCall = R"({"jsonrpc":"2.0","id":"e","method":"tools/call","params":{"name":"export","arguments":{"path":")"
        + path(QStringLiteral("held.mp4")).toUtf8() + R"(","scale":0.1}}})";
    auto reply = std::async(std::launch::async, [p = port, exportCall] {
        return exchange(p, {post("[" + pingWithId("p") + "," + exportCall + "]")});
    });
    ASSERT_TRUE(spinUntil([&] { return held.load(); }, patience));
    server->stop();
    EXPECT_FALSE(server->waitForCalls(QDeadlineTimer(50)));
    server->cutCallsShort(QDeadlineTimer(patience));
    ASSERT_EQ(reply.wait_for(std::chrono::milliseconds(patience)), std::future_status::ready);
    const HTTPReply answered = reply.get();
    ASSERT_EQ(answered.status, 200) << answered.raw.constData();
    const QJsonArray replies = answered.json().toArray();
    ASSERT_EQ(replies.size(), 2) << answered.body.constData();
    EXPECT_TRUE(answers(replies[0], "p", false));
    EXPECT_EQ(replies[1]["id"], QStringLiteral("e"));
    EXPECT_TRUE(replies[1]["result"]["isError"].toBool()) << answered.body.constData();
    EXPECT_EQ(replies[1]["result"]["content"][0]["text"], QStringLiteral("Quorl quit before the call ended."));
    // The export's own end, once let go, sends nothing more and breaks nothing.
    released = true;
    EXPECT_TRUE(spinUntil([this] { return QFile::exists(path(QStringLiteral("held.mp4"))); }, patience));
    QTest::qWait(100);
}

class MCPServerSettings : public ::testing::Test {
protected:
    static void SetUpTestSuite() { PrivateSettings::redirect(); }
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(settings.begin(QStringLiteral("MCPServerSettings"))); }
    void TearDown() override { settings.end(); }
    PrivateSettings settings;
};

TEST_F(MCPServerSettings, PortAndSwitch)
{
    EXPECT_EQ(MCPServer::configuredPort(), 4051);
    EXPECT_TRUE(MCPServer::enabledByDefault());
    const QList<std::pair<QVariant, int>> ports{
        {0, 4051}, {4242, 4242}, {QStringLiteral("4243"), 4243}, {70000, 4051}, {-3, 4051}, {QStringLiteral("x"), 4051}};
    for (const auto &[stored, expected] : ports) {
        QSettings().setValue("AgentServerPort", stored);
        EXPECT_EQ(MCPServer::configuredPort(), expected) << stored.toString().toStdString();
    }
    const QList<std::pair<QVariant, bool>> switches{
        {false, false}, {true, true}, {QStringLiteral("yes"), true}, {0, true}};
    for (const auto &[stored, expected] : switches) {
        QSettings().setValue("AgentServerEnabled", stored);
        EXPECT_EQ(MCPServer::enabledByDefault(), expected) << stored.toString().toStdString();
    }
    // Written and read back through the file, as another run sees it.
    QSettings().setValue("AgentServerEnabled", false);
    QSettings().sync();
    EXPECT_FALSE(MCPServer::enabledByDefault());

    const quint16 free = freePort();
    QSettings().setValue("AgentServerPort", free);
    MCPServer server;
    server.start();
    EXPECT_TRUE(server.listening());
    EXPECT_EQ(server.port(), free);
}

}  // namespace

namespace {

// Every input the request fuzzer ever failed on, and its seeds: each is answered with a whole
// response or dropped, and the server goes on serving.
TEST_F(MCPServerTest, FuzzInputsAreAnsweredOrDropped)
{
    const QList<FuzzInput> inputs = fuzzInputs(QStringLiteral("http_request"));
    EXPECT_FALSE(inputs.isEmpty());
    for (const FuzzInput &input : inputs) {
        SCOPED_TRACE(input.path.toStdString());
        const QByteArray bytes = input.bytes;
        const quint16 p = port;
        const QByteArray raw = serving([p, bytes] {
            RawClient client(p);
            client.send(bytes);
            client.shutdownWrite();
            QByteArray out;
            client.readToEnd(out);
            return out;
        });
        // An interim 100 Continue may come first.
        const QByteArray response = raw.startsWith("HTTP/1.1 100 ") ? raw.mid(raw.indexOf("\r\n\r\n") + 4) : raw;
        if (!response.isEmpty()) {
            EXPECT_TRUE(parseReply(response).complete) << raw.constData();
        }
    }
    EXPECT_EQ(ask(post(ping)).status, 200);
}

}  // namespace
