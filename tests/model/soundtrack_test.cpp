/*
 * Checks when a soundtrack is heard, how loud it is at a given time, which file is played for it,
 * and how it and its audio operations are described and stored as JSON. Start and length give an
 * end, the document clips this to the audible range, the fades are fitted into that range, and the
 * gain follows from volume and fitted fades, so an error in an early step shows in the later ones.
 * Playback chooses between the source and a rendered file that an installed locator function
 * names. That locator is shared state, so the playback fixture installs it before a test and
 * removes it afterwards.
 */
#include "model/soundtrack.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <cmath>
#include <limits>

using namespace quorl;

namespace {

// NaN is unequal to everything, itself included, so it is used here for inputs and not for
// expected results.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Volume, fades, muting and the operation chain keep their defaults. A negative start places the
// beginning of the sound before the document.
Soundtrack track(double start, double source)
{
    Soundtrack s;
    s.path = "/music/song.wav";
    s.name = "song";
    s.sourceDuration = source;
    s.start = start;
    return s;
}

// Returns an optional so that a table row can hold either a range or nullopt, and equality can
// compare it directly with the result of audibleRange().
std::optional<AudioRange> range(double lower, double upper)
{
    return AudioRange{lower, upper};
}

}  // namespace

// ---- length and audible range --------------------------------------------------------------

TEST(SoundtrackTest, EndAndAudibleRange)
{
    // A missing chain and an empty one are different states of the track, although both must leave
    // the sound unprocessed.
    enum class Chain { none, empty, twoEnabled, twoDisabled, oneOfTwoEnabled };
    struct Case {
        const char *what;
        double start, source;
        Chain chain;
        // Length of the rendered sound. It replaces the source length only while at least one
        // operation is enabled: start 2 with 3 processed seconds ends at 5, but with both
        // operations disabled the source's 5 seconds count and it ends at 7.
        std::optional<double> processed;
        double documentDuration;
        // The end is not clipped to the document: a start of 8 with 5 seconds ends at 13, although
        // only 8 to 10 is audible.
        double end;
        // No value when nothing can be heard. A track that merely touches the document, by ending
        // at 0 or starting at its end, counts as that too. A document length that is NaN or
        // infinite does not clip the upper bound.
        std::optional<AudioRange> audible;
    };
    const Case cases[] = {
        {"inside the document", 2, 5, Chain::none, {}, 10, 7, range(2, 7)},
        {"negative start cuts the beginning", -1, 5, Chain::none, {}, 10, 4, range(0, 4)},
        {"starts after the end", 12, 5, Chain::none, {}, 10, 17, std::nullopt},
        {"runs past the end", 8, 5, Chain::none, {}, 10, 13, range(8, 10)},
        {"ends exactly at 0", -5, 5, Chain::none, {}, 10, 0, std::nullopt},
        {"starts exactly at the end", 10, 5, Chain::none, {}, 10, 15, std::nullopt},
        {"empty document", 0, 5, Chain::none, {}, 0, 5, std::nullopt},
        {"processed length applies", 2, 5, Chain::twoEnabled, 3.0, 10, 5, range(2, 5)},
        {"partly enabled chain still processed", 2, 5, Chain::oneOfTwoEnabled, 3.0, 10, 5, range(2, 5)},
        {"stale processed length ignored", 2, 5, Chain::twoDisabled, 3.0, 10, 7, range(2, 7)},
        {"empty chain ignores processed", 2, 5, Chain::empty, 3.0, 10, 7, range(2, 7)},
        {"not yet rendered", 2, 5, Chain::twoEnabled, std::nullopt, 10, 7, range(2, 7)},
        {"document duration not a number", 2, 5, Chain::none, {}, kNaN, 7, range(2, 7)},
        {"endless document", 2, 5, Chain::none, {}, kInf, 7, range(2, 7)},
    };
    for (const Case &c : cases) {
        Soundtrack s = track(c.start, c.source);
        s.processedDuration = c.processed;
        switch (c.chain) {
        case Chain::none:
            break;
        case Chain::empty:
            s.ops = QList<AudioOp>{};
            break;
        case Chain::twoEnabled:
        case Chain::twoDisabled:
        case Chain::oneOfTwoEnabled:
            // The first operation is off only for twoDisabled and the second is on only for
            // twoEnabled, so oneOfTwoEnabled leaves just the first one active.
            s.ops = QList<AudioOp>{AudioOp(AudioOpKind::speed, c.chain != Chain::twoDisabled),
                                   AudioOp(AudioOpKind::gain, c.chain == Chain::twoEnabled)};
            break;
        }
        EXPECT_EQ(s.end(), c.end) << c.what;
        EXPECT_EQ(s.audibleRange(c.documentDuration), c.audible) << c.what;
    }
}

