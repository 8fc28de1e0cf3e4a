/*
 * Checks that a frame drawn in horizontal bands has exactly the pixels of one drawn whole. The
 * helpers build documents whose content crosses band edges, and the bandCases table also says
 * whether each document may be split at all. The tests pass a band count to
 * Renderer::renderFrameInBands: 1 gives the reference, larger numbers force a split and 0 leaves
 * the choice to the renderer. The results are then compared with samePixels.
 */
#include "model/bezier.h"
#include "render/render_internal.h"
#include "render_fixtures.h"

#include <algorithm>
#include <functional>

using namespace quorl;
using namespace quorl::test;

// Named apart: the suite's files are compiled together.
namespace band_cases {

// Lines between `points` pairs (artboard space) in one path layer.
Layer lines(const QList<std::pair<QPointF, QPointF>> &segments, const RGBA &colour, double width)
{
    // Each pair begins with its own moveTo, so the segments stay separate subpaths with no line
    // joining them.
    Bezier::PathBuilder path;
    for (const auto &[from, to] : segments) {
        path.moveTo(from);
        path.lineTo(to);
    }
    Layer l(LayerKind::shape, QStringLiteral("Lines"));
    ShapeContent s;
    s.type = ShapeType::path;
    s.subpaths = path.subpaths();
    // Stroke only: any pixel that differs comes from how lines are drawn.
    s.fillType = PaintType::none;
    s.strokeEnabled = true;
    s.stroke = colour;
    s.strokeWidth = width;
    l->shape = s;
    l->outTime = 10;
    return l;
}

// Many short strokes of their own colours and widths, scattered over the whole page so that most
// bands get some and many cross from one band into the next, under a few that run top to bottom.
// Lines thinner than a pixel are drawn by the raster engine another way: `thinnest` picks whether
// there are any.
QList<Layer> scatteredStrokes(double w, double h, double thinnest = 0.4)
{
    // Positions, colours and widths come from remainders of i, so each run gets the same strokes.
    // On a 97 × 61.4 page, stroke 3 starts at x = 111 % 97 = 14 and y = 159 % 61 = 37, and it has
    // the thinnest width because 3 % 3 is 0.
    QList<Layer> out;
    for (int i = 0; i < 60; ++i) {
        const double x = (i * 37) % int(w), y = (i * 53) % int(h);
        const RGBA colour((i % 7) / 6.0, (i % 5) / 4.0, (i % 3) / 2.0, i % 4 == 0 ? 0.6 : 1.0);
        const double width = i % 3 == 0 ? thinnest : i % 3 == 1 ? 1.0 : 3.5;
        // The end moves left as i % 9 grows, from 13.7 to the right of the start down to 10.3 to
        // the left of it, so the strokes lean both ways.
        Layer l = lines({{QPointF(x, y), QPointF(x + 13.7 - (i % 9) * 3, y + 9.1 + (i % 4) * 4)}}, colour, width);
        l->shape->cap = LineCap(i % 3);
        // Every fifth stroke is dashed. The dashes must run on from the stroke's start, not begin
        // again where a band does.
        if (i % 5 == 0) {
            l->shape->setDash(2.5);
            l->shape->setGap(1.5);
        }
        out.append(l);
    }
    // The second line starts 5 above the page and ends 5 below it, so it passes through every
    // band. The max keeps the promise of `thinnest`: 0.4 still gives a thin 0.7, while 1 gives no
    // line under one unit.
    out.append(lines({{QPointF(3, 0), QPointF(w - 3, h)}, {QPointF(w / 2, -5), QPointF(w / 2 + 0.3, h + 5)}},
                     RGBA(0.1, 0.2, 0.9, 1), std::max(thinnest, 0.7)));
    return out;
}

Layer rotated(Layer l, double degrees)
{
    l->transform.rotation = AnimatableDouble(degrees);
    return l;
}

Layer picture(const QRectF &at, double degrees)
{
    // Neighbouring pixels alternate between alpha 128 and 255 and differ in hue, so a sampling
    // shift at a band edge would change the result.
    QImage pixels(9, 7, QImage::Format_RGBA8888_Premultiplied);
    for (int y = 0; y < pixels.height(); ++y)
        for (int x = 0; x < pixels.width(); ++x)
            pixels.setPixelColor(x, y, QColor::fromHsv((x * 40 + y * 25) % 360, 200, 230, 128 + 127 * ((x + y) % 2)));
    Layer l(LayerKind::raster, QStringLiteral("Picture"));
    l->raster = RasterContent{PixelImage(pixels)};
    l->transform.position = at.center();
    // Stretches the 9 × 7 pixels to fill `at`. For a 70 × 50 target the factors are about 7.8 and
    // 7.1, so one source pixel can span a band edge.
    l->transform.scale = QSizeF(at.width() / pixels.width(), at.height() / pixels.height());
    l->transform.rotation = AnimatableDouble(degrees);
    l->outTime = 10;
    return l;
}

Layer words(QPointF at)
{
    Layer l(LayerKind::text, QStringLiteral("Type"));
    TextContent t;
    t.string = QStringLiteral("Hamburgefonts\n0123 jolt");
    t.fontName = QStringLiteral("Helvetica");
    t.fontSize = 17;
    t.color = RGBA(0.2, 0.1, 0, 1);
    l->text = t;
    l->transform.position = at;
    l->transform.rotation = AnimatableDouble(-20.0);
    l->outTime = 10;
    return l;
}

struct BandCase {
    const char *name;
    // Called inside the test. The table itself is initialised before main, and building the
    // documents there would be too early for anything that needs a running application.
    std::function<QuorlDocument()> make;
    bool drawnInBands;  // false: the bands could not draw it alike, so it is drawn whole
};

QuorlDocument page(const QList<Layer> &layers)
{
    // The height is not a whole number, and at the scale of 1.37 used below neither side is (about
    // 132.9 × 84.1), so the edges fall inside pixels.
    QuorlDocument d = smallDoc(97, 61.4, RGBA(0.95, 0.93, 0.9, 1));
    d.layers() = layers;
    return d;
}

const BandCase bandCases[] = {
    {"strokes across band edges", [] { return page(scatteredStrokes(97, 61.4)); }, true},
    {"strokes a pixel wide or wider", [] { return page(scatteredStrokes(97, 61.4, 1)); }, true},
    {"translucent strokes and fills",
     [] {
         // Opacity on single layers still allows bands, unlike opacity on a group, which the last
         // case covers. The rotated rectangle goes in at index 10, between strokes, so the
         // stacking order matters too.
         QList<Layer> layers = scatteredStrokes(97, 61.4);
         for (qsizetype i = 0; i < layers.size(); i += 3)
             layers[i]->opacity = AnimatableDouble(0.45);
         Layer blob = rectLayer(QRectF(20, 5, 50, 40), RGBA(0.9, 0.3, 0.1, 0.8));
         blob->opacity = AnimatableDouble(0.6);
         layers.insert(10, rotated(blob, 33));
         return page(layers);
     },
     true},
    {"rotated group",
     [] {
         // Two levels of rotation: the strokes turn with the outer group, and a nested group adds
         // its own 60 degrees inside it.
         Layer g = rotated(group(scatteredStrokes(60, 50) + QList<Layer>{rectLayer(QRectF(-10, -10, 25, 8), RGBA(0, 0.6, 0.2, 1))}),
                           -27);
         g->transform.position = QPointF(48, 30);
         Layer inner = rotated(group({rectLayer(QRectF(-5, -20, 10, 40), RGBA(0.5, 0, 0.5, 1))}), 60);
         inner->transform.position = QPointF(10, 5);
         g->children.prepend(inner);
         // Layers after groups: each band must find where in the tree it stands.
         return page(QList<Layer>{g} + scatteredStrokes(97, 61.4, 1));
     },
     true},
    {"image", [] { return page({rectLayer(QRectF(0, 0, 97, 12), RGBA(0, 0, 1, 1)), picture(QRectF(12, 4, 70, 50), 17)}); },
     true},
    {"text layer", [] { return page({lines({{QPointF(0, 0), QPointF(97, 61)}}, RGBA(1, 0, 0, 1), 2), words(QPointF(48, 30))}); },
     false},
    {"blurred layer",
     [] {
         // A blurred pixel near a band edge depends on rows in the next band.
         Layer blurred = rectLayer(QRectF(20, 15, 40, 25), RGBA(0, 0, 0, 1));
         blurred->effects.append(Effect(EffectKind::gaussianBlur));
         return page({rectLayer(QRectF(0, 20, 97, 10), RGBA(1, 0.8, 0, 1)), blurred});
     },
     false},
    {"masked group",
     [] {
         // The mask is the group's first child, with the strokes after it.
         QList<Layer> children{maskLayer(QRectF(10, 10, 50, 30), MaskMode::alpha, RGBA(0, 0, 0, 0.5))};
         children += scatteredStrokes(97, 61.4);
         return page({group(children)});
     },
     false},
    {"translucent group",
     [] {
         // A group's opacity applies to its children taken together, so overlapping strokes must
         // be combined before they are faded.
         Layer g = group(scatteredStrokes(97, 61.4));
         g->opacity = AnimatableDouble(0.5);
         return page({g});
     },
     false},
};

// The first pixel where two frames differ.
::testing::AssertionResult samePixels(const QImage &whole, const QImage &banded)
{
    // Checked first, since the loop reads both images at the same coordinates.
    if (whole.size() != banded.size() || whole.format() != banded.format())
        return ::testing::AssertionFailure() << "frames of other sizes or formats";
    for (int y = 0; y < whole.height(); ++y)
        for (int x = 0; x < whole.width(); ++x)
            if (whole.pixel(x, y) != banded.pixel(x, y))
                return ::testing::AssertionFailure() << "first difference at (" << x << ", " << y << "): " << std::hex
                                                     << whole.pixel(x, y) << " whole, " << banded.pixel(x, y)
                                                     << " in bands";
    return ::testing::AssertionSuccess();
}

}  // namespace band_cases

