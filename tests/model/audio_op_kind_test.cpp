/*
 * Pins the table of audio operations: the raw names that kinds and categories are stored under,
 * the flags and parameters of each row, and the text a parameter value is shown as. Some tests
 * walk every kind and check rules that any row must meet; others compare chosen rows with literal
 * values. The counts and lists are exact, so adding, removing or reordering an operation or
 * parameter means changing the expectations here too.
 */
#include "model/audio_op_kind.h"

#include <gtest/gtest.h>

#include <QSet>

#include <cmath>
#include <limits>

using namespace quorl;

namespace {

// Throws on an unknown key so that a mistyped table row fails its test with the key's name instead
// of dereferencing null. The reference points into the table's own row, so it stays usable after
// the call.
const AudioParam &paramOf(AudioOpKind kind, const char *key)
{
    const AudioParam *p = spec(kind).param(QString::fromLatin1(key));
    if (!p)
        throw std::runtime_error(std::string("no parameter ") + key);
    return *p;
}

}  // namespace

// ---- kinds and their raw values ----------------------------------------------------------

TEST(AudioOpKindTest, EveryKindRoundTripsThroughItsRawValueInTableOrder)
{
    const auto all = allAudioOpKinds();
    // An assertion that ends the test, as the list's front and back are read further down.
    ASSERT_EQ(all.size(), 38u);
    QSet<QString> seen;
    for (std::size_t i = 0; i < all.size(); ++i) {
        // Each enumerator's number is its position in the list, so inserting a kind in one place
        // without the other fails here.
        EXPECT_EQ(static_cast<std::size_t>(all[i]), i);
        const QString raw = rawValue(all[i]);
        EXPECT_FALSE(raw.isEmpty());
        // Two kinds with one raw value would make reading ambiguous: a saved operation could come
        // back as the other kind.
        EXPECT_FALSE(seen.contains(raw)) << raw.toStdString();
        seen.insert(raw);
        EXPECT_EQ(enumFromRaw<AudioOpKind>(raw), all[i]) << raw.toStdString();
    }
    EXPECT_EQ(rawValue(all.front()), "trim");
    EXPECT_EQ(rawValue(all.back()), "bitcrush");
}

