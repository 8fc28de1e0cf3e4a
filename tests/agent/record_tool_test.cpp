#include "agent_test_support.h"
#include "../support/private_pulse.h"

#include "model/media_error.h"
#include "sound/audio_recorder.h"
#include "sound/sound_file.h"

#include <QTimer>

#include <cmath>

namespace quorl::test {
namespace {

// A recorder without a device: start records at once; stop hands over a take written
// beforehand (or the error it was told to report).
class FakeRecorder : public AudioRecorder {
public:
    QString take;
    QString failure;
    std::optional<Settings> started;
    // When set, a take prepares this many seconds first (as while a sleeping output wakes), then
    // records and stops by itself after its duration.
    double preparing = 0;

    void start(const Settings &settings, BeginHandler onBegin, FinishHandler onFinish) override
    {
        if (isRecording())
            throw MediaError(QStringLiteral("Already recording."));
        started = settings;
        finish_ = std::move(onFinish);
        if (preparing > 0) {
            setPhase({PhaseKind::preparing});
            const int length = int(settings.maxDuration.value_or(1) * 1000);
            QTimer::singleShot(int(preparing * 1000), this, [this, onBegin, length] {
                setPhase({PhaseKind::recording});
                if (onBegin)
                    onBegin();
                QTimer::singleShot(length, this, [this] { stop(); });
            });
            return;
        }
        setPhase({PhaseKind::recording, 0, 0});
        setElapsed(3.456);
        setInputName(QStringLiteral("Test Microphone"));
        if (onBegin)
            onBegin();
    }
    void stop() override
    {
        if (!isRecording())
            return;
        const bool begun = phase().kind != PhaseKind::preparing;
        setPhase({});
        RecordingResult result;
        if (!begun)
            result.error = QStringLiteral("Nothing was recorded (stopped during the count-in).");
        else if (failure.isEmpty())
            result.path = take;
        else
            result.error = failure;
        if (finish_)
            finish_(result);
    }
    void cancel() override { setPhase({}); }
    void countIn(qint64 beat, qint64 of) { setPhase({PhaseKind::countIn, beat, of}); }

private:
    FinishHandler finish_;
};

class RecordTool : public AgentFixture {
protected:
    FakeRecorder *recorder = nullptr;

