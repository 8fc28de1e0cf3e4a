/*
 * Checks the agent tools that report, measure and play the soundtrack, calling each by name and
 * comparing its JSON reply or error text. A generated WAV with a known peak and a known silence is
 * put into the model as the soundtrack, so the numbers a tool returns can be worked out by hand.
 * The playing tests also swap the player behind the shared SoundAudition for a silent one. That
 * object is reached through shared() rather than owned by a test, so the factory set before a test
 * is taken out again afterwards.
 */
#include "agent_test_support.h"

#include "model/media_error.h"
#include "sound/sound_audition.h"
#include "sound/sound_file.h"
#include "sound/sound_renderer.h"

#include <cmath>

namespace quorl::test {
namespace {

// A mono 48 kHz sound: silence, then a quiet tone with one loud sample.
struct SoundShape {
    double silentUntil = 0;  // seconds of zeros at the start
    double seconds = 4;
    // Has to lie before the end of the sound, as it is turned straight into a sample index: 2.5 s
    // gives index 120000 of the 192000 samples in 4 s.
    double spikeAt = -1;     // seconds; none when negative
};

class SoundTools : public AgentFixture {
protected:
    // Returns the path of the written file, ready to hand to useSoundtrack().
    QString writeSound(const QString &name, const SoundShape &shape)
    {
        const double rate = 48000;
        QList<float> samples(qsizetype(shape.seconds * rate));
        for (qsizetype i = 0; i < samples.size(); ++i) {
            const double t = double(i) / rate;
            // The tone runs on the time of the whole sound, not from the end of the silence. At
            // 0.1 it stays far below the 0.9 spike, so the peak can be at one sample only.
            samples[i] = t < shape.silentUntil ? 0.0f : float(0.1 * std::sin(2 * M_PI * 440 * t));
        }
        if (shape.spikeAt >= 0)
            samples[qsizetype(shape.spikeAt * rate)] = 0.9f;
        const QString p = path(name);
        AudioIO::write(PCM({samples}, rate), p);
        return p;
    }
    // Puts the soundtrack into the document directly, without opening the file, so seconds has to
    // agree with what was written. Without ops the sound has no chain at all, which is not the
    // same as an empty list.
    void useSoundtrack(const QString &file, double seconds, double start = 0, std::optional<QList<AudioOp>> ops = {})
    {
        model.mutateDocument([&](QuorlDocument &d) {
            Soundtrack s;
            s.path = file;
            s.name = QStringLiteral("tone");
            s.sourceDuration = seconds;
            s.start = start;
            // Moved out of the parameter, so the lambda is good for a single run.
            s.ops = std::move(ops);
            d.soundtrack = s;
        });
    }
    QJsonObject analyze(const QJsonObject &args = {}) { return ok(QStringLiteral("analyze_sound"), args).toObject(); }
};

TEST_F(SoundTools, GetSoundReportsTheSoundtrackAndTheEditorState)
{
    // With no sound the key is still there, holding null.
    EXPECT_EQ(ok(QStringLiteral("get_sound")).toObject(),
              parse(R"({"soundtrack": null, "processing": false, "recording": {"state": "idle"}})"));

    // The long fraction shows that the start is reported unrounded.
    useSoundtrack(QStringLiteral("/sounds/voice.wav"), 12.5, 1.2345678);
    model.setSoundProcessing(true);
    const QJsonObject got = ok(QStringLiteral("get_sound")).toObject();
    EXPECT_EQ(got.value(QStringLiteral("soundtrack")), AgentTools::soundtrackInfo(model.document().soundtrack));
    // The line above compares with soundtrackInfo(), which could be wrong in the same way as the
    // tool, so one value is checked against a literal.
    EXPECT_EQ(got.value(QStringLiteral("soundtrack")).toObject().value(QStringLiteral("start")).toDouble(), 1.2345678);
    EXPECT_EQ(got.value(QStringLiteral("processing")), QJsonValue(true));
    EXPECT_EQ(steps(), 0);
}

TEST_F(SoundTools, FiltersAreListedByCategoryFromTheTable)
{
    const QJsonArray categories = ok(QStringLiteral("list_sound_filters")).toArray();
    // Ends the test here when the count is off, because categories[4] is indexed below.
    ASSERT_EQ(categories.size(), 8);
    QStringList titles;
    for (const QJsonValue &c : categories)
        titles << c.toObject().value(QStringLiteral("category")).toString();
    // The order counts too: "Time & Pitch" has to be fifth for the index below to reach it.
    EXPECT_EQ(titles, (QStringList{"Edit", "Repair", "Levels", "EQ", "Time & Pitch", "Space", "Stereo", "Color"}));

    QStringList timeKinds;
    for (const QJsonValue &k : categories[4].toObject().value(QStringLiteral("kinds")).toArray())
        timeKinds << k.toObject().value(QStringLiteral("kind")).toString();
    EXPECT_EQ(timeKinds, (QStringList{"speed", "time_stretch", "pitch_shift"}));

    // Searches all categories. An unknown name gives an empty object, whose missing fields then
    // fail the comparisons.
    auto kind = [&](const QString &name) {
        for (const QJsonValue &c : categories)
            for (const QJsonValue &k : c.toObject().value(QStringLiteral("kinds")).toArray())
                if (k.toObject().value(QStringLiteral("kind")).toString() == name)
                    return k.toObject();
        return QJsonObject();
    };
    const QJsonObject reverb = kind(QStringLiteral("reverb"));
    EXPECT_EQ(reverb.value(QStringLiteral("title")).toString(), QStringLiteral("Reverb"));
    EXPECT_EQ(reverb.value(QStringLiteral("needs_range")), QJsonValue(false));
    const QJsonObject room = reverb.value(QStringLiteral("params")).toArray()[0].toObject();
    EXPECT_EQ(room.value(QStringLiteral("default")).toString(), QStringLiteral("Large Hall"));
    EXPECT_EQ(room.value(QStringLiteral("choices")).toArray().size(), 13);
    // A parameter without a unit leaves the key out instead of sending an empty one.
    EXPECT_FALSE(room.contains(QStringLiteral("unit")));
    EXPECT_EQ(kind(QStringLiteral("cut")).value(QStringLiteral("changes_length")), QJsonValue(true));
    // Hidden parameters are listed too; a unit shows when there is one.
    const QJsonArray noise = kind(QStringLiteral("noise_reduction")).value(QStringLiteral("params")).toArray();
    ASSERT_EQ(noise.size(), 5);
    // The whole object is compared, so a missing or an extra key fails as well.
    EXPECT_EQ(noise[3].toObject(), parse(R"({"key": "noise_start", "label": "Noise from", "default": -1, "min": -1,
                                            "max": 3600, "unit": "s"})"));
}

TEST_F(SoundTools, AnalysisCountsTimesFromTheStartOfTheWholeSound)
{
    // Zeros up to 1.5 s, tone up to 4 s, spike at 2.5 s.
    useSoundtrack(writeSound(QStringLiteral("tone.wav"), {1.5, 4, 2.5}), 4);

    const QJsonObject whole = analyze();
    EXPECT_NEAR(whole.value(QStringLiteral("duration")).toDouble(), 4, 1e-3);
    EXPECT_NEAR(whole.value(QStringLiteral("peak_at")).toDouble(), 2.5, 1e-3);

    // From 2 s: the peak 0.5 s into the stretch reads 2.5, the length is the stretch's.
    const QJsonObject late = analyze({{"start", 2}});
    EXPECT_NEAR(late.value(QStringLiteral("peak_at")).toDouble(), 2.5, 1e-3);
    EXPECT_NEAR(late.value(QStringLiteral("duration")).toDouble(), 2, 1e-3);

    // Silences move as well: the quiet run from 0.5 s of the stretch ends at 1.5 s.
    const QJsonArray quiet = analyze({{"start", 0.5}, {"min_silence", 0.2}}).value(QStringLiteral("silences")).toArray();
    ASSERT_EQ(quiet.size(), 1);
    EXPECT_NEAR(quiet[0].toArray()[0].toDouble(), 0.5, 0.02);
    EXPECT_NEAR(quiet[0].toArray()[1].toDouble(), 1.5, 0.02);

    // In the last row the start is numeric text and counts as 1, while the null end counts as
    // absent, which leaves 4 - 1 = 3 s.
    const struct {
        QJsonObject args;
        double duration;
    } stretches[] = {
        {{{"end", 3}}, 3},                 // end alone: from 0, nothing shifted
        {{{"start", 3}, {"end", 1}}, 0},   // an end before the start: nothing
        {{{"start", 99}, {"end", 120}}, 0},  // beyond the end: clamped to it
        {{{"start", "1"}, {"end", QJsonValue::Null}}, 3},
    };
    for (const auto &c : stretches)
        EXPECT_NEAR(analyze(c.args).value(QStringLiteral("duration")).toDouble(), c.duration, 1e-3);
    EXPECT_NEAR(analyze({{"end", 3}}).value(QStringLiteral("peak_at")).toDouble(), 2.5, 1e-3);
    EXPECT_EQ(steps(), 0);
}

TEST_F(SoundTools, AnalysisMeasuresTheChainOrTheOriginal)
{
    const QString file = writeSound(QStringLiteral("chain.wav"), {0, 2, 1});
    // A gain without a range, lowering the whole sound by 12 dB.
    useSoundtrack(file, 2, 0, QList<AudioOp>{AudioOp(AudioOpKind::gain, true, std::nullopt, std::nullopt, {{"db", -12}})});
    const double edited = analyze().value(QStringLiteral("peak_db")).toDouble();
    const double original = analyze({{"original", true}}).value(QStringLiteral("peak_db")).toDouble();
    // Only the difference is checked, so the test doesn't depend on the exact level of the spike.
    EXPECT_NEAR(original - edited, 12, 0.1);
    // "original" must be a boolean true to count.
    EXPECT_NEAR(analyze({{"original", "true"}}).value(QStringLiteral("peak_db")).toDouble(), edited, 1e-9);
}

TEST_F(SoundTools, AnalysisFailures)
{
    // Has to run before a soundtrack is set; the cases after it need one, or this error would come
    // up in place of theirs.
    EXPECT_EQ(error(QStringLiteral("analyze_sound")), QStringLiteral("There's no sound."));
    useSoundtrack(writeSound(QStringLiteral("a.wav"), {0, 1, -1}), 1);
    for (const char *key : {"start", "end", "silence_threshold", "min_silence"})
        EXPECT_EQ(error(QStringLiteral("analyze_sound"), {{QLatin1String(key), "soon"}}),
                  QLatin1String(key) + QStringLiteral(" must be a number."));
    // An unreadable source reports the engine's error, not a crash.
    useSoundtrack(path(QStringLiteral("missing.wav")), 1);
    // The wording belongs to the engine, so the test asks only that there is some.
    EXPECT_FALSE(error(QStringLiteral("analyze_sound")).isEmpty());
}

TEST_F(SoundTools, SoundToolNamesAreExact)
{
    // The case of a tool's name matters, and the error repeats the name as it was given.
    EXPECT_EQ(error(QStringLiteral("Get_Sound")), QStringLiteral("Unknown tool Get_Sound."));
}

// Hears nothing; every sound lasts as long as its file says.
struct SilentPlayer : SoundAudition::Player {
    // Borrowed from the fixture, which has to outlive the player.
    QStringList *opened;
    explicit SilentPlayer(QStringList *opened) : opened(opened) {}
    double open(const QString &path) override
    {
        // Noted before the probe, so a path that fails to open is recorded too.
        opened->append(path);
        const std::optional<AudioIO::Probe> p = AudioIO::probe(path);
        if (!p)
            throw MediaError(QStringLiteral("Couldn't open ") + path);
        // The cast comes before the division and keeps fractions of a second: 432000 frames at
        // 48000 give 9.0.
        return double(p->frames) / p->rate;
    }
    void play(double) override {}
    void stop() override {}
};

class PlaySound : public SoundTools {
protected:
    QStringList opened;
    void SetUp() override
    {
        SoundTools::SetUp();
        // The factory keeps a pointer to this fixture and hands its list to each player.
        SoundAudition::shared().setPlayerFactory([this] { return std::make_unique<SilentPlayer>(&opened); });
    }
    void TearDown() override
    {
        // An empty factory replaces the one that captured this fixture, so that no later test
        // calls into a destroyed object.
        SoundAudition::shared().setPlayerFactory({});
        SoundTools::TearDown();
    }
};

TEST_F(PlaySound, PlaysTheEditedSoundForAsLongAsAsked)
{
    // Stopping works even without a sound, while playing reports the error on the next line.
    EXPECT_EQ(ok(QStringLiteral("play_sound"), {{"stop", true}}).toObject(), (QJsonObject{{"playing", false}}));
    EXPECT_EQ(error(QStringLiteral("play_sound")), QStringLiteral("There's no sound."));

    // Ten seconds, with a cut of one: the audition plays the rendered nine.
    useSoundtrack(writeSound(QStringLiteral("ten.wav"), {0, 10, -1}), 10, 0,
                  QList<AudioOp>{AudioOp(AudioOpKind::cut, true, 1.0, 2.0)});
    // Times refer to the nine seconds left after the cut. From 2 s there are 7 left, so a duration
    // of 30 comes down to 7. A start of -4 counts as 0, and one of 50 leaves nothing.
    const struct {
        QJsonObject args;
        double seconds;
    } cases[] = {
        {{}, 9},
        {{{"start", 2}, {"duration", 3}}, 3},
        {{{"start", 2}, {"duration", 30}}, 7},
        {{{"start", -4}}, 9},
        {{{"start", 50}}, 0},
        {{{"duration", 0}}, 0},
    };
    for (const auto &c : cases) {
        const QJsonObject r = ok(QStringLiteral("play_sound"), c.args).toObject();
        // Holds for the rows of zero seconds as well.
        EXPECT_EQ(r.value(QStringLiteral("playing")), QJsonValue(true));
        EXPECT_NEAR(r.value(QStringLiteral("seconds")).toDouble(), c.seconds, 1e-3);
    }
    EXPECT_NE(opened.last(), model.document().soundtrack->path);  // the rendering, not the source
    EXPECT_EQ(error(QStringLiteral("play_sound"), {{"duration", "long"}}), QStringLiteral("duration must be a number."));
    EXPECT_EQ(ok(QStringLiteral("play_sound"), {{"stop", true}}).toObject(), (QJsonObject{{"playing", false}}));
    EXPECT_FALSE(SoundAudition::shared().isPlaying());
}

TEST_F(PlaySound, TheMotionStopsSoThatOnlyTheSoundIsHeard)
{
    useSoundtrack(writeSound(QStringLiteral("short.wav"), {0, 1, -1}), 1);
    model.setMode(WorkspaceMode::motion);
    model.togglePlay();
    // Without a running motion the check after play_sound would pass for nothing.
    ASSERT_TRUE(model.isPlaying());
    ok(QStringLiteral("play_sound"), {{"duration", 0.5}});
    EXPECT_FALSE(model.isPlaying());
    // Half a second asked for, in milliseconds.
    EXPECT_EQ(SoundAudition::shared().stopTimerInterval(), 500);
    // A second audition replaces the first and its timer.
    ok(QStringLiteral("play_sound"));
    // Without a duration no stop timer is set, so the 500 of the first audition must be gone.
    EXPECT_EQ(SoundAudition::shared().stopTimerInterval(), std::nullopt);
    // The audition is shared between tests, so it is stopped here by hand.
    SoundAudition::shared().stop();
}

}  // namespace
}  // namespace quorl::test
