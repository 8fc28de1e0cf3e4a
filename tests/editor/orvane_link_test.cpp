#include "editor/companion/orvane_link.h"
#include "editor_test_support.h"
#include "fake_companion.h"
#include "../support/loopback.h"
#include "settle.h"
#include "model/media_error.h"
#include "render/memory_guard.h"

#include <QCoroTask>
#include <QTimer>
#include <QSettings>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace quorl;
using namespace quorl::test;

namespace {

class OrvaneLinkTest : public ::testing::Test {
protected:
    PrivateSettings settings;
    FakeCompanion companion;

    static void SetUpTestSuite() { PrivateSettings::redirect(); }
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(settings.begin(QStringLiteral("orvane-link")));
        qunsetenv("ORVANE_MCP_PORT");
    }
    void TearDown() override
    {
        qunsetenv("ORVANE_MCP_PORT");
        settings.end();
    }

    // A link to the port, polling fast so that tests wait little.
    static std::unique_ptr<OrvaneLink> linkTo(quint16 port, int requestTimeoutMs = 10000)
    {
        auto link = std::make_unique<OrvaneLink>();
        link->setPort(port);
        link->setTiming({0.01, 0.01, 0.05, requestTimeoutMs});
        return link;
    }
    std::unique_ptr<OrvaneLink> linkToCompanion()
    {
        EXPECT_TRUE(companion.listen());
        return linkTo(companion.port());
    }
    static QJsonObject playingClock(double beat = 8, double host = 100)
    {
        return {{QStringLiteral("playing"), true},
                {QStringLiteral("beat"), beat},
                {QStringLiteral("tempo"), 120},
                {QStringLiteral("beats_per_bar"), 4},
                {QStringLiteral("anchor"), QJsonObject{{QStringLiteral("host_time"), host}, {QStringLiteral("beat"), beat}}}};
    }
    static bool isPoll(const QJsonObject &request)
    {
        return request.value(QStringLiteral("method")).toString() == QLatin1String("tools/call")
               && request.value(QStringLiteral("params")).toObject().value(QStringLiteral("arguments")).toObject().isEmpty();
    }
    QString failureOf(OrvaneLink &link)
    {
        return settle(link.call(QStringLiteral("sync_clock"), {})).error;
    }
    // A reply's body naming `id` instead of the request it answers; an undefined id names none.
    static QByteArray renamed(const QByteArray &body, const QJsonValue &id)
    {
        QJsonObject answer = QJsonDocument::fromJson(body).object();
        answer.remove(QStringLiteral("id"));
        if (!id.isUndefined())
            answer.insert(QStringLiteral("id"), id);
        return QJsonDocument(answer).toJson(QJsonDocument::Compact);
    }
    static QString actionOf(const QJsonObject &request)
    {
        return request.value(QStringLiteral("params")).toObject().value(QStringLiteral("arguments")).toObject().value(QStringLiteral("action")).toString();
    }
};

}  // namespace

TEST_F(OrvaneLinkTest, PortComesFromTheSettingsThenTheEnvironment)
{
    struct Case {
        QVariant stored;  // invalid: none
        const char *env;  // null: unset
        qint64 port;
    };
    const QList<Case> cases{
        {{}, nullptr, 7341},       {{}, "7400", 7400},         {{}, "+7400", 7400},     {{}, "74a0", 7341},
        {{}, "", 7341},            {{}, "70000", 7341},        {{}, "-1", 7341},        {7500, "7400", 7500},
        {99999, "7400", 7400},     {QStringLiteral("7600"), nullptr, 7600},               {{}, "7400\n", 7341},
    };
    for (const Case &c : cases) {
        QSettings().clear();
        if (c.stored.isValid())
            QSettings().setValue(QStringLiteral("OrvaneLink.port"), c.stored);
        if (c.env)
            qputenv("ORVANE_MCP_PORT", c.env);
        else
            qunsetenv("ORVANE_MCP_PORT");
        OrvaneLink link;
        EXPECT_EQ(link.port(), c.port) << c.stored.toString().toStdString() << " / " << (c.env ? c.env : "unset");
    }
    OrvaneLink link;
    EXPECT_FALSE(link.setPort(65536));
    EXPECT_FALSE(link.setPort(-1));
    EXPECT_TRUE(link.setPort(0));
    EXPECT_TRUE(link.setPort(7400));
    EXPECT_EQ(link.endpoint().toString(), QStringLiteral("http://127.0.0.1:7400/mcp"));
    EXPECT_EQ(QSettings().value(QStringLiteral("OrvaneLink.port")).toLongLong(), 7400);
    EXPECT_EQ(link.beatAtZero(), 0);
    EXPECT_EQ(link.nudgeMs(), 0);
}

TEST_F(OrvaneLinkTest, ClockRepliesAreReadWithDefaultsAndRefusedWhenNotFinite)
{
    const OrvaneClock c = OrvaneLink::clockFromReply(QJsonDocument::fromJson(
        R"({"playing": true, "beat": 8, "tempo": 0, "beats_per_bar": 3})").object());
    EXPECT_TRUE(c.playing);
    EXPECT_EQ(c.beat, 8);
    EXPECT_EQ(c.tempo, 1);
    EXPECT_EQ(c.beatsPerBar, 3);
    EXPECT_FALSE(c.anchorHost.has_value());
    EXPECT_FALSE(OrvaneLink().quorlTime(0, c).has_value());

    const OrvaneClock empty = OrvaneLink::clockFromReply({});
    EXPECT_EQ(empty, OrvaneClock());

    // A JSON text cannot spell these, but a peer's numbers are checked whatever the parser lets by.
    const double inf = std::numeric_limits<double>::infinity();
    const QList<QJsonObject> bad{
        {{QStringLiteral("tempo"), inf}},
        {{QStringLiteral("beat"), -inf}},
        {{QStringLiteral("beats_per_bar"), 1e30}},
        {{QStringLiteral("anchor"), QJsonObject{{QStringLiteral("host_time"), inf}, {QStringLiteral("beat"), 0}}}},
        {{QStringLiteral("anchor"), QJsonObject{{QStringLiteral("host_time"), 1}, {QStringLiteral("beat"), std::nan("")}}}},
    };
    for (const QJsonObject &reply : bad)
        EXPECT_THROW(OrvaneLink::clockFromReply(reply), MediaError) << QJsonDocument(reply).toJson().toStdString();
}