using band_cases::samePixels;

// For each case and scale, one frame drawn whole is the reference for 3 bands, 7 bands and the
// renderer's own choice.
TEST(RendererBands, BandsDrawTheSameBytesAsTheWholeFrame)
{
    for (const band_cases::BandCase &c : band_cases::bandCases) {
        const QuorlDocument d = c.make();
        for (const double scale : {1.0, 1.37}) {
            // Starts as true, so the EXPECT_FALSE below also proves that the call wrote to it.
            bool banded = true;
            const std::optional<QImage> whole = Renderer::renderFrameInBands(d, 0, nullptr, scale, 1, &banded);
            ASSERT_TRUE(whole) << c.name;
            EXPECT_FALSE(banded) << c.name;
            for (const int bands : {3, 7}) {
                SCOPED_TRACE(testing::Message() << c.name << ", scale " << scale << ", " << bands << " bands");
                const std::optional<QImage> parts = Renderer::renderFrameInBands(d, 0, nullptr, scale, bands, &banded);
                ASSERT_TRUE(parts);
                // Equal pixels alone would not show that a split took place, as drawing the frame
                // whole would pass too. The flag must match the table.
                EXPECT_EQ(banded, c.drawnInBands);
                EXPECT_TRUE(samePixels(*whole, *parts));
            }
            // However many bands it picks for itself.
            const std::optional<QImage> chosen = Renderer::renderFrameInBands(d, 0, nullptr, scale, 0);
            ASSERT_TRUE(chosen);
            EXPECT_TRUE(samePixels(*whole, *chosen)) << c.name << ", scale " << scale;
        }
    }
}

