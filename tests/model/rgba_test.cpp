/*
 * Checks how a colour of four double components is read from text, written as hex, turned into
 * HSB, blended, hashed, exchanged with QColor and stored as JSON. The components may lie outside 0
 * to 1: blending and JSON keep such values, while hex output and drawing colours clamp them, and
 * text with out-of-range channels is refused. Most tests run a table of cases through one
 * conversion and name the failing case in a trace. Results that pass through division are compared
 * with a tolerance, the others exactly.
 */
#include "model/rgba.h"

#include <QColor>
#include <QJsonDocument>
#include <QSet>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

using quorl::RGBA;

namespace {

// The tolerance of 1e-12 absorbs rounding in quotients such as 229 / 255.0, yet is far finer than
// one 8-bit step of about 0.004. A NaN component fails, because no difference with it is within
// the tolerance.
void expectNear(const RGBA &actual, const RGBA &expected, const char *context)
{
    SCOPED_TRACE(context);
    EXPECT_NEAR(actual.r, expected.r, 1e-12);
    EXPECT_NEAR(actual.g, expected.g, 1e-12);
    EXPECT_NEAR(actual.b, expected.b, 1e-12);
    EXPECT_NEAR(actual.a, expected.a, 1e-12);
}

// An expected value of nullopt means the text must be refused, not read as some fallback colour.
struct ParseCase {
    const char *text;
    std::optional<RGBA> expected;
};

}  // namespace

// Hex takes three, six or eight digits with an optional #, the last pair of eight being alpha. In
// rgb the channels run to 255 and a percent sign on them is merely dropped, so 50% gives 50 / 255,
// whereas alpha 50% gives 0.5. Hue wraps round the circle, so -120 is 240, blue. For hsb(210, 80%,
// 90%) the largest component is 0.9, the smallest 0.9 * 0.2 = 0.18, and green, halfway between
// cyan and blue, 0.9 * (1 - 0.8 * 0.5) = 0.54.
TEST(RGBAParse, TextForms)
{
    const std::optional<RGBA> none;
    const ParseCase cases[] = {
        // hex
        {"#E5352B", RGBA(229 / 255.0, 53 / 255.0, 43 / 255.0, 1)},
        {"f00", RGBA(1, 0, 0, 1)},
        {"#FFF", RGBA(1, 1, 1, 1)},
        {"#FF000080", RGBA(1, 0, 0, 128 / 255.0)},
        {"  #ff000080\n", RGBA(1, 0, 0, 128 / 255.0)},
        {"\t#00ff00\r\n", RGBA(0, 1, 0, 1)},
        {"#12", none},
        {"+12345", none},
        {"#GGGGGG", none},
        {"#f008", none},     // no four-digit short form
        {"#ff00008", none},  // seven digits
        {"##fff", none},
        {"ff 000", none},
        {"", none},
        {"   ", none},
        {"red", none},
        // rgb / rgba
        {"rgb(255, 128, 0)", RGBA(1, 128 / 255.0, 0, 1)},
        {"RGBA(255 0 0 / 50%)", RGBA(1, 0, 0, 0.5)},
        {"rgba(255, 0, 0)", RGBA(1, 0, 0, 1)},
        {"rgb(255, 0, 0, 0.25)", RGBA(1, 0, 0, 0.25)},
        {"rgb(50%, 0, 0)", RGBA(50 / 255.0, 0, 0, 1)},
        {"rgb(255,,0,, 0)", RGBA(1, 0, 0, 1)},
        {"rgb (0 0 255)", RGBA(0, 0, 1, 1)},    // spaces and tabs around the name are trimmed
        {"rgb\t(0 0 255)", RGBA(0, 0, 1, 1)},
        {"rgb(2.55e2, 0, 0)", RGBA(1, 0, 0, 1)},
        {"rgb(0, 0, 0, 0)", RGBA(0, 0, 0, 0)},
        {"rgb(255, 0, 0, 100%)", RGBA(1, 0, 0, 1)},
        {"rgb(300, 0, 0)", none},
        {"rgb(-1, 0, 0)", none},
        {"rgb(1, 2)", none},
        {"rgb(1, 2, 3, 0.5, 1)", none},
        {"rgb(nan, 0, 0)", none},
        {"rgb(0, 0, 0, 2)", none},
        {"rgb(0, 0, 0, 101%)", none},
        {"rgb(0, 0, 0, nan)", none},
        {"rgb(1,\t2, 3)", none},    // a tab is not a separator and no number may start with one
        {"rgb(1x, 2, 3)", none},    // the whole piece must convert
        {"rgb(%, 2, 3)", none},
        {"rgb(1%%, 2, 3)", none},
        {"rgb\n(1, 2, 3)", none},   // a line break stays in the name
        {"(1, 2, 3)", none},
        {"rgb(1, 2, 3", none},
        {"cmyk(0, 0, 0)", none},
        // hsb / hsv
        {"hsb(240, 100, 50)", RGBA(0, 0, 0.5, 1)},
        {"hsv(360, 100, 100, 0.5)", RGBA(1, 0, 0, 0.5)},
        {"hsb(-120, 100, 100)", RGBA(0, 0, 1, 1)},
        {"hsb(210, 80%, 90%)", RGBA(0.18, 0.54, 0.9, 1)},
        {"HSBA(60, 100, 100, 50%)", RGBA(1, 1, 0, 0.5)},
        {"hsva(330, 100, 100)", RGBA(1, 0, 0.5, 1)},
        {"hsb(90, 0, 40)", RGBA(0.4, 0.4, 0.4, 1)},
        {"hsb(0, 101, 0)", none},
        {"hsb(0, 0, -1)", none},
        {"hsb(inf, 0, 0)", none},
        {"hsl(0, 100, 50)", none},
    };
    for (const ParseCase &c : cases) {
        SCOPED_TRACE(c.text);
        const auto got = RGBA::parse(QString::fromUtf8(c.text));
        // A mismatch ends the test here, so that neither optional is read while empty.
        ASSERT_EQ(got.has_value(), c.expected.has_value());
        if (got)
            expectNear(*got, *c.expected, c.text);
    }
}

