/*
 * Holds the working colour behind the editor and turns typed text into channel values or whole
 * colours. The draft is kept as RGBA, with hue, saturation and brightness held beside it, since
 * RGB alone loses the hue of a grey. Every write to the draft ends in syncHSB, which brings the
 * held values into line. ChannelText separately tracks what a number field shows against what was
 * typed, so that a value coming back from the editor does not overwrite the keys.
 */
#include "panels/inspector/color_logic.h"

#include <QByteArray>
#include <QSettings>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <locale.h>

namespace quorl::color {

void hsbToRgb(double h, double s, double v, double &r, double &g, double &b)
{
    // The second fmod brings negative hues into range: -30 becomes 330, so h6 is 5.5 and the
    // default sector is used; 360 becomes 0.
    const double h6 = std::fmod(std::fmod(h, 360.0) + 360.0, 360.0) / 60.0;
    const double c = v * s;
    const double x = c * (1 - std::fabs(std::fmod(h6, 2.0) - 1));
    const double m = v - c;
    double rr = 0, gg = 0, bb = 0;
    // Converting a NaN to int is undefined, so a hue that is not finite takes the first sector.
    switch (std::isfinite(h6) ? int(h6) : 0) {
    case 0: rr = c; gg = x; break;
    case 1: rr = x; gg = c; break;
    case 2: gg = c; bb = x; break;
    case 3: gg = x; bb = c; break;
    case 4: rr = x; bb = c; break;
    default: rr = c; bb = x; break;
    }
    r = rr + m;
    g = gg + m;
    b = bb + m;
}

double roundHalfAway(double v) { return std::round(v); }

EditorState::EditorState(const std::optional<RGBA> &bound) : draft_(bound.value_or(RGBA(0, 0, 0, 1)))
{
    const HSB hsb = draft_.hsb();
    hue_ = hsb.h;
    saturation_ = hsb.s;
    brightness_ = hsb.b;
}

RGBA EditorState::setRGB(int channel, double v255)
{
    RGBA next = draft_;
    double &component = channel == 0 ? next.r : channel == 1 ? next.g : next.b;
    component = v255 / 255.0;
    // Editing a channel of a fully transparent colour makes it opaque, as the change would
    // otherwise stay invisible.
    if (draft_.a == 0)
        next.a = 1;
    draft_ = next;
    syncHSB();
    return draft_;
}

RGBA EditorState::setAlpha(double percent)
{
    draft_.a = percent / 100.0;
    syncHSB();
    return draft_;
}

RGBA EditorState::writeHSB(std::optional<double> h, std::optional<double> s, std::optional<double> b)
{
    // Parts not given keep their held values. Turning the hue of a grey leaves its RGB as it was,
    // yet the new hue is kept for when saturation rises.
    if (h)
        hue_ = *h;
    if (s)
        saturation_ = *s;
    if (b)
        brightness_ = *b;
    RGBA next;
    hsbToRgb(hue_, saturation_, brightness_, next.r, next.g, next.b);
    next.a = draft_.a == 0 ? 1 : draft_.a;
    draft_ = next;
    syncHSB();
    return draft_;
}

RGBA EditorState::setColor(const RGBA &c)
{
    draft_ = c;
    syncHSB();
    return draft_;
}

bool EditorState::follow(const std::optional<RGBA> &bound)
{
    if (!bound || *bound == draft_)
        return false;
    draft_ = *bound;
    syncHSB();
    return true;
}

void EditorState::syncHSB()
{
    double r, g, b;
    hsbToRgb(hue_, saturation_, brightness_, r, g, b);
    constexpr double tolerance = 0.0005;
    // While the held values still give the draft, they stay, so a hue of 360 does not jump to 0.
    // The tolerance is about an eighth of one 1/255 step.
    if (std::fabs(r - draft_.r) <= tolerance && std::fabs(g - draft_.g) <= tolerance && std::fabs(b - draft_.b) <= tolerance)
        return;
    const HSB hsb = draft_.hsb();
    // A grey carries no hue and black no saturation: those keep what they were.
    if (hsb.s > 0 && hsb.b > 0)
        hue_ = hsb.h;
    if (hsb.b > 0)
        saturation_ = hsb.s;
    brightness_ = hsb.b;
}

std::optional<double> parseChannel(QStringView text, double lower, double upper)
{
    qsizetype from = 0, to = text.size();
    const auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    while (from < to && blank(text[from]))
        ++from;
    while (to > from && blank(text[to - 1]))
        --to;
    if (from == to)
        return std::nullopt;
    const QByteArray bytes = text.mid(from, to - from).toUtf8();
    // strtod would skip leading white space of its own (a line break); the whole text must be
    // the number.
    if (std::isspace(static_cast<unsigned char>(bytes.front())))
        return std::nullopt;
    // Made once and kept, so the decimal point is read the same whatever locale the process runs
    // in.
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    char *end = nullptr;
    const double v = strtod_l(bytes.constData(), &end, cLocale);
    // Refuses trailing characters, as in "12px", and also "nan", "inf" and numbers too large for a
    // double.
    if (end != bytes.constData() + bytes.size() || !std::isfinite(v))
        return std::nullopt;
    return roundHalfAway(std::min(std::max(v, lower), upper));
}

QString channelText(double v)
{
    const double n = roundHalfAway(v);
    // Guards the cast below, which is undefined for NaN or values beyond qint64.
    if (!std::isfinite(n) || std::fabs(n) > 9e15)
        return QString();
    return QString::number(qint64(n));
}

void ChannelText::show(double v)
{
    shown_ = channelText(v);
    text_ = shown_;
    typed_.reset();
}

std::optional<double> ChannelText::edited(const QString &text)
{
    text_ = text;
    if (text == shown_)
        return std::nullopt;
    const std::optional<double> p = parseChannel(text, lower_, upper_);
    if (p)
        typed_ = p;
    return p;
}

void ChannelText::valueChanged(double v)
{
    // Typing 300 in a 0 to 255 row sets 255; when 255 comes back it matches typed_, and the field
    // keeps reading 300 until the commit.
    if (typed_ && *typed_ == roundHalfAway(v))
        return;
    show(v);
}

std::optional<double> ChannelText::commit(double current)
{
    const std::optional<double> p = parseChannel(text_, lower_, upper_);
    // Text that is no number gives way to the current value, and the caller gets nothing to write.
    show(p ? *p : current);
    return p;
}

StringCommit commitColorText(const QString &text, const RGBA &current)
{
    const std::optional<RGBA> p = RGBA::parse(text);
    if (!p)
        return {std::nullopt, true};
    // Compared as hexadecimal text, so committing the text already shown does not replace a finer
    // colour with its rounded form.
    if (p->hexString() != current.hexString())
        return {p, false};
    return {};
}

namespace {
const QString modeKey = QStringLiteral("colorEditorMode");
}

Mode storedMode()
{
    // A missing or unknown setting reads as RGB.
    return QSettings().value(modeKey).toString() == QLatin1String("HSB") ? Mode::hsb : Mode::rgb;
}

void storeMode(Mode mode) { QSettings().setValue(modeKey, mode == Mode::hsb ? QStringLiteral("HSB") : QStringLiteral("RGB")); }

}  // namespace quorl::color