TEST(SoundtrackTest, NotANumberStartHasNoAudibleRange)
{
    // Each comparison with a NaN bound is false, so a test for lower >= upper alone would take
    // this for a real range.
    EXPECT_EQ(track(kNaN, 5).audibleRange(10), std::nullopt);
    EXPECT_EQ(track(kNaN, 5).gain(1, 10), 0);
}

TEST(SoundtrackTest, ActiveOpsKeepChainOrder)
{
    Soundtrack s = track(0, 5);
    EXPECT_TRUE(s.activeOps().isEmpty());
    const AudioOp a(AudioOpKind::gain), b(AudioOpKind::reverb, false), c(AudioOpKind::echo);
    s.ops = QList<AudioOp>{a, b, c};
    // The disabled operation in the middle drops out and the others keep their order, which
    // matters because each works on the result of the one before.
    EXPECT_EQ(s.activeOps(), (QList<AudioOp>{a, c}));
    EXPECT_TRUE(s.hasActiveOps());
    s.ops = QList<AudioOp>{b};
    // The chain is not empty here, so looking only at its size would give the wrong answer.
    EXPECT_FALSE(s.hasActiveOps());
}

// ---- fades and gain ------------------------------------------------------------------------

TEST(SoundtrackTest, FadesFitTheAudibleRange)
{
    // Fades longer together than the audible range are scaled by the same factor. With 4 audible
    // seconds, 10 and 2 become 10 * 4 / 12 = 10 / 3 and 2 * 4 / 12 = 2 / 3. The audible length
    // counts, not the source length: a start of -2 with 6 seconds also leaves 4.
    struct Case {
        const char *what;
        double start, source, fadeIn, fadeOut;
        // Expected lengths after fitting. 1e308 + 1e308 overflows to infinity, and scaling by 4 /
        // infinity would turn both fades into 0, so the shares must be found without that sum;
        // 1.5e308 to 0.5e308 still has to split 3 to 1. One endless fade takes the whole range and
        // leaves the finite one nothing.
        double in, out;
    };
    // Document of 10 s throughout.
    const Case cases[] = {
        {"fit unchanged", 0, 4, 1, 1, 1, 1},
        {"fill exactly", 0, 4, 3, 1, 3, 1},
        {"shrunk together", 0, 4, 3, 3, 2, 2},
        {"shrunk in proportion", 0, 4, 10, 2, 10.0 / 3, 2.0 / 3},
        {"measured on the audible part", -2, 6, 3, 3, 2, 2},
        {"clipped by the document end", 8, 10, 2, 2, 1, 1},
        {"negative counts as 0", 0, 4, -1, 1, 0, 1},
        {"not a number counts as 0", 0, 4, kNaN, 1, 0, 1},
        {"no audible range", 12, 4, 1, 1, 0, 0},
        {"endless fade in takes the range", 0, 4, kInf, 1, 4, 0},
        {"two endless fades share it", 0, 4, kInf, kInf, 2, 2},
        // Each is finite, but their sum is not.
        {"two fades too long to add share it", 0, 4, 1e308, 1e308, 2, 2},
        {"the longer of two huge fades takes more", 0, 4, 1.5e308, 0.5e308, 3, 1},
    };
    for (const Case &c : cases) {
        Soundtrack s = track(c.start, c.source);
        s.fadeIn = c.fadeIn;
        s.fadeOut = c.fadeOut;
        const Soundtrack::Fades f = s.fades(10);
        // Compares within a few units in the last place, since shares such as 10 / 3 are rounded.
        EXPECT_DOUBLE_EQ(f.fadeIn, c.in) << c.what;
        EXPECT_DOUBLE_EQ(f.fadeOut, c.out) << c.what;
    }
}