TEST_F(OrvaneLinkTest, HostTimeMapsToDocumentTimeWithTheNudge)
{
    OrvaneLink link;
    EXPECT_EQ(link.beat(3), 6);
    link.setBeatAtZero(4);
    OrvaneClock k;
    k.playing = true;
    k.tempo = 120;
    k.anchorHost = 100;
    k.anchorBeat = 16;
    EXPECT_DOUBLE_EQ(*link.quorlTime(101, k), 7);
    link.setNudgeMs(500);
    EXPECT_DOUBLE_EQ(*link.quorlTime(101, k), 6.5);
    k.playing = false;
    EXPECT_FALSE(link.quorlTime(101, k).has_value());
    EXPECT_EQ(link.beat(3), 10);
}

TEST_F(OrvaneLinkTest, RepliesThatAreNotAToolsObjectFail)
{
    auto link = linkToCompanion();
    struct Case {
        std::function<FakeCompanion::Reply(const QJsonObject &)> reply;
        QString message;  // empty: succeeds
    };
    const QList<Case> cases{
        {[](const QJsonObject &r) { return FakeCompanion::Reply{200, FakeCompanion::toolReply(r, {{"playing", true}})}; }, {}},
        {[](const QJsonObject &r) { return FakeCompanion::Reply{202, FakeCompanion::toolReply(r, {})}; },
         QStringLiteral("Orvane didn't answer.")},
        {[](const QJsonObject &r) {
             return FakeCompanion::Reply{200, "event: message\ndata: " + FakeCompanion::toolReply(r, {}) + "\n\n"};
         },
         QStringLiteral("Orvane didn't answer.")},
        {[](const QJsonObject &) { return FakeCompanion::Reply{200, R"({"error": {"code": 1, "message": "boom"}})"}; },
         QStringLiteral("Orvane: boom")},
        {[](const QJsonObject &) { return FakeCompanion::Reply{200, R"({"error": {"code": 1}})"}; }, QStringLiteral("Orvane: error")},
        // Like the answers above that name no request, on a new connection: on one kept after an
        // answer that named its request, it would not be taken, and asked for again on a new one.
        {[](const QJsonObject &) { return FakeCompanion::Reply{200, "[]"}; }, QStringLiteral("Orvane didn't answer.")},
        {[](const QJsonObject &r) { return FakeCompanion::Reply{200, FakeCompanion::toolText(r, QStringLiteral("no clock"), true)}; },
         QStringLiteral("Orvane: no clock")},
        {[](const QJsonObject &r) { return FakeCompanion::Reply{200, FakeCompanion::toolText(r, QStringLiteral("[1, 2]"))}; },
         QStringLiteral("Orvane sent an unexpected reply to sync_clock.")},
    };
    for (const Case &c : cases) {
        companion.handler = c.reply;
        EXPECT_EQ(failureOf(*link), c.message);
    }
    // Every request is a JSON-RPC call with the headers the companion expects and rising ids.
    ASSERT_EQ(companion.requests.size(), cases.size());
    for (qsizetype i = 0; i < companion.requests.size(); ++i) {
        const FakeCompanion::Request &r = companion.requests[i];
        EXPECT_EQ(r.path, "/mcp");
        EXPECT_EQ(r.headers.value("content-type"), "application/json");
        EXPECT_EQ(r.headers.value("accept"), "application/json, text/event-stream");
        // Nothing besides: no agent, language or encoding of the HTTP machinery's own.
        QList<QByteArray> names = r.headers.keys();
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names.join(' '), "accept content-length content-type host");
        EXPECT_EQ(r.body.value(QStringLiteral("jsonrpc")).toString(), QStringLiteral("2.0"));
        EXPECT_EQ(r.body.value(QStringLiteral("id")).toInteger(), i + 1);
        EXPECT_EQ(r.body.value(QStringLiteral("params")).toObject().value(QStringLiteral("name")).toString(), QStringLiteral("sync_clock"));
    }
}

TEST_F(OrvaneLinkTest, PollingConnectsAndReportsEachClock)
{
    auto link = linkToCompanion();
    companion.handler = [](const QJsonObject &r) { return FakeCompanion::clockReply(r, playingClock()); };
    QList<std::optional<OrvaneClock>> previous;
    link->onStatus = [&](const OrvaneClock &, const std::optional<OrvaneClock> &p) { previous << p; };
    link->connectLink();
    EXPECT_EQ(link->state(), OrvaneLink::State::connecting);
    EXPECT_TRUE(QSettings().value(QStringLiteral("OrvaneLink.on")).toBool());
    ASSERT_TRUE(QTest::qWaitFor([&] { return previous.size() >= 2; }, patience));
    EXPECT_EQ(link->state(), OrvaneLink::State::connected);
    EXPECT_FALSE(previous[0].has_value());
    EXPECT_EQ(previous[1], link->clock());
    EXPECT_EQ(link->clock()->anchorBeat, 8);
    EXPECT_EQ(companion.requests[0].body.value(QStringLiteral("method")).toString(), QStringLiteral("initialize"));
    EXPECT_EQ(companion.requests[0].body.value(QStringLiteral("params")).toObject().value(QStringLiteral("protocolVersion")).toString(),
              QStringLiteral("2025-06-18"));
    EXPECT_TRUE(isPoll(companion.requests[1].body));

    link->disconnectLink();
    EXPECT_EQ(link->state(), OrvaneLink::State::off);
    EXPECT_FALSE(link->clock().has_value());
    EXPECT_FALSE(QSettings().value(QStringLiteral("OrvaneLink.on")).toBool());
}

