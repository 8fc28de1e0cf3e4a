#pragma once

// The working form of the layer effects and the plumbing they share: conversion from and to the
// 8-bit bitmap form, the sRGB transfer curve, and splitting rows across threads.

#include <QImage>

#include <cstddef>
#include <functional>
#include <vector>

namespace quorl::effects {

// Linear-light RGBA with sRGB primaries, premultiplied, 32-bit float, top row first. Linear so
// that blurs, glows and dissolves add light as light adds up; float so that a chain of effects
// keeps values beyond 0–1 between steps and rounds to 8 bits once, at the end.
struct LinearImage {
    int width = 0;
    int height = 0;
    std::vector<float> px;  // 4 floats a pixel

    LinearImage() = default;
    LinearImage(int w, int h) : width(w), height(h), px(std::size_t(w) * std::size_t(h) * 4, 0.0f) {}

    float *row(int y) { return px.data() + std::size_t(y) * std::size_t(width) * 4; }
    const float *row(int y) const { return px.data() + std::size_t(y) * std::size_t(width) * 4; }
    bool isEmpty() const { return width <= 0 || height <= 0; }
};

// Any QImage (converted to 8-bit premultiplied RGBA first) into the working form.
LinearImage toLinear(const QImage &image);
// Back to Format_RGBA8888_Premultiplied, sRGB. Colours are clamped to 0…alpha, alpha to 0…1,
// and anything not a number becomes 0, so the bitmap is always valid premultiplied data.
QImage toImage(const LinearImage &image);

// The sRGB curve, extended as a half-float working space is: mirrored below 0, continued above 1.
float srgbEncode(float linear);
float srgbDecode(float encoded);

// Values between effects are kept within the range of a half float, and anything not a number
// becomes 0, so that no amount, however large, can poison the following effects.
inline float bounded(float v)
{
    constexpr float limit = 65504.0f;
    if (v >= -limit)
        return v <= limit ? v : limit;
    return v < -limit ? -limit : 0.0f;
}

// Runs fn(begin, end) over [0, count) in ranges on the global thread pool; inline when
// count × costPerItem is too little work to pay for the hand-over.
void parallelFor(int count, double costPerItem, const std::function<void(int, int)> &fn);

}  // namespace quorl::effects