// Fades are measured from the audible bounds. With a start of -1 and a fade of 2 seconds, time 1
// is halfway through a fade that begins at 0, hence 0.5. A 20-second track in a 10-second document
// fades out towards 10, so time 9 gives 0.5 as well.
TEST(SoundtrackTest, GainFollowsVolumeAndFades)
{
    struct Case {
        const char *what;
        // Both ends of the range belong to it, so the gain at time 10 is the full 0.8 without a
        // fade. Fitted fades never overlap: 3 and 3 in 4 seconds shrink to 2 and 2 and meet at
        // time 2 with gain 1. Volumes below 0 count as 0, but those above 1 are kept as
        // amplification.
        double start, source, volume, fadeIn, fadeOut, t, gain;
    };
    const Case cases[] = {
        {"mid fade in", 0, 10, 0.8, 2, 0, 1, 0.4},
        {"after fade in", 0, 10, 0.8, 2, 0, 3, 0.8},
        {"lower bound with fade in", 0, 10, 0.8, 2, 0, 0, 0},
        {"upper bound is inside", 0, 10, 0.8, 2, 0, 10, 0.8},
        {"upper bound with fade out", 0, 10, 0.8, 0, 2, 10, 0},
        {"mid fade out", 0, 10, 0.8, 0, 2, 9, 0.4},
        {"before the range", 1, 5, 0.8, 0, 0, 0.5, 0},
        {"after the range", 1, 5, 0.8, 0, 0, 6.01, 0},
        {"time not a number", 0, 10, 0.8, 0, 0, kNaN, 0},
        {"fade in from document start, not from a negative start", -1, 10, 1, 2, 0, 1, 0.5},
        {"fade out ends at document end", 0, 20, 1, 0, 2, 9, 0.5},
        {"both fades overlap after shrinking", 0, 4, 1, 3, 3, 2, 1},
        {"both fades at quarter", 0, 4, 1, 3, 3, 1, 0.5},
        {"negative volume gives 0", 0, 10, -0.5, 0, 0, 5, 0},
        {"volume above 1 kept", 0, 10, 2, 0, 0, 5, 2},
        {"starts after document end", 12, 5, 1, 0, 0, 10, 0},
    };
    for (const Case &c : cases) {
        Soundtrack s = track(c.start, c.source);
        s.volume = c.volume;
        s.fadeIn = c.fadeIn;
        s.fadeOut = c.fadeOut;
        EXPECT_DOUBLE_EQ(s.gain(c.t, 10), c.gain) << c.what;
        // Muting the same track must silence it for each row, including those with a gain above 0.
        s.muted = true;
        EXPECT_EQ(s.gain(c.t, 10), 0) << c.what << " (muted)";
    }
}

// ---- playback path -------------------------------------------------------------------------

class SoundtrackPlaybackTest : public ::testing::Test {
protected:
    // locate() is a static member and has no fixture object to ask, so its answer and its call
    // count have to be static too.
    static inline QString answer;
    static inline int calls = 0;

    static std::optional<QString> locate(const Soundtrack &)
    {
        ++calls;
        // An empty answer stands for an engine that knows no cache file for the track.
        return answer.isEmpty() ? std::nullopt : std::optional<QString>(answer);
    }

    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // Only names the file. It does not exist until writeRendering() creates it, so a test
        // starts with the rendering missing.
        answer = dir.filePath("render.caf");
        // Static members outlive a single test, so a count from the one before would carry over.
        calls = 0;
        Soundtrack::setCachePathLocator(&locate);
        s = track(0, 5);
        // One enabled operation is needed for a rendering to be considered at all.
        s.ops = QList<AudioOp>{AudioOp(AudioOpKind::gain)};
    }
    // The locator belongs to Soundtrack and not to the fixture. Left installed, it would go on
    // answering for tests that run later.
    void TearDown() override { Soundtrack::setCachePathLocator(nullptr); }

    void writeRendering()
    {
        // The content is no real audio, because playbackPath() is checked only for the path it
        // picks. The file is closed when f goes out of scope, before the caller looks for it.
        QFile f(answer);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("x");
    }

    // Deletes the folder and whatever was written in it when the fixture is destroyed.
    QTemporaryDir dir;
    Soundtrack s;
};

