// Colour texts on plain values: the document's parser, hue round trips, the agents' colour
// arguments and hex output. No editor state is touched.

#include "check_run.h"

#include <cmath>
#include <exception>

namespace quorl {

namespace {

// Every component strictly within 0.001; NaN never passes.
bool near(const std::optional<RGBA> &c, const RGBA &want)
{
    return c && std::fabs(c->r - want.r) < 0.001 && std::fabs(c->g - want.g) < 0.001 && std::fabs(c->b - want.b) < 0.001
        && std::fabs(c->a - want.a) < 0.001;
}

struct Rgb {
    double r, g, b;
};

// Hue h (degrees) at chroma c plus m on every channel, by the hexcone sectors.
Rgb fromHue(double h, double c, double m)
{
    // The second fmod brings negative hues into range: −30 becomes 330, then 5.5 in sixths of the
    // circle.
    const double hp = std::fmod(std::fmod(h, 360) + 360, 360) / 60;
    const int sector = int(hp);
    // The middle channel, rising from 0 to c in even sectors and falling back in odd ones. Hue 90
    // gives hp = 1.5 and x = c / 2.
    const double x = c * (1 - std::fabs(std::fmod(hp, 2) - 1));
    Rgb rgb{0, 0, 0};
    switch (sector) {
    case 0: rgb = {c, x, 0}; break;
    case 1: rgb = {x, c, 0}; break;
    case 2: rgb = {0, c, x}; break;
    case 3: rgb = {0, x, c}; break;
    case 4: rgb = {x, 0, c}; break;
    default: rgb = {c, 0, x}; break;
    }
    return {rgb.r + m, rgb.g + m, rgb.b + m};
}

// Hue h at saturation 0.7 and brightness 0.9, through the model's HSB reading and back.
bool hueRoundTrips(int h)
{
    // Chroma is 0.9 × 0.7 = 0.63 and the lowest channel 0.9 − 0.63 = 0.27, so hue 0 gives (0.9,
    // 0.27, 0.27).
    const Rgb rgb = fromHue(h, 0.63, 0.27);
    const HSB hsb = RGBA(rgb.r, rgb.g, rgb.b, 1).hsb();
    const double c = hsb.s * hsb.b;
    const Rgb back = fromHue(hsb.h, c, hsb.b - c);
    // Hue is compared as a plain number, without wrapping, so hue 0 read back as 360 fails.
    return std::fabs(back.r - rgb.r) < 0.001 && std::fabs(back.g - rgb.g) < 0.001 && std::fabs(back.b - rgb.b) < 0.001
        && std::fabs(hsb.h - h) < 0.001;
}

}  // namespace

void colourChecks(CheckRun &run)
{
    // The temporary string lives until the parser returns, which matters because the standard
    // service takes only a view of it.
    const auto parse = [&run](const char *text) { return run.services.parseColor(QString::fromUtf8(text)); };

    run.check(QStringLiteral("parse hex"),
              near(parse("#E5352B"), RGBA(229 / 255.0, 53 / 255.0, 43 / 255.0, 1)) && near(parse("f00"), RGBA(1, 0, 0, 1)));
    // 128 / 255 is about 0.502, far enough from 0.5 for the 0.001 tolerance to tell them apart.
    run.check(QStringLiteral("parse hex alpha"), near(parse("#FF000080"), RGBA(1, 0, 0, 128 / 255.0)));
    run.check(QStringLiteral("parse rgb"), near(parse("rgb(255, 128, 0)"), RGBA(1, 128 / 255.0, 0, 1)));
    // Covers upper case, spaces in place of commas, and a percentage alpha after a slash.
    run.check(QStringLiteral("parse rgba"), near(parse("RGBA(255 0 0 / 50%)"), RGBA(1, 0, 0, 0.5)));
    run.check(QStringLiteral("parse hsb"),
              near(parse("hsb(240, 100, 50)"), RGBA(0, 0, 0.5, 1)) && near(parse("hsv(360, 100, 100, 0.5)"), RGBA(1, 0, 0, 0.5)));

    bool rejects = true;
    // Covers channels and alpha out of range, a missing component, values that are not finite, an
    // unknown function and malformed hex. "+12345" has six characters, so a length test followed
    // by a number conversion that allows a sign would let it through.
    for (const char *bad : {"rgb(300, 0, 0)", "hsb(0, 101, 0)", "rgb(1, 2)", "rgb(nan, 0, 0)", "hsb(inf, 0, 0)",
                            "rgb(0, 0, 0, 2)", "cmyk(0, 0, 0)", "#12", "+12345", "#GGGGGG"}) {
        if (parse(bad)) {
            rejects = false;
            break;
        }
    }
    run.check(QStringLiteral("parse rejects bad input"), rejects);

    bool roundTrips = true;
    for (int h = 0; h < 360 && roundTrips; ++h)
        roundTrips = hueRoundTrips(h);
    run.check(QStringLiteral("hsb round trip"), roundTrips);

    bool agentColors = false;
    try {
        if (near(run.services.parseColorArgument(QJsonValue(QStringLiteral("hsb(240, 100, 50)"))), RGBA(0, 0, 0.5, 1))) {
            try {
                // A bad argument may be refused by an empty result or by an exception; both pass.
                // An exception on the good colour reaches the outer handler and fails.
                agentColors = !run.services.parseColorArgument(QJsonValue(QStringLiteral("rgb(300, 0, 0)")));
            } catch (const std::exception &) {
                agentColors = true;
            }
        }
    } catch (const std::exception &) {
        agentColors = false;
    }
    run.check(QStringLiteral("agent colors"), agentColors);

    // Opaque colours are written without an alpha pair; otherwise alpha is rounded, 0.5 × 255 =
    // 127.5 giving 128, or 80 in hex.
    run.check(QStringLiteral("hex string"), RGBA(229 / 255.0, 53 / 255.0, 43 / 255.0, 1).hexString() == u"#E5352B"
                                                && RGBA(1, 0, 0, 0.5).hexString() == u"#FF000080");
}

}  // namespace quorl
