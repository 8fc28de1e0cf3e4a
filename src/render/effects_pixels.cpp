/*
 * Moves pictures between 8-bit premultiplied sRGB and the linear float form, and evaluates the
 * sRGB curve both ways. One set of tables, built on first use and only read afterwards, serves
 * every worker thread without locking. On the way in, each channel is a single look-up by alpha
 * and colour byte. On the way out, colour is divided by alpha, encoded, and multiplied by the
 * alpha already rounded to 8 bits, so alpha has to be settled first.
 */
#include "effects_pixels.h"

#include <QThreadPool>
#include "render/parallel_rows.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <utility>

namespace quorl::effects {

namespace {

double decodeExact(double e)
{
    return e <= 0.04045 ? e / 12.92 : std::pow((e + 0.055) / 1.055, 2.4);
}

double encodeExact(double l)
{
    return l <= 0.0031308 ? l * 12.92 : 1.055 * std::pow(l, 1.0 / 2.4) - 0.055;
}

// Both curves sampled at 4096 steps over 0–1 and interpolated: the error stays below 2e-5,
// far under half an 8-bit step, so 8-bit values survive the round trip exactly.
constexpr int curveSteps = 4096;

struct Curves {
    std::array<float, curveSteps + 2> encode{};
    std::array<float, curveSteps + 2> decode{};
    // Premultiplied 8-bit (alpha, colour) straight to premultiplied linear: one look-up a channel.
    std::vector<float> premultipliedToLinear;

    Curves() : premultipliedToLinear(256 * 256, 0.0f)
    {
        for (int i = 0; i <= curveSteps; ++i) {
            encode[i] = float(encodeExact(double(i) / curveSteps));
            decode[i] = float(decodeExact(double(i) / curveSteps));
        }
        // An input of exactly 1 gives index 4096 with fraction 0, yet lookUp still reads entry
        // 4097; this copy keeps that read inside the array.
        encode[curveSteps + 1] = encode[curveSteps];
        decode[curveSteps + 1] = decode[curveSteps];
        // Row 0 keeps its zeros, which avoids dividing by zero alpha. A colour byte above its
        // alpha counts as full colour. For a = 128, c = 64 the entry is decode(0.5) × 128 / 255,
        // about 0.107.
        for (int a = 1; a < 256; ++a)
            for (int c = 0; c < 256; ++c)
                premultipliedToLinear[a * 256 + c] =
                    float(decodeExact(double(std::min(c, a)) / a) * a / 255.0);
    }
};

const Curves &curves()
{
    static const Curves c;
    return c;
}

// Needs x within 0–1, since the index is not checked; callers test or clamp first, which also
// keeps out NaN.
inline float lookUp(const std::array<float, curveSteps + 2> &table, float x)
{
    const float f = x * curveSteps;
    const int i = int(f);
    const float t = f - float(i);
    return table[i] + (table[i + 1] - table[i]) * t;
}

}  // namespace

float srgbEncode(float l)
{
    if (l >= 0.0f && l <= 1.0f)
        return lookUp(curves().encode, l);
    // The curve is odd: the recursion goes one level deep, as -l is positive.
    if (l < 0.0f)
        return -srgbEncode(-l);
    if (l > 1.0f)
        return float(encodeExact(l));
    return 0.0f;  // not a number
}

float srgbDecode(float e)
{
    if (e >= 0.0f && e <= 1.0f)
        return lookUp(curves().decode, e);
    if (e < 0.0f)
        return -srgbDecode(-e);
    if (e > 1.0f)
        return float(decodeExact(e));
    return 0.0f;
}

void parallelFor(int count, double costPerItem, const std::function<void(int, int)> &fn)
{
    // The floor of 1 keeps a fractional cost from truncating to 0 and a negative one from reaching
    // the unsigned cast.
    parallelRows(count, std::size_t(std::max(costPerItem, 1.0)), fn);
}

LinearImage toLinear(const QImage &image)
{
    const QImage src = image.format() == QImage::Format_RGBA8888_Premultiplied
        ? image
        : image.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    LinearImage out(src.width(), src.height());
    const float *table = curves().premultipliedToLinear.data();
    parallelFor(out.height, out.width, [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y) {
            const uchar *s = src.constScanLine(y);
            float *d = out.row(y);
            for (int x = 0; x < out.width; ++x, s += 4, d += 4) {
                const int a = s[3];
                const float *t = table + a * 256;
                d[0] = t[s[0]];
                d[1] = t[s[1]];
                d[2] = t[s[2]];
                d[3] = float(a) / 255.0f;
            }
        }
    });
    return out;
}

QImage toImage(const LinearImage &image)
{
    QImage out(image.width, image.height, QImage::Format_RGBA8888_Premultiplied);
    if (out.isNull())
        return out;
    parallelFor(image.height, image.width, [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y) {
            const float *s = image.row(y);
            uchar *d = out.scanLine(y);
            for (int x = 0; x < image.width; ++x, s += 4, d += 4) {
                const float a = s[3];
                // Alpha 0.5 gives 127.5 and rounds to 128; NaN fails the comparison and gives 0.
                const int a8 = a > 0.0f ? int(std::lround(std::min(a, 1.0f) * 255.0f)) : 0;
                d[3] = uchar(a8);
                // Also catches small positive alphas that round to 0, whose colour must be 0 too.
                if (a8 == 0) {
                    d[0] = d[1] = d[2] = 0;
                    continue;
                }
                for (int c = 0; c < 3; ++c) {
                    const float u = s[c] / a;
                    // Written so that a colour that is not a number lands on 0.
                    const float clamped = u > 0.0f ? (u < 1.0f ? u : 1.0f) : 0.0f;
                    // With alpha 0.5 and linear 0.25, u is 0.5, encodes to about 0.735, and times
                    // 128 stores 94.
                    const int v = int(lookUp(curves().encode, clamped) * float(a8) + 0.5f);
                    d[c] = uchar(std::min(v, a8));
                }
            }
        }
    });
    return out;
}

}  // namespace quorl::effects
