#include "editor/orvane_link.h"
#include "editor_test_support.h"
#include "fake_companion.h"
#include "settle.h"
#include "model/media_error.h"

#include <QCoroTask>
#include <QSettings>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace quorl;
using namespace quorl::test;

namespace {

constexpr int patience = 30000;  // ms: generous, the machine may be busy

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

    // A link to the fake companion, polling fast so that tests wait little.
    std::unique_ptr<OrvaneLink> linkToCompanion()
    {
        EXPECT_TRUE(companion.listen());
        auto link = std::make_unique<OrvaneLink>();
        link->setPort(companion.port());
        link->setTiming({0.01, 0.01, 0.05, 10000});
        return link;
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
        {99999, "7400", 7400},     {QStringLiteral("7600"), nullptr, 7600},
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
        {[](const QJsonObject &r) { return FakeCompanion::Reply{200, FakeCompanion::toolText(r, QStringLiteral("no clock"), true)}; },
         QStringLiteral("Orvane: no clock")},
        {[](const QJsonObject &r) { return FakeCompanion::Reply{200, FakeCompanion::toolText(r, QStringLiteral("[1, 2]"))}; },
         QStringLiteral("Orvane sent an unexpected reply to sync_clock.")},
        {[](const QJsonObject &) { return FakeCompanion::Reply{200, "[]"}; }, QStringLiteral("Orvane didn't answer.")},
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
