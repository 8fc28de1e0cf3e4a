/*
 * Exercises setKeyframes() directly on single layers, with no document or undo history involved.
 * JSON text becomes an array in frames(), keyed() applies it to a layer passed by value and hands
 * the changed layer back, and the tests then read the track's keyframes, its base value and side
 * effects such as a fill or stroke being switched on. Refused input is checked through thrown(),
 * which yields the message, and by comparing the layer with its earlier state. Each test builds
 * its own layers, so the order of the tests does not matter.
 */
#include "agent_test_support.h"

namespace quorl::test {
namespace {

using namespace AgentTools;

// Text that does not parse, or whose top level is not an array, comes out as an empty array: a
// typo in a test's JSON shows up later as a wrong result, not as a failure here.
QJsonArray frames(const char *json)
{
    return QJsonDocument::fromJson(QByteArray(json)).array();
}

// The text content is assigned explicitly because the tests reach through l->text to its colour
// track.
Layer textLayer()
{
    Layer l(LayerKind::text, QStringLiteral("T"));
    l->text = TextContent();
    return l;
}

// The layer comes in by value so that a caller can start several calls from the same one, as
// ReplaceOrMerge does with its l. A refusal would escape as an exception, so the tests of refused
// calls use setKeyframes() itself.
Layer keyed(Layer l, const QString &property, const char *json, bool replace = true)
{
    setKeyframes(l, property, frames(json), replace);
    return l;
}

TEST(ToolKeyframes, TableMatchesThePropertyListAndTheLayerTracks)
{
    // Equal sizes, together with the lookup of every property below, leave no room for a table
    // entry that the property list lacks.
    EXPECT_EQ(trackIDs().size(), keyframeProperties().size());
    // Every id names a track the layer itself reports.
    Layer l = shape(QStringLiteral("S"));
    // Shape, text and material content sit on one layer so that a single visit can report the
    // tracks of all three.
    l->text = TextContent();
    l->material = Material(QStringLiteral("grain"), MaterialMode::distress);
    QSet<QString> tracks;
    l.visitTracks([&](const QString &id, const QString &, const TrackRef &) { tracks.insert(id); });
    for (const QString &property : keyframeProperties()) {
        SCOPED_TRACE(property.toStdString());
        // Stops here when the entry is missing, since value() would then return an empty string
        // and the next check would fail for a misleading reason.
        ASSERT_TRUE(trackIDs().contains(property));
        EXPECT_TRUE(tracks.contains(trackIDs().value(property)));
    }
}

TEST(ToolKeyframes, SortedByTimeWithTheFirstObjectAsBase)
{
    // The objects are given out of time order on purpose, and the one at 2 s names no easing, so
    // it must end up second and with easeInOut.
    const Layer l = keyed(shape(QStringLiteral("S")), QStringLiteral("opacity"),
                          R"([{"time": 2, "value": 0}, {"time": 0, "value": 1, "easing": "linear"}])");
    ASSERT_EQ(l->opacity.keyframes.size(), 2);
    EXPECT_EQ(l->opacity.keyframes[0], (Keyframe<double>{0, 1, Easing::linear}));
    EXPECT_EQ(l->opacity.keyframes[1], (Keyframe<double>{2, 0, Easing::easeInOut}));
    // The base is the value of the first object as written (time 2, value 0), not of the earliest
    // keyframe, whose value is 1.
    EXPECT_EQ(l->opacity.base, 0);
}

TEST(ToolKeyframes, ReplaceOrMerge)
{
    Layer l = shape(QStringLiteral("S"));
    l->transform.rotation.edit().keyframes = {{1, 10.0, Easing::linear}, {4, 40.0, Easing::linear}};
    // Merging: a time within the tolerance takes the value and easing and keeps its own time.
    Layer merged = keyed(l, QStringLiteral("rotation"), R"([{"time": 1.00005, "value": 90, "easing": "hold"}])", false);
    // Still two keyframes: 1.00005 is only 0.00005 s away from the one at 1 s, so nothing is
    // inserted.
    ASSERT_EQ(merged->transform.rotation->keyframes.size(), 2);
    EXPECT_EQ(merged->transform.rotation->keyframes[0], (Keyframe<double>{1, 90, Easing::hold}));
    // A later object at (nearly) the same time overwrites an earlier one of the same call.
    merged = keyed(l, QStringLiteral("rotation"), R"([{"time": 2, "value": 1}, {"time": 2, "value": 2}])", false);
    // The two existing keyframes plus one new one at 2 s, which sorts to index 1, between those at
    // 1 s and 4 s.
    ASSERT_EQ(merged->transform.rotation->keyframes.size(), 3);
    EXPECT_EQ(merged->transform.rotation->keyframes[1].value, 2);

    // Replacing is the default of keyed(), so the keyframes at 1 s and 4 s are gone.
    const Layer replaced = keyed(l, QStringLiteral("rotation"), R"([{"time": 3, "value": 5}])");
    ASSERT_EQ(replaced->transform.rotation->keyframes.size(), 1);
    EXPECT_EQ(replaced->transform.rotation->keyframes[0].time, 3);
}

TEST(ToolKeyframes, TimesStayOnTheTimelineAndValuesAreKeptAsGiven)
{
    Layer l = keyed(shape(QStringLiteral("S")), QStringLiteral("opacity"),
                    R"([{"time": -3, "value": 1.5}, {"time": 1e300, "value": -1}])");
    ASSERT_EQ(l->opacity.keyframes.size(), 2);
    // The time -3 is raised to 0, while the value 1.5 beside it is not limited to the 0 to 1
    // range.
    EXPECT_EQ(l->opacity.keyframes[0].time, 0);
    EXPECT_EQ(l->opacity.keyframes[0].value, 1.5);
    // Far times are held at the latest a document may last, so lengthening to them is safe.
    EXPECT_EQ(l->opacity.keyframes[1].time, maxToolTime);

    // A negative width is kept as well.
    l = keyed(shape(QStringLiteral("S")), QStringLiteral("size"), R"([{"time": 0, "value": [-40, 20]}])");
    EXPECT_EQ(l->shape->size().base, QSizeF(-40, 20));
    // Size can be keyed on a path too, and a pair may be written as an object with width and
    // height.
    Layer path = shape(QStringLiteral("P"));
    path->shape->type = ShapeType::path;
    EXPECT_EQ(keyed(path, QStringLiteral("size"), R"([{"time": 1, "value": {"width": 3, "height": 4}}])")
                  ->shape->size().keyframes.size(),
              1);
}

TEST(ToolKeyframes, ValueKinds)
{
    // A lone number fills both axes of a scale. Position has no such short form and refuses it, as
    // RefusedCalls shows.
    EXPECT_EQ(keyed(shape(QStringLiteral("S")), QStringLiteral("scale"), R"([{"time": 0, "value": 2}])")
                  ->transform.scale->base,
              QSizeF(2, 2));
    EXPECT_EQ(keyed(shape(QStringLiteral("S")), QStringLiteral("scale"), R"([{"time": 0, "value": [1, 3]}])")
                  ->transform.scale->base,
              QSizeF(1, 3));
    EXPECT_EQ(keyed(shape(QStringLiteral("S")), QStringLiteral("position"), R"([{"time": 0, "value": {"x": 5, "y": 6}}])")
                  ->transform.position.base,
              QPointF(5, 6));
    EXPECT_EQ(keyed(textLayer(), QStringLiteral("text_color"), R"([{"time": 0, "value": "#00FF00"}])")->text->color.base,
              RGBA(0, 1, 0, 1));
}

TEST(ToolKeyframes, FillFollowsTheContent)
{
    // On type it is the text colour.
    Layer l = keyed(textLayer(), QStringLiteral("fill"), R"([{"time": 0, "value": "#FF0000"}])");
    EXPECT_EQ(l->text->color.keyframes.size(), 1);

    Layer none = shape(QStringLiteral("S"));
    // A colour keyed on a shape without a fill would not be seen, so the fill becomes solid. A
    // radial fill, below, is already a paint and keeps its type.
    none->shape->fillType = PaintType::none;
    l = keyed(none, QStringLiteral("fill"), R"([{"time": 0, "value": "#FF0000"}])");
    EXPECT_EQ(l->shape->fillType, PaintType::solid);
    EXPECT_EQ(l->shape->fill.base, RGBA(1, 0, 0, 1));

    Layer radial = shape(QStringLiteral("S"));
    radial->shape->fillType = PaintType::radial;
    EXPECT_EQ(keyed(radial, QStringLiteral("fill"), R"([{"time": 0, "value": "#FF0000"}])")->shape->fillType,
              PaintType::radial);

    for (const char *property : {"stroke", "stroke_width"}) {
        SCOPED_TRACE(property);
        // The two properties take different kinds of value, a colour and a number, so the JSON is
        // chosen to match.
        const char *json = QByteArray(property) == "stroke" ? R"([{"time": 0, "value": "#FF0000"}])"
                                                           : R"([{"time": 0, "value": 4}])";
        EXPECT_TRUE(keyed(shape(QStringLiteral("S")), QString::fromLatin1(property), json)->shape->strokeEnabled);
    }
}

TEST(ToolKeyframes, RefusedCalls)
{
    // Built from the same list the tool uses, so a new property does not break the expected
    // messages.
    const QString properties = keyframeProperties().join(QStringLiteral(", "));
    struct Case {
        Layer layer;
        const char *property;
        const char *frames;
        QString message;
    };
    // Property names are matched with their case, so Opacity is unknown. Numbers must be JSON
    // numbers: neither "1" as a time nor "0.5" as a value is converted.
    const Case cases[] = {
        {shape(QStringLiteral("S")), "Opacity", R"([{"time": 0, "value": 1}])",
         QStringLiteral("Unknown property Opacity. Use one of: ") + properties + u'.'},
        {shape(QStringLiteral("S")), "corner", R"([{"time": 0, "value": 1}])",
         QStringLiteral("Unknown property corner. Use one of: ") + properties + u'.'},
        {shape(QStringLiteral("S")), "font_size", R"([{"time": 0, "value": 1}])",
         QStringLiteral("font_size needs a type layer.")},
        {textLayer(), "corner_radius", R"([{"time": 0, "value": 1}])",
         QStringLiteral("corner_radius needs a shape layer.")},
        {group(QStringLiteral("G"), {}), "fill", R"([{"time": 0, "value": "#FFFFFF"}])",
         QStringLiteral("fill needs a shape layer.")},
        {shape(QStringLiteral("S")), "material_amount", R"([{"time": 0, "value": 1}])",
         QStringLiteral("Give the layer a material first (set_material).")},
        {shape(QStringLiteral("S")), "opacity", R"([{}])", QStringLiteral("Each keyframe needs a numeric time.")},
        {shape(QStringLiteral("S")), "opacity", R"([{"time": "1", "value": 1}])",
         QStringLiteral("Each keyframe needs a numeric time.")},
        {shape(QStringLiteral("S")), "opacity", R"([3])", QStringLiteral("Each keyframe needs a numeric time.")},
        {shape(QStringLiteral("S")), "opacity", R"([{"time": 0}])", QStringLiteral("opacity values must be numbers.")},
        {shape(QStringLiteral("S")), "opacity", R"([{"time": 0, "value": "0.5"}])",
         QStringLiteral("opacity values must be numbers.")},
        {shape(QStringLiteral("S")), "stroke", R"([{"time": 0, "value": null}])",
         QStringLiteral("stroke values must be colors.")},
        {shape(QStringLiteral("S")), "fill2", R"([{"time": 0, "value": "none"}])",
         QStringLiteral("fill2 values must be colors.")},
        {shape(QStringLiteral("S")), "position", R"([{"time": 0, "value": 2}])",
         QStringLiteral("position must be a [a, b] pair.")},
        {shape(QStringLiteral("S")), "scale", R"([{"time": 0, "value": "2"}])",
         QStringLiteral("scale must be a [a, b] pair.")},
        {shape(QStringLiteral("S")), "opacity", R"([{"time": 0, "value": 1, "easing": "snappy"}])",
         QStringLiteral("Unknown easing snappy. Use one of: ") + easings().join(QStringLiteral(", ")) + u'.'},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.property);
        SCOPED_TRACE(c.frames);
        // A fresh copy for setKeyframes() to write to, leaving c.layer as the reference for the
        // comparison after the refusal.
        Layer l = c.layer;
        EXPECT_EQ(thrown([&] { setKeyframes(l, QString::fromLatin1(c.property), frames(c.frames), true); }), c.message);
        EXPECT_EQ(l, c.layer);
    }
}

TEST(ToolKeyframes, ABadLaterObjectLeavesEverythingAsItWas)
{
    // Success would show in two places: the stroke would be enabled and the keyframe at 5 s
    // replaced. The third object has no value, so the call fails only after two good ones have
    // been read.
    Layer l = shape(QStringLiteral("S"));
    l->shape->strokeEnabled = false;
    l->shape->strokeWidth.keyframes = {{5, 9.0, Easing::linear}};
    const Layer before = l;
    EXPECT_TRUE(thrown([&] {
        setKeyframes(l, QStringLiteral("stroke_width"),
                     frames(R"([{"time": 0, "value": 1}, {"time": 1, "value": 2}, {"time": 2}])"), true);
    }));
    EXPECT_EQ(l, before);
}

}  // namespace
}  // namespace quorl::test
