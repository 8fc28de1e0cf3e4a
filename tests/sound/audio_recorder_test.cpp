#include "model/media_error.h"
#include "sound/audio_recorder.h"
#include "sound/sound_file.h"
#include "sound_test_support.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>

using namespace quorl;

namespace {

// Records without devices: the test feeds the input and moves the clock.
class TestRecorder : public AudioRecorder {
public:
    explicit TestRecorder(double *clock, int channels = 1) : AudioRecorder(nullptr, [clock] { return *clock; }), channels_(channels) {}
    int opened = 0;
    // With a click output, the test plays its part: it fixes the count-in's start and says what
    // the output's device played when.
    bool clicks = false;
    using AudioRecorder::clickTiming;
    using AudioRecorder::ClickTiming;
    using AudioRecorder::clickDevice;

protected:
    void openDevices(const CountIn &, int &rate, int &channels) override
    {
        ++opened;
        setInputName(QStringLiteral("Test input"));
        rate = 48000;
        channels = channels_;
    }
    void closeDevices() override {}
    bool clicksRunning() const override { return clicks; }

private:
    int channels_;
};

class AudioRecorderTest : public ::testing::Test {
protected:
    // Takes go to the test-mode music folder; other suites of this process read the real paths.
    static void SetUpTestSuite() { QStandardPaths::setTestModeEnabled(true); }
    static void TearDownTestSuite() { QStandardPaths::setTestModeEnabled(false); }
    double now = 100;
    QList<RecordingResult> finished;
    int begun = 0;

    void start(AudioRecorder &r, AudioRecorder::Settings s = {})
    {
        r.start(s, [this] { ++begun; }, [this](const RecordingResult &res) { finished << res; });
    }
    // `seconds` of input from host time `at`, sample i of channel c being (i + 1) / 1e6 + c.
    static std::vector<float> input(double seconds, int channels)
    {
        std::vector<float> v(size_t(seconds * 48000) * size_t(channels));
        for (size_t i = 0; i < v.size() / size_t(channels); ++i)
            for (int c = 0; c < channels; ++c)
                v[i * size_t(channels) + size_t(c)] = float(i + 1) / 1e6f + float(c);
        return v;
    }
    void TearDown() override
    {
        for (const RecordingResult &r : finished)
            if (r.path)
                QFile::remove(*r.path);
    }
};

float click(double gain, double freq, int j)
{
    const double t = j / 48000.0;
    return float(gain) * float(std::sin(2 * std::numbers::pi * freq * t) * std::exp(-90 * t));
}

}  // namespace

TEST(RecorderCountIn, ClicksFollowTheSettings)
{
    struct Case {
        AudioRecorder::Settings settings;
        qint64 beats;
        double beatLength;
        QList<bool> accents;
    };
    const QList<Case> cases{
        {{}, 4, 0.5, {true, false, false, false}},
        {{2, 120, 3, 0.7, {}}, 6, 0.5, {true, false, false, true, false, false}},
        {{1, 20, 2, 0.7, {}}, 2, 3.0, {true, false}},
        {{1, 1000, 2, 0.7, {}}, 2, 0.15, {true, false}},
        {{1, 120, 0, 0.7, {}}, 1, 0.5, {true}},  // a bar of one beat: every click accented
        {{0, 120, 4, 0.7, {}}, 0, 0.5, {}},
        {{-3, 120, 4, 0.7, {}}, 0, 0.5, {}},
    };
    for (const Case &c : cases) {
        const AudioRecorder::CountIn in = AudioRecorder::countIn(c.settings);
        EXPECT_EQ(in.beats, c.beats);
        EXPECT_DOUBLE_EQ(in.beatLength, c.beatLength);
        EXPECT_EQ(in.clicks.frameCount(), qint64(48000 * c.beatLength * double(c.beats)));
        for (qsizetype k = 0; k < c.accents.size(); ++k) {
            const qint64 first = qint64(double(k) * c.beatLength * 48000);
            const double gain = 0.7 * (c.accents[k] ? 0.9 : 0.6);
            const double freq = c.accents[k] ? 1760 : 1320;
            EXPECT_FLOAT_EQ(in.clicks.channels[0][first + 5], click(gain, freq, 5)) << k;
            EXPECT_EQ(in.clicks.channels[0][first + 1700], 0.0f);  // 35 ms of click, then silence
        }
    }
    // The default count-in: clicks at 0, 0.5, 1 and 1.5 s, the first at 0.63 and 1760 Hz.
    const PCM clicks = AudioRecorder::countIn({}).clicks;
    EXPECT_FLOAT_EQ(clicks.channels[0][7], click(0.63, 1760, 7));
    EXPECT_FLOAT_EQ(clicks.channels[0][24007], click(0.42, 1320, 7));
}