// A companion that puts the id on its answer to "initialize" but on none of its clocks: the
// connection kept after the named answer is not trusted with an unnamed one (it might be a late
// copy), so that poll goes again on a new connection, where an unnamed answer is taken. The link
// connects and applies every clock; only that first poll is asked twice, since a connection is
// not kept after an unnamed answer.
TEST_F(OrvaneLinkTest, ACompanionThatNamesOnlyItsFirstAnswerConnects)
{
    auto link = linkToCompanion();
    companion.handler = [](const QJsonObject &r) {
        FakeCompanion::Reply reply = FakeCompanion::clockReply(r, playingClock());
        if (r.value(QStringLiteral("method")).toString() != QLatin1String("initialize")) {
            QJsonObject unnamed = QJsonDocument::fromJson(reply.body).object();
            unnamed.remove(QStringLiteral("id"));
            reply.body = QJsonDocument(unnamed).toJson(QJsonDocument::Compact);
        }
        return reply;
    };
    int clocks = 0;
    link->onStatus = [&](const OrvaneClock &, const std::optional<OrvaneClock> &) { ++clocks; };
    link->connectLink();
    ASSERT_TRUE(QTest::qWaitFor([&] { return clocks >= 5; }, patience)) << clocks << " clocks, " << link->stateMessage().toStdString();
    EXPECT_EQ(link->state(), OrvaneLink::State::connected);
    EXPECT_EQ(link->clock()->anchorBeat, 8);
    link->disconnectLink();
    const auto polls = std::count_if(companion.requests.cbegin(), companion.requests.cend(),
                                     [](const FakeCompanion::Request &r) { return isPoll(r.body); });
    EXPECT_LE(polls, clocks + 2);  // one asked again, and perhaps one still in flight
}

// A companion whose every answer names another request than the one it answers (as if its ids
// were its own) connects all the same, whether it keeps its connections or closes each after its
// answer: on a new connection nothing earlier can come first, so the answer read there is the
// request's whatever it names. Such a connection is not kept, so each request goes on a new one,
// and none is asked twice.
TEST_F(OrvaneLinkTest, ACompanionWhoseAnswersNameOtherRequestsConnects)
{
    const struct {
        const char *name;
        QJsonValue (*id)(qint64 asked);
        bool closing;
    } rows[] = {
        {"the id + 1000, kept", [](qint64 asked) { return QJsonValue(asked + 1000); }, false},
        {"the id + 1000, closed after each answer", [](qint64 asked) { return QJsonValue(asked + 1000); }, true},
        {"\"x\", kept", [](qint64) { return QJsonValue(QStringLiteral("x")); }, false},
        {"\"x\", closed after each answer", [](qint64) { return QJsonValue(QStringLiteral("x")); }, true},
    };
    ASSERT_TRUE(companion.listen());
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        companion.requests.clear();
        companion.connections = 0;
        companion.handler = [&row](const QJsonObject &r) {
            FakeCompanion::Reply reply = FakeCompanion::clockReply(r, playingClock());
            reply.body = renamed(reply.body, row.id(r.value(QStringLiteral("id")).toInteger()));
            reply.closing = row.closing;
            return reply;
        };
        // A request that waited for an answer of its own would fail by this deadline.
        const std::unique_ptr<OrvaneLink> link = linkTo(companion.port(), 2000);
        int clocks = 0;
        link->onStatus = [&](const OrvaneClock &, const std::optional<OrvaneClock> &) { ++clocks; };
        link->connectLink();
        ASSERT_TRUE(QTest::qWaitFor([&] { return clocks >= 4 || link->state() == OrvaneLink::State::unreachable; }, patience));
        EXPECT_EQ(link->state(), OrvaneLink::State::connected);
        EXPECT_EQ(link->stateMessage().toStdString(), "");
        EXPECT_TRUE(link->clock() && link->clock()->anchorBeat == 8.0);
        link->disconnectLink();
        QList<qint64> ids;
        for (const FakeCompanion::Request &r : std::as_const(companion.requests))
            ids << r.body.value(QStringLiteral("id")).toInteger();
        EXPECT_EQ(QSet<qint64>(ids.cbegin(), ids.cend()).size(), ids.size()) << "a request was sent twice";
        EXPECT_EQ(companion.connections, companion.requests.size());
    }
}

// Play and stop reach the companion once each, whatever their answers name, and those answers
// are taken. The companion names its answers to polls, so the link keeps their connection for the
// next request, but not its answers to commands (it names none, or another request): a command
// goes on a connection of its own, where the answer read is the command's.
TEST_F(OrvaneLinkTest, PlayAndStopReachTheCompanionOnceEach)
{
    const struct {
        const char *name;
        QJsonValue (*id)(qint64 asked);
    } rows[] = {
        {"naming none", [](qint64) { return QJsonValue(QJsonValue::Undefined); }},
        {"naming another request", [](qint64 asked) { return QJsonValue(asked + 1000); }},
        {"naming the command", [](qint64 asked) { return QJsonValue(asked); }},
    };
    ASSERT_TRUE(companion.listen());
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        companion.requests.clear();
        bool playing = false;
        companion.handler = [&](const QJsonObject &r) {
            const QString action = actionOf(r);
            if (!action.isEmpty())
                playing = action == QLatin1String("play");
            FakeCompanion::Reply reply
                = FakeCompanion::clockReply(r, playing ? playingClock(16, 300) : QJsonObject{{QStringLiteral("playing"), false}});
            if (!action.isEmpty())
                reply.body = renamed(reply.body, row.id(r.value(QStringLiteral("id")).toInteger()));
            return reply;
        };
        const std::unique_ptr<OrvaneLink> link = linkTo(companion.port(), 2000);
        for (const QString &action : {QStringLiteral("play"), QStringLiteral("stop")}) {
            // A poll leaves its connection kept for the command.
            EXPECT_EQ(failureOf(*link), QString());
            const qint64 before = link->epoch();
            if (action == QLatin1String("play"))
                link->play(2, 300);
            else
                link->stop();
            // Sent, then its answer applied: the epoch moves once for each.
            ASSERT_TRUE(QTest::qWaitFor([&] { return link->epoch() == before + 2; }, patience)) << "the answer was not taken";
            EXPECT_EQ(link->clock()->playing, action == QLatin1String("play"));
        }
        QStringList sent;
        for (const FakeCompanion::Request &r : std::as_const(companion.requests))
            if (!actionOf(r.body).isEmpty())
                sent << actionOf(r.body);
        EXPECT_EQ(sent.join(u' ').toStdString(), "play stop");
    }
}

