/*
 * Checks two ways an agent's JSON arguments reach a layer: applyProps, which writes named
 * properties to a layer it is handed, and insert, which puts a new layer into the document. The
 * property tests build a layer, pass it with JSON text through the fixture's helpers and read the
 * result, while model supplies the workspace and the playhead that decide between a base value and
 * a keyframe. The insertion tests set up a document, insert into it and read it back by name,
 * along with its undo steps and selection. Errors are compared as message texts, so rewording a
 * message breaks these tests.
 */
#include "agent_test_support.h"

#include "model/font_resolver.h"
#include "model/json_io.h"

namespace quorl::test {
namespace {

using namespace AgentTools;

// The content is assigned by hand so that the text keys have something to write to. No shape is
// set, and TextKeysApplyToTypeLayersOnly checks that it stays that way.
Layer textLayer(const QString &name)
{
    Layer l(LayerKind::text, name);
    l->text = TextContent();
    l->outTime = 10;
    return l;
}

// Starts from an ordinary shape and makes it a path: one open line from (0, 0) to (10, 0). The
// even-odd flag keeps its default, which the path data tests expect to be false.
Layer pathLayer(const QString &name)
{
    Layer l = shape(name);
    l->shape->type = ShapeType::path;
    l->shape->subpaths = {Subpath{{PathNode::corner({0, 0}), PathNode::corner({10, 0})}, false}};
    return l;
}

// Most layers here are built and changed outside the document; model is passed along because the
// workspace mode and current time change where a value is written.
class LayerProps : public AgentFixture {
protected:
    // The layer after applying the arguments (given as JSON text) to a copy of it.
    Layer applied(Layer l, const char *json, std::optional<double> at = std::nullopt)
    {
        // With no time given, the mode and the playhead choose between base and keyframe; a given
        // time makes a keyframe whatever the mode.
        applyProps(l, parse(json), model, at);
        return l;
    }
    // Takes no write time, and drops the changed layer. An empty result means the arguments were
    // accepted, so comparing it with a message also fails when nothing was refused.
    std::optional<QString> failure(Layer l, const char *json)
    {
        return thrown([&] { applyProps(l, parse(json), model, std::nullopt); });
    }
    // The mode and the time stay set for the rest of the test, so cases meant for the design
    // workspace have to run before this is called.
    void motionAt(double t)
    {
        model.setMode(WorkspaceMode::motion);
        model.setCurrentTime(t);
    }
};

// ---- the timing rule -----------------------------------------------------------------------------

Layer withOpacityKeys()
{
    Layer l = shape(QStringLiteral("S"));
    // The base keeps the shape's own 1.0, apart from both keys. The keys are linear because new
    // ones are made easeInOut, which lets the tests tell a kept easing from a fresh one.
    l->opacity.keyframes = {{0, 1.0, Easing::linear}, {3, 0.2, Easing::linear}};
    return l;
}

// No mode is set, so this runs in the workspace the fixture starts with.
TEST_F(LayerProps, AnimatedValueInDesignReplacesTheBaseAndKeepsKeyframes)
{
    const Layer l = applied(withOpacityKeys(), R"({"opacity": 0.5})");
    EXPECT_EQ(l->opacity.base, 0.5);
    EXPECT_EQ(l->opacity.keyframes, withOpacityKeys()->opacity.keyframes);
}

TEST_F(LayerProps, AnimatedValueInMotionKeysThePlayhead)
{
    // Time 1 lies between the keys at 0 and 3, so the new key must be sorted in at index 1. It
    // takes the written 0.5, not the interpolated value of about 0.73, and does not copy its
    // neighbours' easing.
    motionAt(1);
    const Layer l = applied(withOpacityKeys(), R"({"opacity": 0.5})");
    EXPECT_EQ(l->opacity.base, 1.0);
    ASSERT_EQ(l->opacity.keyframes.size(), 3);
    EXPECT_EQ(l->opacity.keyframes[1].time, 1.0);
    EXPECT_EQ(l->opacity.keyframes[1].value, 0.5);
    EXPECT_EQ(l->opacity.keyframes[1].easing, Easing::easeInOut);
}

TEST_F(LayerProps, UnanimatedValueChangesOnlyItsBaseInEitherWorkspace)
{
    // The design pass comes first because motionAt is not undone. Both passes start from a fresh
    // shape, so the second cannot succeed on what the first wrote.
    for (bool motion : {false, true}) {
        SCOPED_TRACE(motion);
        if (motion)
            motionAt(1);
        const Layer l = applied(shape(QStringLiteral("S")), R"({"opacity": 0.5, "position": [5, 6]})");
        EXPECT_EQ(l->opacity.base, 0.5);
        EXPECT_TRUE(l->opacity.keyframes.isEmpty());
        EXPECT_EQ(l->transform.position.base, QPointF(5, 6));
        EXPECT_TRUE(l->transform.position.keyframes.isEmpty());
    }
}

TEST_F(LayerProps, AGivenTimeAddsOneKeyframeAndLeavesTheBase)
{
    // Unlike the playhead in the motion workspace, a time passed with the call keys a property
    // that had no keyframes at all.
    const Layer l = applied(shape(QStringLiteral("S")), R"({"opacity": 0.5})", 2.0);
    EXPECT_EQ(l->opacity.base, 1.0);
    ASSERT_EQ(l->opacity.keyframes.size(), 1);
    EXPECT_EQ(l->opacity.keyframes[0], (Keyframe<double>{2, 0.5, Easing::easeInOut}));
}

TEST_F(LayerProps, AGivenTimeNearAKeyframeReplacesItsValueKeepingTimeAndEasing)
{
    // The time is 0.00005 s past the key at 3, near enough to count as that key. A second key
    // beside it would make the size 3, and taking over the given time would move the key to
    // 3.00005.
    const Layer l = applied(withOpacityKeys(), R"({"opacity": 0.7})", 3.00005);
    ASSERT_EQ(l->opacity.keyframes.size(), 2);
    EXPECT_EQ(l->opacity.keyframes[1], (Keyframe<double>{3, 0.7, Easing::linear}));
}

TEST_F(LayerProps, GivenTimesStayOnTheTimeline)
{
    // Rotation has no keyframes to begin with, so the first one is the one just written: -4 is
    // raised to 0, and below 1e300 is lowered to maxToolTime.
    Layer l = applied(shape(QStringLiteral("S")), R"({"rotation": 10})", -4.0);
    EXPECT_EQ(l->transform.rotation->keyframes.constFirst().time, 0.0);
    l = applied(shape(QStringLiteral("S")), R"({"rotation": 10})", 1e300);
    EXPECT_EQ(l->transform.rotation->keyframes.constFirst().time, maxToolTime);
}

TEST_F(LayerProps, MoveByAddsToTheValueAtTheWriteTime)
{
    // Both keys in one call work in sequence: position sets (100, 100), then move_by adds (10, -5)
    // to that new value and not to the one the layer had before.
    EXPECT_EQ(applied(shape(QStringLiteral("S")), R"({"position": [100, 100], "move_by": [10, -5]})")
                  ->transform.position.base,
              QPointF(110, 95));

    // The base is set to (1, 1), away from the animated path, so the two possible starting points
    // give different results. Halfway between the keys the position is (50, 0), and the move makes
    // it (50, 10); adding to the base would have given (1, 11).
    Layer moving = shape(QStringLiteral("S"), QPointF(1, 1));
    moving->transform.position.keyframes = {{0, QPointF(0, 0), Easing::linear}, {2, QPointF(100, 0), Easing::linear}};
    motionAt(1);
    const Layer l = applied(moving, R"({"move_by": [0, 10]})");
    EXPECT_EQ(l->transform.position.value(1), QPointF(50, 10));
    EXPECT_EQ(l->transform.position.base, QPointF(1, 1));
}

// ---- values, clamps and kinds ------------------------------------------------------------------

TEST_F(LayerProps, NumbersAreClampedAsEachPropertyAllows)
{
    // Properties of different types are all read as double, so one table and one comparison serve
    // them.
    struct Case {
        const char *json;
        std::function<double(const Layer &)> read;
        double expected;
    };
    // Returns the shape by value. The table's readers take a number out of that temporary within
    // the same expression, so no reference to it outlives the call.
    auto shapeOf = [](const Layer &l) { return *l->shape; };
    // Points lose their fraction and are then held to 3 through 1000: 7.9 gives 7, 2.9 ends at 3,
    // and 1e30, far beyond a 64-bit integer, still ends at 1000. A number written as a string is
    // accepted, and a rotation of 725 is kept instead of being wrapped to 5.
    const Case cases[] = {
        {R"({"opacity": 1.7})", [](const Layer &l) { return l->opacity.base; }, 1},
        {R"({"opacity": -3})", [](const Layer &l) { return l->opacity.base; }, 0},
        {R"({"opacity": "0.25"})", [](const Layer &l) { return l->opacity.base; }, 0.25},
        {R"({"inner_ratio": 0})", [&](const Layer &l) { return shapeOf(l).innerRatio().base; }, 0.01},
        {R"({"inner_ratio": 4})", [&](const Layer &l) { return shapeOf(l).innerRatio().base; }, 1},
        {R"({"points": 2.9})", [&](const Layer &l) { return double(shapeOf(l).points()); }, 3},
        {R"({"points": 7.9})", [&](const Layer &l) { return double(shapeOf(l).points()); }, 7},
        {R"({"points": -8})", [&](const Layer &l) { return double(shapeOf(l).points()); }, 3},
        {R"({"points": 1e30})", [&](const Layer &l) { return double(shapeOf(l).points()); }, 1000},
        {R"({"corner_radius": -2})", [&](const Layer &l) { return shapeOf(l).cornerRadius().base; }, 0},
        {R"({"stroke_width": -1})", [&](const Layer &l) { return shapeOf(l).strokeWidth.base; }, 0},
        {R"({"dash": -1})", [&](const Layer &l) { return shapeOf(l).dash(); }, 0},
        {R"({"gap": 4})", [&](const Layer &l) { return shapeOf(l).gap(); }, 4},
        {R"({"trim_start": 2})", [&](const Layer &l) { return shapeOf(l).trimStart().base; }, 1},
        {R"({"trim_end": -1})", [&](const Layer &l) { return shapeOf(l).trimEnd().base; }, 0},
        {R"({"rotation": 725})", [](const Layer &l) { return l->transform.rotation->base; }, 725},
        {R"({"in": -2})", [](const Layer &l) { return l->inTime; }, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_DOUBLE_EQ(c.read(applied(shape(QStringLiteral("S")), c.json)), c.expected);
    }
    // Font size has a floor of 1 and line height one of 0.5, while tracking may be negative.
    const Layer t = applied(textLayer(QStringLiteral("T")), R"({"font_size": 0, "line_height": 0.1, "tracking": -40})");
    EXPECT_EQ(t->text->fontSize.base, 1);
    EXPECT_EQ(t->text->lineHeight, 0.5);
    EXPECT_EQ(t->text->tracking.base, -40);
}

TEST_F(LayerProps, OutIsAtLeastOneFrameAfterIn)
{
    // Out is compared with the in time from the same call: 2 lies before 4, so it becomes 4 plus
    // one frame at 30 frames a second, about 4.033.
    Layer l = applied(shape(QStringLiteral("S"), 0, 10), R"({"in": 4, "out": 2})");
    EXPECT_EQ(l->inTime, 4);
    EXPECT_DOUBLE_EQ(l->outTime, 4 + 1.0 / 30);
    // In alone may pass the current out time.
    l = applied(shape(QStringLiteral("S"), 0, 10), R"({"in": 12})");
    EXPECT_EQ(l->inTime, 12);
    EXPECT_EQ(l->outTime, 10);
}

TEST_F(LayerProps, SizesScalesAndAbsentValues)
{
    // A negative width is turned positive, not clamped to zero, and a single number scales both
    // axes. A negative scale keeps its sign, since it mirrors the layer.
    Layer l = applied(shape(QStringLiteral("S")), R"({"size": [-40, 20], "scale": 2})");
    EXPECT_EQ(l->shape->size().base, QSizeF(40, 20));
    EXPECT_EQ(l->transform.scale->base, QSizeF(2, 2));
    EXPECT_EQ(applied(shape(QStringLiteral("S")), R"({"scale": [1, -1]})")->transform.scale->base, QSizeF(1, -1));

    // Null means not given, except for scale.
    const Layer untouched = shape(QStringLiteral("S"));
    l = applied(untouched, R"({"position": null, "move_by": null, "size": null, "opacity": null, "fill": "#000000"})");
    EXPECT_EQ(l->transform, untouched->transform);
    EXPECT_EQ(l->shape->size(), untouched->shape->size());
    EXPECT_EQ(failure(shape(QStringLiteral("S")), R"({"scale": null})"), QStringLiteral("scale must be a [a, b] pair."));
    EXPECT_EQ(failure(pathLayer(QStringLiteral("P")), R"({"size": [4, 4]})"),
              QStringLiteral("Paths have no size; use scale."));
}

// For fill and stroke the presence of the key matters as well as its value: null removes the
// paint, whereas null for a position or an opacity counts as not given.
TEST_F(LayerProps, FillAndStroke)
{
    Layer stroked = shape(QStringLiteral("S"));
    // With the stroke on, the shape still shows once its fill is gone; the case after it does the
    // same with nothing left to show.
    stroked->shape->strokeEnabled = true;
    EXPECT_EQ(applied(stroked, R"({"fill": null})")->shape->fillType, PaintType::none);
    // The call named the fill, so removing it is meant even though nothing else shows.
    EXPECT_EQ(applied(shape(QStringLiteral("S")), R"({"fill": null})")->shape->fillType, PaintType::none);
    EXPECT_EQ(applied(shape(QStringLiteral("S")), R"({"fill": "none"})")->shape->fillType, PaintType::none);

    Layer bare = shape(QStringLiteral("S"));
    bare->shape->fillType = PaintType::none;
    // Without a fill key a shape with neither fill nor stroke gets its fill back...
    EXPECT_EQ(applied(bare, R"({"name": "Visible"})")->shape->fillType, PaintType::solid);
    // ...but a path does not.
    Layer path = pathLayer(QStringLiteral("P"));
    path->shape->fillType = PaintType::none;
    EXPECT_EQ(applied(path, R"({"name": "Line"})")->shape->fillType, PaintType::none);

    // Naming a colour turns a missing fill back on as solid. The hex channels are stored from 0 to
    // 1, so FF becomes 1, and alpha defaults to 1.
    Layer l = applied(bare, R"({"fill": "#FF0000"})");
    EXPECT_EQ(l->shape->fillType, PaintType::solid);
    EXPECT_EQ(l->shape->fill.base, RGBA(1, 0, 0, 1));

    l = applied(shape(QStringLiteral("S")), R"({"stroke_width": 3})");
    EXPECT_TRUE(l->shape->strokeEnabled);
    EXPECT_EQ(l->shape->strokeWidth.base, 3);
    // A width alone switches the stroke on, but an explicit null stroke in the same call wins over
    // it.
    l = applied(shape(QStringLiteral("S")), R"({"stroke": null, "stroke_width": 3})");
    EXPECT_FALSE(l->shape->strokeEnabled);
    l = applied(shape(QStringLiteral("S")), R"({"stroke": "#00FF00"})");
    EXPECT_TRUE(l->shape->strokeEnabled);
    EXPECT_EQ(l->shape->stroke.base, RGBA(0, 1, 0, 1));
    // The stroke was on beforehand, so this shows that the word transparent switches it off.
    EXPECT_FALSE(applied(stroked, R"({"stroke": "transparent"})")->shape->strokeEnabled);
}

TEST_F(LayerProps, Gradients)
{
    // The colours go to separate fields: from is stored as the ordinary fill, to as the second
    // one.
    Layer l = applied(shape(QStringLiteral("S")),
                      R"({"gradient": {"type": "radial", "from": "#FF0000", "to": "#0000FF", "angle": 45}})");
    EXPECT_EQ(l->shape->fillType, PaintType::radial);
    EXPECT_EQ(l->shape->fill.base, RGBA(1, 0, 0, 1));
    EXPECT_EQ(l->shape->fill2().base, RGBA(0, 0, 1, 1));
    EXPECT_EQ(l->shape->gradientAngle().base, 45);

    // Any other type is linear; null colours leave their fields.
    l = applied(shape(QStringLiteral("S")), R"({"gradient": {"type": "conic", "from": null}})");
    EXPECT_EQ(l->shape->fillType, PaintType::linear);
    EXPECT_EQ(l->shape->fill.base, RGBA(0, 0, 0, 1));
    // A gradient that is no JSON object is ignored, so the fill stays solid.
    EXPECT_EQ(applied(shape(QStringLiteral("S")), R"({"gradient": "radial"})")->shape->fillType, PaintType::solid);

    Layer linear = shape(QStringLiteral("S"));
    linear->shape->fillType = PaintType::linear;
    // A fill colour alone turns a gradient into a solid fill, as the next check shows. With a
    // gradient object beside it, even an empty one, the type ends as linear.
    EXPECT_EQ(applied(linear, R"({"fill": "#00FF00", "gradient": {}})")->shape->fillType, PaintType::linear);
    EXPECT_EQ(applied(linear, R"({"fill": "#00FF00"})")->shape->fillType, PaintType::solid);
}

TEST_F(LayerProps, CapsJoinsBlendModesMasksAndFlags)
{
    Layer l = applied(shape(QStringLiteral("S")),
                      R"({"cap": "round", "join": "bevel", "blend_mode": "colorDodge", "mask": "luminance",
                          "visible": false, "locked": true, "name": "Renamed"})");
    EXPECT_EQ(l->shape->cap, LineCap::round);
    EXPECT_EQ(l->shape->join, LineJoin::bevel);
    EXPECT_EQ(l->blendMode, BlendMode::colorDodge);
    EXPECT_EQ(l->mask, MaskMode::luminance);
    EXPECT_FALSE(l->visible);
    EXPECT_TRUE(l->locked);
    EXPECT_EQ(l->name, QStringLiteral("Renamed"));

    // Unknown caps and joins, and values of the wrong JSON type, change nothing and say nothing.
    const Layer same = applied(l, R"({"cap": "arrow", "join": "spiky", "name": 3, "visible": "yes",
                                      "blend_mode": 5, "mask": null, "text": "ignored on shapes"})");
    // Whole layers are compared, so a stray change to any field would show, not just to the ones
    // named in the call.
    EXPECT_EQ(same, l);
    // The word none clears the mask, whereas the null in the call above left it at luminance.
    EXPECT_EQ(applied(l, R"({"mask": "none"})")->mask, std::nullopt);

    Layer g = group(QStringLiteral("G"), {});
    EXPECT_EQ(applied(g, R"({"container": true})")->container, true);
    g->container = true;
    // Switching the flag off stores an absent value, not false, so code that compares the field
    // must expect nullopt. It is set to true first to give the call something to clear.
    EXPECT_EQ(applied(g, R"({"container": false})")->container, std::nullopt);
}

TEST_F(LayerProps, RefusedValues)
{
    // Blend mode names are matched with their case, so Multiply is refused. The d case carries an
    // id because path data counts only in a call that has one.
    const std::pair<const char *, const char *> cases[] = {
        {R"({"blend_mode": "plus"})", "Unknown blend_mode plus."},
        {R"({"blend_mode": "Multiply"})", "Unknown blend_mode Multiply."},
        {R"({"mask": "inverse"})", "Unknown mask inverse; use alpha, luminance or none."},
        {R"({"container": true})", "Only groups can be container layers."},
        {R"({"id": "x", "d": "M0 0 L1 1"})", "d only applies to paths; create_outlines first."},
        {R"({"opacity": "half"})", "opacity must be a number."},
        {R"({"position": [1]})", "position must be a [a, b] pair."},
        {R"({"fill": 3})", "Colors are strings like #E5352B, rgb(229, 53, 43) or hsb(3, 81, 90)."},
    };
    for (const auto &[json, message] : cases) {
        SCOPED_TRACE(json);
        EXPECT_EQ(failure(shape(QStringLiteral("S")), json), QString::fromUtf8(message));
    }
    // An unknown alignment is an error, unlike an unknown cap or join, which is passed over
    // silently.
    EXPECT_EQ(failure(textLayer(QStringLiteral("T")), R"({"align": "justify"})"),
              QStringLiteral("align must be left, center or right"));
    EXPECT_EQ(failure(textLayer(QStringLiteral("T")), R"({"font": "No Such Face 1234"})"),
              QStringLiteral("Font No Such Face 1234 isn't installed; see list_fonts."));
}

TEST_F(LayerProps, TextKeysApplyToTypeLayersOnly)
{
    // Size and stroke mean nothing to a type layer and are skipped without an error, though a path
    // refuses a size. The fill goes to the text colour.
    Layer t = applied(textLayer(QStringLiteral("T")),
                      R"({"text": "Hello", "align": "center", "fill": "#FF0000", "size": [1, 1], "stroke": "#00FF00"})");
    EXPECT_EQ(t->text->string, QStringLiteral("Hello"));
    EXPECT_EQ(t->text->alignment, TextAlign::center);
    EXPECT_EQ(t->text->color.base, RGBA(1, 0, 0, 1));
    EXPECT_FALSE(t->shape.has_value());
    // A null fill leaves the text colour.
    EXPECT_EQ(applied(t, R"({"fill": null})")->text->color.base, RGBA(1, 0, 0, 1));
}

TEST_F(LayerProps, FontsByFaceOrByFamily)
{
    // A family stores the PostScript name of its regular upright member, not the family.
    const Layer byFamily = applied(textLayer(QStringLiteral("T")), R"({"font": "Nimbus Sans"})");
    // The stored name is checked by resolving it again instead of against a fixed spelling. The
    // test needs the Nimbus Sans family to be available on the machine.
    const QString stored = byFamily->text->fontName;
    EXPECT_NE(stored, QStringLiteral("Nimbus Sans"));
    const ResolvedFont face = FontResolver::resolve(stored);
    EXPECT_EQ(face.family, QStringLiteral("Nimbus Sans"));
    EXPECT_EQ(face.weight, 400);
    EXPECT_FALSE(face.italic);

    // A face's own name is stored as given.
    const QString bold = FontResolver::resolve(QStringLiteral("Nimbus Sans Bold")).postScriptName;
    // Stops here if the bold face is missing, since the comparisons below would then compare empty
    // names.
    ASSERT_FALSE(bold.isEmpty());
    // The name is known only at run time, so the arguments are built as an object and applyProps
    // is called directly.
    const QJsonObject args{{QStringLiteral("font"), bold}};
    Layer l = textLayer(QStringLiteral("T"));
    applyProps(l, args, model, std::nullopt);
    EXPECT_EQ(l->text->fontName, bold);
    // A full name stands for its face too and stores that face's PostScript name.
    EXPECT_EQ(applied(textLayer(QStringLiteral("T")), R"({"font": "Nimbus Sans Bold"})")->text->fontName, bold);
    // The faces documents carry from elsewhere resolve through their stand-ins.
    EXPECT_EQ(applied(textLayer(QStringLiteral("T")), R"({"font": "Helvetica-Bold"})")->text->fontName,
              QStringLiteral("Helvetica-Bold"));
}

// ---- path data ---------------------------------------------------------------------------------

TEST_F(LayerProps, PathDataIsReadInArtboardCoordinates)
{
    Layer path = pathLayer(QStringLiteral("P"));
    path->transform.position.base = QPointF(10, 10);
    path->transform.scale.edit().base = QSizeF(2, 2);
    // The group's offset and the path's own put the path's origin at (110, 60) on the artboard, at
    // scale 2. The artboard point (130, 80) therefore becomes ((130 - 110) / 2, (80 - 60) / 2) =
    // (10, 10) in the path's own coordinates.
    setLayers({group(QStringLiteral("G"), {path}, QPointF(100, 50))});
    // Takes the layer as it now stands in the document, inside its group; the group's offset has
    // to enter the conversion.
    Layer l = named(QStringLiteral("P"));
    QJsonObject args = parse(R"({"d": "M 110 60 L 130 60 L 130 80 Z", "even_odd": true})");
    // Without an id the path data would be ignored, as the next test shows.
    args.insert(QStringLiteral("id"), uuidText(l->id));
    applyProps(l, args, model, std::nullopt);
    ASSERT_EQ(l->shape->subpaths.size(), 1);
    const Subpath &s = l->shape->subpaths[0];
    EXPECT_TRUE(s.closed);
    ASSERT_GE(s.nodes.size(), 3);
    EXPECT_EQ(s.nodes[0].point, QPointF(0, 0));
    EXPECT_EQ(s.nodes[1].point, QPointF(10, 0));
    EXPECT_EQ(s.nodes[2].point, QPointF(10, 10));
    EXPECT_TRUE(l->shape->evenOdd);
}

TEST_F(LayerProps, PathDataOnlyInAnEditAndEvenOddOnlyWithIt)
{
    const Layer path = pathLayer(QStringLiteral("P"));
    // No id: an add_path call, which builds its outline itself.
    Layer l = applied(path, R"({"d": "M 0 0 L 50 50", "even_odd": true})");
    EXPECT_EQ(l->shape->subpaths, path->shape->subpaths);
    EXPECT_FALSE(l->shape->evenOdd);
    // An id alone is not enough: even_odd is read together with d, so the flag stays off here.
    l = applied(path, R"({"id": "whatever", "even_odd": true})");
    EXPECT_FALSE(l->shape->evenOdd);

    const std::optional<QString> error = failure(path, R"({"id": "x", "d": "M 0 0 L"})");
    // The message is dereferenced next, so the test must stop if there is none. Only its beginning
    // is compared, which leaves the wording of the parser's details free.
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->startsWith(QStringLiteral("SVG path: "))) << error->toStdString();

    Layer flat = path;
    // A horizontal scale of zero cannot be inverted, so no point on the artboard can be converted
    // to the path's coordinates and the call has to fail.
    flat->transform.scale.edit().base = QSizeF(0, 1);
    EXPECT_TRUE(failure(flat, R"({"id": "x", "d": "M 0 0 L 5 5"})"));
}

// ---- insertion -----------------------------------------------------------------------------------

class LayerInsert : public AgentFixture {
protected:
    // Takes any JSON value, not just a string, so that tests can pass a null or a number as the
    // parent.
    QJsonObject parentArgs(const QJsonValue &parent) { return {{QStringLiteral("parent_id"), parent}}; }
};

TEST_F(LayerInsert, IntoAGroupKeepingTheArtboardPlace)
{
    Layer inner = shape(QStringLiteral("Inner"));
    setLayers({group(QStringLiteral("G"), {inner}, QPointF(100, 100), QSizeF(2, 2)), shape(QStringLiteral("Top"))});
    const QUuid g = idOf(QStringLiteral("G"));
    const QSet<QUuid> expanded = model.expandedLayers();

    Layer added = shape(QStringLiteral("New"), QPointF(300, 300));
    // The keyframe has to be converted along with the base. In a group at (100, 100) with scale 2,
    // the base (300, 300) becomes (100, 100) and the key (500, 100) becomes (200, 0); converting
    // the base alone would make the layer jump when played.
    added->transform.position.keyframes = {{1, QPointF(500, 100), Easing::linear}};
    const QJsonObject result = insert(added, parentArgs(uuidText(g)), model);

    EXPECT_EQ(result.value(QStringLiteral("id")).toString(), uuidText(added->id));
    EXPECT_EQ(steps(), 1);
    const Layer group = named(QStringLiteral("G"));
    EXPECT_EQ(names(group->children), (QStringList{QStringLiteral("Inner"), QStringLiteral("New")}));
    const Layer placed = group->children.constLast();
    EXPECT_EQ(placed->transform.position.base, QPointF(100, 100));
    EXPECT_EQ(placed->transform.position.keyframes.constFirst().value, QPointF(200, 0));
    EXPECT_EQ(model.selection(), QSet<QUuid>{added->id});
    // Only the selection opens the group in the layers panel, as any selection inside it does.
    EXPECT_EQ(model.expandedLayers(), expanded + QSet<QUuid>{g});
}

TEST_F(LayerInsert, ParentThatIsNoGroupChangesNothing)
{
    setLayers({group(QStringLiteral("G"), {}), textLayer(QStringLiteral("T"))});
    model.addArtboard(QStringLiteral("Other"));
    setLayers({group(QStringLiteral("Far"), {})});
    // Far is a real group but sits on the other artboard. Its id is read before switching back to
    // the first one, where the insertions are tried.
    const QUuid far = idOf(QStringLiteral("Far"));
    model.selectArtboard(0);
    // Taken after the setup, so the comparisons at the end cover the refused insertions alone.
    const QuorlDocument before = model.document();
    const qsizetype stepsBefore = steps();
    for (const QString &parent : {uuidText(idOf(QStringLiteral("T"))), uuidText(far), QStringLiteral("not an id"),
                                  QString()}) {
        SCOPED_TRACE(parent.toStdString());
        EXPECT_EQ(thrown([&] { insert(shape(QStringLiteral("New")), parentArgs(parent), model); }),
                  QStringLiteral("parent_id is not a group."));
    }
    EXPECT_EQ(model.document(), before);
    EXPECT_EQ(steps(), stepsBefore);
}

TEST_F(LayerInsert, ParentThatIsNoStringUsesTheActiveContainer)
{
    setLayers({containerGroup(QStringLiteral("Box"), QPointF(10, 20))});
    const QUuid box = idOf(QStringLiteral("Box"));
    for (const QJsonValue &parent : {QJsonValue(QJsonValue::Null), QJsonValue(5)}) {
        model.setActiveLayerID(box);
        insert(shape(QStringLiteral("New"), QPointF(15, 25)), parentArgs(parent), model);
    }
    // The active layer is not set again: after the previous insert, Box is still the container
    // used when parent_id is absent.
    insert(shape(QStringLiteral("Absent"), QPointF(15, 25)), {}, model);
    // One step for each insert; setting up the layers and choosing the active one add none to this
    // count.
    EXPECT_EQ(steps(), 3);
    const Layer boxNow = named(QStringLiteral("Box"));
    ASSERT_EQ(boxNow->children.size(), 3);
    // Box sits at (10, 20), so the artboard point (15, 25) is (5, 5) inside it.
    EXPECT_EQ(boxNow->children[0]->transform.position.base, QPointF(5, 5));
    EXPECT_EQ(topNames(), QStringList{QStringLiteral("Box")});
}

TEST_F(LayerInsert, AddShapeIntoAGroupIsOneUndoStep)
{
    setLayers({group(QStringLiteral("G"), {}, QPointF(50, 50))});
    // x and y give the top left corner, while a layer's position is its centre: the centre lies at
    // 50 + 100 / 2 = 100 on the artboard, which is 50 inside the group at (50, 50).
    QJsonObject args = parse(R"({"type": "ellipse", "x": 50, "y": 50, "width": 100, "height": 100})");
    args.insert(QStringLiteral("parent_id"), uuidText(idOf(QStringLiteral("G"))));
    const QJsonObject made = ok(QStringLiteral("add_shape"), args).toObject();
    EXPECT_EQ(steps(), 1);
    const Layer g = named(QStringLiteral("G"));
    ASSERT_EQ(g->children.size(), 1);
    EXPECT_EQ(uuidText(g->children[0]->id), made.value(QStringLiteral("id")).toString());
    EXPECT_EQ(g->children[0]->transform.position.base, QPointF(50, 50));
    // A single undo must take the shape away and leave the group, so creating the shape and
    // placing it in the group may not become separate steps.
    model.undo();
    EXPECT_TRUE(named(QStringLiteral("G"))->children.isEmpty());
}

}  // namespace
}  // namespace quorl::test
