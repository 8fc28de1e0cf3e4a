#include "model/bezier.h"
#include "render/text_painter.h"
#include "render_fixtures.h"

#include <cmath>

using namespace quorl;
using namespace quorl::test;

namespace {

// Paints one shape centred in a 60 × 60 white bitmap.
QImage paint(const ShapeContent &s, double reveal = 1, double t = designTime)
{
    QImage image(60, 60, QImage::Format_RGBA8888_Premultiplied);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(30, 30);
    Renderer::drawShape(s, p, t, reveal);
    p.end();
    return image;
}

ShapeContent box(double w = 40, double h = 40)
{
    ShapeContent s;
    s.type = ShapeType::rectangle;
    s.setSize(QSizeF(w, h));
    s.fill = RGBA(1, 0, 0, 1);
    s.setFill2(RGBA(0, 0, 1, 1));
    return s;
}

// A horizontal line from x −20 to 20 through the middle.
ShapeContent line(double width)
{
    ShapeContent s;
    s.type = ShapeType::path;
    s.subpaths = {Subpath{{PathNode::corner({-20, 0}), PathNode::corner({20, 0})}, false}};
    s.fillType = PaintType::none;
    s.strokeEnabled = true;
    s.stroke = RGBA(0, 0, 1, 1);
    s.strokeWidth = width;
    return s;
}

TEST(ShapePainting, Fills)
{
    ShapeContent none = box();
    none.fillType = PaintType::none;
    EXPECT_TRUE(pixelNear(paint(none), 30, 30, white));
    EXPECT_TRUE(pixelNear(paint(box()), 30, 30, red));
    EXPECT_TRUE(pixelNear(paint(box()), 8, 30, white));  // outside x 10…50

    // Linear at 0°: red at the left edge of the box, blue at the right, half way in between.
    ShapeContent linear = box();
    linear.fillType = PaintType::linear;
    linear.setGradientAngle(0.0);
    const QImage lin = paint(linear);
    EXPECT_TRUE(pixelNear(lin, 10, 30, {249, 0, 6}, 6));
    EXPECT_TRUE(pixelNear(lin, 49, 30, {6, 0, 249}, 6));
    EXPECT_TRUE(pixelNear(lin, 30, 30, {128, 0, 128}, 6));
    // At 90° it runs top to bottom.
    linear.setGradientAngle(90.0);
    const QImage down = paint(linear);
    EXPECT_TRUE(pixelNear(down, 30, 10, {249, 0, 6}, 6));
    EXPECT_TRUE(pixelNear(down, 30, 49, {6, 0, 249}, 6));

    // Radial over a 40 × 20 box: red in the middle, blue at radius 20 (the box's left and right ends).
    ShapeContent radial = box(40, 20);
    radial.fillType = PaintType::radial;
    const QImage rad = paint(radial);
    EXPECT_TRUE(pixelNear(rad, 30, 30, red, 12));
    EXPECT_TRUE(pixelNear(rad, 10, 30, {6, 0, 249}, 10));
    EXPECT_TRUE(pixelNear(rad, 40, 30, {128, 0, 128}, 8));
}

TEST(ShapePainting, StrokesDashesAndTrim)
{
    // A 4-wide stroke around an unfilled box: the outline is blue, the inside untouched.
    ShapeContent outline = box();
    outline.fillType = PaintType::none;
    outline.strokeEnabled = true;
    outline.stroke = RGBA(0, 0, 1, 1);
    outline.strokeWidth = 4;
    const QImage o = paint(outline);
    EXPECT_TRUE(pixelNear(o, 10, 30, blue));
    EXPECT_TRUE(pixelNear(o, 30, 30, white));

    // A dash of 4 with no gap: 4 on, 4 off, from the start of the line at x 10.
    ShapeContent dashed = line(2);
    dashed.setDash(4);
    const QImage d = paint(dashed);
    EXPECT_TRUE(pixelNear(d, 12, 30, blue));
    EXPECT_TRUE(pixelNear(d, 16, 30, white));
    EXPECT_TRUE(pixelNear(d, 20, 30, blue));
    // No dash: solid whatever the gap.
    ShapeContent solid = line(2);
    solid.setGap(4);
    EXPECT_TRUE(pixelNear(paint(solid), 16, 30, blue));

    // Trim 0.7 … 0.2 draws 0.2 … 0.7: x 18 … 38.
    ShapeContent trimmed = line(2);
    trimmed.setTrimStart(0.7);
    trimmed.setTrimEnd(0.2);
    const QImage tr = paint(trimmed);
    EXPECT_TRUE(pixelNear(tr, 15, 30, white));
    EXPECT_TRUE(pixelNear(tr, 28, 30, blue));
    EXPECT_TRUE(pixelNear(tr, 42, 30, white));
    // Round caps reach beyond the ends of the line.
    ShapeContent capped = line(6);
    capped.cap = LineCap::round;
    EXPECT_TRUE(pixelNear(paint(capped), 8, 30, blue, 40));
    EXPECT_TRUE(pixelNear(paint(line(6)), 8, 30, white));
}

TEST(ShapePainting, WriteOnReveal)
{
    // With a stroke: half the reveal draws half the stroke and no fill; 0.8 adds the whole fill
    // at half its alpha; 1 draws both in full.
    ShapeContent s = box();
    s.strokeEnabled = true;
    s.stroke = RGBA(0, 0, 1, 1);
    s.strokeWidth = 2;
    const QImage half = paint(s, 0.5);
    EXPECT_TRUE(pixelNear(half, 30, 30, white));
    EXPECT_TRUE(pixelNear(half, 30, 10, blue));   // the top edge is in the first half
    EXPECT_TRUE(pixelNear(half, 30, 50, white));  // the bottom edge is not yet drawn
    EXPECT_TRUE(pixelNear(paint(s, 0.8), 30, 30, {255, 128, 128}));
    EXPECT_TRUE(pixelNear(paint(s, 1), 30, 30, red));

    // Without a stroke the fill follows the trimmed outline, closed back to its start.
    ShapeContent plain = box();
    const QImage fill = paint(plain, 0.5);
    EXPECT_TRUE(pixelNear(fill, 45, 15, red));    // near the top-right corner: inside the half
    EXPECT_TRUE(pixelNear(fill, 15, 45, white));  // bottom-left: not reached
}

TEST(TextPainting, InkInsideTheBoxOnly)
{
    QuorlDocument d = smallDoc(200, 100);
    Layer l(LayerKind::text, QStringLiteral("Text"));
    TextContent t;
    t.string = QStringLiteral("Hello");
    t.fontName = QStringLiteral("NimbusSans-Bold");
    t.fontSize = 40.0;
    t.color = RGBA(0, 0, 0, 1);
    l->text = t;
    l->transform.position = QPointF(100, 50);
    l->outTime = 10;
    l->transitionIn = Transition{TransitionKind::writeOn, 1};
    d.layers().append(l);

    const QRectF box = d.worldBounds(l->id, designTime, false).value();
    auto inkInside = [&](const QImage &img, bool inside) {
        int n = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                if (pixelAt(img, x, y).r < 128 && box.adjusted(-2, -2, 2, 2).contains(QPointF(x + 0.5, y + 0.5)) == inside)
                    ++n;
        return n;
    };
    const QImage shown = draw(d);
    EXPECT_GT(inkInside(shown, true), 100);
    EXPECT_EQ(inkInside(shown, false), 0);

    // Write-on at its start shows nothing; half way shows some of the ink.
    EXPECT_EQ(inkInside(drawAt(d, 0), true), 0);
    const int partial = inkInside(drawAt(d, 0.5), true);
    EXPECT_GT(partial, 0);
    EXPECT_LT(partial, inkInside(shown, true));

    // The free function draws the same glyphs through any painter.
    QImage direct(200, 100, QImage::Format_RGBA8888_Premultiplied);
    direct.fill(Qt::white);
    QPainter p(&direct);
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(100, 50);
    drawText(TextLayout(t, designTime), p);
    p.end();
    EXPECT_EQ(inkInside(direct, true), inkInside(shown, true));
}

}  // namespace