// The click output's blocks, read as its thread asks for them, 20 ms each; without a device the
// word is that nothing has played, so a block sounds at the host time it is read. The first block
// fixes the count-in's start 0.1 s later; the next is read late, the device's word putting it 2.5
// ms into the first click (a waking device's word jumps so). That click still sounds whole, from
// its first frame, and each click after it a beat later: none is cut.
TEST(RecorderCountIn, AClickOutputThatFindsItselfInTheFirstClickPlaysItWhole)
{
    double clock = 100;
    const AudioRecorder::CountIn count = AudioRecorder::countIn({1, 120, 4, 0.7, {}});
    auto timing = std::make_shared<TestRecorder::ClickTiming>(100.0);
    const std::unique_ptr<QIODevice> device = TestRecorder::clickDevice(count, timing, [&clock] { return clock; });
    ASSERT_TRUE(device->open(QIODevice::ReadOnly));
    constexpr qint64 block = 960;
    QList<float> heard;  // the left channel of what was read
    const auto read = [&] {
        std::vector<float> frames(2 * block);
        ASSERT_EQ(device->read(reinterpret_cast<char *>(frames.data()), qint64(frames.size() * sizeof(float))), 2 * block * 4);
        for (qint64 j = 0; j < block; ++j)
            heard.append(frames[size_t(2 * j)]);
    };
    read();
    ASSERT_TRUE(timing->start());
    EXPECT_DOUBLE_EQ(*timing->start(), 100.1);
    EXPECT_EQ(*std::max_element(heard.begin(), heard.end(), [](float a, float b) { return std::abs(a) < std::abs(b); }), 0.0f);
    clock = 100.1025 - double(block) / 48000;
    while (heard.size() < block + qint64(0.5 * 48000) + AudioRecorder::CountIn::clickFrames)
        read();
    const QList<float> &clicks = count.clicks.channels[0];
    for (const qint64 click : {qint64(0), qint64(0.5 * 48000)}) {
        SCOPED_TRACE(click);
        for (qint64 j = 0; j < AudioRecorder::CountIn::clickFrames; ++j)
            ASSERT_EQ(heard[block + click + j], clicks[click + j]) << j;
    }
}

TEST_F(AudioRecorderTest, CountsInThenRecordsFromTheExactFrame)
{
    TestRecorder r(&now);
    start(r);
    EXPECT_EQ(r.phase().kind, AudioRecorder::PhaseKind::preparing);
    EXPECT_EQ(r.inputName(), QStringLiteral("Test input"));
    ASSERT_TRUE(r.file().has_value());
    const QString file = *r.file();
    EXPECT_TRUE(file.startsWith(AudioRecorder::folder()));

    struct Step {
        double at;
        AudioRecorder::Phase phase;
    };
    using K = AudioRecorder::PhaseKind;
    for (const Step &s : {Step{100.2, {K::preparing}}, Step{100.3, {K::countIn, 1, 4}}, Step{101.0, {K::countIn, 2, 4}},
                          Step{102.2, {K::countIn, 4, 4}}}) {
        now = s.at;
        r.tick();
        EXPECT_EQ(r.phase(), s.phase) << s.at;
    }
    // The meter moves during the count-in; nothing is written before the take begins.
    const std::vector<float> early = input(0.1, 1);
    r.handle(early.data(), 4800, 1, 102.0);
    r.tick();
    EXPECT_GT(r.level(), 0.0f);
    EXPECT_EQ(begun, 0);

    // One buffer crossing the start: the take begins at its frame 12000.
    const std::vector<float> crossing = input(1, 1);
    r.handle(crossing.data(), 48000, 1, 102.0);
    now = 102.25;
    r.tick();
    EXPECT_EQ(r.phase().kind, K::recording);
    EXPECT_EQ(begun, 1);
    now = 103.0;
    r.tick();
    EXPECT_DOUBLE_EQ(r.elapsed(), 0.75);
    r.stop();
    EXPECT_EQ(r.phase().kind, K::idle);
    EXPECT_EQ(r.elapsed(), 0);
    EXPECT_EQ(r.level(), 0.0f);
    EXPECT_EQ(r.inputName(), QStringLiteral("Test input"));
    ASSERT_EQ(finished.size(), 1);
    ASSERT_EQ(finished[0].path, file);
    const PCM take = AudioIO::read(file);
    ASSERT_EQ(take.frameCount(), 36000);
    EXPECT_FLOAT_EQ(take.channels[0][0], crossing[12000]);
    EXPECT_EQ(begun, 1);
}

