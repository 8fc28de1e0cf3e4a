/*
 * Runs the editor's layer-adding commands against an in-memory model and checks the result:
 * shapes, paths, text, blank pixel layers, container groups, placed pictures and movies. A typical
 * test sets the paint or document state, calls a command, then reads the new layer back through
 * last() or selected() and checks its name, content, position and number of undo steps. Paint
 * settings and layers stay in the fixture's model between rounds of a loop, so loops that need a
 * clean start build their own EditorModel or clear the layers. Pictures are written to a temporary
 * directory first, while the movies are encoded once for the whole suite and those tests are
 * skipped without ffmpeg.
 */
#include "editor/editor_model.h"
#include "model/media_error.h"
#include "editor_test_support.h"
#include "settle.h"
#include "../support/png_writer.h"
#include "model/text_layout.h"
#include "render/renderer.h"

#include <QCoroTask>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

using namespace quorl;
using namespace quorl::test;

namespace {

// Black is also the expected value where no colour was chosen: text and outlines fall back to it,
// and an unused fill or stroke still holds it.
const RGBA black(0, 0, 0, 1);
const RGBA redColor(1, 0, 0, 1);
const RGBA blue(0, 0, 1, 1);

// Corners run from the top left to the top right, bottom right and bottom left. The closed flag
// does not move a node, so the bounding box is the same for an open and a closed square.
Subpath square(QPointF topLeft, double side, bool closed)
{
    Subpath s;
    s.closed = closed;
    for (QPointF p : {topLeft, topLeft + QPointF(side, 0), topLeft + QPointF(side, side), topLeft + QPointF(0, side)})
        s.nodes << PathNode::corner(p);
    return s;
}

// The ui is attached before each test so that alerts raised by the model can be read back. A
// derived fixture with its own SetUp has to call this one, or the model has no ui.
class EditorCreateTest : public EditorFixture {
protected:
    QTemporaryDir dir;

    void SetUp() override { model.setUi(&ui); }

    // Sees the end of the top-level list only, which is the front. A layer that went into a
    // container has to be read from the container's children instead. The list must not be empty.
    Layer last() const { return model.document().layers().constLast(); }
    // Needs a selection: the size check records a failure but does not stop, and the primary layer
    // is dereferenced right after it. Using it also proves that the command left exactly its new
    // layer selected.
    Layer selected() const
    {
        EXPECT_EQ(model.selection().size(), 1);
        return *model.layer(*model.primaryID());
    }
    QString file(const QString &name) const { return dir.filePath(name); }
};

}  // namespace

// ---- names and the active container ------------------------------------------------------

TEST_F(EditorCreateTest, NumberedNamesFillTheFirstGapOfTheActiveArtboardAtAnyDepth)
{
    model.addShapeAtCenter(ShapeType::rectangle);
    EXPECT_EQ(last()->name, QStringLiteral("Rectangle 1"));

    // 1 and 3 are taken, so the next name is 2: numbering looks for the first free number rather
    // than counting layers or adding one to the highest.
    setLayers({shape("Rectangle 1"), shape("Rectangle 3")});
    EXPECT_EQ(model.newLayer(QStringLiteral("Rectangle"), LayerKind::shape)->name, QStringLiteral("Rectangle 2"));

    // Nested names count; names in another artboard do not.
    setLayers({containerGroup("G", {}, {shape("Rectangle 1")})});
    // The second artboard is there to be ignored. The nested Rectangle 1 takes number 1, so 2 is
    // the answer; if the other artboard counted it would be 3, and if nested layers did not count
    // it would be 1.
    model.mutateDocument([](QuorlDocument &d) {
        Artboard other;
        other.layers = {shape("Rectangle 2")};
        d.artboards.append(other);
    });
    EXPECT_EQ(model.newLayer(QStringLiteral("Rectangle"), LayerKind::shape)->name, QStringLiteral("Rectangle 2"));
}

// A selected group receives new layers only while it is both visible and unlocked. Otherwise the
// layer goes to the top level, so that it is not added where the user cannot see or edit it.
TEST_F(EditorCreateTest, NewLayersGoIntoAVisibleUnlockedContainerKeepingTheirArtboardPosition)
{
    struct Case {
        const char *what;
        bool visible;
        bool locked;
        bool inside;
    };
    const Case cases[] = {
        {"usable", true, false, true},
        {"locked", true, true, false},
        {"hidden", false, false, false},
    };
    for (const Case &c : cases) {
        // A new model for each case keeps the undo count at the end meaningful: setting up through
        // mutateDocument records no step, so the single one belongs to addShape.
        EditorModel m(time.clocks());
        Layer group = containerGroup("G", QPointF(100, 50));
        group->visible = c.visible;
        group->locked = c.locked;
        m.mutateDocument([&](QuorlDocument &d) { d.layers() = {group, shape("other")}; });
        m.select(group->id, false);

        m.addShape(ShapeType::ellipse, QRectF(250, 260, 100, 80));  // centred on (300, 300)
        const Layer g = *m.layer(group->id);
        if (c.inside) {
            ASSERT_EQ(g->children.size(), 1) << c.what;
            // Child positions are relative to the group. With the group at (100, 50), the artboard
            // point (300, 300) is stored as (300 − 100, 300 − 50) = (200, 250), and the shape
            // stays where it was drawn.
            EXPECT_EQ(g->children[0]->transform.position.base, QPointF(200, 250)) << c.what;
            EXPECT_TRUE(m.expandedLayers().contains(group->id)) << c.what;
        } else {
            EXPECT_TRUE(g->children.isEmpty()) << c.what;
            // Outside the group the position is kept in artboard coordinates, and the layer is
            // appended after "other", in front of both existing layers.
            EXPECT_EQ(m.document().layers().constLast()->transform.position.base, QPointF(300, 300)) << c.what;
        }
        EXPECT_EQ(m.undoStack().size(), 1) << c.what;
    }
}

