// sync_orvane against a stand-in companion on the loopback address.
#include "agent_test_support.h"

#include "../editor/fake_companion.h"

#include <QTcpServer>
#include <QTest>

namespace quorl::test {
namespace {

class SyncTool : public AgentFixture {
protected:
    // Reads the state, but also applies whatever the arguments ask for: a new port, a nudge or an
    // action such as connect.
    QJsonObject status(const QJsonObject &args = {}) { return ok(QStringLiteral("sync_orvane"), args).toObject(); }
    // qWaitFor() keeps processing events, so the link can make progress while the test waits. It
    // gives false when the state hasn't come within patience.
    bool waitForState(OrvaneLink::State state)
    {
        return QTest::qWaitFor([&] { return model.orvaneLink().state() == state; }, patience);
    }
};

TEST_F(SyncTool, ArgumentsAreCheckedBeforeAnythingChanges)
{
    struct Case {
        QJsonObject args;
        const char *message;
    };
    // 65536 and -1 lie just outside the range at either end. The text "inf" is refused like any
    // other text that isn't a finite number.
    const Case cases[] = {
        {{{"port", 65536}}, "port must be a whole number from 0 to 65535."},
        {{{"port", -1}}, "port must be a whole number from 0 to 65535."},
        {{{"port", "seven"}}, "port must be a number."},
        {{{"nudge_ms", "inf"}}, "nudge_ms must be a number."},
        {{{"action", "rewind"}}, "action must be status, connect, disconnect, play, stop or seek."},
    };
    // Read beforehand, so the test doesn't rely on a particular default port.
    const qint64 port = model.orvaneLink().port();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_EQ(error(QStringLiteral("sync_orvane"), c.args), QString::fromUtf8(c.message));
    }
    EXPECT_EQ(model.orvaneLink().port(), port);
    EXPECT_EQ(model.orvaneLink().state(), OrvaneLink::State::off);
}

TEST_F(SyncTool, StatusReportsOptionsAndClampsTheNudge)
{
    // No action is given, so the options are stored while the link stays off. -3 is raised to 0
    // and 5000 lowered to 1000.
    const QJsonObject s = status({{"port", 7400}, {"orvane_beat_at_zero", -3}, {"nudge_ms", 5000}});
    EXPECT_EQ(s.value(QStringLiteral("link")).toString(), QStringLiteral("off"));
    EXPECT_EQ(s.value(QStringLiteral("port")).toInteger(), 7400);
    EXPECT_EQ(s.value(QStringLiteral("orvane_beat_at_zero")).toDouble(), 0);
    EXPECT_EQ(s.value(QStringLiteral("nudge_ms")).toDouble(), 1000);
    // The companion's own part is left out while there is no connection.
    EXPECT_FALSE(s.contains(QStringLiteral("orvane")));
}

TEST_F(SyncTool, ConnectsAndPlacesTheBarAtZeroWithTheCompanionsMetre)
{
    FakeCompanion companion;
    // Answers each request with a stopped clock in 4/4.
    companion.handler = [](const QJsonObject &request) {
        return FakeCompanion::clockReply(request, {{"playing", false}, {"beat", 0}, {"tempo", 120}, {"beats_per_bar", 4}});
    };
    ASSERT_TRUE(companion.listen());
    status({{"port", companion.port()}, {"action", "connect"}, {"orvane_bar_at_zero", 3}});
    ASSERT_TRUE(waitForState(OrvaneLink::State::connected));
    // Being connected isn't enough: the beats per bar come with the first clock, and without them
    // a bar can't be turned into beats.
    ASSERT_TRUE(QTest::qWaitFor([&] { return model.orvaneLink().clock().has_value(); }, patience));

    // Sent again now that the metre is known. Bars count from 1, so bar 3 starts after two bars of
    // four beats: (3 - 1) * 4 = 8.
    const QJsonObject s = status({{"orvane_bar_at_zero", 3}});
    EXPECT_EQ(s.value(QStringLiteral("link")).toString(), QStringLiteral("connected"));
    EXPECT_EQ(s.value(QStringLiteral("orvane_beat_at_zero")).toDouble(), 8);
    EXPECT_EQ(s.value(QStringLiteral("orvane")).toObject().value(QStringLiteral("beats_per_bar")).toInt(), 4);
    EXPECT_EQ(s.value(QStringLiteral("orvane_bar_at_zero")).toDouble(), 3);

    status({{"action", "disconnect"}});
    EXPECT_EQ(model.orvaneLink().state(), OrvaneLink::State::off);
}

TEST_F(SyncTool, AClosedPortIsReportedUnreachable)
{
    quint16 closed = 0;
    {
        // Listening without a port number lets the system choose a free one. The server closes at
        // the end of this block, which leaves a port where nobody answers.
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
        closed = probe.serverPort();
    }
    // call() is used because the reply itself isn't judged here; the test looks at the state the
    // link ends up in.
    call(QStringLiteral("sync_orvane"), {{"port", closed}, {"action", "connect"}});
    ASSERT_TRUE(waitForState(OrvaneLink::State::unreachable));
    const QJsonObject s = status();
    EXPECT_EQ(s.value(QStringLiteral("link")).toString(), QStringLiteral("unreachable"));
    EXPECT_TRUE(s.value(QStringLiteral("problem")).toString().contains(QString::number(closed)));
    status({{"action", "disconnect"}});
}

TEST_F(SyncTool, ConnectingToANewPortReportsThatPort)
{
    // Unreachable on one closed port, then told another along with connect: the problem named is
    // the new port's, not what the link last said of the old one.
    quint16 first = 0, second = 0;
    {
        // Both listen at the same time, which guarantees two different ports. One after the other
        // could get the same number twice.
        QTcpServer a, b;
        ASSERT_TRUE(a.listen(QHostAddress::LocalHost) && b.listen(QHostAddress::LocalHost));
        first = a.serverPort();
        second = b.serverPort();
    }
    call(QStringLiteral("sync_orvane"), {{"port", first}, {"action", "connect"}});
    ASSERT_TRUE(waitForState(OrvaneLink::State::unreachable));
    // Both arguments go in one call, so the new port has to be in force before the connection is
    // tried.
    const QString problem = error(QStringLiteral("sync_orvane"), {{"port", second}, {"action", "connect"}});
    EXPECT_EQ(problem.toStdString(),
              QStringLiteral("Orvane isn't answering on port %1. Open Orvane (its MCP server starts with it).").arg(second).toStdString());
    status({{"action", "disconnect"}});
}

}  // namespace
}  // namespace quorl::test
