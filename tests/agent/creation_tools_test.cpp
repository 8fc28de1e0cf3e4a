/*
 * Creates shapes, paths and text through the agent's add tools and checks the layers that result.
 * A successful call goes through made, which takes the id from the reply and fetches that layer
 * from the document, so the checks see the stored layer and not the reply. For shapes and text the
 * caller gives the top left corner, while a layer's position is its centre, which is why many
 * expected values add half a size. Refused calls are checked for their message and for leaving no
 * layer or undo step.
 */
#include "agent_test_support.h"

#include "model/document_stream.h"
#include "model/json_io.h"
#include "model/text_layout.h"
#include "render/renderer.h"

#include <QImage>
#include <QPainter>

#include <cmath>

namespace quorl::test {
namespace {

class CreationTools : public AgentFixture {
protected:
    // The layer a successful call made, found by the id in its result.
    Layer made(const QString &tool, const QJsonObject &args)
    {
        const QJsonObject result = ok(tool, args).toObject();
        const std::optional<QUuid> id = parseUuid(result.value(QStringLiteral("id")).toString());
        EXPECT_TRUE(id) << AgentTools::json(result).toStdString();
        const std::optional<Layer> l = id ? model.document().layer(*id) : std::nullopt;
        EXPECT_TRUE(l);
        // An ASSERT cannot be used here, since it returns without a value. A failure is recorded
        // by the EXPECT lines, and the test goes on with a default Layer.
        return l.value_or(Layer());
    }
    Layer made(const QString &tool, const char *json) { return made(tool, parse(json)); }
};

// ---- add_shape -----------------------------------------------------------------------------------

TEST_F(CreationTools, ShapeBoxFromCornerAndSize)
{
    // The width counts by its size alone: -100 gives a box 100 wide that still runs right from x.
    // The centre is then at 10 + 100 / 2 = 60 and 10 + 50 / 2 = 35.
    const Layer l = made(QStringLiteral("add_shape"), R"({"type": "rectangle", "x": 10, "y": 10, "width": -100, "height": 50})");
    EXPECT_EQ(l->name, QStringLiteral("Rectangle 1"));
    EXPECT_EQ(l->transform.position.base, QPointF(60, 35));
    EXPECT_EQ(l->shape->type, ShapeType::rectangle);
    EXPECT_EQ(l->shape->size().base, QSizeF(100, 50));
    EXPECT_EQ(l->shape->fillType, PaintType::solid);
    EXPECT_EQ(l->shape->fill.base, *model.fillColor());
    EXPECT_FALSE(l->shape->strokeEnabled);
    EXPECT_EQ(l->outTime, model.document().duration);
    EXPECT_EQ(model.selection(), QSet<QUuid>{l->id});
    EXPECT_EQ(steps(), 1);
}

TEST_F(CreationTools, ShapeNamesCountFromTheFirstFreeNumber)
{
    const char *rect = R"({"type": "rectangle", "x": 0, "y": 0, "width": 10, "height": 10})";
    const Layer first = made(QStringLiteral("add_shape"), rect);
    EXPECT_EQ(made(QStringLiteral("add_shape"), rect)->name, QStringLiteral("Rectangle 2"));
    EXPECT_EQ(made(QStringLiteral("add_shape"), R"({"type": "star", "x": 0, "y": 0, "width": 10, "height": 10})")->name,
              QStringLiteral("Star 1"));
    // Rectangle 1 goes while Rectangle 2 stays, so the next name has to fill the gap; a count of
    // rectangles plus one would give a second Rectangle 2. The removal goes straight to the model
    // and adds no undo step, which is why four calls make four steps.
    model.mutateDocument([&](QuorlDocument &d) { d.remove({first->id}); });
    EXPECT_EQ(made(QStringLiteral("add_shape"), rect)->name, QStringLiteral("Rectangle 1"));
    EXPECT_EQ(steps(), 4);
}

TEST_F(CreationTools, ShapeStylesFromTheCall)
{
    // Fractional points are cut, 6.7 to 6, not rounded. The null parent_id is accepted as no
    // parent.
    const Layer l = made(QStringLiteral("add_shape"),
                         R"({"type": "polygon", "x": 0, "y": 0, "width": 80, "height": 80, "points": 6.7,
                             "fill": "#FF0000", "stroke": "#0000FF", "stroke_width": 4, "opacity": 0.5,
                             "name": "Hexagon", "parent_id": null})");
    EXPECT_EQ(l->name, QStringLiteral("Hexagon"));
    EXPECT_EQ(l->shape->points(), 6);
    EXPECT_EQ(l->shape->fill.base, RGBA(1, 0, 0, 1));
    EXPECT_TRUE(l->shape->strokeEnabled);
    EXPECT_EQ(l->shape->strokeWidth.base, 4);
    EXPECT_EQ(l->opacity.base, 0.5);
    // Everything lands in base values: a new layer has no keyframes.
    EXPECT_TRUE(l.animatedTracks().isEmpty());
}

TEST_F(CreationTools, ShapeWithoutAnEditorFillColour)
{
    model.setFillColor(std::nullopt);
    // The shape would be invisible with neither fill nor stroke, so it takes its black fill.
    Layer l = made(QStringLiteral("add_shape"), R"({"type": "ellipse", "x": 0, "y": 0, "width": 10, "height": 10})");
    EXPECT_EQ(l->shape->fillType, PaintType::solid);
    EXPECT_EQ(l->shape->fill.base, RGBA(0, 0, 0, 1));
    // With a stroke the shape can be seen without a fill, so this time the editor's lack of a fill
    // colour is kept.
    l = made(QStringLiteral("add_shape"),
             R"({"type": "ellipse", "x": 0, "y": 0, "width": 10, "height": 10, "stroke": "#FF0000"})");
    EXPECT_EQ(l->shape->fillType, PaintType::none);
    EXPECT_TRUE(l->shape->strokeEnabled);
}

TEST_F(CreationTools, ShapeFailuresLeaveNothingBehind)
{
    // The type must match in lower case, and path is refused here although it is a shape type. A
    // null coordinate counts as missing, while a width that is text is present but wrong, hence
    // the two wordings. The last two rows have a valid type and box and fail on another property,
    // and even then no layer may be left.
    const std::pair<const char *, const char *> cases[] = {
        {R"({"x": 0, "y": 0, "width": 1, "height": 1})", "type is required (string)."},
        {R"({"type": "Rectangle", "x": 0, "y": 0, "width": 1, "height": 1})",
         "type must be rectangle, ellipse, star or polygon"},
        {R"({"type": "path", "x": 0, "y": 0, "width": 1, "height": 1})", "type must be rectangle, ellipse, star or polygon"},
        {R"({"type": "star", "y": 0, "width": 1, "height": 1})", "x is required (number)."},
        {R"({"type": "star", "x": 0, "y": null, "width": 1, "height": 1})", "y is required (number)."},
        {R"({"type": "star", "x": 0, "y": 0, "width": "wide", "height": 1})", "width must be a number."},
        {R"({"type": "star", "x": 0, "y": 0, "width": 1, "height": 1, "blend_mode": "glow"})", "Unknown blend_mode glow."},
        {R"({"type": "star", "x": 0, "y": 0, "width": 1, "height": 1, "parent_id": "nope"})", "parent_id is not a group."},
    };
    for (const auto &[args, message] : cases) {
        SCOPED_TRACE(args);
        EXPECT_EQ(error(QStringLiteral("add_shape"), parse(args)), QString::fromUtf8(message));
    }
    EXPECT_TRUE(model.document().layers().isEmpty());
    EXPECT_EQ(steps(), 0);
    EXPECT_TRUE(model.selection().isEmpty());
}

// ---- add_path ------------------------------------------------------------------------------------

TEST_F(CreationTools, OpenPathIsAStrokedLineAndClosedPathAFilledShape)
{
    // The points span 0 to 100 both ways, so the layer sits at (50, 50) and its nodes are stored
    // relative to that centre: (0, 0) becomes (-50, -50). With no style given, an open path gets
    // no fill and a stroke 2 wide.
    Layer l = made(QStringLiteral("add_path"), R"({"d": "M 0 0 L 100 0 L 100 100"})");
    EXPECT_EQ(l->name, QStringLiteral("Path 1"));
    EXPECT_EQ(l->transform.position.base, QPointF(50, 50));
    EXPECT_EQ(l->shape->type, ShapeType::path);
    EXPECT_EQ(l->shape->subpaths.constFirst().nodes.constFirst().point, QPointF(-50, -50));
    EXPECT_EQ(l->shape->fillType, PaintType::none);
    EXPECT_TRUE(l->shape->strokeEnabled);
    EXPECT_EQ(l->shape->strokeWidth.base, 2);

    // The added Z swaps the defaults to a black fill and no stroke. The text "yes" is no JSON
    // boolean, so even_odd stays off.
    l = made(QStringLiteral("add_path"), R"({"d": "M 0 0 L 100 0 L 100 100 Z", "even_odd": "yes"})");
    EXPECT_EQ(l->transform.position.base, QPointF(50, 50));
    EXPECT_EQ(l->shape->subpaths.constFirst().nodes.constFirst().point, QPointF(-50, -50));
    EXPECT_EQ(l->shape->fillType, PaintType::solid);
    EXPECT_EQ(l->shape->fill.base, RGBA(0, 0, 0, 1));
    EXPECT_FALSE(l->shape->strokeEnabled);
    EXPECT_FALSE(l->shape->evenOdd);

    // Explicit styles win over the defaults of an open path.
    l = made(QStringLiteral("add_path"), R"({"d": "M 0 0 L 10 0", "fill": "#FF0000", "stroke": null, "even_odd": true})");
    EXPECT_EQ(l->shape->fillType, PaintType::solid);
    EXPECT_FALSE(l->shape->strokeEnabled);
    EXPECT_TRUE(l->shape->evenOdd);

    // Ending where it began is no close: it is still a line, and its last point stays.
    l = made(QStringLiteral("add_path"), R"({"d": "M 0 0 L 10 0 L 10 10 L 0 0"})");
    ASSERT_EQ(l->shape->subpaths.size(), 1);
    EXPECT_FALSE(l->shape->subpaths.constFirst().closed);
    EXPECT_EQ(l->shape->subpaths.constFirst().nodes.size(), 4);
    EXPECT_EQ(l->shape->fillType, PaintType::none);
    EXPECT_TRUE(l->shape->strokeEnabled);
    EXPECT_EQ(steps(), 4);
}

TEST_F(CreationTools, PathIsCentredOnTheCurveNotItsHandles)
{
    // The handles reach y = -100, the curve itself only y = -75.
    const Layer l = made(QStringLiteral("add_path"), R"({"d": "M 0 0 C 0 -100 100 -100 100 0"})");
    // The curve's x runs from 0 to 100. Its y reaches farthest at t = 0.5, where the two handles
    // weigh 3/8 each: -100 * 6/8 = -75. The box from -75 to 0 has its centre at -37.5; centring on
    // the handles would give -50.
    EXPECT_NEAR(l->transform.position.base.x(), 50, 1e-9);
    EXPECT_NEAR(l->transform.position.base.y(), -37.5, 1e-9);
}

// A closed path whose last node lies a hair from its first is closed onto it: a straight segment
// that short, or a curve that never strays farther, leaves a single node, which encloses and
// strokes nothing, while a lone curve looping back to its start keeps its two nodes and still
// draws. All with a thick mitred stroke.
TEST_F(CreationTools, AClosingSegmentTooShortToSeeIsMergedButALoneCurveLoopDraws)
{
    const struct {
        const char *d;
        qsizetype nodes;
        bool draws;
    } cases[] = {
        {"M200 100 L200.005 100 Z", 1, false},
        {"M200 100 L200.005 100 L200 100 Z", 2, true},  // one merge only: the line out stays
        {"M0 0 C100 100 -100 100 0 0 Z", 2, true},
        {"M0 0 C100 100 -100 100 0.005 0 Z", 2, true},
        {"M200 100 C300 200 100 200 200 100 Z", 2, true},
        // A lone curve that never leaves the hair's breadth around the start is merged as the line is.
        {"M200 100 C200.002 100 200.004 100 200.005 100 Z", 1, false},
        {"M200 100 Q200.003 100 200.005 100 Z", 1, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.d);
        // Clears the path of the case before, or its pixels would be counted for this one.
        model.mutateDocument([](QuorlDocument &d) { d.layers().clear(); });
        // With no fill, painted pixels can only come from the stroke. The position brings paths
        // drawn around (0, 0) well inside the canvas, so none of their ink is cut off at its edge.
        const Layer l = made(QStringLiteral("add_path"), QJsonObject{{QStringLiteral("d"), QString::fromLatin1(c.d)},
                                                                    {QStringLiteral("fill"), QJsonValue::Null},
                                                                    {QStringLiteral("stroke"), QStringLiteral("#000000")},
                                                                    {QStringLiteral("stroke_width"), 6},
                                                                    {QStringLiteral("join"), QStringLiteral("miter")},
                                                                    {QStringLiteral("position"), QJsonArray{300, 300}}});
        ASSERT_EQ(l->shape->subpaths.size(), 1);
        EXPECT_TRUE(l->shape->subpaths.constFirst().closed);
        EXPECT_EQ(l->shape->subpaths.constFirst().nodes.size(), c.nodes);

        const QuorlDocument doc = model.document();
        QImage image(int(doc.width), int(doc.height), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        RenderOptions options;
        // With the background drawn, the white page would be counted as painted in each case.
        options.drawBackground = false;
        Renderer::render(doc, painter, options);
        // The painter has to finish with the image before its pixels are read.
        painter.end();
        // Counts pixels with any alpha at all, so even the faint edge of a stroke is enough to say
        // that it drew.
        qsizetype painted = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                painted += qAlpha(image.pixel(x, y)) > 0;
        EXPECT_EQ(painted > 0, c.draws) << painted << " pixels painted";
    }
}

TEST_F(CreationTools, PathFailures)
{
    EXPECT_EQ(error(QStringLiteral("add_path")), QStringLiteral("d is required (string)."));
    // Only the prefix is compared, which leaves the parser free to word the rest.
    EXPECT_TRUE(error(QStringLiteral("add_path"), parse(R"({"d": "M 0 0 Q"})")).startsWith(QStringLiteral("SVG path: ")));
    EXPECT_EQ(error(QStringLiteral("add_path"), parse(R"({"d": "   "})")), QStringLiteral("The path is empty."));
    EXPECT_EQ(error(QStringLiteral("add_path"), parse(R"({"d": "M 0 0 L 1 1", "size": [3, 3]})")),
              QStringLiteral("Paths have no size; use scale."));
    EXPECT_EQ(steps(), 0);
    EXPECT_TRUE(model.document().layers().isEmpty());
}

// ---- add_text ------------------------------------------------------------------------------------

TEST_F(CreationTools, TextDefaultsAndPlacement)
{
    const Layer l = made(QStringLiteral("add_text"), R"({"text": "Hello", "x": 100, "y": 200})");
    EXPECT_EQ(l->name, QStringLiteral("Hello"));
    EXPECT_EQ(l->text->string, QStringLiteral("Hello"));
    EXPECT_EQ(l->text->fontName, QStringLiteral("HelveticaNeue-Medium"));
    // 1080 / 14 = 77.14.
    EXPECT_EQ(l->text->fontSize.base, 77);
    EXPECT_EQ(l->text->color.base, *model.fillColor());
    EXPECT_EQ(l->text->lineHeight, 1.15);
    EXPECT_EQ(l->text->alignment, TextAlign::left);
    // The size of the block depends on the font in use, so the expected centre is worked out by
    // measuring the stored text at the same time, not from fixed numbers.
    const QSizeF block = TextLayout(*l->text, model.currentTime()).size();
    EXPECT_EQ(l->transform.position.base, QPointF(100 + block.width() / 2, 200 + block.height() / 2));
    EXPECT_EQ(steps(), 1);
}

TEST_F(CreationTools, TextIsAtMostOneMebibyteAndALongOneIsLaidOutOnce)
{
    // Over the limit, by adding or by changing a layer's text: refused, nothing changes.
    const QString over(1024 * 1024 + 1, u'x');
    const CallResult added = call(QStringLiteral("add_text"), {{"text", over}, {"x", 0}, {"y", 0}});
    EXPECT_EQ(added.text(), QStringLiteral("The text is too long: over 1 MiB of text; a text layer holds at most 1 MiB."));
    EXPECT_TRUE(model.document().layers().isEmpty());

    // A whole mebibyte fits: 16384 lines of 63 characters and a line feed.
    QString text;
    // The last line ends in a letter where the others have a line feed, so the total is 16384 * 64
    // = 1,048,576 bytes exactly, the largest text accepted.
    for (int i = 0; i < 16384; ++i)
        text += QString(63, QChar(u'a' + i % 26)) + (i + 1 < 16384 ? QStringLiteral("\n") : QStringLiteral("a"));
    ASSERT_EQ(text.toUtf8().size(), 1024 * 1024);
    const QString id = ok(QStringLiteral("add_text"), {{"text", text}, {"x", 0}, {"y", 0}}).toObject().value("id").toString();
    ASSERT_FALSE(id.isEmpty());
    const CallResult changed = call(QStringLiteral("update_layer"), {{"id", id}, {"text", QString(8'000'000, u'y')}});
    EXPECT_EQ(changed.text(), QStringLiteral("The text is too long: 7.6 MiB of text; a text layer holds at most 1 MiB."));
    EXPECT_EQ(model.document().layers().constFirst()->text->string, text);

    // Later requests about the unchanged text find it laid out already.
    const quint64 shaped = TextLayout::shapedOnThisThread();
    for (const char *tool : {"get_layer", "get_document", "get_layer"})
        ok(QString::fromLatin1(tool), {{"id", id}});
    EXPECT_EQ(TextLayout::shapedOnThisThread(), shaped);
}

TEST_F(CreationTools, TextIsNamedAfterItsFirstCharacters)
{
    // The name is the first 24 characters, which cuts this text inside the word "chars".
    EXPECT_EQ(made(QStringLiteral("add_text"), R"({"text": "A headline of thirty chars!", "x": 0, "y": 0})")->name,
              QStringLiteral("A headline of thirty cha"));
    EXPECT_EQ(made(QStringLiteral("add_text"), R"({"text": "Two\nlines", "x": 0, "y": 0})")->name,
              QStringLiteral("Two lines"));
    // Whole characters only: an emoji at the cut is kept whole or not at all.
    const QString emoji = QString(23, u'a') + QStringLiteral("\U0001F600\U0001F600");
    EXPECT_EQ(made(QStringLiteral("add_text"), {{QStringLiteral("text"), emoji}, {QStringLiteral("x"), 0}, {QStringLiteral("y"), 0}})->name,
              QString(23, u'a') + QStringLiteral("\U0001F600"));
}

TEST_F(CreationTools, TextStylesWinAndThePlacementUsesThem)
{
    model.setFillColor(std::nullopt);
    const Layer l = made(QStringLiteral("add_text"),
                         R"({"text": "Big", "x": 0, "y": 0, "font_size": 200, "name": "Title", "align": "right"})");
    EXPECT_EQ(l->name, QStringLiteral("Title"));
    EXPECT_EQ(l->text->fontSize.base, 200);
    EXPECT_EQ(l->text->color.base, RGBA(0, 0, 0, 1));
    const QSizeF block = TextLayout(*l->text, model.currentTime()).size();
    // More than 200 high shows that the block has the font size from the call; at the default of
    // 77 a single line would be far lower. The styles must therefore be applied before the block
    // is measured and placed.
    EXPECT_GT(block.height(), 200);
    EXPECT_EQ(l->transform.position.base, QPointF(block.width() / 2, block.height() / 2));
}

TEST_F(CreationTools, TextFailuresInTheOrderOfTheSteps)
{
    EXPECT_EQ(error(QStringLiteral("add_text"), parse(R"({"x": 0, "y": 0})")), QStringLiteral("text is required (string)."));
    // A bad style value is reported before a missing position.
    EXPECT_EQ(error(QStringLiteral("add_text"), parse(R"({"text": "Hi", "align": "justified"})")),
              QStringLiteral("align must be left, center or right"));
    EXPECT_EQ(error(QStringLiteral("add_text"), parse(R"({"text": "Hi", "x": 0})")), QStringLiteral("y is required (number)."));
    EXPECT_EQ(steps(), 0);
    EXPECT_TRUE(model.document().layers().isEmpty());
}

TEST_F(CreationTools, TextTooLargeToPlaceIsRefusedAndTheDocumentStaysSaveable)
{
    // Each block overflows a double once laid out, though every argument is finite.
    for (const char *args : {R"({"text": "Hello", "x": 0, "y": 0, "font_size": 1e308})",
                             R"({"text": "A\nB", "x": 0, "y": 0, "line_height": 1e308})",
                             R"({"text": "Hi", "x": 1.7e308, "y": 0, "font_size": 1e308})"}) {
        // The largest double is about 1.8e308. Values close to it pass as arguments and turn
        // infinite once they are multiplied by a line count or height, or added to each other.
        EXPECT_EQ(error(QStringLiteral("add_text"), parse(args)),
                  QStringLiteral("The text is too large to place; use a smaller font_size or line_height."))
            << args;
    }
    EXPECT_EQ(steps(), 0);
    EXPECT_TRUE(model.document().layers().isEmpty());
    // Large, but placeable: kept.
    const Layer l = made(QStringLiteral("add_text"), R"({"text": "Hello", "x": 0, "y": 0, "font_size": 1e300})");
    EXPECT_TRUE(std::isfinite(l->transform.position.base.x()) && std::isfinite(l->transform.position.base.y()));
    // The write has to succeed: the document is stored as JSON, which has no number for infinity.
    EXPECT_TRUE(document_file::writeDirect(model.document()).has_value());
}

TEST_F(CreationTools, ShapeTooLargeToPlaceIsRefusedAndTheDocumentStaysSaveable)
{
    // Each edge and size is finite; the centre they give is not.
    for (const char *args : {R"({"type": "rectangle", "x": 1.7e308, "y": 0, "width": 1.7e308, "height": 10})",
                             R"({"type": "ellipse", "x": 0, "y": 1.5e308, "width": 10, "height": -1e308})"}) {
        // The first centre would be at 1.7e308 + 0.85e308 = 2.55e308, past the largest double. In
        // the second the negative height counts by its size, which gives 1.5e308 + 0.5e308 =
        // 2e308.
        EXPECT_EQ(error(QStringLiteral("add_shape"), parse(args)),
                  QStringLiteral("The shape is too large to place; use a smaller x, y, width or height."))
            << args;
    }
    EXPECT_EQ(steps(), 0);
    EXPECT_TRUE(model.document().layers().isEmpty());
    // As large as a double holds, but its centre too: kept.
    made(QStringLiteral("add_shape"), R"({"type": "rectangle", "x": 0, "y": 0, "width": 1.7e308, "height": 1.7e308})");
    EXPECT_TRUE(document_file::writeDirect(model.document()).has_value());
}

TEST_F(CreationTools, TextOnASmallDocumentKeepsAReadableSize)
{
    // The default size would be 7 / 14 = 0.5 here, and it comes out as 1.
    ok(QStringLiteral("new_document"), parse(R"({"width": 7, "height": 7})"));
    EXPECT_EQ(made(QStringLiteral("add_text"), R"({"text": "x", "x": 0, "y": 0})")->text->fontSize.base, 1);
}

}  // namespace
}  // namespace quorl::test