// ---- shapes ------------------------------------------------------------------------------

TEST_F(EditorCreateTest, ShapeAtCenterIsAThirdOfTheShorterSideInTheMiddle)
{
    model.addShapeAtCenter(ShapeType::star);
    const Layer l = selected();
    EXPECT_EQ(l->name, QStringLiteral("Star 1"));
    EXPECT_EQ(l->kind, LayerKind::shape);
    EXPECT_EQ(l->shape->type, ShapeType::star);
    // The side is 0.3 of the shorter document side: 0.3 × 1080 = 324. The position is the middle
    // of the 1080 × 1350 document.
    EXPECT_EQ(l->shape->size().base, QSizeF(324, 324));
    EXPECT_EQ(l->transform.position.base, QPointF(540, 675));
    EXPECT_EQ(l->outTime, model.document().duration);
    EXPECT_EQ(model.undoStack().size(), 1);
    model.undo();
    EXPECT_TRUE(model.document().layers().isEmpty());
}

// Each base name has its own numbering, so every type starts at 1 although the earlier shapes are
// still in the document. The rectangle's size becomes the shape's size and its centre the
// position: (0, 0, 10, 20) gives (5, 10).
TEST_F(EditorCreateTest, ShapeBaseNamesFollowTheType)
{
    const std::pair<ShapeType, const char *> cases[] = {
        {ShapeType::rectangle, "Rectangle 1"}, {ShapeType::ellipse, "Ellipse 1"}, {ShapeType::star, "Star 1"},
        {ShapeType::polygon, "Polygon 1"}, {ShapeType::path, "Path 1"}};
    for (const auto &[type, name] : cases) {
        model.addShape(type, QRectF(0, 0, 10, 20));
        EXPECT_EQ(last()->name, QString::fromLatin1(name));
        EXPECT_EQ(last()->shape->size().base, QSizeF(10, 20));
        EXPECT_EQ(last()->transform.position.base, QPointF(5, 10));
    }
    EXPECT_EQ(model.undoStack().size(), 5);
}

// With neither colour chosen, the outline is switched on in black so that the shape can be seen.
// With only a fill chosen the stroke stays off, yet it still gets the chosen weight, ready for
// when it is switched on.
TEST_F(EditorCreateTest, ShapesTakeThePaintSettingsAndNeverComeOutInvisible)
{
    struct Case {
        const char *what;
        std::optional<RGBA> fill;
        std::optional<RGBA> stroke;
        PaintType fillType;
        RGBA fillColor;
        bool strokeEnabled;
        RGBA strokeColor;
    };
    const Case cases[] = {
        {"fill only", redColor, std::nullopt, PaintType::solid, redColor, false, black},
        {"stroke only", std::nullopt, blue, PaintType::none, black, true, blue},
        {"both", redColor, blue, PaintType::solid, redColor, true, blue},
        {"neither: black outline", std::nullopt, std::nullopt, PaintType::none, black, true, black},
    };
    for (const Case &c : cases) {
        // Both colours are set in every round, including to nullopt, because the settings live in
        // the model and would otherwise carry over from the case before.
        model.setFillColor(c.fill);
        model.setStrokeColor(c.stroke);
        model.setStrokeWeight(7);
        model.addShape(ShapeType::rectangle, QRectF(0, 0, 50, 50));
        const ShapeContent s = *last()->shape;
        EXPECT_EQ(s.fillType, c.fillType) << c.what;
        EXPECT_EQ(s.fill.base, c.fillColor) << c.what;
        EXPECT_EQ(s.strokeEnabled, c.strokeEnabled) << c.what;
        EXPECT_EQ(s.stroke.base, c.strokeColor) << c.what;
        EXPECT_EQ(s.strokeWidth.base, 7) << c.what;
        EXPECT_EQ(s.fill2().base, RGBA(1, 1, 1, 1)) << c.what;
        // New content holds plain base values; a keyframe here would make the base colour checked
        // above differ from what is shown at other times.
        EXPECT_FALSE(s.fill.isAnimated() || s.stroke.isAnimated()) << c.what;
    }
}

// Refusal has to come before anything is recorded: the layer list stays empty and no undo step
// appears that would undo nothing. A bad position, a bad size and a bad path node are each tried.
TEST_F(EditorCreateTest, NonFiniteInputAddsNothing)
{
    const double nan = std::nan("");
    model.addShape(ShapeType::rectangle, QRectF(nan, 0, 10, 10));
    model.addShape(ShapeType::rectangle, QRectF(0, 0, std::numeric_limits<double>::infinity(), 10));
    model.addPath({square(QPointF(nan, 0), 10, true)}, QStringLiteral("Pen"), false);
    EXPECT_TRUE(model.document().layers().isEmpty());
    EXPECT_FALSE(model.canUndo());

    // A stroke weight that is not a number keeps the content's own width.
    model.setStrokeWeight(nan);
    // The geometry is valid here, so the shape is still added. Only the weight is dropped, leaving
    // the content's default width of 1 instead of a NaN that would reach the document.
    model.addShape(ShapeType::rectangle, QRectF(0, 0, 10, 10));
    EXPECT_EQ(last()->shape->strokeWidth.base, 1);
}