TEST_F(OrvaneLinkTest, AnUnansweredPortIsUnreachableUntilTheCompanionStarts)
{
    // A port that was free a moment ago.
    quint16 port = 0;
    {
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
        port = probe.serverPort();
    }
    OrvaneLink link;
    link.setPort(port);
    link.setTiming({0.01, 0.01, 0.05, 10000});
    link.connectLink();
    ASSERT_TRUE(QTest::qWaitFor([&] { return link.state() == OrvaneLink::State::unreachable; }, patience));
    EXPECT_EQ(link.stateMessage(),
              QStringLiteral("Orvane isn't answering on port %1. Open Orvane (its MCP server starts with it).").arg(port));
    EXPECT_FALSE(link.clock().has_value());

    companion.handler = [](const QJsonObject &r) { return FakeCompanion::clockReply(r, playingClock()); };
    if (!companion.listen(port))
        GTEST_SKIP() << "the port was taken meanwhile";
    ASSERT_TRUE(QTest::qWaitFor([&] { return link.isConnected(); }, patience));
    EXPECT_TRUE(link.clock().has_value());
}

TEST_F(OrvaneLinkTest, PlaySendsTheBeatAndTheNudgedHostTimeAndIsAppliedQuietly)
{
    auto link = linkToCompanion();
    link->setNudgeMs(20);
    link->setBeatAtZero(1);
    OrvaneClock k;
    k.playing = true;
    k.tempo = 90;
    link->setClock(k);
    int statuses = 0;
    link->onStatus = [&](const OrvaneClock &, const std::optional<OrvaneClock> &) { ++statuses; };
    companion.handler = [](const QJsonObject &r) { return FakeCompanion::clockReply(r, playingClock(42, 500)); };

    link->play(2, 1000);
    EXPECT_FALSE(link->clock()->playing);  // counts as stopped until the answer comes
    ASSERT_TRUE(QTest::qWaitFor([&] { return link->clock()->anchorBeat == 42.0; }, patience));
    EXPECT_EQ(statuses, 0);
    const QJsonObject args = companion.requests[0].body.value(QStringLiteral("params")).toObject().value(QStringLiteral("arguments")).toObject();
    EXPECT_EQ(args.value(QStringLiteral("action")).toString(), QStringLiteral("play"));
    EXPECT_DOUBLE_EQ(args.value(QStringLiteral("beat")).toDouble(), 1 + 3);
    EXPECT_DOUBLE_EQ(args.value(QStringLiteral("host_time")).toDouble(), 1000 - 0.02);
}

TEST_F(OrvaneLinkTest, APollSentBeforeAPlayIsDroppedWhenItAnswersAfter)
{
    auto link = linkToCompanion();
    // Polls wait until released; the play is answered at once.
    companion.handler = [](const QJsonObject &r) {
        FakeCompanion::Reply reply = FakeCompanion::clockReply(r, playingClock(8, 100));
        if (isPoll(r))
            reply.held = true;
        else if (r.value(QStringLiteral("method")).toString() == QLatin1String("tools/call"))
            reply = FakeCompanion::clockReply(r, playingClock(99, 200));
        return reply;
    };
    int statuses = 0;
    link->onStatus = [&](const OrvaneClock &, const std::optional<OrvaneClock> &) { ++statuses; };
    link->connectLink();
    ASSERT_TRUE(QTest::qWaitFor([&] { return companion.heldCount() == 1; }, patience));
    link->play(0, 300);
    ASSERT_TRUE(QTest::qWaitFor([&] { return link->clock() && link->clock()->anchorBeat == 99.0; }, patience));
    companion.release();
    // The stale poll still makes the link connected, but its clock is not applied.
    ASSERT_TRUE(QTest::qWaitFor([&] { return link->isConnected(); }, patience));
    EXPECT_EQ(link->clock()->anchorBeat, 99.0);
    EXPECT_EQ(statuses, 0);
    link->disconnectLink();
}

TEST_F(OrvaneLinkTest, SwitchingOffWhileAPollIsInFlightStaysOff)
{
    auto link = linkToCompanion();
    companion.handler = [](const QJsonObject &r) {
        FakeCompanion::Reply reply = FakeCompanion::clockReply(r, playingClock());
        reply.held = isPoll(r);
        return reply;
    };
    link->connectLink();
    ASSERT_TRUE(QTest::qWaitFor([&] { return companion.heldCount() == 1; }, patience));
    link->disconnectLink();
    const qsizetype sent = companion.requests.size();
    companion.release();
    QTest::qWait(200);
    EXPECT_EQ(link->state(), OrvaneLink::State::off);
    EXPECT_FALSE(link->clock().has_value());
    EXPECT_EQ(companion.requests.size(), sent);  // and nothing more is asked
}

TEST_F(OrvaneLinkTest, ExchangesShareAtMostTwoConnections)
{
    // Exchanges in turn go over one kept-alive connection; however many are asked at once, no
    // more than two connections are open, and the listener's owner is asked about each new one.
    auto link = linkToCompanion();
    int ownersAsked = 0;
    link->setPeerUidLookup([&](const LoopbackConnection &) {
        ++ownersAsked;
        return std::optional<uid_t>(::geteuid());
    });
    bool hold = false;
    companion.handler = [&](const QJsonObject &r) {
        FakeCompanion::Reply reply = FakeCompanion::clockReply(r, playingClock());
        reply.held = hold;
        return reply;
    };
    for (int i = 0; i < 14; ++i)
        EXPECT_EQ(failureOf(*link), QString());
    EXPECT_EQ(companion.connections, 1);

    hold = true;
    constexpr int atOnce = 6;
    std::vector<std::shared_ptr<Settled<QJsonObject>>> calls;
    for (int i = 0; i < atOnce; ++i) {
        calls.push_back(std::make_shared<Settled<QJsonObject>>());
        settleInto(link->call(QStringLiteral("sync_clock"), {}), calls.back());
    }
    // Two are asked at a time; each answer lets the next one go.
    for (int answered = 0; answered < atOnce; ++answered) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return companion.heldCount() == std::min(2, atOnce - answered); }, patience))
            << companion.heldCount() << " held after " << answered << " answers";
        companion.release();
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return std::all_of(calls.begin(), calls.end(), [](const auto &c) { return c->done; }); }, patience));
    for (const auto &c : calls)
        EXPECT_EQ(c->error, QString());
    EXPECT_EQ(companion.requests.size(), 14 + atOnce);
    EXPECT_EQ(companion.connections, 2);
    EXPECT_EQ(ownersAsked, companion.connections);
}

