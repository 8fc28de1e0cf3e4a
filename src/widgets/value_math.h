#pragma once

// The arithmetic behind the value controls, free of widgets: number display and reading,
// scrubbing a field by dragging its caption, and the slider's mapping between value and x.

#include <QLocale>
#include <QString>
#include <QStringView>

#include <optional>

namespace quorl {

// A closed range of values. `lower` is not required to be below `upper`: clamping applies the
// lower bound first and the upper one last, so the upper bound wins a contradiction.
struct ValueRange {
    double lower = 0;
    double upper = 1;

    friend bool operator==(const ValueRange &, const ValueRange &) = default;
};

// `value` rounded to `decimals` fraction digits, halves away from zero. Values too large for
// the rounding to matter come back as they are.
double roundToDecimals(double value, int decimals);

// A field's number as shown in `locale` (the person's own by default): at most `decimals`
// fraction digits, no trailing zeros, no grouping, the locale's decimal separator, no minus
// sign on a zero ("0", "2.5", "-0.3"; "2,5" with a decimal comma). Values that are not finite
// show as an empty field. Files and tool arguments never go through here: they keep the C
// locale.
QString formatNumber(double value, int decimals, const QLocale &locale = QLocale());

// A typed number, read in `locale` and, failing that, in the C locale, so "0,5" and "0.5" both
// read as a half where the decimal separator is a comma. Group separators are refused. A
// trailing `unit` (as the field shows it) and spaces are allowed, and the minus sign U+2212
// reads as "-". Text that is not a number, or a number that is not finite ("nan", "inf",
// "1e999"), gives nothing.
std::optional<double> parseNumber(QStringView text, QStringView unit = {}, const QLocale &locale = QLocale());

// The value written while the caption is dragged `dx` px to the right of where the drag began:
// start + dx × step, clamped to `range`, rounded to `decimals`. Every movement starts again
// from `start`, so returning to the start restores it and rounding never accumulates.
double scrubValue(double start, double dx, double step, const std::optional<ValueRange> &range, int decimals);

// The slider: a 9-px knob over a track `width` wide. The knob's left edge for `value`…
inline constexpr double sliderKnob = 9;
double sliderKnobX(double value, const ValueRange &range, double width);
// …and the value a press or drag at `x` gives (not rounded or stepped).
double sliderValueAt(double x, const ValueRange &range, double width);

}  // namespace quorl