// ---- paths -------------------------------------------------------------------------------

TEST_F(EditorCreateTest, PathIsCentredOnTheBoxOfItsCurves)
{
    // A curve whose handles reach far beyond it: the box is of the curve only.
    Subpath arc;
    // Node fields are the point, the incoming handle and the outgoing handle. The two inner
    // handles lie at y = −300, so a box taken from the control points would be 400 high, while the
    // curve itself only spans 300.
    arc.nodes = {PathNode{QPointF(100, 100), QPointF(100, 100), QPointF(100, -300)},
                 PathNode{QPointF(200, 100), QPointF(200, -300), QPointF(200, 100)}};
    model.addPath({arc}, QStringLiteral("Pen"), false);
    const Layer l = selected();
    EXPECT_EQ(l->name, QStringLiteral("Pen 1"));
    EXPECT_EQ(l->shape->type, ShapeType::path);
    // The curve's box is 100 × 300, so this size does not come from it. For a path the geometry is
    // in the nodes, and the size field keeps a value independent of them.
    EXPECT_EQ(l->shape->size().base, QSizeF(200, 200));
    const QPointF c = l->transform.position.base;
    EXPECT_DOUBLE_EQ(c.x(), 150);
    EXPECT_NEAR(c.y(), 100 - 150, 1e-6);  // the curve peaks at y = 100 − 0.75 × 400
    // Nodes and handles are stored relative to the layer's position. With the centre at (150,
    // −50), the point (100, 100) becomes (−50, 150) and its handle (100, −300) becomes (−50,
    // −250), so the path does not move when it turns into a layer.
    EXPECT_EQ(l->shape->subpaths[0].nodes[0].point, QPointF(100, 100) - c);
    EXPECT_EQ(l->shape->subpaths[0].nodes[0].outHandle, QPointF(100, -300) - c);
    EXPECT_EQ(model.undoStack().size(), 1);
}

// One open subpath makes the whole path count as open: it gets no fill and is always stroked. The
// stroke takes the stroke colour, else the fill colour, else black. A closed path is filled if
// there is a fill colour, and in these cases is stroked only when asked, so without colours it has
// neither; the black outline given to shapes does not apply.
TEST_F(EditorCreateTest, PathStrokeAndFillFollowOpennessAndTheStrokedFlag)
{
    struct Case {
        const char *what;
        bool closed;
        bool stroked;
        std::optional<RGBA> fill;
        std::optional<RGBA> stroke;
        PaintType fillType;
        bool strokeEnabled;
        RGBA strokeColor;
    };
    const Case cases[] = {
        {"open, stroke colour", false, false, redColor, blue, PaintType::none, true, blue},
        {"open, fill colour only", false, false, redColor, std::nullopt, PaintType::none, true, redColor},
        {"open, no colours", false, false, std::nullopt, std::nullopt, PaintType::none, true, black},
        {"closed, stroked, fill colour only", true, true, redColor, std::nullopt, PaintType::solid, true, redColor},
        {"closed, not stroked, no colours", true, false, std::nullopt, std::nullopt, PaintType::none, false, black},
        {"closed, not stroked, fill", true, false, redColor, std::nullopt, PaintType::solid, false, black},
    };
    for (const Case &c : cases) {
        model.setFillColor(c.fill);
        model.setStrokeColor(c.stroke);
        // The first square is always closed and only the second varies, so the open cases also
        // show that a single open subpath among closed ones is enough.
        model.addPath({square(QPointF(0, 0), 10, true), square(QPointF(20, 0), 10, c.closed)}, QStringLiteral("Pen"),
                      c.stroked);
        const ShapeContent s = *last()->shape;
        EXPECT_EQ(s.fillType, c.fillType) << c.what;
        EXPECT_EQ(s.strokeEnabled, c.strokeEnabled) << c.what;
        EXPECT_EQ(s.stroke.base, c.strokeColor) << c.what;
        // The centre is of both squares together: they span x from 0 to 30 and y from 0 to 10,
        // which gives (15, 5).
        EXPECT_EQ(last()->transform.position.base, QPointF(15, 5)) << c.what;
    }
}

// ---- text --------------------------------------------------------------------------------

TEST_F(EditorCreateTest, TextWithoutAPointIsCentredAndSizedFromTheDocument)
{
    model.setFillColor(redColor);
    const QUuid id = model.addText(std::nullopt, QStringLiteral("Hello"));
    const Layer l = selected();
    EXPECT_EQ(l->id, id);
    EXPECT_EQ(l->name, QStringLiteral("Type 1"));
    EXPECT_EQ(l->kind, LayerKind::text);
    EXPECT_EQ(l->text->string, QStringLiteral("Hello"));
    EXPECT_EQ(l->text->fontName, QStringLiteral("HelveticaNeue-Medium"));
    EXPECT_EQ(l->text->fontSize.base, 77);
    EXPECT_EQ(l->text->color.base, redColor);
    EXPECT_EQ(l->text->lineHeight, 1.15);
    EXPECT_EQ(l->transform.position.base, QPointF(540, 675));
    EXPECT_EQ(model.undoStack().size(), 1);

    model.setFillColor(std::nullopt);
    // A point that is not finite is treated like no point at all: the text is still added, in the
    // middle of the document. This differs from shapes and paths, which are refused. With no fill
    // colour the text is black, as it could not be seen otherwise.
    model.addText(QPointF(std::nan(""), 3), QStringLiteral("x"));
    EXPECT_EQ(last()->name, QStringLiteral("Type 2"));
    EXPECT_EQ(last()->text->color.base, black);
    EXPECT_EQ(last()->transform.position.base, QPointF(540, 675));
}