// One bar of four at 120 bpm whose output begins to play at 100.3 and, once 1.0 s of its stream
// has played, stalls for 37 ms: the last click, 1.8 s into the stream, is heard at 101.837 instead
// of 101.8. The count-in runs on to a beat after it, where the take begins; the input that arrived
// before the output said so lands in the take from that frame.
TEST_F(AudioRecorderTest, TheTakeBeginsABeatAfterTheLastClickAsTheOutputPlayedIt)
{
    TestRecorder r(&now);
    r.clicks = true;
    start(r);
    const auto timing = r.clickTiming();  // a copy: the recorder drops its own once the take begins
    ASSERT_TRUE(timing);
    now = 100.2;
    r.tick();
    EXPECT_EQ(r.phase().kind, AudioRecorder::PhaseKind::preparing);
    timing->settle(100.3);
    const qint64 lastClick = qint64(1.8 * 48000);
    const auto played = [](double host) { return host < 101.0 ? host - 100.0 : std::max(1.0, host - 100.037); };
    const std::vector<float> early = input(1, 1);
    const std::vector<float> late = input(1, 1);
    bool fed = false;
    for (now = 100.3; now < 102.6; now += 0.02) {
        // The output's thread says what it played with each block it is asked for, until closed.
        if (r.clickTiming())
            timing->observe(lastClick, now, played(now));
        r.tick();
        if (now > 101.7 && !fed) {
            // Captured from 101.8 on, before the output played the last click.
            r.handle(early.data(), 48000, 1, 101.8);
            fed = true;
        }
        if (now > 102.25 && now < 102.33) {
            // On the line the count-in has ended; as heard it has not.
            EXPECT_EQ(r.phase(), (AudioRecorder::Phase{AudioRecorder::PhaseKind::countIn, 4, 4})) << now;
            EXPECT_EQ(begun, 0);
        }
    }
    EXPECT_EQ(r.phase().kind, AudioRecorder::PhaseKind::recording);
    EXPECT_EQ(begun, 1);
    r.handle(late.data(), 48000, 1, 102.8);
    now = 103.0;
    r.stop();
    ASSERT_EQ(finished.size(), 1);
    ASSERT_TRUE(finished[0].ok()) << finished[0].error.toStdString();
    const PCM take = AudioIO::read(*finished[0].path);
    // 102.337: 0.537 s into the first buffer.
    const qint64 first = std::llround(0.537 * 48000);
    ASSERT_EQ(take.frameCount(), std::llround((103.0 - 102.337) * 48000));
    EXPECT_FLOAT_EQ(take.channels[0][0], early[size_t(first)]);
    EXPECT_FLOAT_EQ(take.channels[0][48000 - first], late[0]);
}

// Without a count-in the take begins a quarter of a second after the start, however long the
// input took to open (0.6 s here): its first frames are silence, and the input lands where it was
// captured, so that a take lines up with what played while it ran.
TEST_F(AudioRecorderTest, WithoutACountInTheTakeBeginsTheLeadAfterTheStart)
{
    class SlowToOpen : public TestRecorder {
    public:
        using TestRecorder::TestRecorder;
        double *clock = nullptr;

    protected:
        void openDevices(const CountIn &c, int &rate, int &channels) override
        {
            TestRecorder::openDevices(c, rate, channels);
            *clock += 0.6;
        }
    };
    SlowToOpen r(&now);
    r.clock = &now;
    start(r, {0, 120, 4, 0.7, {}});
    EXPECT_EQ(r.phase().kind, AudioRecorder::PhaseKind::recording);
    EXPECT_EQ(begun, 1);
    EXPECT_NEAR(r.elapsed(), 0.35, 1e-9);
    const std::vector<float> in = input(0.5, 1);
    r.handle(in.data(), 24000, 1, 100.6);
    now = 101.1;
    r.stop();
    ASSERT_EQ(finished.size(), 1);
    ASSERT_TRUE(finished[0].ok());
    const PCM take = AudioIO::read(*finished[0].path);
    ASSERT_EQ(take.frameCount(), 40800);
    EXPECT_EQ(take.channels[0][16799], 0.0f);
    EXPECT_FLOAT_EQ(take.channels[0][16800], in[0]);
}

