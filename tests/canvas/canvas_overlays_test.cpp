// What is drawn over the artboard, and how the artboard picture is rendered and kept.

#include "canvas_test_support.h"

#include "canvas/canvas_overlays.h"
#include "canvas/canvas_painter.h"
#include "widgets/theme.h"

#include <QPainter>

#include <cmath>

namespace quorl::test {
namespace {

using Role = OverlayItem::Role;

class CanvasOverlaysTest : public CanvasFixture {
protected:
    qsizetype count(Role role) const
    {
        qsizetype n = 0;
        for (const OverlayItem &item : canvasOverlays(canvas))
            n += item.role == role;
        return n;
    }
    QList<OverlayItem> of(Role role) const
    {
        QList<OverlayItem> out;
        for (const OverlayItem &item : canvasOverlays(canvas))
            if (item.role == role)
                out << item;
        return out;
    }
};

TEST_F(CanvasOverlaysTest, FrameAndHandlesByToolSizeAndLock)
{
    Layer locked = rect("Locked", {600, 600}, {100, 100});
    locked->locked = true;
    setLayers({rect("Thin", {300, 300}, {100, 20}), rect("Tall", {300, 600}, {100, 30}), locked});
    struct Case {
        QStringList selected;
        Tool tool;
        qsizetype outlines, frames, handles;
    };
    const Case cases[] = {
        {{"Thin"}, Tool::select, 0, 1, 4},
        {{"Tall"}, Tool::select, 0, 1, 8},
        {{"Locked"}, Tool::select, 0, 1, 0},
        {{"Thin", "Locked"}, Tool::select, 2, 1, 8},  // one of two locked: handles show
        {{"Thin", "Tall"}, Tool::rectangle, 2, 1, 0},
        {{"Thin"}, Tool::pen, 0, 0, 0},
        {{"Thin", "Tall"}, Tool::brush, 2, 0, 0},
    };
    for (const Case &c : cases) {
        select(c.selected);
        model.setTool(c.tool);
        EXPECT_EQ(count(Role::outline), c.outlines) << c.selected.join(',').toStdString() << int(c.tool);
        EXPECT_EQ(count(Role::frame), c.frames) << c.selected.join(',').toStdString() << int(c.tool);
        EXPECT_EQ(count(Role::handle), c.handles) << c.selected.join(',').toStdString() << int(c.tool);
    }
    // Editing a text hides every mark of the selection.
    setLayers({textLayer("T", {300, 300}, "Hi")});
    model.setTool(Tool::select);
    canvas.beginTextEditing(idOf("T"), false);
    EXPECT_EQ(count(Role::frame) + count(Role::handle) + count(Role::outline), 0);
}

TEST_F(CanvasOverlaysTest, AnchorsOfThePrimaryPathWithTheDirectTool)
{
    Layer p = pathLayer("P", {{0, 0}, {100, 0}, {200, 0}}, false, QPointF(100, 100));
    p->shape->subpaths[0].nodes[1].inHandle = QPointF(70, 0);
    p->shape->subpaths[0].nodes[1].outHandle = QPointF(100.2, 0.2);  // too close to show
    setLayers({p});
    select({"P"});
    model.setTool(Tool::direct);
    model.setSelectedAnchors({AnchorRef{0, 1}});
    EXPECT_EQ(count(Role::outline), 1);
    const QList<OverlayItem> anchors = of(Role::anchor);
    ASSERT_EQ(anchors.size(), 3);
    EXPECT_EQ(anchors[1].fill, overlayAccent());       // selected
    EXPECT_EQ(anchors[0].fill, QColor(Qt::white));
    EXPECT_EQ(count(Role::controlLine), 1);
    EXPECT_EQ(count(Role::controlHandle), 1);
}

TEST_F(CanvasOverlaysTest, HoverShowsOnlyForUnselectedLayersWithoutADrag)
{
    setLayers({rect("A", {300, 300}, {100, 100}), rect("B", {600, 300}, {100, 100})});
    canvas.hover(QPointF(600, 300), {});
    EXPECT_EQ(canvas.state().hoverID, idOf("B"));
    EXPECT_EQ(count(Role::hover), 1);
    select({"B"});
    EXPECT_EQ(count(Role::hover), 0);
    select({"A"});
    press({300, 300});
    moveTo({320, 300});
    EXPECT_EQ(count(Role::hover), 0);
    release({320, 300});
    // With another tool the hover goes.
    model.setTool(Tool::pen);
    canvas.hover(QPointF(600, 300), {});
    EXPECT_FALSE(canvas.state().hoverID);
}

TEST_F(CanvasOverlaysTest, MotionPathOnlyInMotionWithTwoKeyframes)
{
    Layer a = rect("A", {300, 300}, {50, 50});
    a->transform.position.keyframes = {{0, QPointF(100, 100), Easing::linear}, {1, QPointF(400, 100), Easing::easeInOut}};
    setLayers({a});
    select({"A"});
    EXPECT_EQ(count(Role::motionPath), 0);
    model.setMode(WorkspaceMode::motion);
    EXPECT_EQ(count(Role::motionPath), 1);
    EXPECT_EQ(count(Role::motionKey), 2);
    EXPECT_TRUE(of(Role::motionPath)[0].dashed);
    model.updateLayer(idOf("A"), std::nullopt, false, [](Layer &l) { l->transform.position.keyframes.removeLast(); });
    EXPECT_EQ(count(Role::motionPath), 0);
}

TEST_F(CanvasOverlaysTest, GuidesMarqueeLabelAndBrushRing)
{
    setLayers({rect("A", {300, 300}, {100, 100}), rect("B", {450, 900}, {100, 100})});
    press({300, 300});
    moveTo({445, 300});
    ASSERT_EQ(count(Role::guide), 1);
    EXPECT_EQ(of(Role::guide)[0].path.elementAt(0).x, 400.5);
    const QList<OverlayItem> label = of(Role::label);
    ASSERT_EQ(label.size(), 1);
    EXPECT_EQ(label[0].text, QStringLiteral("X 400  Y 250"));
    EXPECT_EQ(label[0].path.boundingRect().topLeft(), QPointF(445 + 14, 300 + 14));
    release({445, 300});
    EXPECT_EQ(count(Role::guide) + count(Role::label), 0);

    press({700, 700});
    moveTo({750, 760});
    ASSERT_EQ(count(Role::marquee), 1);
    EXPECT_EQ(of(Role::marquee)[0].path.boundingRect(), QRectF(700.5, 700.5, 50, 60));
    release({750, 760});

    model.setTool(Tool::brush);
    canvas.setView(ViewTransform{2, QPointF(0, 0)});
    canvas.hover(QPointF(100, 100), {});
    const QList<OverlayItem> ring = of(Role::brushRing);
    ASSERT_EQ(ring.size(), 2);
    EXPECT_DOUBLE_EQ(ring[0].path.boundingRect().width(), 48);
}

// A frame, its handles and a snap guide are upright one-point lines on pixel centres: however
// they are drawn, they cover whole pixels in the accent where anti-aliased lines cover them
// fully, and touch no other pixel than those; only corners may come out fuller.
TEST_F(CanvasOverlaysTest, UprightLinesCoverTheWholePixelsAntiAliasedLinesCover)
{
    setLayers({rect("A", {300, 300}, {100, 100}), rect("B", {450, 900}, {100, 100})});
    canvas.setViewSize(QSizeF(600, 500));
    press({300, 300});
    moveTo({445, 300});
    const QList<OverlayItem> items = canvasOverlays(canvas);
    ASSERT_EQ(count(Role::guide), 1);
    ASSERT_EQ(count(Role::handle), 8);
    const QRegion label = overlayArea(of(Role::label));
    release({445, 300});

    QImage ground(600, 500, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < ground.height(); ++y)
        for (int x = 0; x < ground.width(); ++x)
            ground.setPixel(x, y, qRgb((x * 7) % 256, (y * 5) % 256, (x + y) % 256));
    QImage drawn = ground, smooth = ground;
    {
        QPainter p(&drawn);
        paintOverlays(p, items);
    }
    QRegion corners;
    {
        QPainter p(&smooth);
        p.setRenderHint(QPainter::Antialiasing);
        for (const OverlayItem &item : items) {
            if (item.role == Role::label)
                continue;  // text, drawn alike either way
            if (item.fill.isValid())
                p.fillPath(item.path, item.fill);
            p.strokePath(item.path, QPen(item.stroke, item.width));
            for (int i = 0; i < item.path.elementCount(); ++i)
                corners += QRect(QPoint(int(std::floor(item.path.elementAt(i).x)), int(std::floor(item.path.elementAt(i).y))), QSize(1, 1));
        }
    }
    int accent = 0;
    for (int y = 0; y < ground.height(); ++y)
        for (int x = 0; x < ground.width(); ++x) {
            if (label.contains(QPoint(x, y)) || corners.contains(QPoint(x, y)))
                continue;
            ASSERT_EQ(drawn.pixel(x, y), smooth.pixel(x, y)) << x << "," << y;
            accent += QColor(drawn.pixel(x, y)) == overlayAccent();
        }
    EXPECT_GT(accent, 500 + 400);  // the guide across the view at least
}

class CanvasPainterTest : public CanvasFixture {
protected:
    CanvasPainterTest()
    {
        QuorlDocument doc;
        doc.width = 200;
        doc.height = 100;
        model.setDocument(doc);
        canvas.setViewSize(QSizeF(300, 200));
        canvas.setView(ViewTransform{1, QPointF(50, 50)});
    }
    CanvasPainter painter{canvas};
    QImage paint(QRect exposed = QRect(0, 0, 300, 200))
    {
        QImage out(300, 200, QImage::Format_RGBA8888_Premultiplied);
        out.fill(Qt::black);
        QPainter p(&out);
        painter.paint(p, exposed);
        return out;
    }
};

TEST_F(CanvasPainterTest, OverlaysAloneNeverRenderTheArtboardAgain)
{
    setLayers({rect("A", {100, 50}, {40, 40})});
    paint();
    EXPECT_EQ(painter.lastRenderedPixels(), 200 * 100);
    const int passes = painter.renderPasses();
    select({"A"});
    canvas.hover(QPointF(60, 60), {});
    paint();
    EXPECT_EQ(painter.renderPasses(), passes);
    EXPECT_EQ(painter.lastRenderedPixels(), 0);
    // A change of the document renders again, only what is exposed of where the layer was and
    // is: here the corner the exposed rectangle shares with the layer's old and new places.
    model.updateLayer(idOf("A"), std::nullopt, false, [](Layer &l) { l->transform.position.base = QPointF(110, 50); });
    paint(QRect(100, 60, 40, 30));
    EXPECT_GT(painter.lastRenderedPixels(), 10 * 10);
    EXPECT_LT(painter.lastRenderedPixels(), 16 * 16);
    // A pan makes the whole picture stale.
    canvas.panBy(QPointF(1, 0));
    paint();
    EXPECT_EQ(painter.lastRenderedPixels(), 200 * 100);
}

TEST_F(CanvasPainterTest, TheArtboardCheckerAndCrispPixelsAtCloseZoom)
{
    QImage out = paint();
    EXPECT_EQ(out.pixelColor(150, 100), QColor(Qt::white));
    EXPECT_EQ(out.pixelColor(10, 10), Swiss::nsCanvas);
    EXPECT_EQ(out.pixelColor(49, 100), Swiss::nsRule);  // the frame just outside
    model.mutateDocument([](QuorlDocument &d) { d.setBackground(RGBA(1, 1, 1, 0)); });
    out = paint();
    // 12-point squares from the corner, grey where row and column add up to an even number.
    EXPECT_EQ(out.pixelColor(55, 55), QColor(237, 237, 237));
    EXPECT_EQ(out.pixelColor(55 + 12, 55), QColor(Qt::white));
    EXPECT_EQ(out.pixelColor(55 + 12, 55 + 12), QColor(237, 237, 237));

    // Two pixels, black and white, side by side.
    QImage two(2, 1, Bitmap::format);
    two.setPixelColor(0, 0, Qt::black);
    two.setPixelColor(1, 0, Qt::white);
    Layer raster(LayerKind::raster, QStringLiteral("P"));
    raster->raster = RasterContent{PixelImage(two)};
    raster->outTime = 10;
    raster->transform.position.base = QPointF(1, 0.5);
    setLayers({raster});
    for (const auto &[zoom, crisp] : {std::pair{3.0, true}, {2.99, false}}) {
        canvas.setView(ViewTransform{zoom, QPointF(0, 0)});
        out = paint();
        // Two thirds across the black image pixel: black when crisp, greyed when smoothed.
        EXPECT_EQ(out.pixelColor(2, 1) == QColor(Qt::black), crisp) << zoom;
    }
}

// The baseline rows of a shown grid are drawn where the view is; a margin far outside the
// document (typed or set by an agent: nothing bounds it) still gives a picture, as one with the
// margin near does.
TEST_F(CanvasPainterTest, BaselineRowsDrawWhateverTheMargin)
{
    const QImage plain = paint();
    for (const double margin : {10.0, -1e20, -1e300, 1e20}) {
        SCOPED_TRACE(margin);
        model.mutateDocument([margin](QuorlDocument &d) {
            d.grid.visible = true;
            d.grid.columns = 1;
            d.grid.gutter = 0;
            d.grid.margin = margin;
            d.grid.baseline = 8;
        });
        const QImage drawn = paint();
        if (margin == 10.0) {
            EXPECT_NE(drawn, plain) << "rows and a column are drawn";
        }
    }
}

TEST_F(CanvasPainterTest, TheEditedTextIsLeftOutOfThePicture)
{
    setLayers({textLayer("T", {100, 50}, "WWW")});
    const QImage shown = paint();
    canvas.beginTextEditing(idOf("T"), false);
    const QImage editing = paint();
    bool inked = false;
    for (int x = 60; x < 240 && !inked; ++x)
        inked = shown.pixelColor(x, 100).value() < 100;
    EXPECT_TRUE(inked);
    for (int x = 60; x < 240; ++x)
        ASSERT_GT(editing.pixelColor(x, 100).value(), 200) << x;
}

}  // namespace
}  // namespace quorl::test
