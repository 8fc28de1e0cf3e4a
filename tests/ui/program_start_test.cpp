#include "app/quorl_app.h"
#include "quorl_process.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace quorl;
using namespace quorltest;

namespace {

struct ServerCase {
    QStringList arguments;
    bool enabled;
    bool automated;
    bool starts;
};

QJsonObject parse(const QByteArray &bytes) { return QJsonDocument::fromJson(bytes).object(); }

}  // namespace

TEST(ProgramStart, AgentServerStartsOnlyForPeopleAndWhenEnabled)
{
    const QString program = QStringLiteral("quorl");
    const ServerCase cases[] = {
        {{program}, true, false, true},
        {{program}, false, false, false},
        {{program, QStringLiteral("--snapshot=/tmp/s.png"), QStringLiteral("--claude")}, true, true, false},
        {{program, QStringLiteral("--selftest")}, true, true, false},  // without a value it still counts
        {{program, QStringLiteral("--selftest=/tmp/report")}, true, true, false},
        {{program, QStringLiteral("--snapshotting")}, true, true, false},  // a prefix is enough
        {{program, QStringLiteral("--mode=motion"), QStringLiteral("--snapshot")}, true, true, false},
        {{program, QStringLiteral("-snapshot"), QStringLiteral("snapshot")}, true, false, true},
        {{program, QStringLiteral("--render")}, true, false, true},
        {{program, QStringLiteral("--claude")}, false, false, false},
    };
    for (const ServerCase &c : cases) {
        const std::string name = c.arguments.join(u' ').toStdString();
        EXPECT_EQ(QuorlApp::isAutomatedRun(c.arguments), c.automated) << name;
        EXPECT_EQ(QuorlApp::startsAgentServer(c.arguments, c.enabled), c.starts) << name;
    }
}

// Started offscreen, quorl shows its window (the agents' target) and serves agents on the
// configured port; a termination signal quits it cleanly. "--render" as the last argument is no
// render request.
class ProgramRun : public ::testing::TestWithParam<std::pair<int, QStringList>> {};

TEST_P(ProgramRun, ServesAgentsOffscreenAndQuitsCleanlyOnSignal)
{
    const auto &[signal, arguments] = GetParam();
    QuorlRun quorl(arguments);
    ASSERT_TRUE(quorl.waitUntilServing()) << quorl.process().readAllStandardError().toStdString();

    const HttpReply init = postJson(quorl.port(),
        R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18"}})");
    EXPECT_EQ(init.status, 200);
    EXPECT_EQ(parse(init.body)[QStringLiteral("result")][QStringLiteral("serverInfo")][QStringLiteral("name")].toString(),
        QStringLiteral("quorl"))
        << init.body.toStdString();
    EXPECT_EQ(init.header("Mcp-Session-Id").size(), 36) << init.head.toStdString();

    // The shown window made its document the tools' target.
    const HttpReply call = postJson(quorl.port(),
        R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"get_document","arguments":{}}})");
    EXPECT_EQ(call.status, 200);
    const QJsonObject result = parse(call.body)[QStringLiteral("result")].toObject();
    const QString text = result[QStringLiteral("content")][0][QStringLiteral("text")].toString();
    EXPECT_FALSE(text.isEmpty()) << call.body.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("No Quorl document window is open."))) << text.toStdString();

    // An edited document does not hold up a quit by signal: nobody is there to answer.
    const HttpReply edit = postJson(quorl.port(),
        R"({"jsonrpc":"2.0","id":3,"method":"tools/call","params":{"name":"add_shape","arguments":{"type":"rectangle","x":100,"y":100,"width":50,"height":50}}})");
    EXPECT_FALSE(parse(edit.body)[QStringLiteral("result")][QStringLiteral("isError")].toBool()) << edit.body.toStdString();

    const auto ended = quorl.endWith(signal);
    ASSERT_TRUE(ended.has_value()) << "quorl did not quit after signal " << signal;
    EXPECT_EQ(ended->first, QProcess::NormalExit);
    EXPECT_EQ(ended->second, 0);
}

INSTANTIATE_TEST_SUITE_P(Signals, ProgramRun,
    ::testing::Values(std::make_pair(SIGTERM, QStringList()), std::make_pair(SIGINT, QStringList{QStringLiteral("--render")})),
    [](const auto &info) { return std::string(info.param.first == SIGTERM ? "Sigterm" : "SigintWithRenderLast"); });

TEST(ProgramStart, AutomatedOrDisabledRunsServeNoAgents)
{
    // A run starts its server, when it does, as its launch finishes; the first report of
    // "--trace-windows" comes half a second after that, however slowly the run got there.
    QuorlRun person({QStringLiteral("--trace-windows")});
    QuorlRun automated({QStringLiteral("--selftest"), QStringLiteral("--trace-windows")});
    QuorlRun disabled({QStringLiteral("--trace-windows")}, "AgentServerEnabled=false\n");
    for (QuorlRun *run : {&person, &automated, &disabled})
        ASSERT_TRUE(run->waitForStandardError("t=0.5 windows=")) << run->standardError().toStdString();
    EXPECT_TRUE(person.serving());
    EXPECT_FALSE(automated.serving());
    EXPECT_FALSE(disabled.serving());
    EXPECT_TRUE(automated.stillRunning());
    EXPECT_TRUE(disabled.stillRunning());
}

// A launch maps only what the first window needs: PDF import, the audio devices, scripts, the
// companion link, the sound kernels and video load their libraries at their first use (mapping
// them all made a launch about a third slower).
TEST(ProgramStart, LoadsNoLibraryThatOnlyLaterCommandsNeed)
{
    QProcess trace;  // what the dynamic linker would load, without running the program
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LD_TRACE_LOADED_OBJECTS"), QStringLiteral("1"));
    trace.setProcessEnvironment(env);
    trace.start(QStringLiteral(QUORL_BINARY), {});
    ASSERT_TRUE(trace.waitForFinished(60000));
    const QString loaded = QString::fromLocal8Bit(trace.readAllStandardOutput());
    ASSERT_TRUE(loaded.contains(QStringLiteral("libQt6Widgets.so"))) << loaded.toStdString();
    for (const char *library : {"libqpdf.so", "liblcms2.so", "libopenjp2.so", "libjpeg.so", "libQt6Multimedia.so", "libpulse.so",
                                "libQt6Qml.so", "libQt6Network.so", "libfftw3f.so", "librubberband.so", "libavcodec.so"})
        EXPECT_FALSE(loaded.contains(QLatin1String(library))) << library;
}