TEST_F(EditorCreateTest, TextAtAPointStartsThereWithItsTopAboveIt)
{
    model.addText(QPointF(100, 200), QStringLiteral("Two\nlines"));
    const Layer l = last();
    // Measured with the same layout class instead of fixed numbers, because the width and height
    // of the block depend on the fonts installed.
    const QSizeF size = TextLayout(*l->text, model.currentTime()).size();
    const QPointF p = l->transform.position.base;
    // The block is centred on the layer's origin: its left edge and top in artboard space.
    EXPECT_NEAR(p.x() - size.width() / 2, 100, 1e-9);
    // The top is three quarters of the font size above the point: 0.75 × 77 = 57.75, so the block
    // starts at y = 142.25. The second line extends it downwards and must not move the top.
    EXPECT_NEAR(p.y() - size.height() / 2, 200 - 0.75 * 77, 1e-9);
}

// ---- pixel layers ------------------------------------------------------------------------

TEST_F(EditorCreateTest, PixelLayerIsABlankImageOfTheDocumentSize)
{
    const std::optional<QUuid> id = model.addPixelLayer();
    ASSERT_TRUE(id);
    const Layer l = selected();
    EXPECT_EQ(l->id, *id);
    EXPECT_EQ(l->name, QStringLiteral("Pixels 1"));
    EXPECT_EQ(l->kind, LayerKind::raster);
    const QImage &image = l->raster->image.image();
    EXPECT_EQ(image.size(), QSize(1080, 1350));
    EXPECT_EQ(image.format(), Bitmap::format);
    // A raw pixel value of 0 means fully transparent, so the new layer hides nothing below it
    // until it is painted on.
    EXPECT_EQ(image.pixel(0, 0), 0u);
    EXPECT_EQ(l->transform.position.base, QPointF(540, 675));
    EXPECT_EQ(l->transform.scale->base, QSizeF(1, 1));
    EXPECT_EQ(model.undoStack().size(), 1);
}

TEST_F(EditorCreateTest, PixelLayerSizeTakesWholePartsAndRefusesDamagedOrHugeDocuments)
{
    struct Case {
        double width;
        double height;
        std::optional<QSize> size;
    };
    const double inf = std::numeric_limits<double>::infinity();
    // Fractions are cut off, not rounded (100.7 gives 100), and a side below one pixel is raised
    // to 1 (0.4 gives 1). 8193 is just over the limit. 1e12, NaN and infinity do not fit an int,
    // so they have to be refused before any conversion, which would be undefined for them.
    const Case cases[] = {
        {100.7, 0.4, QSize(100, 1)},
        {2.9, 3000.99, QSize(2, 3000)},
        {8193, 10, std::nullopt},
        {1e12, 10, std::nullopt},
        {std::nan(""), 10, std::nullopt},
        {10, inf, std::nullopt},
    };
    for (const Case &c : cases) {
        EditorModel m(time.clocks());
        m.mutateDocument([&](QuorlDocument &d) {
            d.width = c.width;
            d.height = c.height;
        });
        QString why;
        const std::optional<QUuid> id = m.addPixelLayer(&why);
        if (c.size) {
            ASSERT_TRUE(id) << c.width;
            EXPECT_EQ((*m.layer(*id))->raster->image.image().size(), *c.size) << c.width;
        } else {
            // A refusal returns no id, explains itself through the optional out parameter, and
            // leaves neither a layer nor an undo step.
            EXPECT_FALSE(id) << c.width;
            EXPECT_TRUE(why.contains(QStringLiteral("at most 8192"))) << why.toStdString();
            EXPECT_FALSE(m.canUndo());
            EXPECT_TRUE(m.document().layers().isEmpty());
        }
    }
}

// ---- container groups --------------------------------------------------------------------

TEST_F(EditorCreateTest, ContainerGroupLandsInFrontOfTheActiveContainerAsItsSibling)
{
    struct Case {
        const char *what;
        QList<Layer> layers;
        const char *active;     // selected before the command; null: nothing selected
        QList<int> expectPath;  // where the new group lands
    };
    // In front means one index higher in the same list. C at index 2 gives {3}; Inner at {0, 0}
    // gives {0, 1}, still inside Outer. Selecting kid makes its parent C, at index 0, the active
    // container, so the group lands at {1}. Without a container it goes to the end of the top
    // level.
    const Case cases[] = {
        {"top level index 2", {shape("a"), shape("b"), containerGroup("C"), shape("d")}, "C", {3}},
        {"nested", {containerGroup("Outer", {}, {containerGroup("Inner"), shape("x")})}, "Inner", {0, 1}},
        {"child of a container selected", {containerGroup("C", {}, {shape("kid")}), shape("z")}, "kid", {1}},
        {"no container", {shape("a"), shape("b")}, nullptr, {2}},
    };
    for (const Case &c : cases) {
        EditorModel m(time.clocks());
        m.mutateDocument([&](QuorlDocument &d) { d.layers() = c.layers; });
        // Ids are not known when the table is written, so the layer to select is looked up by
        // name, nested ones included.
        if (c.active)
            for (const Layer &l : m.document().allLayers())
                if (l->name == QLatin1String(c.active))
                    m.select(l->id, false);
        const QUuid id = m.addContainerLayer();
        EXPECT_EQ(m.document().find(id), IndexPath(c.expectPath.begin(), c.expectPath.end())) << c.what;
        const Layer g = *m.layer(id);
        EXPECT_EQ(g->name, QStringLiteral("Layer 1")) << c.what;
        EXPECT_EQ(g->container, std::optional<bool>(true)) << c.what;
        // At the origin the group adds no offset, so layers put into it have the same position
        // numbers as on the artboard.
        EXPECT_EQ(g->transform.position.base, QPointF(0, 0)) << c.what;
        EXPECT_EQ(m.primaryID(), id) << c.what;
        EXPECT_TRUE(m.expandedLayers().contains(id)) << c.what;
        EXPECT_EQ(m.undoStack().size(), 1) << c.what;
    }
}