namespace {

// A companion that answers every request the same way, over plain sockets on threads of its own,
// so that the link on the main thread meets it as it would another program. `answer` writes the
// response on the connection; it ends when a send fails (the link hung up) or the server stops.
// An Answer serves one request a connection; a KeptAnswer is told which request of its connection
// it answers (0 for the first) and keeps the connection for another while it returns true.
class RawCompanion {
public:
    using Answer = std::function<void(RawCompanion &, int fd)>;
    using KeptAnswer = std::function<bool(RawCompanion &, int fd, int nth)>;

    explicit RawCompanion(Answer answer) : RawCompanion(once(std::move(answer))) {}
    explicit RawCompanion(KeptAnswer answer) : answer_(std::move(answer))
    {
        listener_ = listenLoopback(port_);
        acceptor_ = std::thread([this] { acceptLoop(); });
    }
    ~RawCompanion()
    {
        stopped_ = true;
        ::shutdown(listener_, SHUT_RDWR);
        acceptor_.join();
        for (std::thread &t : threads_)
            t.join();
        ::close(listener_);
    }

    static KeptAnswer once(Answer answer)
    {
        return [answer = std::move(answer)](RawCompanion &server, int fd, int) {
            answer(server, fd);
            return false;
        };
    }

    quint16 port() const { return port_; }
    int requests() const { return requests_; }
    int connections() const { return connections_; }
    // Whether an answer is being sent now.
    bool answering() const { return answering_ > 0; }
    // The most bytes one answer got into the socket before the link hung up.
    qint64 largestAnswer() const { return largest_; }
    bool stopped() const { return stopped_; }
    // The request being answered (head and body), on the thread answering it.
    static QByteArray &request()
    {
        thread_local QByteArray bytes;
        return bytes;
    }

    // Sends all of `bytes`; false once the link has hung up or the server stops.
    bool send(int fd, QByteArrayView bytes, qint64 &sent)
    {
        while (!bytes.isEmpty() && !stopped_) {
            const ssize_t n = ::send(fd, bytes.data(), size_t(bytes.size()), MSG_NOSIGNAL);
            if (n < 0 && (errno == EAGAIN || errno == EINTR))
                continue;  // the send timeout: look at stopped_ again
            if (n <= 0)
                return false;
            bytes = bytes.sliced(n);
            sent += n;
            largest_ = std::max<qint64>(largest_, sent);
        }
        return !stopped_;
    }

private:
    void acceptLoop()
    {
        for (;;) {
            const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) {
                if (stopped_)
                    return;
                continue;
            }
            ++connections_;
            threads_.emplace_back([this, fd] {
                timeval wait{0, 100 * 1000};
                ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
                ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
                for (int nth = 0; readRequest(fd); ++nth) {
                    ++requests_;
                    ++answering_;
                    const bool kept = answer_(*this, fd, nth);
                    --answering_;
                    if (!kept)
                        break;
                }
                ::close(fd);
            });
        }
    }
    bool readRequest(int fd)
    {
        QByteArray in;
        char buffer[4096];
        while (!stopped_) {
            const qsizetype head = in.indexOf("\r\n\r\n");
            if (head >= 0) {
                const qsizetype at = in.toLower().indexOf("content-length:");
                const qsizetype length = at < 0 ? 0 : in.mid(at + 15, in.indexOf('\r', at) - at - 15).trimmed().toLongLong();
                if (in.size() >= head + 4 + length) {
                    request() = in.left(head + 4 + length);
                    return true;
                }
            }
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR))
                return false;
            if (n > 0)
                in.append(buffer, n);
        }
        return false;
    }

    KeptAnswer answer_;
    int listener_ = -1;
    quint16 port_ = 0;
    std::atomic<bool> stopped_{false};
    std::atomic<int> requests_{0};
    std::atomic<int> connections_{0};
    std::atomic<int> answering_{0};
    std::atomic<qint64> largest_{0};
    std::thread acceptor_;
    std::vector<std::thread> threads_;  // the acceptor's own, one a connection
};

// A stopped clock as the answer to `request` (its bytes, head and body), with the request's id
// unless told otherwise.
QByteArray clockAnswer(const QByteArray &request, double tempo = 120, bool named = true)
{
    const QJsonObject asked = QJsonDocument::fromJson(request.mid(request.indexOf("\r\n\r\n") + 4)).object();
    const QByteArray clock = R"({"playing":false,"tempo":)" + QByteArray::number(tempo) + "}";
    QJsonObject answer{{QStringLiteral("jsonrpc"), QStringLiteral("2.0")},
                       {QStringLiteral("result"),
                        QJsonObject{{QStringLiteral("content"),
                                     QJsonArray{QJsonObject{{QStringLiteral("type"), QStringLiteral("text")},
                                                            {QStringLiteral("text"), QString::fromUtf8(clock)}}}}}}};
    if (named)
        answer.insert(QStringLiteral("id"), asked.value(QStringLiteral("id")));
    return QJsonDocument(answer).toJson(QJsonDocument::Compact);
}
QByteArray clockResponse(const QByteArray &request, double tempo = 120, bool named = true)
{
    const QByteArray answer = clockAnswer(request, tempo, named);
    return "HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(answer.size()) + "\r\n\r\n" + answer;
}

}  // namespace