TEST_F(AudioRecorderTest, StoppingInTheCountInKeepsNothing)
{
    TestRecorder r(&now);
    start(r);
    const QString file = *r.file();
    ASSERT_TRUE(QFileInfo::exists(file));
    now = 101;
    r.tick();
    r.stop();
    ASSERT_EQ(finished.size(), 1);
    EXPECT_FALSE(finished[0].ok());
    EXPECT_EQ(finished[0].error, QStringLiteral("Nothing was recorded (stopped during the count-in)."));
    EXPECT_FALSE(QFileInfo::exists(file));
    EXPECT_EQ(begun, 0);
}

TEST_F(AudioRecorderTest, CancelDeletesTheTakeAndCallsNoHandler)
{
    TestRecorder r(&now);
    start(r, {0, 120, 4, 0.7, {}});
    const QString file = *r.file();
    now = 100.25;
    r.tick();
    EXPECT_EQ(begun, 1);  // no count-in: recording 0.25 s after the start
    const std::vector<float> in = input(0.5, 1);
    r.handle(in.data(), 24000, 1, 100.25);
    r.cancel();
    EXPECT_TRUE(finished.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(file));
    EXPECT_EQ(r.phase().kind, AudioRecorder::PhaseKind::idle);
}

// A stop or cancel that arrives while the devices are still opening (the input can take a
// moment to answer) ends the run there: no take starts afterwards and no file is left.
TEST_F(AudioRecorderTest, AStopOrCancelDuringTheSetUpIsHonoured)
{
    class SlowInput : public TestRecorder {
    public:
        using TestRecorder::TestRecorder;
        std::function<void(AudioRecorder &)> meanwhile;
        int closed = 0;

    protected:
        void openDevices(const CountIn &c, int &rate, int &channels) override
        {
            TestRecorder::openDevices(c, rate, channels);
            meanwhile(*this);
        }
        void closeDevices() override { ++closed; }
    };
    const std::pair<const char *, std::function<void(AudioRecorder &)>> presses[] = {
        {"stop", [](AudioRecorder &r) { r.stop(); }},
        {"cancel", [](AudioRecorder &r) { r.cancel(); }},
    };
    for (const auto &[name, press] : presses) {
        SCOPED_TRACE(name);
        SlowInput r(&now);
        r.meanwhile = press;
        start(r, {0, 120, 4, 0.7, {}});
        EXPECT_EQ(r.phase().kind, AudioRecorder::PhaseKind::idle);
        EXPECT_FALSE(r.file());
        EXPECT_GE(r.closed, 1);
        now += 5;
        r.tick();
        QCoreApplication::processEvents();
        EXPECT_EQ(r.phase().kind, AudioRecorder::PhaseKind::idle);
        EXPECT_EQ(begun, 0);
        EXPECT_TRUE(finished.isEmpty());  // no file had been opened, so no handler runs
    }
}

TEST_F(AudioRecorderTest, AStartWhileRunningIsRefusedAndTheTakeGoesOn)
{
    TestRecorder r(&now);
    start(r);
    const QString file = *r.file();
    try {
        start(r);
        ADD_FAILURE() << "no error";
    } catch (const MediaError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Already recording."));
    }
    EXPECT_EQ(r.opened, 1);
    EXPECT_EQ(r.file(), file);
    r.cancel();
}