    void SetUp() override
    {
        AgentFixture::SetUp();
        auto fake = std::make_unique<FakeRecorder>();
        recorder = fake.get();
        model.setRecorder(std::move(fake));
        const double rate = 48000;
        auto samples = QList<float>(qsizetype(rate));
        for (qsizetype i = 0; i < samples.size(); ++i)
            samples[i] = float(0.2 * std::sin(2 * M_PI * 220 * double(i) / rate));
        recorder->take = path(QStringLiteral("take.wav"));
        AudioIO::write(PCM({samples}, rate), recorder->take);
    }
    QJsonObject record(const QJsonObject &args) { return ok(QStringLiteral("record_sound"), args).toObject(); }
};

TEST_F(RecordTool, SettingsAreClampedAndTheCountInReported)
{
    const QJsonObject r = record({{"bpm", 1000}, {"count_in_bars", 2.7}, {"beats_per_bar", 3}, {"click_volume", -1},
                                  {"play_along", false}});
    EXPECT_EQ(r.value(QStringLiteral("recording")), QJsonValue(true));
    EXPECT_DOUBLE_EQ(r.value(QStringLiteral("count_in_seconds")).toDouble(), 0.9);
    EXPECT_EQ(r.value(QStringLiteral("status")).toObject(),
              parse(R"({"state": "recording", "seconds": 3.46, "input": "Test Microphone"})"));
    ASSERT_TRUE(recorder->started);
    EXPECT_EQ(recorder->started->bpm, 400);
    EXPECT_EQ(recorder->started->countInBars, 2);
    EXPECT_EQ(recorder->started->beatsPerBar, 3);
    EXPECT_EQ(recorder->started->clickVolume, 0);
    EXPECT_FALSE(recorder->started->maxDuration);

    EXPECT_EQ(error(QStringLiteral("record_sound"), {{"action", "begin"}}),
              QStringLiteral("Already recording; use action stop or cancel."));
    EXPECT_EQ(record({{"action", "cancel"}}), (QJsonObject{{"recording", false}}));
    EXPECT_EQ(record({{"action", "status"}}), (QJsonObject{{"state", "idle"}}));

    // Other clamps: no count-in, a tenth of a second at least, beats within 1…16.
    record({{"count_in_bars", 0}, {"duration", 0.01}, {"wait", false}, {"beats_per_bar", 40}, {"play_along", false}});
    EXPECT_EQ(recorder->started->countInBars, 0);
    EXPECT_EQ(recorder->started->maxDuration, 0.1);
    EXPECT_EQ(recorder->started->beatsPerBar, 16);
    record({{"action", "cancel"}});
}

TEST_F(RecordTool, StopReturnsTheNewSoundtrackAtThePlayhead)
{
    EXPECT_EQ(error(QStringLiteral("record_sound"), {{"action", "stop"}}), QStringLiteral("Not recording."));
    EXPECT_EQ(record({{"action", "cancel"}}), (QJsonObject{{"recording", false}}));

    model.setMode(WorkspaceMode::motion);
    record({{"at", 2}, {"play_along", false}});
    const QJsonObject stopped = record({{"action", "stop"}});
    EXPECT_EQ(stopped.value(QStringLiteral("file")).toString(), recorder->take);
    const QJsonObject s = stopped.value(QStringLiteral("soundtrack")).toObject();
    EXPECT_EQ(s.value(QStringLiteral("start")).toDouble(), 2);
    EXPECT_EQ(s, AgentTools::soundtrackInfo(model.document().soundtrack).toObject());
    EXPECT_EQ(error(QStringLiteral("record_sound"), {{"action", "stop"}}), QStringLiteral("Not recording."));
}

TEST_F(RecordTool, WaitingForATakeOfAGivenLength)
{
    const QJsonObject r = record({{"duration", 0.1}, {"count_in_bars", 0}, {"play_along", false}});
    EXPECT_EQ(r.value(QStringLiteral("file")).toString(), recorder->take);
    EXPECT_FALSE(recorder->isRecording());

    recorder->failure = QStringLiteral("The microphone went away.");
    EXPECT_EQ(error(QStringLiteral("record_sound"), {{"duration", 0.1}, {"count_in_bars", 0}, {"play_along", false}}),
              QStringLiteral("The microphone went away."));
}

// The count-in may begin late, once a sleeping output plays: the waiting call still gets the
// whole take, never a stop before it began.
TEST_F(RecordTool, AWaitingStartGetsATakeThatBeginsLate)
{
    recorder->preparing = 1.5;
    const QJsonObject r = record({{"duration", 0.2}, {"count_in_bars", 0}, {"play_along", false}});
    EXPECT_EQ(r.value(QStringLiteral("file")).toString(), recorder->take);
    EXPECT_FALSE(recorder->isRecording());
}

// A stop from another call ends a take that a start is waiting for: both answer with it.
TEST_F(RecordTool, AWaitingStartAndAStopFromAnotherCallBothGetTheTake)
{
    QCoro::Task<QJsonObject> waiting =
        AgentTools::call(QStringLiteral("record_sound"), {{"duration", 5}, {"count_in_bars", 0}, {"play_along", false}});
    ASSERT_TRUE(recorder->isRecording());
    const QJsonObject stopped = record({{"action", "stop"}});
    EXPECT_EQ(stopped.value(QStringLiteral("file")).toString(), recorder->take);
    const CallResult started{QCoro::waitFor(waiting)};
    ASSERT_FALSE(started.isError()) << started.text().toStdString();
    EXPECT_EQ(started.value().toObject(), stopped);
}

TEST_F(RecordTool, StopAnswersForTheRunningTakeWhoeverStartedIt)
{
    // A take of the tool that stopped by itself leaves its outcome with nobody to take it.
    record({{"duration", 5}, {"wait", false}, {"play_along", false}});
    recorder->stop();
    ASSERT_TRUE(QTest::qWaitFor([&] { return model.document().soundtrack.has_value(); }, patience));
    const QString first = recorder->take;

    // Then a take from the recording sheet, stopped by the tool: the answer is this take's.
    recorder->take = path(QStringLiteral("sheet take.wav"));
    ASSERT_TRUE(QFile::copy(first, recorder->take));
    bool sheetHeard = false;
    model.startRecording(AudioRecorder::Settings{}, false,
                         [&](const std::optional<Soundtrack> &s, const QString &) { sheetHeard = s.has_value(); });
    recorder->countIn(2, 4);
    EXPECT_EQ(record({{"action", "status"}}), parse(R"({"state": "count_in", "beat": 2, "of": 4})"));
    const QJsonObject stopped = record({{"action", "stop"}});
    EXPECT_EQ(stopped.value(QStringLiteral("file")).toString(), recorder->take);
    EXPECT_EQ(stopped.value(QStringLiteral("soundtrack")).toObject(),
              AgentTools::soundtrackInfo(model.document().soundtrack).toObject());
    EXPECT_TRUE(sheetHeard);  // the sheet still hears its own take

    // A sheet take that fails answers with its error.
    recorder->failure = QStringLiteral("The microphone went away.");
    model.startRecording(AudioRecorder::Settings{}, false, [](const std::optional<Soundtrack> &, const QString &) {});
    EXPECT_EQ(error(QStringLiteral("record_sound"), {{"action", "stop"}}), QStringLiteral("The microphone went away."));
}

TEST_F(RecordTool, NumberArgumentsAreChecked)
{
    for (const char *key : {"count_in_bars", "bpm", "beats_per_bar", "click_volume", "duration", "at"}) {
        EXPECT_EQ(error(QStringLiteral("record_sound"), {{QLatin1String(key), "many"}}),
                  QLatin1String(key) + QStringLiteral(" must be a number."));
        EXPECT_FALSE(recorder->isRecording());
    }
}

// A count past the 64-bit range has no whole number to clamp: the call fails, read with the other
// arguments, before anything changes (the playhead stays, no take starts). Such counts were
// clamped to 16 and recorded with them.
TEST_F(RecordTool, CountsPastEveryWholeNumberAreRefusedBeforeAnythingChanges)
{
    model.setMode(WorkspaceMode::motion);
    model.seek(1);
    const struct {
        const char *key;
        QJsonValue value;
    } cases[] = {
        {"count_in_bars", 1e300},        {"count_in_bars", "1e300"},  {"count_in_bars", -1e300},
        {"count_in_bars", 9.3e18},       {"beats_per_bar", 1e300},    {"beats_per_bar", "-1e300"},
        {"beats_per_bar", -9.3e18},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.key) + " " + QJsonDocument(QJsonArray{c.value}).toJson(QJsonDocument::Compact).toStdString());
        const QJsonObject args{{QLatin1String(c.key), c.value}, {"at", 2}, {"duration", 1}, {"play_along", false}};
        EXPECT_EQ(error(QStringLiteral("record_sound"), args), QLatin1String(c.key) + QStringLiteral(" is out of range."));
        EXPECT_FALSE(recorder->started);
        EXPECT_FALSE(recorder->isRecording());
        EXPECT_EQ(model.playhead(), 1);
    }
    // The largest counts within the range are clamped, as every count is.
    record({{"count_in_bars", 9.2e18}, {"beats_per_bar", -9.2e18}, {"play_along", false}});
    ASSERT_TRUE(recorder->started);
    EXPECT_EQ(recorder->started->countInBars, 16);
    EXPECT_EQ(recorder->started->beatsPerBar, 1);
    record({{"action", "cancel"}});
}