namespace {

// A path shape of straight lines between `points` (artboard space), stroked or filled.
Layer pathLayer(const QList<QList<QPointF>> &lines, const RGBA &colour, double width, bool fill = false)
{
    Bezier::PathBuilder path;
    for (const QList<QPointF> &points : lines) {
        path.moveTo(points[0]);
        for (qsizetype i = 1; i < points.size(); ++i)
            path.lineTo(points[i]);
        if (fill)
            path.close();
    }
    Layer l(LayerKind::shape, QStringLiteral("Path"));
    ShapeContent s;
    s.type = ShapeType::path;
    s.subpaths = path.subpaths();
    s.fillType = fill ? PaintType::solid : PaintType::none;
    s.fill = colour;
    s.strokeEnabled = !fill;
    s.stroke = colour;
    s.strokeWidth = width;
    l->shape = s;
    l->outTime = 10;
    return l;
}

// The frame drawn the plain way: straight onto a bitmap in the document's own pixel order.
QImage plainFrame(const QuorlDocument &d, double scale)
{
    QImage image(int(std::lround(d.width * scale)), int(std::lround(d.height * scale)),
                 QImage::Format_RGBA8888_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.scale(scale, scale);
    RenderOptions options;
    options.time = 0;
    Renderer::render(d, p, options);
    p.end();
    return image;
}

}  // namespace

// A frame of plain strokes and fills is drawn in the toolkit's own pixel order and turned into
// ours at the end; every byte must be what drawing straight into ours gives, for thin and wide
// lines at every angle, translucent colours over one another, dashes, caps, fills even-odd and
// not, groups, a scale, and for trees that must take the plain way (a gradient, an opacity, a
// mask, a blend mode).
TEST(ShapePainting, FrameOfPlainStrokesAndFillsIsTheSameBytes)
{
    QList<Layer> fan;
    for (int i = 0; i < 48; ++i) {
        const double a = i * M_PI / 24;
        const QPointF c(30.3, 29.7);
        const QPointF end = c + QPointF(std::cos(a), std::sin(a)) * (12 + i % 7 * 2.6);
        fan.append(pathLayer({{c, end}}, RGBA(i % 3 / 2.0, i % 5 / 4.0, 0.2, i % 4 ? 1 : 0.55),
                             i % 6 == 0 ? 0.4 : 1 + i % 3 * 0.75));
    }
    Layer dashed = pathLayer({{{5, 55}, {55, 50}, {20, 8}}}, RGBA(0.1, 0.6, 0.9, 1), 3);
    dashed->shape->setDash(4);
    dashed->shape->setGap(2.5);
    Layer capped = pathLayer({{{8, 10}, {50, 14}}}, RGBA(0.9, 0.3, 0.1, 0.7), 5);
    capped->shape->cap = LineCap::round;
    capped->shape->join = LineJoin::bevel;
    Layer star = pathLayer({{{30, 4}, {42, 56}, {4, 22}, {56, 22}, {18, 56}}}, RGBA(0.2, 0.7, 0.3, 0.8), 0, true);
    star->shape->evenOdd = true;
    Layer square = rectLayer(QRectF(12.25, 14.5, 20.5, 17.75), RGBA(0.4, 0.1, 0.6, 0.6));
    Layer gradient = rectLayer(QRectF(10, 10, 30, 30), RGBA(1, 0, 0, 1));
    gradient->shape->fillType = PaintType::linear;
    Layer faint = pathLayer({{{2, 2}, {58, 58}}}, RGBA(0, 0, 0, 1), 2);
    faint->opacity.base = 0.5;
    Layer multiplied = pathLayer({{{2, 58}, {58, 2}}}, RGBA(0.8, 0.2, 0.2, 1), 2);
    multiplied->blendMode = BlendMode::multiply;

    const auto doc = [](const QList<Layer> &layers, RGBA background = {1, 1, 1, 1}) {
        QuorlDocument d = smallDoc(60, 60, background);
        d.artboards[0].layers = layers;
        return d;
    };
    QList<Layer> grouped = fan.mid(0, 20);
    grouped.append(group({group(fan.mid(20, 10)), star}));
    const struct {
        const char *name;
        QuorlDocument document;
        double scale;
    } cases[] = {
        {"thin and wide lines at every angle", doc(fan), 1},
        {"the same at a scale", doc(fan), 1.7},
        {"on a translucent page", doc(fan, RGBA(0.3, 0.5, 0.7, 0.4)), 1},
        {"dashes, caps, fills even-odd and not", doc({square, dashed, capped, star}), 1},
        {"groups in groups", doc(grouped, RGBA(0, 0, 0, 0)), 0.8},
        {"a gradient among them", doc(fan + QList<Layer>{gradient}), 1},
        {"an opacity among them", doc(fan + QList<Layer>{faint}), 1},
        {"a blend mode among them", doc(fan + QList<Layer>{multiplied}), 1},
        {"a mask among them", doc(QList<Layer>{maskLayer(QRectF(10, 10, 30, 30), MaskMode::alpha)} + fan), 1},
        {"nothing", doc({}), 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<QImage> frame = Renderer::renderFrame(c.document, 0, nullptr, c.scale);
        ASSERT_TRUE(frame);
        EXPECT_EQ(frame->format(), QImage::Format_RGBA8888_Premultiplied);
        const QImage plain = plainFrame(c.document, c.scale);
        ASSERT_EQ(frame->size(), plain.size());
        EXPECT_TRUE(*frame == plain);
    }
}