TEST_F(AudioRecorderTest, ATakeStopsByItselfAtItsLongest)
{
    TestRecorder r(&now, 4);
    AudioRecorder::Settings s{0, 120, 4, 0.7, 10.0};
    start(r, s);
    const std::vector<float> in = input(1, 4);
    r.handle(in.data(), 48000, 4, 100.25);
    now = 110.2;
    r.tick();
    EXPECT_TRUE(r.isRecording());
    now = 110.25;
    r.tick();
    EXPECT_FALSE(r.isRecording());
    ASSERT_EQ(finished.size(), 1);
    ASSERT_TRUE(finished[0].ok());
    // Four input channels make a file of the first two.
    const PCM take = AudioIO::read(*finished[0].path);
    ASSERT_EQ(take.channelCount(), 2);
    EXPECT_FLOAT_EQ(take.channels[0][0], in[0]);
    EXPECT_FLOAT_EQ(take.channels[1][0], in[1]);
}

TEST_F(AudioRecorderTest, InputLandsWhereItWasCapturedAndTheTakeEndsAtTheStop)
{
    // No count-in: the take begins at 100.25. Each case feeds buffers of 0.1 s (sample i of a
    // buffer is (i + 1) / 1e6) captured at the given times and stops at `stop`.
    struct Case {
        const char *name;
        std::vector<double> buffers;
        double stop;
        qint64 frames;
        std::vector<qint64> firstFrames;  // where each buffer's first sample lands; -1: not kept
    };
    const std::vector<Case> cases{
        {"late first input: silence before it", {100.75, 100.85}, 101.0, 33600, {24000, 28800}},
        {"a gap: silence in it", {100.25, 100.35, 100.95}, 101.25, 38400, {0, 4800, 33600}},
        {"a step of a few ms is no gap", {100.25, 100.353}, 101.0, 9600, {0, 4800}},
        {"overlap: what was written stays", {100.25, 100.30}, 101.0, 7200, {0, -1}},
        {"cut at the stop", {100.25, 100.35}, 100.40, 7200, {0, 4800}},
        {"no input at all: no take", {}, 101.0, 0, {}},
    };
    const std::vector<float> in = input(0.1, 1);
    for (const Case &c : cases) {
        finished.clear();
        TestRecorder r(&now);
        now = 100;
        start(r, {0, 120, 4, 0.7, {}});
        now = 100.25;
        r.tick();
        for (double at : c.buffers)
            r.handle(in.data(), 4800, 1, at);
        now = c.stop;
        r.stop();
        ASSERT_EQ(finished.size(), 1) << c.name;
        if (c.frames == 0) {
            EXPECT_FALSE(finished[0].ok()) << c.name;
            EXPECT_EQ(finished[0].error, QStringLiteral("Nothing was recorded: the audio input sent no sound.")) << c.name;
            continue;
        }
        ASSERT_TRUE(finished[0].ok()) << c.name;
        const PCM take = AudioIO::read(*finished[0].path);
        QFile::remove(*finished[0].path);
        ASSERT_EQ(take.frameCount(), c.frames) << c.name;
        const QList<float> &x = take.channels[0];
        for (size_t k = 0; k < c.firstFrames.size(); ++k) {
            const qint64 at = c.firstFrames[k];
            if (at < 0)
                continue;
            EXPECT_FLOAT_EQ(x[at], in[0]) << c.name << " buffer " << k;
            if (at > 0) {
                EXPECT_NE(x[at - 1], in[0]) << c.name << " buffer " << k;
            }
        }
        // What was not captured is silence.
        if (c.firstFrames[0] > 0) {
            EXPECT_EQ(x[c.firstFrames[0] - 1], 0.0f) << c.name;
        }
    }
    finished.clear();
}

TEST_F(AudioRecorderTest, TakesOfTheSameSecondGetTheirOwnNames)
{
    QTemporaryDir dir;
    const QDateTime at(QDate(2025, 3, 9), QTime(14, 5, 33));
    const QString first = AudioRecorder::takePath(dir.path(), at);
    EXPECT_EQ(QFileInfo(first).fileName(), QStringLiteral("Recording 2025-03-09 14.05.33.caf"));
    QFile(first).open(QIODevice::WriteOnly);
    const QString second = AudioRecorder::takePath(dir.path(), at);
    EXPECT_EQ(QFileInfo(second).fileName(), QStringLiteral("Recording 2025-03-09 14.05.33 2.caf"));
}