TEST_F(SoundtrackPlaybackTest, PlaysTheRenderingOnlyWhenItIsOnDisk)
{
    EXPECT_EQ(s.playbackPath(), s.path) << "rendering missing";
    writeRendering();
    // The track is unchanged since the call above, so the disk must be looked at on every call and
    // the earlier result not remembered.
    EXPECT_EQ(s.playbackPath(), answer);
    QFile::remove(answer);
    EXPECT_EQ(s.playbackPath(), s.path) << "rendering deleted";
    // Puts a folder at the very path of the rendering. A check for mere existence would accept it
    // and hand a folder to the player.
    ASSERT_TRUE(QDir().mkpath(answer));
    EXPECT_EQ(s.playbackPath(), s.path) << "a folder is no rendering";
}

TEST_F(SoundtrackPlaybackTest, SourcePlaysWithoutEnabledOperationsOrEngine)
{
    // With the rendering on disk, each fallback to the source below has its own cause and not just
    // a missing file.
    writeRendering();
    s.ops->first().enabled = false;
    EXPECT_EQ(s.playbackPath(), s.path);
    // With no enabled operation the locator must not even be asked.
    EXPECT_EQ(calls, 0);
    s.ops->first().enabled = true;
    answer.clear();
    EXPECT_EQ(s.playbackPath(), s.path) << "engine knows no cache file";
    // Having no locator is a normal state that must lead to the source, not to a call through
    // null.
    Soundtrack::setCachePathLocator(nullptr);
    EXPECT_EQ(s.playbackPath(), s.path) << "no engine installed";
}

// ---- operations ----------------------------------------------------------------------------

TEST(AudioOpTest, NewOperationsAreDistinctAndEmpty)
{
    const AudioOp a(AudioOpKind::gain), b(AudioOpKind::gain);
    // The identifier takes part in equality, so two new operations of the same kind already
    // differ.
    EXPECT_NE(a.id, b.id);
    EXPECT_FALSE(a.id.isNull());
    EXPECT_TRUE(a.params.isEmpty());
    EXPECT_TRUE(a.enabled);
    EXPECT_FALSE(a.start || a.end);
    // A copy keeps the identifier and therefore equals the original until one of its fields
    // changes.
    AudioOp c = a;
    EXPECT_EQ(c, a);
    c.params.insert("db", 0);
    EXPECT_NE(c, a) << "a stored default differs from an absent one";
}

// A value is looked up in the stored parameters first, then among the defaults of the operation's
// kind, and is 0 if neither has it. So threshold goes from -45 to the stored -30, and db, which
// the gate does not have, gives 0.
TEST(AudioOpTest, ValueFallsBackToTheTableDefaultThenZero)
{
    AudioOp gate(AudioOpKind::noiseGate);
    EXPECT_EQ(gate.value("threshold"), -45);
    EXPECT_EQ(gate.value("floor"), -80);
    gate.params.insert("threshold", -30);
    EXPECT_EQ(gate.value("threshold"), -30);
    EXPECT_EQ(gate.value("db"), 0) << "a key of another kind";
    gate.params.insert("extra", 7);
    EXPECT_EQ(gate.value("extra"), 7) << "stored values win even without a parameter";
    EXPECT_EQ(AudioOp(AudioOpKind::trim).value("anything"), 0);
}

