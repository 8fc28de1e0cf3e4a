/*
 * Turns colour text into sRGB components and back, and converts colours to HSB, QColor and JSON.
 * RGBA::parse lower-cases the text once and hands it to either the function-form reader or the hex
 * reader, and both rely on that lower case. Bad input comes back from them as an empty optional,
 * not as a throw; parseColorArgument sits on top and turns a failed parse into a ToolError. On the
 * way out hexString and toColor clamp the components, while hsb works on them as they are.
 */
#include "rgba.h"

#include "json_fields.h"
#include "tool_error.h"

#include <QColor>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <locale.h>

namespace quorl {

namespace {

// Qt sets the process locale from the environment, so plain strtod could expect a decimal
// comma; numbers written by people and agents always use the C form.
locale_t cLocale()
{
    // Made on the first call and kept for the life of the process, so no caller may free it.
    static const locale_t loc = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    return loc;
}

// The whole piece must convert: no leading white space, nothing left over. Infinities and
// not-a-number convert here and are turned away by the callers' range checks.
std::optional<double> readNumber(QStringView piece)
{
    // strtod_l converts nothing in an empty text and leaves end at its start, which the end check
    // below would take for a valid 0. A lone "%" arrives here empty too.
    if (piece.isEmpty())
        return std::nullopt;
    const QByteArray bytes = piece.toUtf8();
    const char first = bytes.front();
    // strtod_l skips leading white space by itself, so it has to be refused before the call.
    if (first == ' ' || (first >= '\t' && first <= '\r'))
        return std::nullopt;
    char *end = nullptr;
    const double v = strtod_l(bytes.constData(), &end, cLocale());
    if (end != bytes.constData() + bytes.size())
        return std::nullopt;
    return v;
}

// The sign is dropped without scaling: "81%" and "81" both read as 81, which suits the 0–100 parts
// of hsb(). Alpha does its own scaling in parseFunction.
std::optional<double> readPercentOrNumber(QStringView piece)
{
    if (piece.endsWith(QLatin1Char('%')))
        piece.chop(1);
    return readNumber(piece);
}

bool within(double v, double lo, double hi) { return v >= lo && v <= hi; }  // false for NaN

// Spaces and tabs only: a line break inside the name keeps it from matching.
QStringView trimSpacesAndTabs(QStringView s)
{
    auto blank = [](QChar c) { return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space; };
    while (!s.isEmpty() && blank(s.front()))
        s = s.mid(1);
    while (!s.isEmpty() && blank(s.back()))
        s.chop(1);
    return s;
}

// Needs a "(" somewhere and a ")" as the last character, which parse() checks first; without them
// the slices below would be wrong.
std::optional<RGBA> parseFunction(QStringView s)
{
    const qsizetype open = s.indexOf(QLatin1Char('('));
    const QStringView name = trimSpacesAndTabs(s.left(open));
    const QStringView args = s.mid(open + 1, s.size() - 1 - (open + 1));

    QList<QStringView> pieces;
    qsizetype start = 0;
    // Runs one step past the end so that the last piece is closed like the others. Runs of
    // separators give no empty pieces: "229, 53, 43" yields three, "229 53 43 / 0.5" four.
    for (qsizetype i = 0; i <= args.size(); ++i) {
        if (i == args.size() || args[i] == QLatin1Char(',') || args[i] == QLatin1Char(' ') || args[i] == QLatin1Char('/')) {
            if (i > start)
                pieces.append(args.mid(start, i - start));
            start = i + 1;
        }
    }
    if (pieces.size() != 3 && pieces.size() != 4)
        return std::nullopt;

    // Alpha is a fraction or a percentage, so "0.5" and "50%" both give 0.5; the range check comes
    // after the scaling and also turns away NaN.
    double alpha = 1;
    if (pieces.size() == 4) {
        QStringView a = pieces[3];
        const bool percent = a.endsWith(QLatin1Char('%'));
        if (percent)
            a.chop(1);
        const auto v = readNumber(a);
        if (!v)
            return std::nullopt;
        alpha = percent ? *v / 100 : *v;
        if (!within(alpha, 0, 1))
            return std::nullopt;
    }

    std::array<double, 3> n{};
    for (int i = 0; i < 3; ++i) {
        const auto v = readPercentOrNumber(pieces[i]);
        if (!v)
            return std::nullopt;
        n[i] = *v;
    }

    if (name == QLatin1String("rgb") || name == QLatin1String("rgba")) {
        for (double v : n)
            if (!within(v, 0, 255))
                return std::nullopt;
        return RGBA(n[0] / 255, n[1] / 255, n[2] / 255, alpha);
    }

    if (name == QLatin1String("hsb") || name == QLatin1String("hsba") || name == QLatin1String("hsv")
        || name == QLatin1String("hsva")) {
        // Any finite hue is accepted, since it wraps below. An infinite one would become NaN in
        // fmod, and casting that to int for the switch is undefined.
        if (!std::isfinite(n[0]) || !within(n[1], 0, 100) || !within(n[2], 0, 100))
            return std::nullopt;
        // The inner fmod keeps the sign of the hue, so 360 is added before the second: -30 becomes
        // 330, and h is 5.5, in sixths of the circle.
        const double h = std::fmod(std::fmod(n[0], 360) + 360, 360) / 60;
        const double v = n[2] / 100;
        const double c = n[1] / 100 * v;
        // With hsb(3, 81, 90), h is 0.05, v 0.9, c 0.729, x about 0.036 and m 0.171; sector 0 then
        // gives about 0.9, 0.207, 0.171.
        const double x = c * (1 - std::fabs(std::fmod(h, 2) - 1));
        const double m = v - c;
        double r = 0, g = 0, b = 0;
        // h < 6 always; the clamp only guards the last sector against rounding.
        switch (std::min(static_cast<int>(h), 5)) {
        case 0: r = c, g = x, b = 0; break;
        case 1: r = x, g = c, b = 0; break;
        case 2: r = 0, g = c, b = x; break;
        case 3: r = 0, g = x, b = c; break;
        case 4: r = x, g = 0, b = c; break;
        default: r = c, g = 0, b = x; break;
        }
        return RGBA(r + m, g + m, b + m, alpha);
    }
    return std::nullopt;
}

// Knows lower-case letters only, as parse() has lowered the text; -1 marks any other character.
int hexDigit(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    return -1;
}

std::optional<RGBA> parseHex(QStringView s)
{
    if (s.startsWith(QLatin1Char('#')))
        s = s.mid(1);
    QString digits;
    if (s.size() == 3) {
        // Short form: each digit is doubled, so "f80" becomes "ff8800".
        for (QChar c : s)
            digits.append(c).append(c);
    } else {
        digits = s.toString();
    }
    if (digits.size() != 6 && digits.size() != 8)
        return std::nullopt;
    // The length check above keeps this within 32 bits: eight digits of four bits fill it exactly.
    quint32 n = 0;
    for (QChar c : digits) {
        const int d = hexDigit(c);
        if (d < 0)
            return std::nullopt;
        n = (n << 4) | quint32(d);
    }
    // Six digits leave red in bits 16–23; with eight, alpha takes the lowest byte and every colour
    // component sits eight bits higher.
    if (digits.size() == 6)
        return RGBA(((n >> 16) & 255) / 255.0, ((n >> 8) & 255) / 255.0, (n & 255) / 255.0, 1);
    return RGBA((n >> 24) / 255.0, ((n >> 16) & 255) / 255.0, ((n >> 8) & 255) / 255.0, (n & 255) / 255.0);
}

// NaN counts as "not greater than 0" and gives 0.
double clamp01(double c) { return c > 0 ? std::min(1.0, c) : 0.0; }

int byteOf(double c) { return static_cast<int>(std::round(clamp01(c) * 255)); }  // halves away from zero

}  // namespace

std::optional<RGBA> RGBA::parse(QStringView text)
{
    // Owns the lowered text that the readers' views point into, so it must live until they return.
    const QString s = text.trimmed().toString().toLower();
    if (s.endsWith(QLatin1Char(')')) && s.contains(QLatin1Char('(')))
        return parseFunction(s);
    return parseHex(s);
}

RGBA RGBA::fromColor(const QColor &color)
{
    if (!color.isValid())
        return RGBA(0, 0, 0, 1);
    // QColor's HSV, HSL and CMYK forms are views of sRGB; toRgb() brings every form (extended
    // range included, clamped) to plain sRGB components.
    const QColor rgb = color.toRgb();
    return RGBA(rgb.redF(), rgb.greenF(), rgb.blueF(), rgb.alphaF());
}

QString RGBA::hexString() const
{
    // Opacity is judged on the rounded byte: an alpha of 0.999 rounds to 255 and is left out,
    // 0.998 rounds to 254 and adds "FE".
    const int alpha = byteOf(a);
    QString out = QString::asprintf("#%02X%02X%02X", byteOf(r), byteOf(g), byteOf(b));
    if (alpha != 255)
        out += QString::asprintf("%02X", alpha);
    return out;
}

HSB RGBA::hsb() const
{
    const double mx = std::max({r, g, b});
    const double mn = std::min({r, g, b});
    const double d = mx - mn;
    // A grey has no hue, and d would be a zero divisor below.
    if (!(d > 0))
        return {0, 0, mx};
    double h;
    // With red largest, the quotient is negative when blue exceeds green; adding 6 and wrapping
    // turns -0.5 into 5.5, that is 330°.
    if (r == mx)
        h = std::fmod((g - b) / d + 6, 6);
    else if (g == mx)
        h = (b - r) / d + 2;
    else
        h = (r - g) / d + 4;
    return {h * 60, d / mx, mx};
}

QColor RGBA::toColor() const
{
    return QColor::fromRgbF(float(clamp01(r)), float(clamp01(g)), float(clamp01(b)), float(clamp01(a)));
}

size_t qHash(const RGBA &c, size_t seed) noexcept
{
    // Adding +0.0 turns −0 into +0, so equal colours hash alike.
    return qHashMulti(seed, c.r + 0.0, c.g + 0.0, c.b + 0.0, c.a + 0.0);
}

// Must come before the instantiation below, which reads it. The quoted names are the keys in
// stored documents, so renaming one changes the format.
template <>
struct JsonFields<RGBA> {
    static constexpr auto list = std::tuple{
        field("r", &RGBA::r),
        field("g", &RGBA::g),
        field("b", &RGBA::b),
        field("a", &RGBA::a),
    };
};
// The header declares this instantiation extern, so other units link to the one made here.
template struct JsonCodec<RGBA>;

std::optional<RGBA> parseColorArgument(const QJsonValue &value)
{
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    if (!value.isString())
        throw ToolError(QStringLiteral("Colors are strings like #E5352B, rgb(229, 53, 43) or hsb(3, 81, 90)."));
    const QString text = value.toString();
    // Strips only spaces and tabs, while RGBA::parse trims all white space: a text holding just a
    // line break is not blank here, fails to parse and throws.
    qsizetype from = 0, to = text.size();
    while (from < to && (text[from] == u' ' || text[from] == u'\t'))
        ++from;
    while (to > from && (text[to - 1] == u' ' || text[to - 1] == u'\t'))
        --to;
    const QString trimmed = text.mid(from, to - from).toLower();
    if (trimmed.isEmpty() || trimmed == u"none" || trimmed == u"transparent")
        return std::nullopt;
    // Parses the text as given, not the trimmed copy, so the error quotes what the caller sent.
    const std::optional<RGBA> color = RGBA::parse(text);
    if (!color)
        throw ToolError(QStringLiteral("Bad color ") + text
                        + QStringLiteral("; use #RRGGBB, #RRGGBBAA, rgb(0-255, 0-255, 0-255) or hsb(0-360, 0-100, 0-100), "
                                         "with optional alpha."));
    return color;
}

}  // namespace quorl