TEST_F(OrvaneLinkTest, HostileAnswersEndTheExchangeWithinItsBounds)
{
    // Whatever the peer on the port sends, on a new connection or a kept one, an exchange ends by
    // its deadline and keeps no more than its limits, the link says what it found and tries again
    // later, and the main thread stays free for other work all the while: its event loop turns
    // while a peer trickles an answer (one that pours it out may be read whole in one turn).
    constexpr qint64 endless = qint64(1) << 30;  // ends the old way's run before it takes the machine
    const auto forever = [](QByteArray head, QByteArray filler) {
        return [head, filler](RawCompanion &server, int fd) {
            qint64 sent = 0;
            if (!server.send(fd, head, sent))
                return;
            while (sent < endless && server.send(fd, filler, sent)) {
            }
        };
    };
    const QByteArray block(64 * 1024, ' ');
    const QByteArray chunk = QByteArray::number(block.size(), 16) + "\r\n" + block + "\r\n";
    RawCompanion elsewhere([](RawCompanion &server, int fd) {
        qint64 sent = 0;
        server.send(fd, clockResponse(RawCompanion::request()), sent);
    });
    const char *const isntAnswering = "Orvane isn't answering on port %1. Open Orvane (its MCP server starts with it).";
    const char *const tooLarge = "The reply on port %1 was too large.";
    const struct {
        const char *name;
        RawCompanion::KeptAnswer answer;
        const char *message;  // of the link, %1 the port
        bool trickles = false;  // the answer takes the exchange's whole time, however fast the link
    } rows[] = {
        {"an endless body", RawCompanion::once(forever("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n\r\n", block)), tooLarge},
        {"endless chunks", RawCompanion::once(forever("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n", chunk)), tooLarge},
        {"a 200 MB body", RawCompanion::once(forever("HTTP/1.1 200 OK\r\nContent-Length: 200000000\r\n\r\n", block)), tooLarge},
        {"an endless head", RawCompanion::once(forever("HTTP/1.1 200 OK\r\n", "X-Filler: " + block + "\r\n")), tooLarge},
        {"an endless body on a kept connection",
         [endlessBody = forever("HTTP/1.1 200 OK\r\n\r\n", block)](RawCompanion &server, int fd, int nth) {
             qint64 sent = 0;
             if (nth > 0)
                 endlessBody(server, fd);
             return nth == 0 && server.send(fd, clockResponse(RawCompanion::request()), sent);
         },
         tooLarge},
        {"no HTTP", RawCompanion::once([](RawCompanion &server, int fd) {
             qint64 sent = 0;
             server.send(fd, "SSH-2.0-OpenSSH_9.2p1\r\n", sent);
         }),
         "The reply on port %1 wasn't a valid answer."},
        {"a body trickled", RawCompanion::once([](RawCompanion &server, int fd) {
             qint64 sent = 0;
             const QByteArray answer = clockAnswer(RawCompanion::request());
             if (!server.send(fd, "HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(answer.size()) + "\r\n\r\n", sent))
                 return;
             for (qsizetype i = 0; i < answer.size() && server.send(fd, answer.mid(i, 1), sent); ++i)
                 std::this_thread::sleep_for(std::chrono::milliseconds(40));
         }),
         isntAnswering, true},
        {"a redirect", RawCompanion::once([port = elsewhere.port()](RawCompanion &server, int fd) {
             qint64 sent = 0;
             server.send(fd, "HTTP/1.1 307 Temporary Redirect\r\nLocation: http://127.0.0.1:" + QByteArray::number(port) +
                                 "/mcp\r\nContent-Length: 0\r\n\r\n", sent);
         }),
         isntAnswering},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        RawCompanion server(row.answer);
        // The deadline is well past what a starved peer thread needs to pour out past a limit on a
        // busy machine, and well short of the trickled answer's four seconds.
        const std::unique_ptr<OrvaneLink> link = linkTo(server.port(), 1500);
        const qint64 before = MemoryGuard::readFootprint().value_or(0);
        qint64 grown = 0;
        // A timer due at every turn of the main thread's event loop counts those that come while
        // the peer is sending.
        int turnsWhileAnswering = 0;
        QTimer beat;
        QObject::connect(&beat, &QTimer::timeout, [&] { turnsWhileAnswering += server.answering(); });
        beat.start(0);
        link->connectLink();
        // Three exchanges, each failed.
        const bool ended = QTest::qWaitFor(
            [&] {
                grown = std::max(grown, qint64(MemoryGuard::readFootprint().value_or(0)) - before);
                return (server.requests() >= 3 && link->state() == OrvaneLink::State::unreachable) || grown > (qint64(512) << 20);
            },
            patience);
        const QString message = link->stateMessage();
        link->disconnectLink();
        EXPECT_TRUE(ended) << "still " << int(link->state()) << " after " << server.requests() << " requests";
        EXPECT_EQ(message.toStdString(), QString::fromUtf8(row.message).arg(server.port()).toStdString());
        EXPECT_LT(grown, qint64(64) << 20);
        EXPECT_LT(server.largestAnswer(), qint64(64) << 20);
        if (row.trickles) {
            EXPECT_GT(turnsWhileAnswering, 0) << "the exchange held the main thread";
        }
    }
    EXPECT_EQ(elsewhere.requests(), 0);
}

TEST_F(OrvaneLinkTest, AConnectionThePeerEndsIsLeftAndOnlyAnUnansweredKeptOneRetried)
{
    // Four exchanges in turn against peers that end their connections in different ways. A kept
    // connection the peer closed before answering a byte is retried once on a new one (the peer
    // may have closed it while idle, as servers do); anything else ends the exchange.
    const struct {
        const char *name;
        RawCompanion::KeptAnswer answer;
        const char *outcomes;  // of the four exchanges
        int requests;
        int connections;
    } rows[] = {
        {"Connection: close", [](RawCompanion &server, int fd, int) {
             qint64 sent = 0;
             const QByteArray answer = clockAnswer(RawCompanion::request());
             server.send(fd, "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: " + QByteArray::number(answer.size()) + "\r\n\r\n" + answer, sent);
             return false;
         }, "ok ok ok ok", 4, 4},
        {"an HTTP/1.0 answer", [](RawCompanion &server, int fd, int) {
             qint64 sent = 0;
             const QByteArray answer = clockAnswer(RawCompanion::request());
             server.send(fd, "HTTP/1.0 200 OK\r\nContent-Length: " + QByteArray::number(answer.size()) + "\r\n\r\n" + answer, sent);
             return true;
         }, "ok ok ok ok", 4, 4},
        {"closed unannounced after each answer", [](RawCompanion &server, int fd, int) {
             qint64 sent = 0;
             server.send(fd, clockResponse(RawCompanion::request()), sent);
             return false;
         }, "ok ok ok ok", 4, 4},
        {"a second request closed unanswered", [](RawCompanion &server, int fd, int nth) {
             qint64 sent = 0;
             return nth == 0 && server.send(fd, clockResponse(RawCompanion::request()), sent);
         }, "ok ok ok ok", 7, 4},
        {"a second request cut inside its answer", [](RawCompanion &server, int fd, int nth) {
             qint64 sent = 0;
             const QByteArray response = clockResponse(RawCompanion::request());
             return server.send(fd, nth == 0 ? response : response.first(20), sent) && nth == 0;
         }, "ok fail ok fail", 4, 2},
        {"every request closed unanswered", [](RawCompanion &, int, int) { return false; }, "fail fail fail fail", 4, 4},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        RawCompanion server(row.answer);
        const std::unique_ptr<OrvaneLink> link = linkTo(server.port());
        QStringList outcomes;
        for (int i = 0; i < 4; ++i) {
            outcomes << (failureOf(*link).isEmpty() ? QStringLiteral("ok") : QStringLiteral("fail"));
            // The peer's side of a connection it ended is gone before the next exchange, or not.
            QTest::qWait(i % 2 ? 50 : 0);
        }
        EXPECT_EQ(outcomes.join(u' ').toStdString(), row.outcomes);
        EXPECT_EQ(server.requests(), row.requests);
        EXPECT_EQ(server.connections(), row.connections);
    }
}

// A companion that keeps its connections and answers each request twice, the second time 70 or
// 130 ms later with a stale tempo, before it reads the next request: the late copy comes while the
// link's next exchange on that connection waits for its own answer. It is never taken for that
// answer: every clock the link applies has the real tempo, and the link stays connected. Answers
// that name their request tell the late copy apart, and so does one that names none after one
// that named its request (a connection is kept only after such an answer); after an answer that
// names none, the connection is not used again. Each of these was once taken for the next answer
// in about half the polls.
TEST_F(OrvaneLinkTest, ALateSecondAnswerIsNeverTakenForTheNextReply)
{
    const struct {
        const char *name;
        bool firstNamed, lateNamed;
        int lateMs;
    } rows[] = {
        {"both naming their request", true, true, 70},
        {"both naming none", false, false, 70},
        {"the late one naming none", true, false, 70},
        {"the late one naming none, later", true, false, 130},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        RawCompanion server([&row](RawCompanion &companion, int fd, int) {
            const QByteArray asked = RawCompanion::request();
            qint64 sent = 0;
            if (!companion.send(fd, clockResponse(asked, 120, row.firstNamed), sent))
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(row.lateMs));
            return companion.send(fd, clockResponse(asked, 90, row.lateNamed), sent);
        });
        const std::unique_ptr<OrvaneLink> link = linkTo(server.port());
        QList<double> tempos;
        int unreachable = 0;
        link->onStatus = [&](const OrvaneClock &clock, const std::optional<OrvaneClock> &) { tempos << clock.tempo; };
        QObject::connect(link.get(), &OrvaneLink::stateChanged,
                         [&] { unreachable += link->state() == OrvaneLink::State::unreachable; });
        link->connectLink();
        constexpr int samples = 40;
        EXPECT_TRUE(QTest::qWaitFor([&] { return tempos.size() >= samples; }, patience)) << tempos.size() << " clocks";
        link->disconnectLink();
        EXPECT_EQ(tempos.count(90.0), 0) << "of " << tempos.size() << " clocks applied";
        EXPECT_EQ(unreachable, 0);
    }
}

// A companion that keeps its connections and names the request in its first answer on each, but
// another in its later ones (a count of its own, 0, a text, or an endless run of answers naming 0)
// connects and stays connected: an answer on a kept connection that names another request is not
// taken for this one (it may be a late copy), and the request goes again on a new connection,
// where the first answer names it. The link hangs up on the kept connection at once: nothing is
// read past the answer that named another request.
TEST_F(OrvaneLinkTest, ACompanionWhoseLaterAnswersOnAConnectionNameAnotherRequestConnects)
{
    const struct {
        const char *name;
        QJsonValue (*id)(qint64 asked);
        bool endless;
    } rows[] = {
        {"the id + 1000", [](qint64 asked) { return QJsonValue(asked + 1000); }, false},
        {"0", [](qint64) { return QJsonValue(0); }, false},
        {"\"x\"", [](qint64) { return QJsonValue(QStringLiteral("x")); }, false},
        {"endless answers naming 0", [](qint64) { return QJsonValue(0); }, true},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        RawCompanion server([&row](RawCompanion &companion, int fd, int nth) {
            const QByteArray asked = RawCompanion::request();
            qint64 sent = 0;
            if (nth == 0)
                return companion.send(fd, clockResponse(asked), sent);
            const qint64 id = QJsonDocument::fromJson(asked.mid(asked.indexOf("\r\n\r\n") + 4)).object().value(QStringLiteral("id")).toInteger();
            const QByteArray answer = renamed(clockAnswer(asked), row.id(id));
            const QByteArray response = "HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(answer.size()) + "\r\n\r\n" + answer;
            if (!row.endless)
                return companion.send(fd, response, sent);
            // Until the link hangs up; a gigabyte ends a run that it never does.
            while (sent < (qint64(1) << 30) && companion.send(fd, response, sent)) {
            }
            return false;
        });
        // A request that waited on a kept connection for an answer naming it would fail by this deadline.
        const std::unique_ptr<OrvaneLink> link = linkTo(server.port(), 2000);
        int clocks = 0;
        int unreachable = 0;
        link->onStatus = [&](const OrvaneClock &, const std::optional<OrvaneClock> &) { ++clocks; };
        QObject::connect(link.get(), &OrvaneLink::stateChanged,
                         [&] { unreachable += link->state() == OrvaneLink::State::unreachable; });
        link->connectLink();
        EXPECT_TRUE(QTest::qWaitFor([&] { return clocks >= 10 || unreachable > 0; }, patience)) << clocks << " clocks";
        const QString message = link->stateMessage();
        link->disconnectLink();
        EXPECT_GE(clocks, 10);
        EXPECT_EQ(unreachable, 0) << message.toStdString();
        // Each poll asked at most twice: on the kept connection, then on a new one.
        EXPECT_LE(server.requests(), 2 * server.connections());
        EXPECT_LT(server.largestAnswer(), qint64(64) << 20);
    }
}

TEST_F(OrvaneLinkTest, OnlyACompanionOfThisAccountIsBelieved)
{
    // The kernel's answer replaced: another account, no answer at all, then this account.
    const struct {
        const char *name;
        std::optional<uid_t> uid;
        OrvaneLink::State state;
        const char *message;  // %1 the port; none when connected
    } rows[] = {
        {"another account", ::geteuid() + 1, OrvaneLink::State::unreachable,
         "Port %1 belongs to another account, so Quorl won't talk to it."},
        {"an owner the kernel does not tell", std::nullopt, OrvaneLink::State::unreachable,
         "Quorl can't tell which account owns port %1, so it won't talk to it."},
        {"this account", ::geteuid(), OrvaneLink::State::connected, nullptr},
    };
    auto link = linkToCompanion();
    companion.handler = [](const QJsonObject &r) { return FakeCompanion::clockReply(r, playingClock()); };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        std::optional<LoopbackConnection> asked;
        link->setPeerUidLookup([&asked, uid = row.uid](const LoopbackConnection &c) {
            asked = c;
            return uid;
        });
        const qsizetype sent = companion.requests.size();
        link->connectLink();
        ASSERT_TRUE(QTest::qWaitFor([&] { return link->state() != OrvaneLink::State::connecting; }, patience));
        EXPECT_EQ(link->state(), row.state);
        EXPECT_EQ(link->stateMessage().toStdString(), row.message ? QString::fromUtf8(row.message).arg(companion.port()).toStdString() : "");
        EXPECT_EQ(link->clock().has_value(), row.state == OrvaneLink::State::connected);
        // Asked about the socket listening on the companion's port, before anything was sent to it.
        ASSERT_TRUE(asked);
        EXPECT_EQ(asked->peerPort, companion.port());
        EXPECT_EQ(asked->peerAddress, quint32(INADDR_LOOPBACK));
        EXPECT_EQ(asked->localPort, 0);
        EXPECT_EQ(companion.requests.size() > sent, row.state == OrvaneLink::State::connected);
        link->disconnectLink();
    }
}

