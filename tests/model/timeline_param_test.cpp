/*
 * Checks the rows that Layer::timelineParams() derives from a layer and the edits made through
 * them. A row carries an id, a name, its key times and accessors, and those accessors take the
 * layer to work on as an argument, so a row built from one layer can read, set or toggle another.
 * The tests first pin down which rows appear and in what order, then how values are converted,
 * when a write creates keys, and what happens when the target lacks the content. The helpers build
 * small layers and look rows up by id, so most tests do not depend on row positions.
 */
#include "model/timeline_param.h"

#include <gtest/gtest.h>

using namespace quorl;

namespace {

Layer shapeLayer(PaintType fill = PaintType::solid, bool stroke = false)
{
    Layer layer(LayerKind::shape, QStringLiteral("Shape"));
    ShapeContent shape;
    shape.fillType = fill;
    shape.strokeEnabled = stroke;
    layer->shape = shape;
    layer->inTime = 1;
    layer->outTime = 10;
    return layer;
}

Layer textLayer()
{
    Layer layer(LayerKind::text, QStringLiteral("Type"));
    layer->text = TextContent();
    layer->outTime = 10;
    return layer;
}

QStringList ids(const Layer &layer)
{
    QStringList out;
    for (const TimelineParam &row : layer.timelineParams())
        out.append(row.id);
    return out;
}

// Returns a copy, so the row stays usable after the list from timelineParams() is gone.
// ADD_FAILURE is used because a fatal gtest assertion cannot return from a function with a result;
// a missing id therefore fails the test but hands the caller a default row.
TimelineParam row(const Layer &layer, const QString &id)
{
    for (const TimelineParam &p : layer.timelineParams())
        if (p.id == id)
            return p;
    ADD_FAILURE() << "no row " << id.toStdString();
    return {};
}

// The result is a reference. With a temporary row, as in field(row(...)).set(...), use it within
// that same expression.
const TimelineParam::NumberField &field(const TimelineParam &row, qsizetype i = 0) { return row.numbers()->at(i); }

const QStringList transformRows{QStringLiteral("position"), QStringLiteral("scale"), QStringLiteral("rotation"),
                                QStringLiteral("opacity")};

}  // namespace