// The text joins the parameters, or their defaults, and the time range with a middle dot. The
// range appears only when both bounds are set, so a trim with one bound has an empty summary and a
// trim with two shows the range without a leading dot. Parameters with named choices show the
// name, as room 8 does, and the stored noise_start and noise_end are left out.
TEST(AudioOpTest, Summary)
{
    struct Case {
        AudioOp op;
        const char *text;
    };
    const Case cases[] = {
        {AudioOp(AudioOpKind::gain, true, 1.0, 2.5, {{"db", 6}}), "Gain 6.0 dB \u00B7 1.00\u20132.50 s"},
        {AudioOp(AudioOpKind::noiseReduction, true, {}, {}, {{"noise_start", 1}, {"noise_end", 2}}),
         "Reduce 18 dB \u00B7 Sensitivity 1.5 \u00B7 Smoothing 0.50"},
        {AudioOp(AudioOpKind::fadeIn), "Length 1.00 s \u00B7 Curve Smooth"},
        {AudioOp(AudioOpKind::reverb, true, {}, {}, {{"room", 8}}), "Room Cathedral \u00B7 Mix 0.25"},
        {AudioOp(AudioOpKind::trim), ""},
        {AudioOp(AudioOpKind::trim, true, 0.5, 1.0), "0.50\u20131.00 s"},
        {AudioOp(AudioOpKind::trim, true, 0.5, std::nullopt), ""},
        {AudioOp(AudioOpKind::cut, true, std::nullopt, 1.0), ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.op.summary(), QString::fromUtf8(c.text)) << rawValue(c.op.kind).toStdString();
}

// ---- JSON ----------------------------------------------------------------------------------

class SoundtrackJsonTest : public ::testing::Test {
protected:
    static QJsonObject encode(const Soundtrack &s) { return JsonCodec<Soundtrack>::encode(s).toObject(); }
    // Reads under the path "soundtrack", so the places in error messages begin with that word, as
    // the tests below expect.
    static Soundtrack decode(const QJsonValue &v)
    {
        const JsonPath root;
        return JsonCodec<Soundtrack>::decode(v, root.child("soundtrack"));
    }
    // Returns an empty string when decoding succeeds. The callers look for a key or a place in the
    // message, so input that is wrongly accepted fails their checks.
    static QString decodeError(const QJsonValue &v)
    {
        try {
            decode(v);
        } catch (const DecodeError &e) {
            return e.message();
        }
        return QString();
    }

    // Fills the optional fields of the track as well. The two operations differ on purpose: the
    // first is enabled and has a range, the second is disabled and has none.
    Soundtrack full()
    {
        Soundtrack s = track(-1.5, 12.25);
        s.volume = 0.8;
        s.fadeIn = 0.5;
        s.fadeOut = 2;
        s.muted = true;
        s.ops = QList<AudioOp>{AudioOp(AudioOpKind::gain, true, 1.0, 2.5, {{"db", 6}}),
                               AudioOp(AudioOpKind::peakEQ, false, std::nullopt, std::nullopt,
                                       {{"frequency", 440}, {"q", 0.5}})};
        s.processedDuration = 9.75;
        return s;
    }
};

TEST_F(SoundtrackJsonTest, RoundTripsAndLeavesAbsentOptionalsOut)
{
    const Soundtrack s = full();
    const QJsonObject o = encode(s);
    EXPECT_EQ(o.keys(), QStringList({"fadeIn", "fadeOut", "muted", "name", "ops", "path", "processedDuration",
                                     "sourceDuration", "start", "volume"}));
    // Through text, as the document file goes.
    const QJsonValue reread = QJsonDocument::fromJson(QJsonDocument(o).toJson()).object();
    EXPECT_EQ(decode(reread), s);

    const QJsonObject op = o.value("ops").toArray().at(1).toObject();
    // The stored kind is its raw name, which differs from the name in the code. Files depend on
    // it, so renaming the enumerator must not change it.
    EXPECT_EQ(op.value("kind"), QJsonValue("peak_eq"));
    // Identifiers are written in upper case and without braces, while QUuid's own text is lower
    // case.
    EXPECT_EQ(op.value("id").toString(), s.ops->at(1).id.toString(QUuid::WithoutBraces).toUpper());
    // An absent bound leaves its key out instead of storing null.
    EXPECT_FALSE(op.contains("start") || op.contains("end"));
    EXPECT_EQ(op.value("params").toObject(), (QJsonObject{{"frequency", 440}, {"q", 0.5}}));

    Soundtrack bare = track(0, 1);
    const QJsonObject b = encode(bare);
    EXPECT_FALSE(b.contains("ops") || b.contains("processedDuration"));
    EXPECT_EQ(decode(b), bare);

    bare.ops = QList<AudioOp>{};
    // Were an empty chain dropped from the JSON, it would come back as no chain at all and the two
    // tracks would differ.
    EXPECT_EQ(decode(encode(bare)), bare) << "an empty chain stays an empty chain";
}

TEST_F(SoundtrackJsonTest, EveryRequiredKeyIsRequired)
{
    const QJsonObject o = encode(full());
    const char *required[] = {"path",   "name",   "sourceDuration", "start",
                              "volume", "fadeIn", "fadeOut",        "muted"};
    // Removes one key at a time from an otherwise complete object, so the error can only come from
    // that key, and the message has to name it.
    for (const char *key : required) {
        QJsonObject missing = o;
        missing.remove(QLatin1String(key));
        EXPECT_TRUE(decodeError(missing).contains(QLatin1String(key))) << key;
    }
    QJsonObject nulls = o;
    // For optional fields a null reads the same as a missing key.
    nulls.insert("ops", QJsonValue::Null);
    nulls.insert("processedDuration", QJsonValue::Null);
    const Soundtrack s = decode(nulls);
    EXPECT_FALSE(s.ops || s.processedDuration);
}

TEST_F(SoundtrackJsonTest, BadValuesFailNamingTheirPlace)
{
    const QJsonObject good = encode(full());
    const QJsonObject op0 = good.value("ops").toArray().at(0).toObject();
    // The altered operation goes second, after a good one, so a message must carry the right
    // index: ops[1] and not simply the first.
    auto withOp = [&](const QJsonObject &op) {
        QJsonObject o = good;
        o.insert("ops", QJsonArray{op0, op});
        return o;
    };
    auto opWith = [&](const char *key, const QJsonValue &v) {
        QJsonObject op = op0;
        // An undefined value is the sign to take the key out, which lets one helper serve for both
        // missing and wrong values.
        if (v.isUndefined())
            op.remove(QLatin1String(key));
        else
            op.insert(QLatin1String(key), v);
        return withOp(op);
    };
    auto trackWith = [&](const char *key, const QJsonValue &v) {
        QJsonObject o = good;
        o.insert(QLatin1String(key), v);
        return o;
    };
    struct Case {
        const char *what;
        QJsonValue json;
        // Where the message must point. A value of the wrong type is reported at its own key, a
        // missing key at the operation that lacks it, so "no id" expects soundtrack.ops[1] and "id
        // not a UUID" soundtrack.ops[1].id.
        const char *place;
    };
    // A kind is accepted only by its raw stored name, not by the code's name or the title shown to
    // users. The NaN row passes the value in memory, since JSON text has no way to write it.
    const Case cases[] = {
        {"not an object", QJsonValue(3), "soundtrack"},
        {"muted as text", trackWith("muted", "yes"), "soundtrack.muted"},
        {"volume as text", trackWith("volume", "1"), "soundtrack.volume"},
        {"ops not an array", trackWith("ops", QJsonObject{}), "soundtrack.ops"},
        {"processed as text", trackWith("processedDuration", "3"), "soundtrack.processedDuration"},
        {"kind by case name", opWith("kind", "peakEQ"), "soundtrack.ops[1].kind"},
        {"kind by title", opWith("kind", "Bell EQ"), "soundtrack.ops[1].kind"},
        {"no params", opWith("params", QJsonValue::Undefined), "soundtrack.ops[1]"},
        {"params not an object", opWith("params", QJsonArray{1}), "soundtrack.ops[1].params"},
        {"param as text", opWith("params", QJsonObject{{"db", "6"}}), "soundtrack.ops[1].params.db"},
        {"param not finite", opWith("params", QJsonObject{{"db", kNaN}}), "soundtrack.ops[1].params.db"},
        {"no id", opWith("id", QJsonValue::Undefined), "soundtrack.ops[1]"},
        {"id not a UUID", opWith("id", "42"), "soundtrack.ops[1].id"},
        {"no enabled", opWith("enabled", QJsonValue::Undefined), "soundtrack.ops[1]"},
        {"start as text", opWith("start", "0"), "soundtrack.ops[1].start"},
    };
    for (const Case &c : cases) {
        const QString message = decodeError(c.json);
        // The colon closes the place. Without it, soundtrack.ops[1] would also match a message
        // about soundtrack.ops[1].kind.
        EXPECT_TRUE(message.startsWith(QLatin1String(c.place) + QLatin1Char(':')))
            << c.what << ": " << message.toStdString();
    }
}

TEST_F(SoundtrackJsonTest, OperationWithoutRangeReadsWithNone)
{
    // The identifier is in lower case here, though encoding writes upper case, so reading must
    // accept both.
    const QJsonObject op{{"id", "0f8fad5b-d9cb-469f-a165-70867728950e"},
                         {"kind", "insert_silence"},
                         {"enabled", true},
                         {"params", QJsonObject{}}};
    const JsonPath root;
    // Decodes an operation on its own, without a track around it.
    const AudioOp read = JsonCodec<AudioOp>::decode(op, root);
    EXPECT_EQ(read.kind, AudioOpKind::insertSilence);
    EXPECT_EQ(read.id, QUuid("{0f8fad5b-d9cb-469f-a165-70867728950e}"));
    // Missing bounds must stay unset: a 0 in their place would be a real time.
    EXPECT_FALSE(read.start || read.end);
    EXPECT_TRUE(read.params.isEmpty());
}