TEST_F(OrvaneLinkTest, ACompanionRunByAnotherUserIsNotBelieved)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "switching users needs root";
    // A child process serving a well-formed clock, as "nobody" and then as ourselves: only the
    // second connects the link. The child tells its port, then a byte for each connection.
    for (const bool switchUser : {true, false}) {
        SCOPED_TRACE(switchUser ? "as nobody" : "as ourselves");
        int told[2];
        ASSERT_EQ(::pipe2(told, O_CLOEXEC), 0);
        // The answers to the first requests' ids, made before the fork: the child allocates nothing.
        std::vector<QByteArray> responses;
        for (int id = 0; id < 256; ++id)
            responses.push_back(clockResponse("\r\n\r\n{\"id\":" + QByteArray::number(id) + "}"));
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            if (switchUser && (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0))
                ::_exit(3);
            quint16 port = 0;
            const int listener = listenLoopback(port);
            if (listener < 0)
                ::_exit(4);
            ::write(told[1], &port, sizeof port);
            for (;;) {
                const int fd = ::accept(listener, nullptr, nullptr);
                ::write(told[1], "a", 1);
                char buffer[4096] = {};
                // A request of the link fits in one read.
                if (::recv(fd, buffer, sizeof buffer - 1, 0) > 0) {
                    const char *id = std::strstr(buffer, "\"id\":");
                    const long n = id ? std::strtol(id + 5, nullptr, 10) : 0;
                    const QByteArray &response = responses[std::size_t(std::clamp(n, 0L, 255L))];
                    ::send(fd, response.constData(), size_t(response.size()), MSG_NOSIGNAL);
                }
                ::close(fd);
            }
        }
        ::close(told[1]);
        quint16 port = 0;
        const bool started = ::read(told[0], &port, sizeof port) == ssize_t(sizeof port);
        ::fcntl(told[0], F_SETFL, O_NONBLOCK);
        OrvaneLink link;
        link.setPort(port);
        link.setTiming({0.01, 0.01, 0.05, 10000});
        link.connectLink();
        // Several connections, so that the link has had every chance to believe one.
        int connections = 0;
        bool connected = false;
        const bool waited = QTest::qWaitFor(
            [&] {
                char bytes[64];
                connections += std::max<int>(0, int(::read(told[0], bytes, sizeof bytes)));
                connected = connected || link.isConnected();
                return connections >= 4;
            },
            patience);
        const QString message = link.stateMessage();
        link.disconnectLink();
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        ::close(told[0]);
        ASSERT_TRUE(started);
        EXPECT_TRUE(waited) << connections << " connections";
        EXPECT_EQ(connected, !switchUser);
        if (switchUser) {
            EXPECT_EQ(message.toStdString(), QStringLiteral("Port %1 belongs to another account, so Quorl won't talk to it.").arg(port).toStdString());
        }
    }
}