TEST(TimelineParams, RowsFollowWhatTheLayerHoldsAndWhatIsAnimated)
{
    struct Case {
        const char *what;
        // A factory rather than a ready layer, so a case can set up its keys in a lambda next to
        // the rows it expects.
        std::function<Layer()> make;
        QStringList rows;  // after the four transform rows
    };
    const Case cases[] = {
        {"group", [] { return Layer(LayerKind::group, QStringLiteral("G")); }, {}},
        {"solid rectangle", [] { return shapeLayer(); }, {QStringLiteral("fill")}},
        {"animated corner comes before the fill",
         [] {
             // The plain rectangle above has no corner row; a single key on the radius is enough
             // to bring it in, ahead of the fill.
             Layer l = shapeLayer();
             l->shape->edit().cornerRadius.setKeyframe(4, 2);
             return l;
         },
         {QStringLiteral("corner"), QStringLiteral("fill")}},
        {"no fill, not animated", [] { return shapeLayer(PaintType::none); }, {}},
        {"no fill but animated fill colour",
         [] {
             // The paint type alone would hide the fill row, as in the case before; the key keeps
             // it visible so that existing animation stays reachable.
             Layer l = shapeLayer(PaintType::none);
             l->shape->fill.setKeyframe(RGBA(1, 0, 0, 1), 2);
             return l;
         },
         {QStringLiteral("fill")}},
        {"stroke on: weight without keys, colour only when animated",
         [] { return shapeLayer(PaintType::solid, true); },
         {QStringLiteral("fill"), QStringLiteral("strokeWidth")}},
        {"every animated shape track in order",
         [] {
             // Keys are set in a different order from the expected rows, trimEnd before trimStart
             // for instance, so the row order cannot come from the order of keying. The stroke is
             // disabled here, yet both stroke rows appear because their tracks have keys.
             Layer l = shapeLayer(PaintType::none);
             ShapeContent &s = *l->shape;
             s.edit().size.setKeyframe(QSizeF(5, 5), 2);  // size has no row
             s.edit().trimEnd.setKeyframe(0.5, 2);
             s.edit().trimStart.setKeyframe(0.1, 2);
             s.strokeWidth.setKeyframe(3, 2);
             s.stroke.setKeyframe(RGBA(), 2);
             s.edit().gradientAngle.setKeyframe(10, 2);
             s.edit().fill2.setKeyframe(RGBA(), 2);
             s.edit().innerRatio.setKeyframe(0.2, 2);
             return l;
         },
         {QStringLiteral("inner"), QStringLiteral("fill2"), QStringLiteral("angle"), QStringLiteral("stroke"),
          QStringLiteral("strokeWidth"), QStringLiteral("trimStart"), QStringLiteral("trimEnd")}},
        {"text", [] { return textLayer(); }, {QStringLiteral("fontSize"), QStringLiteral("textColor")}},
        {"text with tracking keys",
         [] {
             Layer l = textLayer();
             l->text->tracking.setKeyframe(2, 1);
             return l;
         },
         {QStringLiteral("fontSize"), QStringLiteral("textColor"), QStringLiteral("tracking")}},
        {"material on a group",
         [] {
             // The material row needs no keys and no shape or text content.
             Layer l(LayerKind::group, QStringLiteral("G"));
             l->material = Material(QStringLiteral("grunge"), MaterialMode::distress);
             return l;
         },
         {QStringLiteral("material")}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ids(c.make()), transformRows + c.rows) << c.what;
}

TEST(TimelineParams, EffectRowsComeLastInEffectOrderAlsoWhenDisabled)
{
    Layer layer = textLayer();
    Effect blur(EffectKind::gaussianBlur);
    Effect shadow(EffectKind::dropShadow);
    shadow.enabled = false;
    layer->effects = {blur, shadow};
    const QList<TimelineParam> rows = layer.timelineParams();
    // Four transform rows, fontSize and textColor, then two effects make 8, which puts the effects
    // at 6 and 7. This must be fatal because the lines below index the list.
    ASSERT_EQ(rows.size(), 8);
    EXPECT_EQ(rows[6].id, QStringLiteral("fx-") + blur.id.toString(QUuid::WithoutBraces).toUpper());
    EXPECT_EQ(rows[6].name, effectDisplayName(EffectKind::gaussianBlur));
    EXPECT_EQ(rows[7].name, effectDisplayName(EffectKind::dropShadow));
    EXPECT_TRUE(rows[7].always);
    EXPECT_EQ(rows[7].id.size(), 3 + 36);

    // Writing 7 at time 3 on an unkeyed track leaves two keys: the old amount at the In time and
    // the new one at 3. The effect being disabled does not stop the write.
    field(rows[7]).set(layer, 7, 3);
    EXPECT_EQ(layer->effects[1].amount.keyframes.size(), 2);
    EXPECT_TRUE(layer->effects[0].amount.keyframes.isEmpty());
}

// The rows are built from one version of the layer and applied to a later one: an agent may
// have removed or reordered the effects in between.
TEST(TimelineParams, EffectRowsFindTheirEffectByIdInALaterLayer)
{
    Layer layer = textLayer();
    Effect blur(EffectKind::gaussianBlur);
    Effect shadow(EffectKind::dropShadow);
    layer->effects = {blur, shadow};
    const TimelineParam shadowRow = layer.timelineParams()[7];

    Layer reordered = layer;
    reordered->effects = {shadow, blur};
    // Writing at the In time needs no pinned key, so the track holds one key and reads 7 at time 0
    // as well.
    field(shadowRow).set(reordered, 7, layer->inTime);
    EXPECT_EQ(reordered->effects[0].amount.value(0), 7) << "the shadow moved to the front and is still the one edited";
    EXPECT_EQ(reordered->effects[1].amount, blur.amount);
    EXPECT_EQ(field(shadowRow).get(reordered, 0), 7);

    Layer removed = layer;
    removed->effects = {blur};
    // After the removal, index 1 no longer exists and index 0 is the blur. The whole list is
    // compared below, so a key landing on the blur by position would show up.
    field(shadowRow).set(removed, 9, 3);
    shadowRow.toggle(removed, 3);
    EXPECT_EQ(removed->effects, QList<Effect>{blur}) << "a row whose effect is gone edits nothing";
}

TEST(TimelineParams, AlwaysAndTimesDescribeTheTrack)
{
    Layer layer = shapeLayer(PaintType::none);
    layer->transform.rotation.edit().setKeyframe(10, 4);
    // Added after the key at 4 on purpose: the row must report times in ascending order, {2, 4},
    // not in order of insertion.
    layer->transform.rotation.edit().setKeyframe(0, 2);
    layer->shape->fill.setKeyframe(RGBA(), 3);
    EXPECT_EQ(row(layer, QStringLiteral("rotation")).times, (QList<double>{2, 4}));
    EXPECT_TRUE(row(layer, QStringLiteral("rotation")).always);
    EXPECT_FALSE(row(layer, QStringLiteral("fill")).always);
    EXPECT_TRUE(row(layer, QStringLiteral("fill")).color());
}

TEST(TimelineParams, FieldsShowAndWriteInTheirDisplayUnits)
{
    Layer layer = shapeLayer();
    layer->opacity.base = 0.5;
    const TimelineParam opacity = row(layer, QStringLiteral("opacity"));
    EXPECT_EQ(field(opacity).get(layer, designTime), 50);
    EXPECT_EQ(field(opacity).unit, QStringLiteral("%"));
    EXPECT_EQ(field(opacity).range, (std::pair<double, double>(0, 100)));
    // The setter divides by 100 and does not apply the 0 to 100 range, so 120 is stored as 1.2.
    // Callers that bypass the field must clamp first.
    field(opacity).set(layer, 120, designTime);  // clamping is the field's job
    EXPECT_DOUBLE_EQ(layer->opacity.base, 1.2);

    struct ScaleCase {
        QSizeF size;
        double shown;
        double typed;
        QSizeF result;
    };
    // The row shows the width factor as a percentage and scales both axes by typed over shown: 100
    // / 200 halves {2, 1} to {1, 0.5}. A width of 0 gives no ratio to work with, so both axes take
    // the typed value, and {0, 3} becomes {0.5, 0.5}.
    for (const ScaleCase &c : {ScaleCase{{2, 1}, 200, 100, {1, 0.5}}, ScaleCase{{0, 3}, 0, 50, {0.5, 0.5}}}) {
        layer->transform.scale.edit().base = c.size;
        const TimelineParam scale = row(layer, QStringLiteral("scale"));
        EXPECT_EQ(field(scale).get(layer, designTime), c.shown);
        field(scale).set(layer, c.typed, designTime);
        EXPECT_EQ(layer->transform.scale->base, c.result);
    }

    layer->transform.position.base = QPointF(10, 20);
    const TimelineParam position = row(layer, QStringLiteral("position"));
    ASSERT_EQ(position.numbers()->size(), 2);
    EXPECT_EQ(field(position, 1).label, QStringLiteral("y"));
    // Writing x must carry the current y along, since both fields share one point track.
    field(position, 0).set(layer, 99, designTime);
    EXPECT_EQ(layer->transform.position.base, QPointF(99, 20));

    const TimelineParam fill = row(layer, QStringLiteral("fill"));
    fill.color()->set(layer, RGBA(0, 1, 0, 1), designTime);
    EXPECT_EQ(fill.color()->get(layer, designTime), RGBA(0, 1, 0, 1));
}

// A row always records a key at the time it is given; a change later than the In time first pins
// the old value there, so the property animates from it.
TEST(TimelineParams, SettingAlwaysKeysAndPinsTheOldValueAtTheInTime)
{
    struct Case {
        const char *what;
        double t;
        double value;
        QList<double> times;
        double base;
    };
    // Rotation starts at 0 with no keys. Setting 45 at 2.5 gives keys at 1 and 2.5; setting 0
    // there changes nothing to animate from, so the pin is left out. The base stays 0 in the keyed
    // cases.
    const Case cases[] = {
        {"at the In time", 1, 45, {1}, 0},
        {"later", 2.5, 45, {1, 2.5}, 0},
        {"later, unchanged value", 2.5, 0, {2.5}, 0},
        {"design time edits the base only", designTime, 45, {}, 45},
    };
    for (const Case &c : cases) {
        Layer layer = shapeLayer();  // In time 1
        field(row(layer, QStringLiteral("rotation"))).set(layer, c.value, c.t);
        EXPECT_EQ(layer->transform.rotation->keyframeTimes(), c.times) << c.what;
        EXPECT_EQ(layer->transform.rotation->base, c.base) << c.what;
        for (const Keyframe<double> &k : layer->transform.rotation->keyframes)
            EXPECT_EQ(k.easing, Easing::easeInOut) << c.what;
    }

    // Keys that exist keep their easing when a row writes into them.
    Layer layer = shapeLayer();
    layer->transform.rotation.edit().setKeyframe(10, 3, Easing::linear);
    // 3.00005 is close enough to 3 to count as the same key, so the value is replaced instead of a
    // second key appearing beside it. No pin is added at the In time either, although the value
    // changes.
    field(row(layer, QStringLiteral("rotation"))).set(layer, 20, 3.00005);
    ASSERT_EQ(layer->transform.rotation->keyframes.size(), 1);
    EXPECT_EQ(layer->transform.rotation->keyframes[0].value, 20);
    EXPECT_EQ(layer->transform.rotation->keyframes[0].easing, Easing::linear);
}

TEST(TimelineParams, ToggleAddsTheShownValueOrRemovesTheKey)
{
    Layer layer = shapeLayer();
    const TimelineParam rotation = row(layer, QStringLiteral("rotation"));
    // Design time addresses the base value, where there is no key to add or remove, so the toggle
    // does nothing.
    rotation.toggle(layer, designTime);
    EXPECT_FALSE(layer->transform.rotation.isAnimated());

    layer->transform.rotation.edit().setKeyframe(30, 2);
    // Time 4 lies past the last key, where the track still shows 30, and that is the value the new
    // key receives.
    rotation.toggle(layer, 4);
    ASSERT_EQ(layer->transform.rotation->keyframes.size(), 2);
    EXPECT_EQ(layer->transform.rotation->keyframes[1].value, 30);

    rotation.toggle(layer, 4);
    // Removing the last key moves its value into the base, so the layer keeps showing 30 instead
    // of jumping back to the earlier base.
    rotation.toggle(layer, 2);
    EXPECT_FALSE(layer->transform.rotation.isAnimated());
    EXPECT_EQ(layer->transform.rotation->base, 30);
}

// Rows hold accessors, not layers: applied to a layer without the content, they read defaults and
// write nothing.
TEST(TimelineParams, ContentRowsLeaveALayerWithoutThatContentAlone)
{
    // The text layer is a temporary that is gone after this statement; the row must stay usable
    // without it.
    const TimelineParam fontSize = row(textLayer(), QStringLiteral("fontSize"));
    Layer shape = shapeLayer();
    const Layer untouched = shape;
    EXPECT_EQ(field(fontSize).get(shape, designTime), TextContent().fontSize.base);
    // Time 2 would normally create keys. Here neither the set nor the toggle may add text content
    // to the shape just to have somewhere to write.
    field(fontSize).set(shape, 300, 2);
    fontSize.toggle(shape, 2);
    EXPECT_EQ(shape, untouched);
    EXPECT_FALSE(shape->text);
}