// Each component is clamped, scaled by 255 and rounded, with halves going up. Alpha is written
// only if its rounded value is below 255: 0.999 * 255 = 254.7 becomes 255, so six digits remain,
// while 1 / 510 gives 0.5 and so 01.
TEST(RGBA, HexString)
{
    const struct {
        RGBA color;
        const char *hex;
    } cases[] = {
        {RGBA(229 / 255.0, 53 / 255.0, 43 / 255.0, 1), "#E5352B"},
        {RGBA(1, 0, 0, 0.5), "#FF000080"},          // 127.5 rounds up
        {RGBA(1.5, -0.2, 0.5, 1), "#FF0080"},       // clamped
        {RGBA(0, 0, 0, 0.999), "#000000"},          // alpha rounds to opaque
        {RGBA(0, 0, 0, 0), "#00000000"},
        {RGBA(2 / 255.0, 0, 0, 1.0 / 510), "#02000001"},
        {RGBA(std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(), 0, 1),
         "#FF0000"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.hex);
        EXPECT_EQ(c.color.hexString(), QString::fromLatin1(c.hex));
    }
}

TEST(RGBA, Hsb)
{
    const struct {
        RGBA color;
        double h, s, b;
    } cases[] = {
        {RGBA(1, 0, 0), 0, 1, 1},
        {RGBA(0, 1, 0), 120, 1, 1},
        {RGBA(0, 0, 1), 240, 1, 1},
        {RGBA(1, 0, 0.5), 330, 1, 1},  // red is largest and blue > green: the hue wraps
        {RGBA(0.5, 0.5, 0.5), 0, 0, 0.5},
        {RGBA(0, 0, 0), 0, 0, 0},
        {RGBA(0.8, 0.4, 0.2, 0), 20, 0.75, 0.8},  // alpha is not used
    };
    for (const auto &c : cases) {
        const quorl::HSB hsb = c.color.hsb();
        SCOPED_TRACE(c.color.hexString().toStdString());
        // Hue gets a wider tolerance because it is scaled up to degrees.
        EXPECT_NEAR(hsb.h, c.h, 1e-9);
        EXPECT_NEAR(hsb.s, c.s, 1e-12);
        EXPECT_NEAR(hsb.b, c.b, 1e-12);
    }
}

TEST(RGBA, InterpolatesEveryComponentWithoutClampingT)
{
    // These fractions are exact in binary, so plain equality is enough.
    EXPECT_EQ(RGBA::interpolate(RGBA(0, 0, 0, 0), RGBA(1, 1, 1, 1), 0.25), RGBA(0.25, 0.25, 0.25, 0.25));
    // A t of 2 runs past the end colour: 0 + 2 * (1 - 0) = 2 and 1 + 2 * (0 - 1) = -1.
    EXPECT_EQ(RGBA::interpolate(RGBA(0, 0.5, 1, 1), RGBA(1, 0.5, 0, 0), 2), RGBA(2, 0.5, -1, -1));
}