TEST(RendererBands, ManyLayersAtAnyTimeMatchTheWholeFrame)
{
    // Past the count where bands pay, with layers that come and go: the plan is of one time.
    QList<Layer> layers;
    // i % 4 sorts the layers into four groups of 100, shown from 0 to 1, 0.5 to 1.5, 1 to 2 and
    // 1.5 to 2.5 seconds.
    for (int i = 0; i < 400; ++i) {
        Layer l = band_cases::lines({{QPointF((i * 7) % 200, (i * 11) % 150), QPointF((i * 7) % 200 + 9, (i * 11) % 150 + 14)}},
                        RGBA((i % 3) / 2.0, (i % 5) / 4.0, 0.5, 1), 1 + i % 3);
        l->inTime = (i % 4) * 0.5;
        l->outTime = 1 + (i % 4) * 0.5;
        layers.append(l);
    }
    QuorlDocument d = smallDoc(200, 150);
    d.layers() = layers;
    // Each time meets another set of layers: at 0 just the first group, at 0.75 the first two, at
    // 1.9 the last two. Bands planned for the wrong time would miss layers or draw extra ones.
    for (const double t : {0.0, 0.75, 1.9}) {
        const std::optional<QImage> whole = Renderer::renderFrameInBands(d, t, nullptr, 1, 1);
        const std::optional<QImage> chosen = Renderer::renderFrameInBands(d, t, nullptr, 1, 0);
        const std::optional<QImage> five = Renderer::renderFrameInBands(d, t, nullptr, 1, 5);
        ASSERT_TRUE(whole && chosen && five);
        EXPECT_TRUE(samePixels(*whole, *chosen)) << "at " << t;
        EXPECT_TRUE(samePixels(*whole, *five)) << "at " << t;
        // The ordinary entry point has to agree as well, however it chooses to draw.
        EXPECT_TRUE(samePixels(*whole, *Renderer::renderFrame(d, t, nullptr, 1))) << "at " << t;
    }
}
