#pragma once

// Document colour: straight-alpha sRGB components, nominally 0–1 and never clamped in the value.

#include "json_io.h"

#include <QHashFunctions>
#include <QString>

#include <optional>

class QColor;

namespace quorl {

struct HSB {
    double h = 0;  // degrees, 0 ≤ h < 360
    double s = 0;  // 0–1
    double b = 0;  // 0–1
};

struct RGBA {
    double r = 0;
    double g = 0;
    double b = 0;
    double a = 1;

    constexpr RGBA() = default;
    constexpr RGBA(double r_, double g_, double b_, double a_ = 1) : r(r_), g(g_), b(b_), a(a_) {}

    // The text forms people and agents write: hex (3, 6 or 8 digits, optional "#"),
    // rgb()/rgba() with 0–255 components, hsb()/hsba()/hsv()/hsva(). Nothing for anything else.
    static std::optional<RGBA> parse(QStringView text);
    // A colour that comes from Qt (colour dialog, sampler, imported artwork), as sRGB.
    static RGBA fromColor(const QColor &color);

    // "#RRGGBB", or "#RRGGBBAA" when alpha is not opaque after rounding; components clamped.
    QString hexString() const;
    HSB hsb() const;
    // For drawing: an sRGB QColor with these components clamped to 0–1.
    QColor toColor() const;

    static RGBA interpolate(const RGBA &a, const RGBA &b, double t)
    {
        return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
    }

    friend bool operator==(const RGBA &, const RGBA &) = default;
};

size_t qHash(const RGBA &c, size_t seed = 0) noexcept;

// A colour argument from outside (an agent tool's JSON value): nothing for an absent value, a
// null, a blank text, "none" or "transparent"; a ToolError for any other text that is no colour
// and for a value that is not a text.
std::optional<RGBA> parseColorArgument(const QJsonValue &value);

// Stored as {"r", "g", "b", "a"}; its fields are described in rgba.cpp.
extern template struct JsonCodec<RGBA>;

}  // namespace quorl
