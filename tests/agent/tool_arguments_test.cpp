/*
 * Checks the readers that turn the JSON arguments of a tool call into numbers, strings, pairs,
 * colors, easings, transitions, layers and artboards. They are called directly, not through a
 * tool. Most tests walk a table: a piece of JSON text goes through value() or argsWith() into the
 * reader, thrown() catches the error, and its text is compared in full, so changing a message
 * means changing it here too. The readers that look up layers or artboards run against a model
 * with several artboards, since which of them is searched is part of what is tested.
 */
#include "agent_test_support.h"

#include "model/json_io.h"

#include <cmath>
#include <limits>

namespace quorl::test {
namespace {

using namespace AgentTools;

// A JSON value written as JSON text; "" stands for an absent value.
QJsonValue value(const char *json)
{
    // The same thing QJsonObject::value() gives for a key that isn't there, so a reader can't tell
    // the two apart.
    if (!*json)
        return QJsonValue(QJsonValue::Undefined);
    // parse() gives an object, so the value is wrapped under "k" and taken out again: [1, 2]
    // becomes {"k": [1, 2]}.
    return parse((QByteArray("{\"k\": ") + json + "}").constData()).value(QStringLiteral("k"));
}

// Like value(), but keeps the object, for readers that look up the key themselves. "" gives an
// object without "k" and "null" one where "k" is null, so both ways of leaving a value out can be
// tried.
QJsonObject argsWith(const char *json)
{
    return *json ? parse((QByteArray("{\"k\": ") + json + "}").constData()) : QJsonObject();
}

struct NumberCase {
    const char *json;  // the value of "k"; "" when absent
    std::optional<double> expected;
    // Only whether it is null matters. The "bad" in the table is a marker; the message itself is
    // in the test.
    const char *error;  // nullptr when it reads
};

TEST(ToolArguments, OptionalNumbers)
{
    const QString bad = QStringLiteral("k must be a number.");
    // Text is taken when the whole of it is a number, with hexadecimal, a leading plus and a bare
    // ".5" allowed. Blanks at either end, a unit or a decimal comma are refused. 1e400 is too
    // large for a double and would become infinite.
    const NumberCase cases[] = {
        {"", std::nullopt, nullptr},
        {"null", std::nullopt, nullptr},
        {"3", 3, nullptr},
        {"-0.25", -0.25, nullptr},
        {"true", 1, nullptr},
        {"false", 0, nullptr},
        {"\"12.5\"", 12.5, nullptr},
        {"\"-1e3\"", -1000, nullptr},
        {"\"+7\"", 7, nullptr},
        {"\"0x10\"", 16, nullptr},
        {"\".5\"", 0.5, nullptr},
        {"\" 12.5\"", std::nullopt, "bad"},
        {"\"12.5 \"", std::nullopt, "bad"},
        {"\"\\t1\"", std::nullopt, "bad"},
        {"\"1\\n\"", std::nullopt, "bad"},
        {"\"12px\"", std::nullopt, "bad"},
        {"\"1,5\"", std::nullopt, "bad"},
        {"\"\"", std::nullopt, "bad"},
        // Never a non-finite number, however it is spelled.
        {"\"inf\"", std::nullopt, "bad"},
        {"\"-Infinity\"", std::nullopt, "bad"},
        {"\"nan\"", std::nullopt, "bad"},
        {"\"1e400\"", std::nullopt, "bad"},
        {"[1]", std::nullopt, "bad"},
        {"{}", std::nullopt, "bad"},
    };
    for (const NumberCase &c : cases) {
        SCOPED_TRACE(c.json);
        const QJsonObject args = argsWith(c.json);
        std::optional<double> got;
        // When the reader throws, the assignment never happens and got stays empty.
        const std::optional<QString> error = thrown([&] { got = optNum(args, QStringLiteral("k")); });
        if (c.error) {
            EXPECT_EQ(error, bad);
        } else {
            EXPECT_EQ(error, std::nullopt);
            // For an absent value both are empty: no number, but no error either. That sets it
            // apart from the bad ones.
            EXPECT_EQ(got, c.expected);
        }
    }
}

TEST(ToolArguments, NumbersBuiltInCodeThatAreNotFiniteAreRefused)
{
    // JSON has no way to write these values, so the object is built in code instead of parsed from
    // text.
    for (double v : {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                     std::numeric_limits<double>::quiet_NaN()}) {
        const QJsonObject args{{QStringLiteral("k"), v}};
        EXPECT_EQ(thrown([&] { optNum(args, QStringLiteral("k")); }), QStringLiteral("k must be a number."));
        // The first number is fine, so the second has to be checked as well.
        const QJsonValue pair = QJsonArray{1.0, v};
        EXPECT_EQ(thrown([&] { parsePair(pair, QStringLiteral("p")); }), QStringLiteral("p must be a [a, b] pair."));
        // A single number is a valid size, so this goes another way than the pair above, yet it
        // has to end in the same kind of error.
        EXPECT_EQ(thrown([&] { parseSize(QJsonValue(v)); }), QStringLiteral("scale must be a [a, b] pair."));
    }
}

TEST(ToolArguments, RequiredNumbersAndStrings)
{
    // Unlike optNum(), num() has an error for a missing value, and null counts as missing.
    const QString required = QStringLiteral("k is required (number).");
    EXPECT_EQ(thrown([] { num({}, QStringLiteral("k")); }), required);
    EXPECT_EQ(thrown([] { num(argsWith("null"), QStringLiteral("k")); }), required);
    // The format error wins over the missing one.
    EXPECT_EQ(thrown([] { num(argsWith("\"abc\""), QStringLiteral("k")); }), QStringLiteral("k must be a number."));
    // Numeric text is read here just as it is by optNum().
    EXPECT_EQ(num(argsWith("\"2.5\""), QStringLiteral("k")), 2.5);

    const QString string = QStringLiteral("k is required (string).");
    // An empty string counts as missing, and so does any other type: a number or a boolean isn't
    // turned into text.
    for (const char *json : {"", "null", "\"\"", "3", "true", "[\"a\"]", "{}"}) {
        SCOPED_TRACE(json);
        EXPECT_EQ(thrown([&] { str(argsWith(json), QStringLiteral("k")); }), string);
    }
    // Returned as given, blanks and all.
    EXPECT_EQ(str(argsWith("\" a b \""), QStringLiteral("k")), QStringLiteral(" a b "));
}

struct PairCase {
    const char *json;
    // A QPointF serves for sizes as well, with the width in x and the height in y.
    std::optional<QPointF> expected;  // nothing: the pair error
};

TEST(ToolArguments, Pairs)
{
    // Booleans count as 1 and 0, as they do for single numbers, but numeric text is refused inside
    // a pair. An object is tried as x and y first and then as width and height, so with all four
    // keys x and y win.
    const PairCase cases[] = {
        {"[1, 2]", QPointF(1, 2)},
        {"[true, false]", QPointF(1, 0)},
        {"{\"x\": 3, \"y\": -4}", QPointF(3, -4)},
        {"{\"width\": 5, \"height\": 6}", QPointF(5, 6)},
        // A numeric x without y still gets the width/height chance.
        {"{\"x\": 1, \"width\": 5, \"height\": 6}", QPointF(5, 6)},
        {"{\"x\": 1, \"y\": 2, \"width\": 5, \"height\": 6}", QPointF(1, 2)},
        {"[1]", std::nullopt},
        {"[1, 2, 3]", std::nullopt},
        {"[\"1\", \"2\"]", std::nullopt},
        {"\"1, 2\"", std::nullopt},
        {"{\"x\": 1}", std::nullopt},
        {"{\"x\": \"1\", \"y\": 2}", std::nullopt},
        {"3", std::nullopt},
        {"null", std::nullopt},
        {"", std::nullopt},
    };
    for (const PairCase &c : cases) {
        SCOPED_TRACE(c.json);
        QPointF got;
        const std::optional<QString> error = thrown([&] { got = parsePair(value(c.json), QStringLiteral("p")); });
        if (c.expected) {
            EXPECT_EQ(error, std::nullopt);
            EXPECT_EQ(got, *c.expected);
        } else {
            EXPECT_EQ(error, QStringLiteral("p must be a [a, b] pair."));
        }
    }
    // Here absent and null are allowed and give nothing, while parsePair() refuses both in the
    // table above.
    EXPECT_EQ(optPair({}, QStringLiteral("p")), std::nullopt);
    EXPECT_EQ(optPair(parse(R"({"p": null})"), QStringLiteral("p")), std::nullopt);
    EXPECT_EQ(optPair(parse(R"({"p": [7, 8]})"), QStringLiteral("p")), QPointF(7, 8));
    // Being optional doesn't excuse a wrong value: text is still an error.
    EXPECT_EQ(thrown([] { optPair(parse(R"({"p": "7 8"})"), QStringLiteral("p")); }),
              QStringLiteral("p must be a [a, b] pair."));
}

TEST(ToolArguments, Sizes)
{
    // One number stands for both sides.
    EXPECT_EQ(parseSize(QJsonValue(2)), QSizeF(2, 2));
    EXPECT_EQ(parseSize(value("[1, 3]")), QSizeF(1, 3));
    EXPECT_EQ(parseSize(value("{\"width\": 4, \"height\": 5}")), QSizeF(4, 5));
    // parseSize() takes no name for its argument, so its message says "scale". The text "2" is
    // refused although optNum() would read it.
    for (const char *json : {"\"2\"", "null", "", "[2]"}) {
        SCOPED_TRACE(json);
        EXPECT_EQ(thrown([&] { parseSize(value(json)); }), QStringLiteral("scale must be a [a, b] pair."));
    }
}

TEST(ToolArguments, Colors)
{
    // All of these mean no color, which is a valid result and not an error. The case is ignored,
    // and blanks and tabs at the ends are dropped.
    for (const char *json : {"", "null", "\"\"", "\"none\"", "\"  NONE\\t\"", "\"transparent\"", "\"Transparent \""}) {
        SCOPED_TRACE(json);
        // Starts out as a color, so that the empty result below must have come from the reader.
        std::optional<RGBA> got = RGBA(1, 1, 1, 1);
        EXPECT_EQ(thrown([&] { got = parseColor(value(json)); }), std::nullopt);
        EXPECT_EQ(got, std::nullopt);
    }
    // Without an alpha the color is opaque, and a channel of 255 becomes 1.
    EXPECT_EQ(parseColor(value("\"#FF0000\"")), RGBA(1, 0, 0, 1));
    EXPECT_EQ(parseColor(value("\"rgb(0, 255, 0)\"")), RGBA(0, 1, 0, 1));
    // A value of the wrong type gets this message; text that can't be read as a color gets the
    // other one, which repeats the text.
    const QString notAString = QStringLiteral("Colors are strings like #E5352B, rgb(229, 53, 43) or hsb(3, 81, 90).");
    for (const char *json : {"3", "true", "[1, 0, 0]", "{\"r\": 1}"}) {
        SCOPED_TRACE(json);
        EXPECT_EQ(thrown([&] { parseColor(value(json)); }), notAString);
    }
    const QString tail = QStringLiteral(
        "; use #RRGGBB, #RRGGBBAA, rgb(0-255, 0-255, 0-255) or hsb(0-360, 0-100, 0-100), with optional alpha.");
    EXPECT_EQ(thrown([] { parseColor(value("\"reddish\"")); }), QStringLiteral("Bad color reddish") + tail);
    // Line breaks are not trimmed: this is no "none".
    EXPECT_EQ(thrown([] { parseColor(value("\"none\\n\"")); }), QStringLiteral("Bad color none\n") + tail);
}

TEST(ToolArguments, Easings)
{
    // Anything that isn't text falls back to easeInOut without an error, even a number or an
    // array.
    for (const char *json : {"", "null", "3", "true", "[\"linear\"]"}) {
        SCOPED_TRACE(json);
        EXPECT_EQ(parseEasing(value(json)), Easing::easeInOut);
    }
    // Case, hyphens and underscores are dropped before comparing, so "e_a_s_e-o_u_t" and
    // "Ease-Out" both come down to "easeout".
    const std::pair<const char *, Easing> names[] = {
        {"\"linear\"", Easing::linear},       {"\"ease_in\"", Easing::easeIn},
        {"\"Ease-Out\"", Easing::easeOut},    {"\"easeInOut\"", Easing::easeInOut},
        {"\"EASEIN\"", Easing::easeIn},       {"\"e_a_s_e-o_u_t\"", Easing::easeOut},
        {"\"overshoot\"", Easing::overshoot}, {"\"Bounce\"", Easing::bounce},
        {"\"hold\"", Easing::hold},
    };
    for (const auto &[json, easing] : names) {
        SCOPED_TRACE(json);
        EXPECT_EQ(parseEasing(value(json)), easing);
    }
    EXPECT_EQ(thrown([] { parseEasing(value("\"wobble\"")); }),
              QStringLiteral("Unknown easing wobble. Use one of: linear, ease_in, ease_out, ease_in_out, overshoot, "
                             "bounce, hold."));
    // Empty text is still text, so it doesn't get the default that an absent value does. The name
    // in the message is then empty, which leaves the space before the full stop.
    EXPECT_EQ(thrown([] { parseEasing(value("\"\"")); }),
              QStringLiteral("Unknown easing . Use one of: linear, ease_in, ease_out, ease_in_out, overshoot, "
                             "bounce, hold."));
}

TEST(ToolArguments, TransitionKinds)
{
    // Some kinds go by two names, such as slide_left and left, or write_on and writeOn.
    const std::pair<const char *, TransitionKind> names[] = {
        {"slide_left", TransitionKind::left},   {"left", TransitionKind::left},
        {"slide_right", TransitionKind::right}, {"slide_below", TransitionKind::below},
        {"slide_above", TransitionKind::above}, {"above", TransitionKind::above},
        {"write_on", TransitionKind::writeOn},  {"writeOn", TransitionKind::writeOn},
        {"fade", TransitionKind::fade},         {"scale", TransitionKind::scale},
        {"pop", TransitionKind::pop},           {"spin", TransitionKind::spin},
    };
    for (const auto &[name, kind] : names) {
        SCOPED_TRACE(name);
        EXPECT_EQ(transitionKind(QString::fromLatin1(name)), kind);
    }
    // The message offers one name for each kind; the second names are accepted but not listed.
    const QString list = QStringLiteral(
        ". Use one of: fade, slide_left, slide_right, slide_below, slide_above, scale, pop, spin, write_on.");
    // Unlike easings, these names must match exactly: "writeOn" is accepted but "writeon" is not.
    for (const char *name : {"Slide_Left", "FADE", "writeon", "slide"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(thrown([&] { transitionKind(QString::fromLatin1(name)); }),
                  QStringLiteral("Unknown transition ") + QString::fromLatin1(name) + list);
    }
}

TEST(ToolArguments, Transitions)
{
    using Kind = TransitionArgument::Kind;
    // Absent and null have to stay apart here: the first reports that nothing was given, the
    // second asks for removal.
    EXPECT_EQ(parseTransition(value("")).kind, Kind::notGiven);
    EXPECT_EQ(parseTransition(value("null")).kind, Kind::remove);

    TransitionArgument t = parseTransition(value(R"({"kind": "fade"})"));
    EXPECT_EQ(t.kind, Kind::set);
    EXPECT_EQ(t.transition.kind, TransitionKind::fade);
    // The length in force when none is given; a null duration further down gets it too.
    EXPECT_DOUBLE_EQ(t.transition.duration, 0.6);
    // The duration is read like other numbers, so numeric text will do.
    t = parseTransition(value(R"({"kind": "slide_below", "duration": "1.5"})"));
    EXPECT_EQ(t.transition.kind, TransitionKind::below);
    EXPECT_DOUBLE_EQ(t.transition.duration, 1.5);
    t = parseTransition(value(R"({"kind": "pop", "duration": null})"));
    EXPECT_DOUBLE_EQ(t.transition.duration, 0.6);
    // Used as given, without bounds.
    EXPECT_DOUBLE_EQ(parseTransition(value(R"({"kind": "pop", "duration": -2})")).transition.duration, -2);

    // An empty object is a transition without its kind, so the error is about the missing string
    // and not about the type.
    EXPECT_EQ(thrown([] { parseTransition(value("{}")); }), QStringLiteral("kind is required (string)."));
    EXPECT_EQ(thrown([] { parseTransition(value(R"({"kind": "fade", "duration": "x"})")); }),
              QStringLiteral("duration must be a number."));
    // An array is refused along with the plain values, and so is the bare name of a kind that
    // would be valid inside an object.
    for (const char *json : {"\"fade\"", "3", "[]", "true"}) {
        SCOPED_TRACE(json);
        EXPECT_EQ(thrown([&] { parseTransition(value(json)); }), QStringLiteral("in/out must be an object or null"));
    }
}

TEST(ToolArguments, FontFamilyFilter)
{
    const QStringList families{QStringLiteral("DejaVu Sans"), QStringLiteral("Inter"), QStringLiteral("Nimbus Sans"),
                               QStringLiteral("Nimbus Roman")};
    EXPECT_EQ(filterFontFamilies(families, std::nullopt), families);
    // Matches any part of the name, ignoring case, and keeps the order of the list. "Nimbus Roman"
    // has no "sans" in it and drops out.
    EXPECT_EQ(filterFontFamilies(families, QStringLiteral("sans")),
              (QStringList{QStringLiteral("DejaVu Sans"), QStringLiteral("Nimbus Sans")}));
    // No match gives an empty list, not an error.
    EXPECT_EQ(filterFontFamilies(families, QStringLiteral("zzz")), QStringList());
}

// ---- readers that look into the document -------------------------------------------------------

class DocumentArguments : public EditorFixture {
protected:
    void SetUp() override
    {
        // The first artboard gets a layer at the top level and one inside a group, to show that
        // the search goes down into groups.
        setLayers({shape(QStringLiteral("A")), group(QStringLiteral("G"), {shape(QStringLiteral("Inner"))})});
        model.addArtboard(QStringLiteral("Second"));
        // These go to the new artboard, which is the active one after being added.
        setLayers({shape(QStringLiteral("Elsewhere"))});
        elsewhere = idOf(QStringLiteral("Elsewhere"));
        // Back to the first artboard, so that "Elsewhere" is in the document but outside the part
        // being searched.
        model.selectArtboard(0);
    }
    QJsonObject idArgs(const QString &id) const { return {{QStringLiteral("id"), id}}; }
    QJsonObject idsArgs(const QJsonValue &ids) const { return {{QStringLiteral("ids"), ids}}; }

    // The id of a layer that exists but must not be found while the first artboard is active.
    QUuid elsewhere;
};

TEST_F(DocumentArguments, OneLayerByIdInEitherCaseNestedIncluded)
{
    const QUuid inner = idOf(QStringLiteral("Inner"));
    EXPECT_EQ(layer(idArgs(uuidText(inner)), model)->name, QStringLiteral("Inner"));
    EXPECT_EQ(layer(idArgs(uuidText(inner).toLower()), model)->name, QStringLiteral("Inner"));

    EXPECT_EQ(thrown([&] { layer({}, model); }), QStringLiteral("id is required (string)."));
    EXPECT_EQ(thrown([&] { layer(idArgs(QStringLiteral("nope")), model); }), QStringLiteral("No layer with id nope."));
    // QUuid::toString() puts braces around the id. It names an existing layer, but that form isn't
    // accepted, and the error repeats it as given.
    const QString braced = inner.toString().toUpper();
    EXPECT_EQ(thrown([&] { layer(idArgs(braced), model); }), QStringLiteral("No layer with id ") + braced + u'.');
    // Only the active artboard is searched.
    EXPECT_EQ(thrown([&] { layer(idArgs(uuidText(elsewhere)), model); }),
              QStringLiteral("No layer with id ") + uuidText(elsewhere) + u'.');
}

TEST_F(DocumentArguments, SeveralLayersInTheOrderGiven)
{
    const QString a = uuidText(idOf(QStringLiteral("A")));
    const QString inner = uuidText(idOf(QStringLiteral("Inner")));
    // The result follows the ids, not the order of the layers, and an id given twice gives its
    // layer twice.
    EXPECT_EQ(names(layers(idsArgs(QJsonArray{inner, a, inner}), model)),
              (QStringList{QStringLiteral("Inner"), QStringLiteral("A"), QStringLiteral("Inner")}));

    const QString empty = QStringLiteral("ids must be a non-empty array of layer ids.");
    EXPECT_EQ(thrown([&] { layers({}, model); }), empty);
    EXPECT_EQ(thrown([&] { layers(idsArgs(QJsonArray{}), model); }), empty);
    // A single id as plain text isn't taken for a list of one.
    EXPECT_EQ(thrown([&] { layers(idsArgs(a), model); }), empty);
    // An element that isn't text can't name a layer, so it is written out in the usual error: 5,
    // 0.1 or null.
    EXPECT_EQ(thrown([&] { layers(idsArgs(QJsonArray{a, 5}), model); }), QStringLiteral("No layer with id 5."));
    EXPECT_EQ(thrown([&] { layers(idsArgs(QJsonArray{0.1}), model); }), QStringLiteral("No layer with id 0.1."));
    EXPECT_EQ(thrown([&] { layers(idsArgs(QJsonArray{QJsonValue::Null}), model); }),
              QStringLiteral("No layer with id null."));
    // One unknown id fails the whole call, though the first is good; no shorter list is returned.
    EXPECT_EQ(thrown([&] { layers(idsArgs(QJsonArray{a, uuidText(elsewhere)}), model); }),
              QStringLiteral("No layer with id ") + uuidText(elsewhere) + u'.');
    // The first bad element ends the call.
    EXPECT_EQ(thrown([&] { layers(idsArgs(QJsonArray{QStringLiteral("x"), 5}), model); }),
              QStringLiteral("No layer with id x."));
}

TEST(ToolArgumentsArtboards, ByIdExactNameThenNameIgnoringCase)
{
    // Declared before the model that takes its clocks, and so destroyed after it.
    FakeClocks time;
    EditorModel model(time.clocks());
    // The model starts with one artboard, which is renamed; the others follow at 1 and 2. Two
    // names differ only in case, so an exact match and a loose one lead to different places.
    model.mutateDocument([](QuorlDocument &d) {
        d.artboards[0].name = QStringLiteral("Intro");
        Artboard second;
        second.name = QStringLiteral("intro");
        Artboard third;
        third.name = QStringLiteral("Outro");
        d.artboards << second << third;
    });
    const QList<Artboard> &boards = model.document().artboards;
    // "intro" would match index 0 if case were ignored, but the exact match at 1 comes first. An
    // id works in either case, as it does for layers.
    const std::pair<QString, qsizetype> cases[] = {
        {QStringLiteral("Intro"), 0},
        {QStringLiteral("intro"), 1},
        // No exact match: the first that matches ignoring case.
        {QStringLiteral("INTRO"), 0},
        {QStringLiteral("outro"), 2},
        {uuidText(boards[2].id), 2},
        {uuidText(boards[1].id).toLower(), 1},
    };
    for (const auto &[reference, index] : cases) {
        SCOPED_TRACE(reference.toStdString());
        EXPECT_EQ(artboardIndex(reference, model), index);
    }
    // A number is read as a name, not as a position, so "2" isn't the third artboard. The error
    // lists the names in document order.
    EXPECT_EQ(thrown([&] { artboardIndex(QStringLiteral("2"), model); }),
              QStringLiteral("No artboard 2. Artboards: Intro, intro, Outro."));
}

}  // namespace
}  // namespace quorl::test