TEST_F(EditorCreateTest, ContainerGroupNamesAndItReceivesTheNextLayers)
{
    // An empty name means the numbered default; a name that is given is used as it stands, without
    // a number.
    EXPECT_EQ((*model.layer(model.addContainerLayer(QString())))->name, QStringLiteral("Layer 1"));
    const QUuid named = model.addContainerLayer(QStringLiteral("Background"));
    EXPECT_EQ((*model.layer(named))->name, QStringLiteral("Background"));
    // The named group is in front of Layer 1 (which was the active container) and active now.
    EXPECT_EQ(model.document().layers().size(), 2);
    // This shape goes into Background because creating the group also selected it. The undo count
    // of 3 below is the two groups and this shape.
    model.addShapeAtCenter(ShapeType::rectangle);
    EXPECT_EQ((*model.layer(named))->children.size(), 1);
    EXPECT_EQ(model.undoStack().size(), 3);
}

// ---- pictures ----------------------------------------------------------------------------

TEST_F(EditorCreateTest, PlacedPictureIsNamedAfterTheFileAndShrunkToFit)
{
    model.mutateDocument([](QuorlDocument &d) {
        d.width = 108;
        d.height = 135;
    });
    struct Case {
        const char *file;
        QSize size;
        double scale;
        const char *name;
    };
    // The scale is the smaller of the two side ratios, but at most 1. For 400 × 300 in 108 × 135
    // these are 0.27 and 0.45, so 0.27. For 50 × 40 both are above 2, and the picture keeps its
    // own size. Only the last suffix is removed from the name, so small.final.png gives
    // small.final.
    const Case cases[] = {
        {"photo.png", QSize(400, 300), 0.27, "photo"},
        {"small.final.png", QSize(50, 40), 1, "small.final"},
    };
    for (const Case &c : cases) {
        QImage image(c.size, QImage::Format_RGB32);
        image.fill(Qt::green);
        ASSERT_TRUE(image.save(file(QString::fromLatin1(c.file))));
        const QUuid id = await(model.placeImage(file(QString::fromLatin1(c.file))));
        const Layer l = selected();
        EXPECT_EQ(l->id, id);
        EXPECT_EQ(l->name, QString::fromLatin1(c.name));
        EXPECT_EQ(l->kind, LayerKind::raster);
        EXPECT_EQ(l->raster->image.image().size(), c.size);
        EXPECT_NEAR(l->transform.scale->base.width(), c.scale, 1e-12) << c.file;
        EXPECT_EQ(l->transform.scale->base.width(), l->transform.scale->base.height());
        EXPECT_EQ(l->transform.position.base, QPointF(54, 67.5));
    }
    EXPECT_EQ(model.undoStack().size(), 2);
}