TEST(RGBA, EqualColoursHashAlikeIncludingMinusZero)
{
    const RGBA plus(0, 0.5, 1, 1);
    // -0.0 compares equal to 0 but has a different bit pattern, so a hash taken from the raw bits
    // would break the rule that equal keys hash alike.
    const RGBA minus(-0.0, 0.5, 1, 1);
    EXPECT_EQ(plus, minus);
    EXPECT_EQ(qHash(plus), qHash(minus));
    EXPECT_EQ(qHash(plus, 7), qHash(minus, 7));
    // With unequal hashes the set could keep both zeros; the third colour differs in alpha, which
    // leaves two entries.
    const QSet<RGBA> set{plus, minus, RGBA(0, 0.5, 1, 0.5)};
    EXPECT_EQ(set.size(), 2);
}

TEST(RGBA, FromColorGivesSrgbComponents)
{
    // QColor keeps 16 bits per component.
    const double tol = 1.0 / 65535;
    const RGBA fromRgb = RGBA::fromColor(QColor::fromRgbF(1, 0.5f, 0, 0.25f));
    EXPECT_NEAR(fromRgb.r, 1, tol);
    EXPECT_NEAR(fromRgb.g, 0.5, tol);
    EXPECT_NEAR(fromRgb.b, 0, tol);
    EXPECT_NEAR(fromRgb.a, 0.25, tol);

    // HSV and CMYK colours must be converted to RGB before their components are read. Both samples
    // land on components of exactly 0 or 1, so the tight tolerance holds.
    expectNear(RGBA::fromColor(QColor::fromHsvF(2 / 3.0f, 1, 1)), RGBA(0, 0, 1, 1), "hsv");
    expectNear(RGBA::fromColor(QColor::fromCmykF(0, 1, 1, 0)), RGBA(1, 0, 0, 1), "cmyk");
    // An invalid QColor gives opaque black.
    EXPECT_EQ(RGBA::fromColor(QColor()), RGBA(0, 0, 0, 1));
}

TEST(RGBA, ToColorClampsForDrawing)
{
    // Comparisons with NaN are false, so a plain clamp can let it through; here it must come out
    // as 0. Alpha 0.5 is 127.5 of 255 and rounds up to 128.
    const QColor c = RGBA(1.5, -0.5, std::nan(""), 0.5).toColor();
    EXPECT_EQ(c.spec(), QColor::Rgb);
    EXPECT_EQ(c.red(), 255);
    EXPECT_EQ(c.green(), 0);
    EXPECT_EQ(c.blue(), 0);
    EXPECT_EQ(c.alpha(), 128);
}

TEST(RGBAJson, RoundTripsUnclampedValues)
{
    const RGBA c(1.5, -0.25, 0.1, 0.3);
    const QJsonValue v = quorl::JsonCodec<RGBA>::encode(c);
    // QJsonObject keeps its keys sorted, hence the alphabetical order.
    EXPECT_EQ(v.toObject().keys(), (QStringList{"a", "b", "g", "r"}));
    // Through text, as a file would carry it.
    const QJsonObject reread = QJsonDocument::fromJson(QJsonDocument(v.toObject()).toJson()).object();
    // Exact equality also requires that 0.1 and 0.3 keep their full precision in the text.
    EXPECT_EQ(quorl::JsonCodec<RGBA>::decode(reread, {}), c);
}

TEST(RGBAJson, ReadsExtraKeysAndRejectsMissingOrWrongValues)
{
    const auto read = [](const char *json) {
        return quorl::JsonCodec<RGBA>::decode(QJsonDocument::fromJson(json).object(), {});
    };
    EXPECT_EQ(read(R"({"r":1,"g":0,"b":0,"a":1,"name":"red"})"), RGBA(1, 0, 0, 1));
    // One key missing, one number given as text and one null: none of them may be filled in with a
    // default.
    for (const char *bad : {R"({"r":1,"g":0,"b":0})", R"({"r":"1","g":0,"b":0,"a":1})",
                            R"({"r":1,"g":null,"b":0,"a":1})"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(read(bad), quorl::DecodeError);
    }
    // An array of four numbers is refused, since the components are looked up by key.
    EXPECT_THROW(quorl::JsonCodec<RGBA>::decode(QJsonValue(QJsonArray{1, 0, 0, 1}), {}), quorl::DecodeError);
}