TEST(AudioOpKindTest, RawValuesAreSnakeCaseAndOnlyThoseRead)
{
    struct Case {
        const char *text;
        std::optional<AudioOpKind> kind;
    };
    // Matching is exact: a change of case, a trailing space, the enumerator's name or the
    // displayed title gives no kind instead of a near match.
    const Case cases[] = {
        {"peak_eq", AudioOpKind::peakEQ},
        {"insert_silence", AudioOpKind::insertSilence},
        {"noise_reduction", AudioOpKind::noiseReduction},
        {"stereo_width", AudioOpKind::stereoWidth},
        {"peakEQ", std::nullopt},        // the case name
        {"Bell EQ", std::nullopt},       // the title
        {"insertSilence", std::nullopt},
        {"Trim", std::nullopt},
        {"trim ", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(enumFromRaw<AudioOpKind>(QString::fromLatin1(c.text)), c.kind) << c.text;
}

TEST(AudioOpKindTest, CodecRejectsUnknownKindNamingThePlace)
{
    const JsonPath root;
    const JsonPath at = root.child("kind");
    EXPECT_EQ(JsonCodec<AudioOpKind>::decode(QJsonValue("de_hum"), at), AudioOpKind::deHum);
    EXPECT_EQ(JsonCodec<AudioOpKind>::encode(AudioOpKind::timeStretch), QJsonValue("time_stretch"));
    try {
        JsonCodec<AudioOpKind>::decode(QJsonValue("Bell EQ"), at);
        FAIL() << "accepted a title";
    } catch (const DecodeError &e) {
        // The message must open with the path handed to the decoder, so that a reader of a failed
        // document can find the field.
        EXPECT_TRUE(e.message().startsWith("kind")) << e.message().toStdString();
    }
    // 25 would be a valid position among the 38 kinds, but only text is read, so stored data
    // doesn't depend on the order of the enum.
    EXPECT_THROW(JsonCodec<AudioOpKind>::decode(QJsonValue(25), at), DecodeError);
}

// ---- categories --------------------------------------------------------------------------

TEST(AudioOpCategoryTest, TitlesAreRawValuesInOrder)
{
    // Unlike kinds, categories use their displayed title as the raw value, so rewording a title
    // also changes what is read and written.
    const char *titles[] = {"Edit", "Repair", "Levels", "EQ", "Time & Pitch", "Space", "Stereo", "Color"};
    const auto all = allAudioOpCategories();
    // Must stop the test on a mismatch, because the loop indexes `titles` by positions from the
    // other list.
    ASSERT_EQ(all.size(), std::size(titles));
    for (std::size_t i = 0; i < all.size(); ++i) {
        EXPECT_EQ(rawValue(all[i]), QString::fromLatin1(titles[i]));
        EXPECT_EQ(enumFromRaw<AudioOpCategory>(QString::fromLatin1(titles[i])), all[i]);
    }
    EXPECT_EQ(enumFromRaw<AudioOpCategory>(u"Time & Pitch"), AudioOpCategory::time);
    // The enumerator is called `dynamics` but its raw value is "Levels", so the enumerator's name
    // must not be read.
    EXPECT_EQ(enumFromRaw<AudioOpCategory>(u"dynamics"), std::nullopt);
    EXPECT_EQ(spec(AudioOpKind::loudness).category, AudioOpCategory::dynamics);
    EXPECT_EQ(rawValue(spec(AudioOpKind::loudness).category), "Levels");
}

// ---- the table ---------------------------------------------------------------------------

TEST(AudioOpKindTableTest, EveryRowIsFilledAndConsistent)
{
    // Titles must be unique across the whole table, while the set of keys below starts anew for
    // each kind: different operations may share a key such as "threshold".
    QSet<QString> titles;
    int paramCount = 0;
    for (AudioOpKind kind : allAudioOpKinds()) {
        const AudioOpKindSpec &s = spec(kind);
        const std::string name = rawValue(kind).toStdString();
        EXPECT_FALSE(s.title.isEmpty()) << name;
        EXPECT_FALSE(s.summary.isEmpty()) << name;
        EXPECT_FALSE(titles.contains(s.title)) << name;
        titles.insert(s.title);
        QSet<QString> keys;
        for (const AudioParam &p : s.params) {
            ++paramCount;
            const std::string where = name + "." + p.key.toStdString();
            EXPECT_FALSE(keys.contains(p.key)) << where;
            keys.insert(p.key);
            EXPECT_FALSE(p.label.isEmpty()) << where;
            EXPECT_LE(p.range.lower, p.range.upper) << where;
            // The ends of the range count as inside: the default of `noise_start` is -1, which is
            // also its lower bound.
            EXPECT_TRUE(p.range.contains(p.defaultValue)) << where;
            EXPECT_GE(p.decimals, 0) << where;
            if (p.choices) {
                // A choice value is an index, so the range must span exactly the list.
                EXPECT_EQ(p.range.lower, 0) << where;
                // For the 13 choices of reverb the upper bound must be 12. A longer list with an
                // old bound would leave its last entries out of range.
                EXPECT_EQ(p.range.upper, double(p.choices->size() - 1)) << where;
                EXPECT_EQ(p.decimals, 0) << where;
            }
            // Compares addresses, not contents: the lookup must return this very element of the
            // row, not a copy or another parameter with the same key.
            EXPECT_EQ(spec(kind).param(p.key), &p) << where;
        }
    }
    // Catches a parameter lost or added anywhere in the table, which the rules checked for each
    // row would let through.
    EXPECT_EQ(paramCount, 68);
}

TEST(AudioOpKindTableTest, FlagsAndParameterlessKindsAreExactlyTheListedOnes)
{
    using K = AudioOpKind;
    const QSet<K> needsRange{K::trim, K::cut, K::silence, K::duplicate};
    // The two flags are independent: silence needs a range but keeps the length, while speed
    // changes the length without needing a range.
    const QSet<K> changesLength{K::trim,          K::cut,   K::insertSilence, K::duplicate,
                                K::removeSilence, K::speed, K::timeStretch};
    const QSet<K> noParams{K::trim, K::cut, K::silence, K::reverse, K::dcOffset, K::mono, K::telephone};
    for (K kind : allAudioOpKinds()) {
        const std::string name = rawValue(kind).toStdString();
        // Comparing the flag with membership works in both directions: a listed kind without the
        // flag fails, and so does a flag on a kind that isn't listed.
        EXPECT_EQ(spec(kind).needsRange, needsRange.contains(kind)) << name;
        EXPECT_EQ(spec(kind).changesLength, changesLength.contains(kind)) << name;
        EXPECT_EQ(spec(kind).params.isEmpty(), noParams.contains(kind)) << name;
        // Hidden parameters are limited to the two noise bounds of noiseReduction; its other
        // parameters must stay visible.
        for (const AudioParam &p : spec(kind).params)
            EXPECT_EQ(p.hidden, kind == K::noiseReduction && (p.key == "noise_start" || p.key == "noise_end"))
                << name << "." << p.key.toStdString();
    }
}

TEST(AudioOpKindTableTest, SampledRowsHoldTheirValues)
{
    struct Case {
        AudioOpKind kind;
        const char *key;
        const char *label;
        double def, min, max;
        const char *unit;
        int decimals;
    };
    // Decimal values such as 0.707 are compared exactly, which works because the table is expected
    // to hold the same literals, with no arithmetic in between.
    const Case cases[] = {
        {AudioOpKind::insertSilence, "duration", "Length", 1, 0.01, 600, "s", 2},
        {AudioOpKind::noiseReduction, "noise_start", "Noise from", -1, -1, 3600, "s", 2},
        {AudioOpKind::noiseReduction, "noise_end", "Noise to", -1, -1, 3600, "s", 2},
        {AudioOpKind::noiseGate, "threshold", "Threshold", -45, -90, 0, "dB", 0},
        {AudioOpKind::deEsser, "reduction", "Max cut", 10, 0, 30, "dB", 0},
        {AudioOpKind::deHum, "frequency", "Mains", 50, 40, 70, "Hz", 0},
        {AudioOpKind::removeSilence, "min_duration", "Longer than", 0.5, 0.05, 10, "s", 2},
        {AudioOpKind::loudness, "lufs", "Target", -16, -40, -5, "LUFS", 1},
        {AudioOpKind::compressor, "makeup", "Makeup", 0, -12, 24, "dB", 1},
        {AudioOpKind::highPass, "q", "Q", 0.707, 0.3, 4, "", 2},
        {AudioOpKind::peakEQ, "q", "Q", 1, 0.1, 20, "", 2},
        {AudioOpKind::notch, "q", "Q", 10, 0.5, 100, "", 1},
        {AudioOpKind::speed, "rate", "Rate", 1, 0.25, 4, "\u00D7", 2},
        {AudioOpKind::stereoWidth, "width", "Width", 1.4, 0, 2, "", 2},
        {AudioOpKind::bitcrush, "downsample", "Downsample", 4, 1, 32, "", 0},
    };
    for (const Case &c : cases) {
        const AudioParam &p = paramOf(c.kind, c.key);
        const std::string where = rawValue(c.kind).toStdString() + "." + c.key;
        EXPECT_EQ(p.label, QString::fromUtf8(c.label)) << where;
        EXPECT_EQ(p.defaultValue, c.def) << where;
        EXPECT_EQ(p.range, (AudioRange{c.min, c.max})) << where;
        // The unit of speed is a multiplication sign, which takes two bytes in UTF-8; reading it
        // as Latin-1 would give two wrong characters.
        EXPECT_EQ(p.unit, QString::fromUtf8(c.unit)) << where;
        EXPECT_EQ(p.decimals, c.decimals) << where;
    }
    EXPECT_EQ(spec(AudioOpKind::peakEQ).title, "Bell EQ");
    EXPECT_EQ(spec(AudioOpKind::duplicate).title, "Repeat");
    EXPECT_EQ(spec(AudioOpKind::reverb).params.at(0).choices->size(), 13);
    // Collected in order, as the lookups by key above would still pass if the parameters were
    // rearranged.
    QStringList keys;
    for (const AudioParam &p : spec(AudioOpKind::compressor).params)
        keys.append(p.key);
    EXPECT_EQ(keys, QStringList({"threshold", "ratio", "attack", "release", "knee", "makeup"}));
}

// ---- formatting values -------------------------------------------------------------------

TEST(AudioParamFormatTest, ShowsNumbersAndChoices)
{
    // Converting a NaN, an infinity or a number beyond the integer's range to an integer is
    // undefined in C++, so a choice value has to be bounded before it becomes an index.
    constexpr double inf = std::numeric_limits<double>::infinity();
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        AudioOpKind kind;
        const char *key;
        double value;
        const char *text;
    };
    // A plain parameter shows its number with the row's decimals, then a space and the unit if it
    // has one. A choice is cut toward zero and held within the list: 2.9 becomes index 2, -0.7
    // becomes 0, -3 is raised to 0 and 99 is lowered to 12, the last of the 13 rooms. NaN falls to
    // the first entry.
    const Case cases[] = {
        {AudioOpKind::gain, "db", 6, "6.0 dB"},
        {AudioOpKind::speed, "rate", 1.5, "1.50 \u00D7"},
        {AudioOpKind::pan, "pan", 0, "0.00"},                  // no unit, no trailing space
        {AudioOpKind::noiseGate, "threshold", -44.6, "-45 dB"},  // rounds, not truncates
        {AudioOpKind::noiseGate, "threshold", -0.4, "-0 dB"},   // as printf shows it
        {AudioOpKind::gain, "db", -48, "-48.0 dB"},
        {AudioOpKind::reverb, "room", 4, "Large Hall"},
        {AudioOpKind::reverb, "room", 2.9, "Large Room"},      // truncated toward zero
        {AudioOpKind::reverb, "room", -0.7, "Small Room"},
        {AudioOpKind::reverb, "room", -3, "Small Room"},
        {AudioOpKind::reverb, "room", 99, "Large Hall 2"},
        {AudioOpKind::reverb, "room", 12, "Large Hall 2"},
        {AudioOpKind::fadeIn, "curve", 1, "Smooth"},
        // Values no index can be made from must still show something.
        {AudioOpKind::reverb, "room", nan, "Small Room"},
        {AudioOpKind::reverb, "room", inf, "Large Hall 2"},
        {AudioOpKind::reverb, "room", -inf, "Small Room"},
        {AudioOpKind::reverb, "room", 1e300, "Large Hall 2"},
        {AudioOpKind::reverb, "room", -1e300, "Small Room"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(paramOf(c.kind, c.key).format(c.value), QString::fromUtf8(c.text))
            << rawValue(c.kind).toStdString() << "." << c.key << " at " << c.value;
}

TEST(AudioParamFormatTest, FixedMatchesPrintfRounding)
{
    struct Case {
        double value;
        int decimals;
        const char *text;
    };
    // 2.5, 3.5 and 0.125 are exact in binary, so they are true halves and go to the even digit;
    // 1.005 is not. A negative number that rounds to zero keeps its sign, and 1e21, too large for
    // a 64-bit integer, is written out without an exponent.
    const Case cases[] = {
        {2.5, 0, "2"},       // exact halves go to even, as printf does
        {3.5, 0, "4"},
        {0.125, 2, "0.12"},
        {1.005, 2, "1.00"},  // 1.005 is stored just below the half
        {-0.004, 2, "-0.00"},
        {1e21, 0, "1000000000000000000000"},
        {0.1, 3, "0.100"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(AudioParam::fixed(c.value, c.decimals), QString::fromLatin1(c.text)) << c.value;
    // Out-of-range digit counts are held in bounds rather than overrunning anything.
    EXPECT_EQ(AudioParam::fixed(1.25, -3), "1");
    // The longest case: a sign, the 309 digits of the largest double, the point and 60 decimals,
    // 371 characters in all. A fixed buffer sized for ordinary values would not hold it.
    EXPECT_EQ(AudioParam::fixed(-std::numeric_limits<double>::max(), 60).size(), 1 + 309 + 1 + 60);
}
