/*
 * Builds small documents and layers in code, draws them into a QImage and reads single pixels
 * back. A test usually wraps layers from rectLayer, maskLayer or group in a smallDoc, passes it to
 * draw or drawAt, and checks the image with pixelAt or pixelNear. Colours go in as RGBA components
 * from 0 to 1 and come back as Rgba8 from 0 to 255.
 */
#pragma once

// Tiny documents and pixel probes for the renderer tests.

#include "render/renderer.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

namespace quorl::test {

inline QuorlDocument smallDoc(double w = 40, double h = 40, RGBA background = {1, 1, 1, 1})
{
    QuorlDocument d;
    d.width = w;
    d.height = h;
    // Relies on a new document already having its first artboard.
    d.artboards[0].background = background;
    return d;
}

// A rectangle shape layer covering `r` (artboard space), shown from 0 to 10 s.
inline Layer rectLayer(const QRectF &r, const RGBA &fill)
{
    Layer l(LayerKind::shape, QStringLiteral("Rect"));
    ShapeContent s;
    s.type = ShapeType::rectangle;
    s.setSize(r.size());
    s.fill = fill;
    l->shape = s;
    // A layer's position is the centre of its shape: a rectangle at (10, 20) sized 30 × 40 is
    // placed at (25, 40).
    l->transform.position = r.center();
    l->outTime = 10;
    return l;
}

inline Layer maskLayer(const QRectF &r, MaskMode mode, const RGBA &fill = {0, 0, 0, 1})
{
    Layer l = rectLayer(r, fill);
    l->mask = mode;
    return l;
}

inline Layer group(const QList<Layer> &children)
{
    Layer g(LayerKind::group, QStringLiteral("Group"));
    g->children = children;
    g->outTime = 10;
    return g;
}

inline QImage draw(const QuorlDocument &d, const RenderOptions &options = {})
{
    // Fractions of a size are cut off, so a height of 61.4 gives 61 rows.
    QImage image(int(d.width), int(d.height), QImage::Format_RGBA8888_Premultiplied);
    // A new QImage holds undefined memory until it is filled.
    image.fill(Qt::transparent);
    QPainter p(&image);
    Renderer::render(d, p, options);
    // The painter must let go of the image before it is returned.
    p.end();
    return image;
}

inline QImage drawAt(const QuorlDocument &d, double t)
{
    RenderOptions o;
    o.time = t;
    return draw(d, o);
}

// Alpha defaults to opaque, so three numbers are enough for a solid colour.
struct Rgba8 {
    int r, g, b, a = 255;
};

inline Rgba8 pixelAt(const QImage &image, int x, int y)
{
    const QColor c = image.pixelColor(x, y);
    return {c.red(), c.green(), c.blue(), c.alpha()};
}

// Straight (unpremultiplied) components, within `tolerance` steps of 255.
inline ::testing::AssertionResult pixelNear(const QImage &image, int x, int y, Rgba8 want, int tolerance = 2)
{
    // The tolerance is inclusive: with 2, a wanted 255 accepts 253 but not 252.
    const Rgba8 got = pixelAt(image, x, y);
    if (std::abs(got.r - want.r) <= tolerance && std::abs(got.g - want.g) <= tolerance
        && std::abs(got.b - want.b) <= tolerance && std::abs(got.a - want.a) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ") is (" << got.r << ", " << got.g
                                         << ", " << got.b << ", " << got.a << "), want (" << want.r << ", "
                                         << want.g << ", " << want.b << ", " << want.a << ")";
}

inline constexpr Rgba8 white{255, 255, 255};
inline constexpr Rgba8 red{255, 0, 0};
inline constexpr Rgba8 blue{0, 0, 255};

}  // namespace quorl::test