TEST_F(EditorCreateTest, LargePalettePicturesKeepTheirColoursWhenPlaced)
{
    // Wider than the cap, so brought down as it is read: a left half and a right half of two
    // colours (each alone on its rows, as in a diagram), a strip at the bottom in every colour
    // of the palette, and, for some, a translucent left half. Grey images keep their levels.
    const QRgb left = qRgb(229, 53, 43), right = qRgb(40, 110, 200);
    struct Case {
        const char *name;
        PngSpec::ColourType type;
        int depth;
        int leftAlpha;  // the left half's, through the palette's transparency
    };
    const Case cases[] = {
        {"1-bit palette", PngSpec::palette, 1, 255},  {"2-bit palette", PngSpec::palette, 2, 255},
        {"4-bit palette", PngSpec::palette, 4, 255},  {"8-bit palette", PngSpec::palette, 8, 255},
        {"1-bit palette, tRNS", PngSpec::palette, 1, 128}, {"2-bit palette, tRNS", PngSpec::palette, 2, 128},
        {"4-bit palette, tRNS", PngSpec::palette, 4, 96},  {"8-bit palette, tRNS", PngSpec::palette, 8, 160},
        {"1-bit grey", PngSpec::grey, 1, 255}, {"2-bit grey", PngSpec::grey, 2, 255}, {"4-bit grey", PngSpec::grey, 4, 255},
    };
    // 8400 is over the limit of 8192 pixels, which forces the reduced read. The height follows in
    // proportion: 300 × 8192 / 8400 = 292.57, of which the whole part 292 is expected below.
    const int width = 8400, height = 300, strip = 40;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PngSpec spec;
        spec.width = width;
        spec.height = height;
        spec.type = c.type;
        spec.depth = c.depth;
        const int levels = 1 << c.depth;
        QRgb expectedLeft = left, expectedRight = right;
        if (c.type == PngSpec::palette) {
            spec.colours = {qRgba(qRed(left), qGreen(left), qBlue(left), c.leftAlpha), right};
            // The multipliers are odd, so no two entries get the same red, green or blue value
            // modulo 256. An index mixed up or averaged during scaling then shows as a wrong
            // colour. A 1-bit palette has only the two main colours and skips this loop.
            for (int i = 2; i < levels; ++i)
                spec.colours.append(qRgb(i * 97 % 256, i * 61 % 256, i * 23 % 256));
            // Index 0 fills the left half and index 1 the right. The strip at the bottom steps
            // through the indexes so that the whole palette is in use. The lambda captures by
            // reference, so it may only be called within this round of the loop, where pngBytes
            // does so.
            spec.sample = [&](int x, int y) { return y >= height - strip ? x * 7 / 3 % levels : x < width / 2 ? 0 : 1; };
        } else {
            // Dark on the left, light on the right: levels 1 and levels − 1 of the depth.
            const int dark = c.depth == 1 ? 0 : 1;
            spec.sample = [&](int x, int y) { return y >= height - strip ? x % levels : x < width / 2 ? dark : levels - 1; };
            // Stretches the level to 0–255: level 1 is 85 at 2 bits (1 × 255 / 3) and 17 at 4
            // bits. At 1 bit level 1 is already white, so the dark side uses level 0, black.
            const int grey = dark * 255 / (levels - 1);
            expectedLeft = qRgb(grey, grey, grey);
            expectedRight = qRgb(255, 255, 255);
        }
        // Over the white artboard a translucent colour mixes with white.
        const auto over = [&](int channel) { return (channel * c.leftAlpha + 255 * (255 - c.leftAlpha) + 127) / 255; };
        // Adding 127 before dividing by 255 rounds to the nearest value. Red 229 at alpha 128
        // gives (229 × 128 + 255 × 127 + 127) / 255 = 242. At alpha 255 the channel comes out
        // unchanged, so opaque and grey cases can take the same path.
        expectedLeft = qRgb(over(qRed(expectedLeft)), over(qGreen(expectedLeft)), over(qBlue(expectedLeft)));
        QFile out(file(QStringLiteral("picture.png")));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(pngBytes(spec));
        // Closed before placing, because the writes are buffered and the picture is read back
        // through its path.
        out.close();

        // Removes the picture of the previous round, which would otherwise show through a
        // translucent one and spoil the expected mix with white.
        setLayers({});
        await(model.placeImage(out.fileName()));
        const Layer placed = last();
        EXPECT_EQ(placed->raster->image.image().size(), QSize(8192, 292));
        const std::optional<QImage> frame = Renderer::renderFrame(model.document(), 0, nullptr, 1);
        ASSERT_TRUE(frame);
        // The picture fills the artboard's width, centred; a quarter in from each side.
        const QPointF centre = model.document().center();
        // The scale is about 1080 / 8192, so the picture is shown 1080 wide and some 38 high. The
        // samples are at x = 270 and 810, in the middle of each half, and a quarter of the height
        // above the centre, well away from the strip at the bottom and from blended edges.
        const double shown = 8192 * placed->transform.scale->base.width();
        const int y = int(centre.y() - 292 * placed->transform.scale->base.height() / 4);
        for (const auto &[x, expected] : {std::pair(int(centre.x() - shown / 4), expectedLeft), std::pair(int(centre.x() + shown / 4), expectedRight)}) {
            const QColor seen = frame->pixelColor(x, y);
            EXPECT_NEAR(seen.red(), qRed(expected), 2) << "at x " << x;
            EXPECT_NEAR(seen.green(), qGreen(expected), 2) << "at x " << x;
            EXPECT_NEAR(seen.blue(), qBlue(expected), 2) << "at x " << x;
        }
    }
}

TEST_F(EditorCreateTest, PlacedJpegIsTurnedUpright)
{
    QImage image(40, 20, QImage::Format_RGB32);
    image.fill(Qt::blue);
    QImageWriter writer(file(QStringLiteral("turned.jpg")));
    // The writer stores the turn as metadata and leaves the pixels at 40 × 20. Only a reader that
    // applies it gives the 20 × 40 checked below.
    writer.setTransformation(QImageIOHandler::TransformationRotate90);
    ASSERT_TRUE(writer.write(image)) << writer.errorString().toStdString();
    await(model.placeImage(file(QStringLiteral("turned.jpg"))));
    EXPECT_EQ(last()->raster->image.image().size(), QSize(20, 40));
    EXPECT_EQ(last()->name, QStringLiteral("turned"));
}

TEST_F(EditorCreateTest, UnreadablePictureThrowsAndChangesNothing)
{
    QFile junk(file(QStringLiteral("junk.png")));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("not a picture");
    junk.close();
    // Two separate failures: the first file opens but cannot be decoded, the second cannot be
    // opened at all. Both messages start with the same sentence and then give the cause.
    const std::pair<const char *, QString> cases[] = {
        {"junk.png", QStringLiteral("Couldn't read image junk.png. \u201cjunk.png\u201d can\u2019t be read as a picture: unable to read "
                                    "image data.")},
        {"missing.jpg", QStringLiteral("Couldn't read image missing.jpg. Couldn\u2019t open \u201cmissing.jpg\u201d: No such file or directory.")},
    };
    for (const auto &[name, refusal] : cases) {
        // settle turns the exception of the finished task into a value, so the text can be
        // compared and the loop goes on.
        const Settled<QUuid> placed = settle(model.placeImage(file(QString::fromLatin1(name))));
        EXPECT_EQ(placed.error, refusal);
    }
    EXPECT_FALSE(model.canUndo() || model.isDirty());
    EXPECT_TRUE(model.document().layers().isEmpty());
}

