/*
 * Checks how the JSON for one sound operation becomes an AudioOp, calling the parser directly with
 * no document or tool call around it. Accepted input is checked in the fields of the result, while
 * refused input throws and its exact message is compared. Tables of cases run through kind names,
 * parameter values, ranges shifted by an offset, and changes laid over an existing operation. The
 * last test turns to operation ids, which have a parser of their own.
 */
#include "agent_test_support.h"

#include "model/json_io.h"

namespace quorl::test {
namespace {

// The offset is the sound's start on the timeline in seconds and is taken off the times in the
// JSON; 0 leaves them as the sound's own. With a base the JSON is read as changes to that
// operation, without one it describes a new operation.
AudioOp parsed(const char *json, double offset = 0, const std::optional<AudioOp> &base = std::nullopt)
{
    return AgentTools::parseOp(parse(json), offset, base);
}

// Gives the message thrown for the input. Input that is accepted by mistake gives no message, so
// the comparison fails instead of passing unnoticed.
std::optional<QString> refusal(const char *json, double offset = 0, const std::optional<AudioOp> &base = std::nullopt)
{
    return thrown([&] { parsed(json, offset, base); });
}

// Has the order in which the error message lists the kinds, so adding or moving a kind means
// changing this text as well.
const QString allKinds = QStringLiteral(
    "trim, cut, silence, insert_silence, duplicate, reverse, fade_in, fade_out, noise_reduction, noise_gate, "
    "de_esser, de_hum, de_click, dc_offset, remove_silence, gain, normalize, loudness, compressor, limiter, "
    "high_pass, low_pass, band_pass, low_shelf, high_shelf, peak_eq, notch, speed, time_stretch, pitch_shift, "
    "reverb, echo, mono, pan, stereo_width, saturation, telephone, bitcrush");

TEST(SoundOpArguments, KindNamesForgiveCaseHyphensAndBlanksOnly)
{
    for (const char *json : {R"({"kind": "High-Pass"})", R"({"kind": "high pass"})", R"({"kind": "HIGH_PASS"})"})
        EXPECT_EQ(parsed(json).kind, AudioOpKind::highPass) << json;

    // The shown text tells an absent kind (nil) from a JSON null (null). "HighPass" fails because
    // no separator marks where the words part, and the blank in front of "gain" is not trimmed
    // away.
    const struct {
        const char *json;
        QString shown;
    } unknown[] = {
        {R"({"kind": "HighPass"})", QStringLiteral("HighPass")},
        {R"({})", QStringLiteral("nil")},
        {R"({"kind": 3})", QStringLiteral("3")},
        {R"({"kind": null})", QStringLiteral("null")},
        {R"({"kind": " gain"})", QStringLiteral(" gain")},
    };
    for (const auto &c : unknown)
        EXPECT_EQ(refusal(c.json), QStringLiteral("Unknown sound op kind ") + c.shown + QStringLiteral(". Kinds: ")
                                       + allKinds + u'.')
            << c.json;
}

TEST(SoundOpArguments, ParametersAreReadMergedAndClamped)
{
    // Out-of-range values are moved to the nearest limit, here 10 and 2000 for the frequency, and
    // not refused. A choice is stored as its position counted from 0: Large Hall is fifth in the
    // list of rooms and so 4. A noise_start of -1 is kept, as it has a meaning of its own.
    const struct {
        const char *json;
        const char *key;
        double stored;
    } cases[] = {
        {R"({"kind": "high_pass", "frequency": 90})", "frequency", 90},
        {R"({"kind": "high_pass", "frequency": "120"})", "frequency", 120},          // numeric text
        {R"({"kind": "high_pass", "frequency": 99999})", "frequency", 2000},         // above the range
        {R"({"kind": "high_pass", "frequency": 1})", "frequency", 10},               // below it
        {R"({"kind": "gain", "db": 3, "params": {"db": -6}})", "db", -6},            // params win
        {R"({"kind": "reverb", "room": "large hall"})", "room", 4},                  // a choice's text
        {R"({"kind": "reverb", "room": "LARGE_HALL"})", "room", 4},
        {R"({"kind": "reverb", "room": "7"})", "room", 7},                           // or its number
        {R"({"kind": "noise_reduction", "noise_start": -1})", "noise_start", -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.json);
        const AudioOp op = parsed(c.json);
        EXPECT_EQ(op.params.value(QLatin1String(c.key)), c.stored);
        EXPECT_EQ(op.params.size(), 1);  // only what was named is stored
        EXPECT_TRUE(op.enabled);
    }
    // Reserved keys are never parameters.
    const AudioOp quiet = parsed(R"({"kind": "gain", "id": "x", "index": 2, "enabled": false, "time_base": "sound"})");
    EXPECT_TRUE(quiet.params.isEmpty());
    // The enabled key is skipped like the other reserved ones, so a new operation comes out
    // enabled even when false is sent.
    EXPECT_TRUE(quiet.enabled);
}

TEST(SoundOpArguments, BadParametersAreRefused)
{
    // A parameter's message names the kind and the parameter, while the range's start is reported
    // without the kind. reverse takes no parameters, which leaves the list in its message empty. A
    // boolean does not count as a number.
    const struct {
        const char *json;
        QString message;
    } cases[] = {
        {R"({"kind": "gain", "volume": 3})", QStringLiteral("gain has no parameter volume. Parameters: db.")},
        {R"({"kind": "reverse", "x": 1})", QStringLiteral("reverse has no parameter x. Parameters: .")},
        {R"({"kind": "gain", "db": true})", QStringLiteral("gain.db must be a number.")},
        {R"({"kind": "gain", "db": "loud"})", QStringLiteral("gain.db must be a number.")},
        // Non-finite text would reach the renderer as a length or a count.
        {R"({"kind": "insert_silence", "duration": "inf"})", QStringLiteral("insert_silence.duration must be a number.")},
        {R"({"kind": "duplicate", "start": 0, "end": 1, "times": "nan"})", QStringLiteral("duplicate.times must be a number.")},
        {R"({"kind": "reverb", "room": "Garage"})",
         QStringLiteral("reverb.room must be a number or one of: Small Room, Medium Room, Large Room, Medium Hall, Large "
                        "Hall, Plate, Medium Chamber, Large Chamber, Cathedral, Large Room 2, Medium Hall 2, Medium Hall "
                        "3, Large Hall 2.")},
        {R"({"kind": "gain", "start": "soon"})", QStringLiteral("start must be a number.")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(refusal(c.json), c.message) << c.json;
}

TEST(SoundOpArguments, RangesAndTheTimelineOffset)
{
    // With an offset of 3, 4 to 5 becomes 1 to 2. A start of 1 would become -2 and is raised to 0,
    // as is a start of -1 with no offset. The range is read from the top level alone: start and
    // end inside params leave it unset.
    const struct {
        const char *json;
        double offset;
        std::optional<double> start, end;
    } cases[] = {
        {R"({"kind": "gain", "start": -1})", 0, 0, std::nullopt},
        {R"({"kind": "cut", "start": 4, "end": 5})", 3, 1, 2},
        {R"({"kind": "cut", "start": 1, "end": 5})", 3, 0, 2},  // before the sound: its start
        {R"({"kind": "cut", "start": "1.5", "end": 2.5})", 0, 1.5, 2.5},
        {R"({"kind": "gain", "params": {"start": 1, "end": 2}})", 0, std::nullopt, std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.json);
        const AudioOp op = parsed(c.json, c.offset);
        EXPECT_EQ(op.start, c.start);
        EXPECT_EQ(op.end, c.end);
    }
    // Times among the parameters move too, unless negative (an automatic noise profile).
    const AudioOp at = parsed(R"({"kind": "insert_silence", "at": 5})", 3);
    // 5 s on the timeline less the offset of 3 is 2 s into the sound.
    EXPECT_EQ(at.params.value(QStringLiteral("at")), 2);
    const AudioOp profile = parsed(R"({"kind": "noise_reduction", "noise_start": -1, "noise_end": 4})", 3);
    EXPECT_EQ(profile.params.value(QStringLiteral("noise_start")), -1);
    EXPECT_EQ(profile.params.value(QStringLiteral("noise_end")), 1);

    // A range that ends before the sound is refused, where one that merely starts before it was
    // shortened. The limit itself is refused too: 0.25 less 0.25 leaves an end of 0. cut and trim
    // need both ends, and an end equal to the start would hold nothing.
    const struct {
        const char *json;
        double offset;
        QString message;
    } refused[] = {
        {R"({"kind": "cut", "start": 1, "end": 2})", 3.5,
         QStringLiteral("cut: 2.0 s on the timeline is before the sound, which starts at 3.5 s.")},
        {R"({"kind": "gain", "end": 0.25})", 0.25,
         QStringLiteral("gain: 0.25 s on the timeline is before the sound, which starts at 0.25 s.")},
        {R"({"kind": "cut"})", 0, QStringLiteral("cut needs start and end.")},
        {R"({"kind": "trim", "start": 1})", 0, QStringLiteral("trim needs start and end.")},
        {R"({"kind": "cut", "start": 2, "end": 2})", 0, QStringLiteral("cut: end must be after start.")},
    };
    for (const auto &c : refused)
        EXPECT_EQ(refusal(c.json, c.offset), c.message) << c.json;
}

TEST(SoundOpArguments, ABaseIsChangedOnlyWhereNamed)
{
    // Disabled, with a range and a parameter set, so that anything the change loses or resets to a
    // default shows up below.
    AudioOp base(AudioOpKind::compressor, false, 1.0, 3.0, {{QStringLiteral("ratio"), 4}});
    // An explicit null clears the end, while the start, which is not mentioned, keeps its 1.0. The
    // new threshold joins the stored ratio instead of replacing the whole set of parameters.
    const AudioOp changed = parsed(R"({"kind": "compressor", "threshold": -30, "end": null})", 0, base);
    EXPECT_EQ(changed.id, base.id);
    EXPECT_FALSE(changed.enabled);
    EXPECT_EQ(changed.start, 1.0);
    EXPECT_FALSE(changed.end);
    EXPECT_EQ(changed.params, (QMap<QString, double>{{QStringLiteral("ratio"), 4}, {QStringLiteral("threshold"), -30}}));

    // The base's range need holds for the result: a cut without its end is refused.
    const AudioOp cut(AudioOpKind::cut, true, 1.0, 2.0);
    EXPECT_EQ(refusal(R"({"kind": "cut", "start": null})", 0, cut), QStringLiteral("cut needs start and end."));
}

TEST(SoundOpArguments, OperationIdsAreCheckedStrictly)
{
    const QUuid id = QUuid::createUuid();
    // Lower case is accepted although ids are written in upper case; the strictness below concerns
    // the form and not the case.
    EXPECT_EQ(AgentTools::opId({{"id", uuidText(id).toLower()}}, QStringLiteral("id")), id);
    // A number is reported as a missing id, malformed text as a bad one. QUuid's own parser
    // accepts braces, so refusing them takes a check of its own. In the last row an Arabic-Indic
    // digit replaces the first character, which keeps the length right and would pass a test made
    // with QChar::isDigit.
    const struct {
        QJsonObject args;
        QString message;
    } cases[] = {
        {{}, QStringLiteral("id is required (string).")},
        {{{"id", 5}}, QStringLiteral("id is required (string).")},
        {{{"id", "{" + uuidText(id) + "}"}}, QStringLiteral("id must be an id.")},
        {{{"id", uuidText(id).remove(u'-')}}, QStringLiteral("id must be an id.")},
        // Digits of other scripts are no hexadecimal digits.
        {{{"id", QString::fromUtf8("\u0661") + uuidText(id).mid(1)}}, QStringLiteral("id must be an id.")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(thrown([&] { AgentTools::opId(c.args, QStringLiteral("id")); }), c.message);
}

}  // namespace
}  // namespace quorl::test
