/*
 * Checks number display and reading, drag scrubbing and slider geometry as plain functions, with
 * no widget involved. Each test walks tables whose rows pair inputs with the expected result. The
 * checks are EXPECT_ ones, so a wrong row is reported and the remaining rows still run; the text
 * streamed in the loops tells which row it was.
 */
#include "widgets/value_math.h"

#include <QLocale>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace quorl;

// The decimals are an upper limit, not a fixed width: 2.5 at two decimals stays "2.5". Halves
// round away from zero, a value that rounds to zero loses its minus sign, and a negative count
// acts as zero decimals.
TEST(ValueMath, NumberDisplay)
{
    const struct {
        double value;
        int decimals;
        const char *shown;
    } cases[] = {
        {0, 1, "0"},          {2.5, 2, "2.5"},        {2.567, 2, "2.57"},      {2.5, 0, "3"},
        {-2.5, 0, "-3"},      {1234567.25, 2, "1234567.25"}, {-0.04, 1, "0"},  {100, 0, "100"},
        {0.1 + 0.2, 3, "0.3"}, {1e20, 1, "100000000000000000000"}, {-12.3456, 3, "-12.346"},
        {7, -2, "7"},
        {std::numeric_limits<double>::quiet_NaN(), 2, ""},
        {std::numeric_limits<double>::infinity(), 2, ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(formatNumber(c.value, c.decimals), QLatin1String(c.shown)) << c.value << " / " << c.decimals;
}

// Once surrounding spaces and the unit are gone, the whole text has to be a number: "45 °" with
// the unit "°" reads as 45. The minus sign U+2212 works like a hyphen; a comma is refused, and so
// is 1e999, which is too large for a double.
TEST(ValueMath, TypedNumbers)
{
    const struct {
        const char *typed;
        const char *unit;
        std::optional<double> read;
    } cases[] = {
        {"150", "", 150},        {" -2.5 ", "", -2.5},  {"1e3", "", 1000},    {".5", "", 0.5},
        {"45°", "°", 45},        {"45 °", "°", 45},     {"\u22123", "", -3},  {"+4", "", 4},
        {"", "", std::nullopt},  {"abc", "", std::nullopt}, {"1,5", "", std::nullopt},
        {"1,000", "", std::nullopt}, {"nan", "", std::nullopt}, {"inf", "", std::nullopt},
        {"-inf", "", std::nullopt},  {"1e999", "", std::nullopt}, {"12px", "", std::nullopt},
    };
    for (const auto &c : cases) {
        const auto got = parseNumber(QString::fromUtf8(c.typed), QString::fromUtf8(c.unit));
        EXPECT_EQ(got.has_value(), c.read.has_value()) << c.typed;
        // EXPECT_EQ does not stop the test, so both optionals are checked again before they are
        // dereferenced.
        if (got && c.read) {
            EXPECT_DOUBLE_EQ(*got, *c.read) << c.typed;
        }
    }
}

// The locale changes the decimal sign only: no thousands separators are written, and typed ones
// are refused. German reads both "0,5" and "0.5" as 0.5, while US English refuses "0,5".
TEST(ValueMath, NumbersInThePersonsLocale)
{
    const QLocale german(QLocale::German, QLocale::Germany), french(QLocale::French, QLocale::France),
        us(QLocale::English, QLocale::UnitedStates);
    const struct {
        QLocale locale;
        double value;
        int decimals;
        const char *shown;
    } shown[] = {
        {german, 0.5, 2, "0,5"},      {german, 1234.5, 1, "1234,5"}, {german, -2.25, 2, "-2,25"},
        {german, 3, 2, "3"},          {german, -0.001, 2, "0"},      {french, 1234567.25, 2, "1234567,25"},
        {us, 1234.5, 1, "1234.5"},    {QLocale::c(), 0.5, 1, "0.5"},
    };
    for (const auto &c : shown)
        EXPECT_EQ(formatNumber(c.value, c.decimals, c.locale), QString::fromUtf8(c.shown)) << c.locale.name().toStdString() << " " << c.value;

    const struct {
        QLocale locale;
        const char *typed;
        std::optional<double> read;
    } typed[] = {
        {german, "0,5", 0.5},  {german, "0.5", 0.5},   {german, "-2,25 px", -2.25}, {german, "1.234,5", std::nullopt},
        {german, "abc", std::nullopt}, {french, "0,5", 0.5}, {french, "1\u202f234,5", std::nullopt},
        {us, "0.5", 0.5},      {us, "0,5", std::nullopt}, {us, "1,234.5", std::nullopt},
    };
    for (const auto &c : typed) {
        const auto got = parseNumber(QString::fromUtf8(c.typed), QStringLiteral("px"), c.locale);
        // Comparing the optionals covers refusals too, since two empty ones are equal. The numbers
        // here, 0.5 and -2.25, are exact in binary and need no tolerance.
        EXPECT_EQ(got, c.read) << c.locale.name().toStdString() << " " << c.typed;
    }
}

// The result is start + dx × step, held to the range and rounded: 0.9 + 50 × 0.01 would be 1.4 but
// stops at 1.
TEST(ValueMath, Scrubbing)
{
    const struct {
        double start, dx, step;
        std::optional<ValueRange> range;
        int decimals;
        double written;
    } cases[] = {
        {1.0, 37, 0.1, std::nullopt, 1, 4.7},
        {1.0, 0, 0.1, std::nullopt, 1, 1.0},     // back at the start
        {0.9, 50, 0.01, ValueRange{0, 1}, 2, 1.0},
        {0.9, -200, 0.01, ValueRange{0, 1}, 2, 0},
        {0.25, 0, 1, std::nullopt, 1, 0.3},      // halves away from zero
        {-0.25, 0, 1, std::nullopt, 1, -0.3},
        {10, -3, 1, ValueRange{5, 20}, 0, 7},
        {10, 5, 1, ValueRange{8, 4}, 0, 4},      // a contradictory range: the upper bound wins
        {0, 7, 0.5, std::nullopt, 0, 4},         // 3.5 rounds up
    };
    for (const auto &c : cases)
        EXPECT_DOUBLE_EQ(scrubValue(c.start, c.dx, c.step, c.range, c.decimals), c.written)
            << c.start << " + " << c.dx << " × " << c.step;

    // Many small movements never accumulate rounding: each starts from the drag's start.
    double v = 0;
    // Feeding v back in would lose each step, as 0.301 rounds to 0.3 at two decimals. Counted from
    // the start, dx = 1000 gives 0.3 + 1 = 1.3.
    for (int dx = 0; dx <= 1000; ++dx)
        v = scrubValue(0.3, dx, 0.001, std::nullopt, 2);
    EXPECT_DOUBLE_EQ(v, 1.3);
}

TEST(ValueMath, SliderMapping)
{
    const ValueRange unit{0, 1};
    // A quarter of the way is 25, so the travel is 100 and the other 9 of the track's 109 are the
    // knob. The x is the knob's left edge.
    EXPECT_DOUBLE_EQ(sliderKnobX(0.25, unit, 109), 25);
    // A press marks the knob's centre, 4.5 in from its left edge: (54.5 - 4.5) / 100 = 0.5.
    // Presses before 4.5 or after 104.5 are held to the ends.
    const struct {
        double x;
        double value;
    } presses[] = {{54.5, 0.5}, {0, 0}, {200, 1}, {4.5, 0}, {104.5, 1}};
    for (const auto &p : presses)
        EXPECT_DOUBLE_EQ(sliderValueAt(p.x, unit, 109), p.value) << p.x;

    // Outside the range the knob stands at the nearer end.
    EXPECT_DOUBLE_EQ(sliderKnobX(-3, unit, 109), 0);
    EXPECT_DOUBLE_EQ(sliderKnobX(7, unit, 109), 100);
    // A range narrower than 0.0001 divides by 0.0001 instead.
    EXPECT_NEAR(sliderKnobX(5.00005, ValueRange{5, 5}, 109), 50, 1e-6);
    // With the value on both ends, 0 / 0.0001 stays finite where 0 / 0 would be NaN.
    EXPECT_TRUE(std::isfinite(sliderKnobX(5, ValueRange{5, 5}, 109)));
    // A track narrower than the knob still maps without dividing by nothing.
    EXPECT_DOUBLE_EQ(sliderValueAt(5, ValueRange{0, 10}, 9), 5);
    // For a range across zero, half the travel gives -100 + 0.5 × 200 = 0.
    EXPECT_DOUBLE_EQ(sliderValueAt(54.5, ValueRange{-100, 100}, 109), 0);
}