// ---- movies ------------------------------------------------------------------------------

namespace {

// Small movies made once by the ffmpeg program: 64 × 32, 0.5 s, with and without sound.
class EditorCreateVideoTest : public EditorCreateTest {
protected:
    // Shared by the whole suite, since encoding for each test would be slow. It stays null when
    // ffmpeg is not found, so movie() may only be called once SetUp has let the test run.
    static inline QTemporaryDir *media = nullptr;
    static inline bool ready = false;

    // False when the program cannot be started, crashes, returns an error or takes longer than 60
    // seconds. The order matters: the exit status and code mean something only after the process
    // has finished.
    static bool encode(const QStringList &args)
    {
        QProcess p;
        p.start(QStringLiteral("ffmpeg"), QStringList{"-v", "error", "-y"} + args);
        return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    }

    static void SetUpTestSuite()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty())
            return;
        media = new QTemporaryDir;
        const QString clip = media->filePath(QStringLiteral("clip.mov"));
        // Three inputs for three situations: picture with sound, picture only, and sound only for
        // the refusal of a file without a video track. The chain stops at the first failure.
        ready = encode({"-f", "lavfi", "-i", "testsrc=size=64x32:rate=30:duration=0.5", "-f", "lavfi", "-i",
                        "sine=frequency=440:duration=0.5", "-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac",
                        "-shortest", clip})
            && encode({"-f", "lavfi", "-i", "testsrc=size=64x32:rate=30:duration=0.5", "-c:v", "libx264", "-pix_fmt",
                       "yuv420p", media->filePath(QStringLiteral("silent.mp4"))})
            && encode({"-f", "lavfi", "-i", "sine=duration=0.5", "-c:a", "aac", media->filePath(QStringLiteral("song.m4a"))});
        if (!ready)
            return;
        // A movie recorded turned: the video track's matrix rotates it by 90 degrees.
        QFile in(clip);
        ready = in.open(QIODevice::ReadOnly);
        QByteArray bytes = in.readAll();
        // Writes each value as four bytes with the highest first, the byte order of the QuickTime
        // and MP4 formats.
        auto matrix = [](std::initializer_list<quint32> values) {
            QByteArray b;
            for (quint32 v : values)
                for (int shift = 24; shift >= 0; shift -= 8)
                    b.append(char((v >> shift) & 0xff));
            return b;
        };
        const QByteArray identity = matrix({0x10000, 0, 0, 0, 0x10000, 0, 0, 0, 0x40000000});
        // The search starts at the first track header, which belongs to the video as it is the
        // first input of clip.mov. The identity matrix is replaced by one of the same 36 bytes, so
        // no offset or box size elsewhere in the file has to change.
        const qsizetype at = bytes.indexOf(identity, bytes.indexOf("tkhd"));
        ready = ready && at > 0;
        bytes.replace(at, identity.size(), matrix({0, 0x10000, 0, 0xFFFF0000, 0, 0, 0, 0, 0x40000000}));
        QFile out(media->filePath(QStringLiteral("turned.mov")));
        ready = ready && out.open(QIODevice::WriteOnly) && out.write(bytes) == bytes.size();
    }
    static void TearDownTestSuite()
    {
        delete media;
        media = nullptr;
    }
    // A missing ffmpeg skips the test, while an ffmpeg that is there but fails to encode makes it
    // fail. Both leave SetUp early, and the test body is then not run.
    void SetUp() override
    {
        EditorCreateTest::SetUp();
        if (QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty())
            GTEST_SKIP() << "ffmpeg is not installed";
        ASSERT_TRUE(ready) << "could not encode the test movies";
    }
    static QString movie(const char *name) { return media->filePath(QString::fromLatin1(name)); }

    // Blocks until the coroutine is done while still running the event loop, which the
    // asynchronous load may need to finish.
    EditorModel::VideoPlacement place(const char *name, bool fit)
    {
        return QCoro::waitFor(model.placeVideo(movie(name), fit));
    }
};

}  // namespace