// ---- a real take from the private sound server ---------------------------------------------------

// The tool records a second from the null sink's monitor of a sound server of the test's own.
TEST(RecordToolDevice, RecordsASecondFromThePrivateServer)
{
    if (!PrivatePulse::available())
        GTEST_SKIP() << "PulseAudio is not installed here";
    PrivatePulse pulse;
    ASSERT_TRUE(pulse.start());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QUORL_RECORD_CHILD"), QStringLiteral("1"));
    env.insert(QStringLiteral("PULSE_SERVER"), pulse.address());
    EXPECT_TRUE(runChild(QStringLiteral("RecordToolDeviceChild.ASecond"), env));
}

class RecordToolDeviceChild : public AgentFixture {};

TEST_F(RecordToolDeviceChild, ASecond)
{
    if (qEnvironmentVariableIsEmpty("QUORL_RECORD_CHILD"))
        GTEST_SKIP() << "runs in a child process";
    QStandardPaths::setTestModeEnabled(true);
    const QJsonObject r =
        ok(QStringLiteral("record_sound"), {{"duration", 1}, {"count_in_bars", 0}, {"play_along", false}}).toObject();
    const QString file = r.value(QStringLiteral("file")).toString();
    ASSERT_TRUE(QFileInfo::exists(file)) << r.value(QStringLiteral("file")).toString().toStdString();
    const PCM take = AudioIO::read(file);
    QFile::remove(file);
    // All of the second: what the server still held at the stop was read before the file closed.
    EXPECT_NEAR(double(take.frameCount()) / take.rate, 1.0, 0.05);
    EXPECT_EQ(model.document().soundtrack.has_value(), true);
}

}  // namespace
}  // namespace quorl::test
