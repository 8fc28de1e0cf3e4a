/*
 * Does the arithmetic for the value controls: rounding, writing and reading numbers, scrubbing and
 * the slider's two mappings. Display and scrubbing both round through roundToDecimals, so a field
 * shows the same digits the scrub wrote. The functions keep no state.
 */
#include "value_math.h"

#include <QLocale>

#include <algorithm>
#include <cmath>

namespace quorl {

namespace {

// Beyond 2^52 every double is already whole: multiplying further only loses the value.
constexpr double exactLimit = 4503599627370496.0;

int clampedDecimals(int decimals) { return std::clamp(decimals, 0, 15); }

}  // namespace

double roundToDecimals(double value, int decimals)
{
    if (!std::isfinite(value))
        return value;
    // For example 1.25 to one decimal becomes 12.5, then 13, then 1.3; -1.25 becomes -1.3.
    const double p = std::pow(10.0, clampedDecimals(decimals));
    const double scaled = value * p;
    if (!std::isfinite(scaled) || std::fabs(scaled) >= exactLimit)
        return value;
    return std::round(scaled) / p;  // std::round takes halves away from zero
}

QString formatNumber(double value, int decimals, const QLocale &locale)
{
    if (!std::isfinite(value))
        return {};
    const int d = clampedDecimals(decimals);
    double rounded = roundToDecimals(value, d);
    // Rounding -0.04 to one decimal gives -0.0, which compares equal to 0 and would print its
    // sign.
    if (rounded == 0)
        rounded = 0;  // no minus sign on a zero
    QLocale writer = locale;
    writer.setNumberOptions(QLocale::OmitGroupSeparator);
    QString text = writer.toString(rounded, 'f', d);
    const QString point = locale.decimalPoint(), zero = locale.zeroDigit();
    // Only digits after a separator are trimmed: "2.50" becomes "2.5" and "3.00" becomes "3",
    // while "100" with no decimals keeps its zeros.
    if (d > 0 && text.contains(point)) {
        while (text.endsWith(zero))
            text.chop(zero.size());
        if (text.endsWith(point))
            text.chop(point.size());
    }
    return text;
}

std::optional<double> parseNumber(QStringView text, QStringView unit, const QLocale &locale)
{
    QString s = text.trimmed().toString();
    if (!unit.isEmpty() && s.endsWith(unit))
        s = QStringView(s).chopped(unit.size()).trimmed().toString();
    s.replace(QChar(0x2212), u'-');
    if (s.isEmpty())
        return std::nullopt;
    // The given locale goes first. Where the point groups digits, "1.234" is refused there and
    // then read by the C locale as 1.234.
    for (QLocale reader : {locale, QLocale::c()}) {
        reader.setNumberOptions(QLocale::RejectGroupSeparator);
        bool ok = false;
        const double v = reader.toDouble(s, &ok);
        if (ok)
            return std::isfinite(v) ? std::optional<double>(v) : std::nullopt;
    }
    return std::nullopt;
}

double scrubValue(double start, double dx, double step, const std::optional<ValueRange> &range, int decimals)
{
    double v = start + dx * step;
    if (range) {
        if (v <= range->lower)
            v = range->lower;
        if (v > range->upper)
            v = range->upper;
    }
    return roundToDecimals(v, decimals);
}

double sliderKnobX(double value, const ValueRange &range, double width)
{
    // The floor prevents a division by zero for an empty range and also replaces a negative span.
    double span = range.upper - range.lower;
    if (span < 0.0001)
        span = 0.0001;
    double f = (value - range.lower) / span;
    // std::clamp would pass a NaN through, so it is caught first and puts the knob at the left
    // end.
    f = std::isnan(f) ? 0 : std::clamp(f, 0.0, 1.0);
    return (width - sliderKnob) * f;
}

double sliderValueAt(double x, const ValueRange &range, double width)
{
    // The pointer holds the knob by its middle: at x = 54.5 on a 109-px track, 50 / 100 gives the
    // middle of the range. Below 1 px of travel the division is skipped.
    double g = x - sliderKnob / 2;
    if (width - sliderKnob >= 1)
        g /= width - sliderKnob;
    g = std::isnan(g) ? 0 : std::clamp(g, 0.0, 1.0);
    return range.lower + (range.upper - range.lower) * g;
}

}  // namespace quorl