TEST_F(EditorCreateVideoTest, MovieStartsAtThePlayheadAndTheDocumentGrowsToItsEnd)
{
    // Starting at 9.8 s, half a second of movie ends near 10.3 s, past the document's 10 s, so the
    // placement has to lengthen the document.
    model.setCurrentTime(9.8);
    const QuorlDocument before = model.document();
    const EditorModel::VideoPlacement placed = place("clip.mov", false);
    ASSERT_TRUE(placed.id) << placed.error.toStdString();
    const Layer l = selected();
    EXPECT_EQ(l->id, *placed.id);
    EXPECT_EQ(l->name, QStringLiteral("clip.mov"));
    EXPECT_EQ(l->kind, LayerKind::video);
    const VideoContent v = *l->video;
    EXPECT_EQ(v.path, movie("clip.mov"));
    EXPECT_EQ(v.naturalSize, QSizeF(64, 32));
    EXPECT_NEAR(v.sourceDuration, 0.5, 0.05);  // the sound track may add encoder padding
    EXPECT_TRUE(v.hasAudio);
    EXPECT_EQ(v.sourceStart, 0);
    EXPECT_EQ(v.speed, 1);
    EXPECT_EQ(l->inTime, 9.8);
    EXPECT_EQ(l->outTime, 9.8 + v.sourceDuration);
    EXPECT_EQ(l->transform.scale->base, QSizeF(1, 1));
    EXPECT_EQ(l->transform.position.base, QPointF(540, 675));
    // Whole frames, with no extra frame from rounding noise.
    const double frames = std::ceil((9.8 + v.sourceDuration) * 30 - 1e-9);
    // A movie of exactly 0.5 s ends at 10.3 s, which is 309 frames at 30 fps. If the product came
    // out slightly above 309, a plain ceil would give 310; the 1e-9 taken off prevents that.
    // Longer sound that ends within a frame still rounds up to the whole frame.
    EXPECT_DOUBLE_EQ(model.document().duration, frames / 30);

    EXPECT_EQ(model.undoStack().size(), 1);
    // Adding the layer and lengthening the document are one undo step, so a single undo must bring
    // back the old duration too.
    model.undo();
    EXPECT_EQ(model.document(), before);
}

TEST_F(EditorCreateVideoTest, MovieThatFitsTheDocumentStartsACleanDocument)
{
    struct Case {
        const char *file;
        QSizeF size;
        bool audio;
    };
    const Case cases[] = {{"silent.mp4", QSizeF(64, 32), false}, {"turned.mov", QSizeF(32, 64), true}};
    for (const Case &c : cases) {
        EditorModel m(time.clocks());
        // The shape and the moved playhead are there to be discarded: fitting puts the movie at
        // time 0 of a fresh document, with empty undo and redo and nothing to save.
        m.addShapeAtCenter(ShapeType::rectangle);
        m.setCurrentTime(4);
        const EditorModel::VideoPlacement placed = QCoro::waitFor(m.placeVideo(movie(c.file), true));
        ASSERT_TRUE(placed.id) << placed.error.toStdString();
        const QuorlDocument &d = m.document();
        EXPECT_EQ(QSizeF(d.width, d.height), c.size) << c.file;
        EXPECT_EQ(d.duration, 1) << c.file;  // a short movie still makes a one-second document
        const Layer l = *m.layer(*placed.id);
        // The turned movie reports its upright size, 32 × 64, although its frames are stored as 64
        // × 32. The document and the centred position follow that upright size.
        EXPECT_EQ(l->video->naturalSize, c.size) << c.file;
        EXPECT_EQ(l->video->hasAudio, c.audio) << c.file;
        EXPECT_EQ(l->inTime, 0) << c.file;
        EXPECT_NEAR(l->outTime, 0.5, 0.05) << c.file;
        EXPECT_EQ(l->transform.position.base, QPointF(c.size.width() / 2, c.size.height() / 2)) << c.file;
        EXPECT_EQ(m.playhead(), 0) << c.file;
        EXPECT_FALSE(m.canUndo() || m.canRedo() || m.isDirty()) << c.file;
    }
}

TEST_F(EditorCreateVideoTest, BigMovieIsShrunkIntoTheDocument)
{
    model.mutateDocument([](QuorlDocument &d) {
        d.width = 32;
        d.height = 100;
    });
    const EditorModel::VideoPlacement placed = place("silent.mp4", false);
    ASSERT_TRUE(placed.id);
    // The width ratio 32 / 64 = 0.5 is smaller than the height ratio 100 / 32, so it sets the
    // scale on both axes.
    EXPECT_EQ((*model.layer(*placed.id))->transform.scale->base, QSizeF(0.5, 0.5));
}

TEST_F(EditorCreateVideoTest, FailuresChangeNothing)
{
    QFile junk(file(QStringLiteral("junk.mp4")));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("not a movie at all");
    junk.close();
    const std::pair<QString, QString> cases[] = {
        {movie("song.m4a"), QStringLiteral("song.m4a has no video track.")},
        {file(QStringLiteral("junk.mp4")), QStringLiteral("Couldn't read movie junk.mp4.")},
        {file(QStringLiteral("missing.mov")), QStringLiteral("Couldn't read movie missing.mov.")},
    };
    model.setDirty(false);
    const QuorlDocument before = model.document();
    for (const auto &[path, message] : cases) {
        // Asks for the fitting mode on purpose, since success would replace the whole document.
        // The movie therefore has to prove readable before anything is cleared.
        const EditorModel::VideoPlacement placed = QCoro::waitFor(model.placeVideo(path, true));
        EXPECT_FALSE(placed.id);
        EXPECT_EQ(placed.error, message);
    }
    EXPECT_EQ(model.document(), before);
    EXPECT_FALSE(model.canUndo() || model.isDirty());
}

TEST_F(EditorCreateVideoTest, ImportAlertsAFailureAndPlacesOtherwise)
{
    // placeVideo hands its error back to the caller, whereas importVideo shows it as an alert
    // through the ui. The second import succeeds, so the number of alerts has to stay at 1.
    QCoro::waitFor(model.importVideo(movie("song.m4a"), false));
    EXPECT_EQ(ui.alerts, QStringList{QStringLiteral("song.m4a has no video track.")});
    EXPECT_TRUE(model.document().layers().isEmpty());

    QCoro::waitFor(model.importVideo(movie("silent.mp4"), false));
    EXPECT_EQ(ui.alerts.size(), 1);
    EXPECT_EQ(last()->name, QStringLiteral("silent.mp4"));
}
