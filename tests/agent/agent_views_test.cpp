/*
 * Checks what the agent tools report about a document: the layer tree, keyframe lists, bounds,
 * colours and sound records, first as JSON values and then as the text a client receives. The
 * AgentViews fixture puts a small layer tree into the model, and its tests read it through
 * AgentTools directly or through tool calls. Two builders, everyKindOfLayer and thousandLayers,
 * make larger documents for the byte comparisons, where the server's directly written text must
 * equal Qt's compact writing of the same reply. The AgentSmallViews tests need no editor model and
 * feed edge values to single helpers. One test weighs the heap taken by layers and their views
 * against LayerMemory's count.
 */
#include "agent_test_support.h"

#include "agent/http_request.h"
#include "agent/mcp_server.h"
#include "agent/rpc.h"
#include "editor/demo_scene.h"
#include "model/layer_memory.h"

#include <QFile>

#include <malloc.h>

#include <cmath>
#include <functional>
#include <future>
#include <limits>
#include <variant>

namespace quorl::test {
namespace {

QJsonArray pairOf(double a, double b) { return QJsonArray{a, b}; }

// Serialized the way a tool result is, and read back: what the agent actually receives.
QJsonValue roundTrip(const QJsonValue &value)
{
    // The brackets make an array of it, so a bare string, number or null parses as well as an
    // object does; the value is then taken out at index 0.
    const QByteArray text = AgentTools::json(value).toUtf8();
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson("[" + text + "]", &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << text.constData();
    return doc.array().at(0);
}

// Tests find these layers again by name, so the names have to stay distinct. Several expected
// numbers below, such as bounds of 104 by 54, come straight from the values set here.
class AgentViews : public AgentFixture {
protected:
    // Bottom to top: a stroked rectangle with an animated position, a group holding a type
    // layer and an ellipse, an empty container layer.
    void SetUp() override
    {
        AgentFixture::SetUp();
        // Both coordinates have three decimals, so the view has to round them: 12.345 to 12.35 and
        // 6.789 to 6.79.
        Layer box = shape(QStringLiteral("Box"), 0, 8, QPointF(12.345, 6.789));
        box->shape->edit().size.base = QSizeF(100, 50);
        box->shape->fillType = PaintType::none;
        box->shape->strokeEnabled = true;
        box->shape->strokeWidth.base = 4;
        // The keyframe values lie far from the base position, so a test can tell from the number
        // alone which of the two a view reported.
        box->transform.position.keyframes = {{1, QPointF(100.004, 200), Easing::easeInOut},
                                             {3, QPointF(300, 400.126), Easing::hold}};
        Layer type(LayerKind::text, QStringLiteral("Title"));
        type->text = TextContent();
        type->text->string = QStringLiteral("Hello");
        type->text->color.base = RGBA(1, 0, 0, 0.5);
        type->outTime = 10;
        Layer ring = shape(QStringLiteral("Ring"));
        ring->shape->type = ShapeType::ellipse;
        ring->shape->fill.base = RGBA(1, 0.5, 0, 1);
        // The group is moved by (10, 10) while its children keep their own positions, so bounds
        // have to take the parent into account.
        setLayers({box, group(QStringLiteral("Group"), {type, ring}, QPointF(10, 10)),
                   containerGroup(QStringLiteral("Container"))});
    }

    QJsonObject layerNamed(const QJsonArray &layers, const QString &name)
    {
        // Depth first, in list order. An empty object means not found, and the recursion relies on
        // that to go on with the next sibling; a layer without "children" yields an empty array,
        // which ends the descent.
        for (const QJsonValue &v : layers) {
            const QJsonObject o = v.toObject();
            if (o.value(QStringLiteral("name")).toString() == name)
                return o;
            const QJsonObject inner = layerNamed(o.value(QStringLiteral("children")).toArray(), name);
            if (!inner.isEmpty())
                return inner;
        }
        return {};
    }
};

TEST_F(AgentViews, NewDocumentHasNullsAndEmptyLists)
{
    // A model of its own, since the fixture's already holds layers. Absent single things are
    // expected as null and absent lists as empty arrays, so a client finds the key either way.
    EditorModel fresh(time.clocks());
    const QJsonObject view = AgentTools::documentInfo(fresh, false);
    const QJsonObject doc = view.value(QStringLiteral("document")).toObject();
    EXPECT_TRUE(doc.value(QStringLiteral("path")).isNull());
    EXPECT_TRUE(doc.value(QStringLiteral("soundtrack")).isNull());
    EXPECT_EQ(doc.value(QStringLiteral("textures")), QJsonArray());
    EXPECT_EQ(doc.value(QStringLiteral("background")), QStringLiteral("#FFFFFF"));
    EXPECT_EQ(doc.value(QStringLiteral("grid")).toObject().value(QStringLiteral("columns")), 6);
    const QJsonArray artboards = doc.value(QStringLiteral("artboards")).toArray();
    ASSERT_EQ(artboards.size(), 1);
    const QJsonObject board = artboards[0].toObject();
    EXPECT_EQ(board.value(QStringLiteral("name")), QStringLiteral("Artboard 1"));
    EXPECT_EQ(board.value(QStringLiteral("active")), QJsonValue(true));
    // On an artboard "layers" is a count, while on the view itself it is the list.
    EXPECT_EQ(board.value(QStringLiteral("layers")), 0);
    EXPECT_TRUE(board.value(QStringLiteral("span")).isNull());
    EXPECT_TRUE(view.value(QStringLiteral("active_layer")).isNull());
    EXPECT_EQ(view.value(QStringLiteral("selection")), QJsonArray());
    EXPECT_EQ(view.value(QStringLiteral("layers")), QJsonArray());
    EXPECT_EQ(view.value(QStringLiteral("mode")), QStringLiteral("design"));
}

TEST_F(AgentViews, LayerTreeWithKindsChildrenAndShapeKeys)
{
    const QJsonObject view = AgentTools::documentInfo(model, false);
    const QJsonArray layers = view.value(QStringLiteral("layers")).toArray();
    ASSERT_EQ(layers.size(), 3);
    EXPECT_EQ(layers[0].toObject().value(QStringLiteral("kind")), QStringLiteral("rectangle"));
    EXPECT_EQ(layers[1].toObject().value(QStringLiteral("kind")), QStringLiteral("group"));
    // A container layer is of kind "layer", not "group", and keeps its "children" key even when it
    // holds nothing.
    EXPECT_EQ(layers[2].toObject().value(QStringLiteral("kind")), QStringLiteral("layer"));
    EXPECT_EQ(layers[2].toObject().value(QStringLiteral("children")), QJsonArray());
    const QJsonArray children = layers[1].toObject().value(QStringLiteral("children")).toArray();
    ASSERT_EQ(children.size(), 2);
    EXPECT_EQ(children[0].toObject().value(QStringLiteral("kind")), QStringLiteral("type"));
    EXPECT_EQ(children[1].toObject().value(QStringLiteral("kind")), QStringLiteral("ellipse"));

    // Design workspace: base values. The stroke grows the bounds by half its width.
    const QJsonObject box = layers[0].toObject();
    // A fill that is off is written as null, while keys that don't apply to this rectangle,
    // corner_radius and points, are left out altogether.
    EXPECT_TRUE(box.value(QStringLiteral("fill")).isNull());
    EXPECT_EQ(box.value(QStringLiteral("stroke")), QStringLiteral("#000000"));
    EXPECT_EQ(box.value(QStringLiteral("stroke_width")), 4);
    EXPECT_EQ(box.value(QStringLiteral("size")), pairOf(100, 50));
    EXPECT_FALSE(box.contains(QStringLiteral("corner_radius")));
    EXPECT_FALSE(box.contains(QStringLiteral("points")));
    // The base position, although the layer has position keyframes; without the keyframe lists the
    // view just names the animated tracks.
    EXPECT_EQ(box.value(QStringLiteral("position")), pairOf(12.35, 6.79));
    EXPECT_EQ(box.value(QStringLiteral("animated")), QJsonArray{QStringLiteral("position")});
    EXPECT_FALSE(box.contains(QStringLiteral("animation")));
    const QJsonObject bounds = box.value(QStringLiteral("bounds")).toObject();
    // The stroke of 4 adds 2 on each side: 100 + 2 + 2 = 104, and 50 + 2 + 2 = 54.
    EXPECT_DOUBLE_EQ(bounds.value(QStringLiteral("width")).toDouble(), 104);
    EXPECT_DOUBLE_EQ(bounds.value(QStringLiteral("height")).toDouble(), 54);

    // The text colour is under "fill"; the group's translation reaches the child's bounds.
    const QJsonObject title = layerNamed(layers, QStringLiteral("Title"));
    // Alpha 0.5 is 127.5 of 255, rounded up to 128, which is 80 in hex.
    EXPECT_EQ(title.value(QStringLiteral("fill")), QStringLiteral("#FF000080"));
    EXPECT_EQ(title.value(QStringLiteral("text")), QStringLiteral("Hello"));
    EXPECT_EQ(title.value(QStringLiteral("align")), QStringLiteral("left"));
    EXPECT_FALSE(title.contains(QStringLiteral("stroke")));
    const QJsonObject ring = layerNamed(layers, QStringLiteral("Ring"));
    EXPECT_EQ(ring.value(QStringLiteral("fill")), QStringLiteral("#FF8000"));
    // With the stroke off, "stroke" is null and its width is left out; the type layer above has no
    // "stroke" key at all.
    EXPECT_TRUE(ring.value(QStringLiteral("stroke")).isNull());
    EXPECT_FALSE(ring.contains(QStringLiteral("stroke_width")));

    // deep false leaves the children out, also for groups.
    const QJsonObject shallow = AgentTools::summary(named(QStringLiteral("Group")), model, false, false);
    EXPECT_FALSE(shallow.contains(QStringLiteral("children")));
}

TEST_F(AgentViews, MotionWorkspaceShowsThePlayheadAndKeyframeLists)
{
    model.setMode(WorkspaceMode::motion);
    // The time of the second position keyframe, so the view must show that keyframe's value,
    // rounded from 400.126 to 400.13, and not the base.
    model.seek(3);
    const QJsonObject view = AgentTools::documentInfo(model, true);
    EXPECT_EQ(view.value(QStringLiteral("time")), 3);
    const QJsonObject box = view.value(QStringLiteral("layers")).toArray()[0].toObject();
    EXPECT_EQ(box.value(QStringLiteral("position")), pairOf(300, 400.13));
    // Asking for keyframes replaces the list of track names, "animated", with the lists
    // themselves, "animation".
    EXPECT_FALSE(box.contains(QStringLiteral("animated")));
    const QJsonArray frames = box.value(QStringLiteral("animation")).toObject().value(QStringLiteral("position")).toArray();
    ASSERT_EQ(frames.size(), 2);
    // Keyframe values are rounded like the position is: 100.004 becomes 100. The whole object is
    // compared, so a further key would fail here.
    EXPECT_EQ(frames[0].toObject(), (QJsonObject{{QStringLiteral("time"), 1},
                                                 {QStringLiteral("value"), pairOf(100, 200)},
                                                 {QStringLiteral("easing"), QStringLiteral("ease_in_out")}}));
    EXPECT_EQ(frames[1].toObject().value(QStringLiteral("easing")), QStringLiteral("hold"));
}

TEST_F(AgentViews, TrackNamesAreTheToolKeys)
{
    Layer l = named(QStringLiteral("Ring"));
    // The ring is an ellipse with its stroke off, yet both tracks are listed: what counts is that
    // keyframes exist, not that the shape shows them now.
    l->shape->edit().cornerRadius.keyframes = {{0, 2.0, Easing::linear}};
    l->shape->strokeWidth.keyframes = {{0, 2.0, Easing::linear}};
    Effect blur(EffectKind::gaussianBlur);
    blur.amount.keyframes = {{0, 5.0, Easing::linear}};
    l->effects = {blur};
    const QJsonObject s = AgentTools::summary(l, model, false, false);
    // Arrays compare in order, so this also fixes the sequence: the shape's tracks first, then the
    // effect's. An effect track is keyed by its id with "fx-" in front, which keeps two blurs on
    // one layer apart.
    EXPECT_EQ(s.value(QStringLiteral("animated")),
              (QJsonArray{QStringLiteral("corner_radius"), QStringLiteral("stroke_width"),
                          QStringLiteral("fx-") + uuidText(blur.id)}));
    EXPECT_EQ(s.value(QStringLiteral("effect_ids")), QJsonArray{uuidText(blur.id)});
    // Effect kinds are written in camel case, unlike the easing names, which use underscores.
    EXPECT_EQ(s.value(QStringLiteral("effects")).toArray()[0].toObject().value(QStringLiteral("kind")),
              QStringLiteral("gaussianBlur"));
}

TEST_F(AgentViews, NonFiniteValuesAreWrittenAsNull)
{
    const double inf = std::numeric_limits<double>::infinity();
    model.mutateDocument([&](QuorlDocument &d) {
        d.update(idOf(QStringLiteral("Ring")), [&](Layer &l) {
            // JSON has no NaN or infinity. The three bad values sit in different fields, since one
            // field written without the check would be enough to let such a number into the reply.
            l->transform.rotation.edit().base = std::nan("");
            l->opacity.base = inf;
            l->inTime = -inf;
            // Rounding to two decimals by way of a factor of 100 would give 1e309, beyond the
            // largest double, about 1.8e308. The value has to come through as it is, not as null.
            l->transform.position.base = QPointF(1e307, -1e307);  // finite, and too large to round
        });
    });
    // Null already in the value, not only once written: scripts read the values themselves.
    const QJsonObject direct = AgentTools::summary(named(QStringLiteral("Ring")), model, false, true);
    EXPECT_TRUE(direct.value(QStringLiteral("rotation")).isNull());
    EXPECT_TRUE(direct.value(QStringLiteral("opacity")).isNull());

    // By position in the fixture's tree: the second layer is the group, and its second child is
    // the ring.
    const QJsonObject ring = roundTrip(AgentTools::documentInfo(model, true)).toObject()
                                 .value(QStringLiteral("layers")).toArray()[1].toObject()
                                 .value(QStringLiteral("children")).toArray()[1].toObject();
    EXPECT_TRUE(ring.value(QStringLiteral("rotation")).isNull());
    EXPECT_TRUE(ring.value(QStringLiteral("opacity")).isNull());
    EXPECT_TRUE(ring.value(QStringLiteral("in")).isNull());
    EXPECT_EQ(ring.value(QStringLiteral("position")), pairOf(1e307, -1e307));

    // A layer no artboard holds has the null rectangle: no origin, no extent.
    const QJsonObject missing = roundTrip(AgentTools::created(QUuid::createUuid(), model)).toObject();
    // An unknown id still gets a record with an empty name, so callers can read the same keys as
    // for a layer that exists.
    EXPECT_EQ(missing.value(QStringLiteral("name")), QString());
    EXPECT_EQ(missing.value(QStringLiteral("bounds")).toObject(),
              (QJsonObject{{QStringLiteral("x"), QJsonValue::Null},
                           {QStringLiteral("y"), QJsonValue::Null},
                           {QStringLiteral("width"), 0},
                           {QStringLiteral("height"), 0}}));
}

namespace {

// Bytes the allocator holds right now; differences around a step show what it kept.
size_t heapInUse()
{
    // The allocator counts large blocks that it maps separately under hblkhd and not under
    // uordblks. Lists of thousands of layers can land in such blocks, so both are added.
    const struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
}

}  // namespace

// An import held to a budget of memory counts what each layer it makes will take once a document
// holds it (LayerMemory): the layer's value, and the views of it an agent asks for, get_document's
// reply and the tree a script reads. Measured here on path layers as a page of strokes or marks
// makes them, a layer each, all of it together stays within what the import counts.
TEST_F(AgentViews, LayersAndTheirViewsTakeNoMoreThanAnImportCountsForThem)
{
    // Enough layers that fixed costs, such as the reply's own envelope, hardly weigh in the share
    // of a single layer.
    constexpr int count = 5000;
    // Two nodes make an open stroke without a fill, four and forty a closed filled outline.
    // Between them they show whether the count follows the number of nodes as well as the cost of
    // the layer itself.
    for (const int nodes : {2, 4, 40}) {
        SCOPED_TRACE(nodes);
        // Drops the layers of the round before, so they are not part of the starting figure.
        setLayers({});
        const size_t before = heapInUse();
        QList<Layer> layers;
        for (int i = 0; i < count; ++i) {
            // Name, content and outline are built afresh for each layer, so the measurement isn't
            // made small by thousands of layers sharing one outline.
            Layer l(LayerKind::shape, QStringLiteral("Path %1").arg(i + 1));
            ShapeContent c;
            c.type = ShapeType::path;
            c.fillType = nodes == 2 ? PaintType::none : PaintType::solid;
            c.strokeEnabled = nodes == 2;
            Subpath outline;
            for (int k = 0; k < nodes; ++k)
                outline.nodes.append(PathNode::corner(QPointF(k, k % 2)));
            outline.closed = nodes > 2;
            c.subpaths = {outline};
            l->shape = c;
            l->transform.position.base = QPointF(i % 600, i % 780);
            l->outTime = 10;
            layers.append(l);
        }
        setLayers(layers);
        const quint64 counted = LayerMemory::of(layers);
        // The reply and the tree below must still be alive when the heap is read again, because
        // their memory is part of what is compared.
        const CallResult reply = call(QStringLiteral("get_document"));
        const QJsonObject tree = AgentTools::documentInfo(model, false);
        // Taken before the assertions, so that nothing they allocate gets into the figure.
        const size_t taken = heapInUse() - before;
        ASSERT_EQ(tree.value(QStringLiteral("layers")).toArray().size(), count);
        ASSERT_FALSE(reply.isError());
        EXPECT_LE(taken, counted) << taken / count << " bytes a layer, " << counted / count << " counted";
        // Not far above either: a budget that counted far more would turn pages away that fit.
        EXPECT_GE(taken * 3 / 2, counted) << taken / count << " bytes a layer, " << counted / count << " counted";
    }
}

TEST(AgentSmallViews, RectRoundsToTwoDecimalsHalvesAwayFromZero)
{
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        QRectF in;
        QJsonValue x, y, width, height;
    } cases[] = {
        {QRectF(1.234, 0.125, 2.5, 3), 1.23, 0.13, 2.5, 3},
        {QRectF(-0.125, -2.5, 0.001, 0.005), -0.13, -2.5, 0, 0.01},
        {QRectF(5, 0, -10, -4), -5, -4, 10, 4},  // standardised: the origin moves
        {QRectF(inf, 1, 0, 0), QJsonValue::Null, 1, 0, 0},
        {QRectF(1e300, -1e300, 1e20, 0), 1e300, -1e300, 1e20, 0},
    };
    // The input goes into the failure message, since the rows have no names.
    for (const auto &c : cases) {
        const QJsonObject r = AgentTools::rect(c.in);
        EXPECT_EQ(r.value(QStringLiteral("x")), c.x) << c.in.x();
        EXPECT_EQ(r.value(QStringLiteral("y")), c.y) << c.in.y();
        EXPECT_EQ(r.value(QStringLiteral("width")), c.width) << c.in.width();
        EXPECT_EQ(r.value(QStringLiteral("height")), c.height) << c.in.height();
    }
}

TEST(AgentSmallViews, HexClampsAndWritesAlphaOnlyBelowOpaque)
{
    const struct {
        RGBA color;
        const char *text;
    } cases[] = {
        {RGBA(1, 0.5, 0, 1), "#FF8000"},
        {RGBA(0, 0, 0, 0.5), "#00000080"},
        {RGBA(0, 0, 0, 0.9995), "#000000"},
        {RGBA(0, 0, 0, 0.999), "#000000"},
        {RGBA(0, 0, 0, 0.998), "#000000FE"},
        {RGBA(1.2, -0.3, std::nan(""), 1), "#FF0000"},
        {RGBA(0, 0, 0, -1), "#00000000"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(AgentTools::hex(c.color), QLatin1String(c.text));
}

TEST(AgentSmallViews, KeyframeListsPickTheTrackAndItsForm)
{
    Layer text(LayerKind::text, QStringLiteral("T"));
    text->text = TextContent();
    // The colour is keyed at 0.5 and nothing else is, so a list taken from the wrong track would
    // differ in time as well as in value.
    text->text->color.keyframes = {{0.5, RGBA(0, 0, 1, 1), Easing::easeOut}};
    // The second factor, 2.0049, would turn into 2 under the rounding used for positions, so the
    // check below can tell the two apart.
    text->transform.scale.edit().keyframes = {{0, QSizeF(1.005, 2.0049), Easing::linear}};
    EXPECT_EQ(AgentTools::keyframeValues(text, QStringLiteral("textColor")),
              (QJsonArray{QJsonObject{{QStringLiteral("time"), 0.5},
                                      {QStringLiteral("value"), QStringLiteral("#0000FF")},
                                      {QStringLiteral("easing"), QStringLiteral("ease_out")}}}));
    // Scale is written as stored.
    EXPECT_EQ(AgentTools::keyframeValues(text, QStringLiteral("scale"))[0].toObject().value(QStringLiteral("value")),
              pairOf(1.005, 2.0049));
    // What the layer lacks gives an empty list.
    for (const char *track : {"size", "fill", "corner", "material", "fx-00000000-0000-0000-0000-000000000000", "nonsense"})
        EXPECT_EQ(AgentTools::keyframeValues(text, QLatin1String(track)), QJsonArray()) << track;
}

TEST(AgentSmallViews, SoundOperationRecordsShowEveryParameter)
{
    AudioOp op(AudioOpKind::reverb);
    // A room is stored as a number and shown as the name of a choice. Reverb has no time range
    // here, so start and end are missing rather than null.
    QJsonObject info = AgentTools::soundOpInfo(op);
    EXPECT_EQ(info.value(QStringLiteral("kind")), QStringLiteral("reverb"));
    EXPECT_EQ(info.value(QStringLiteral("room")), QStringLiteral("Large Hall"));  // the table's default, 4
    EXPECT_EQ(info.value(QStringLiteral("mix")), 0.25);
    EXPECT_FALSE(info.contains(QStringLiteral("start")));
    EXPECT_FALSE(info.contains(QStringLiteral("end")));

    // Stored numbers outside the table still have to name a choice: -1 and NaN give Small Room, 99
    // and infinity give Large Hall 2. A fraction such as 1.7 must not break the lookup.
    const struct {
        double stored;
        const char *choice;
    } choices[] = {{-1, "Small Room"}, {1.7, "Medium Room"}, {99, "Large Hall 2"},
                   {std::nan(""), "Small Room"}, {std::numeric_limits<double>::infinity(), "Large Hall 2"}};
    for (const auto &c : choices) {
        op.params[QStringLiteral("room")] = c.stored;
        EXPECT_EQ(AgentTools::soundOpInfo(op).value(QStringLiteral("room")), QLatin1String(c.choice)) << c.stored;
    }

    // Disabled and with a range from 1.5 to 2.25. The record must show both times and the switch,
    // so a disabled operation is described in full.
    AudioOp cut(AudioOpKind::cut, false, 1.5, 2.25);
    info = AgentTools::soundOpInfo(cut);
    EXPECT_EQ(info.value(QStringLiteral("enabled")), QJsonValue(false));
    EXPECT_EQ(info.value(QStringLiteral("start")), 1.5);
    EXPECT_EQ(info.value(QStringLiteral("end")), 2.25);
    EXPECT_EQ(info.value(QStringLiteral("id")), uuidText(cut.id));
}

TEST(AgentSmallViews, SoundtrackLengthFollowsTheEnabledChain)
{
    EXPECT_TRUE(AgentTools::soundtrackInfo(std::nullopt).isNull());

    Soundtrack s;
    s.path = QStringLiteral("/tmp/a.wav");
    s.name = QStringLiteral("a");
    s.sourceDuration = 10;
    s.start = 1.2345678;
    QJsonObject info = AgentTools::soundtrackInfo(s).toObject();
    // The number of keys is fixed, so one added or dropped shows up here even if no line below
    // names it.
    EXPECT_EQ(info.size(), 11);
    EXPECT_EQ(info.value(QStringLiteral("ops")), QJsonArray());
    EXPECT_EQ(info.value(QStringLiteral("length")), 10);
    EXPECT_EQ(info.value(QStringLiteral("start")), 1.2345678);
    // The end is start plus length, 1.2345678 + 10. Neither time is rounded to two decimals,
    // unlike positions.
    EXPECT_EQ(info.value(QStringLiteral("end")), 11.2345678);

    // Disabled operations are listed but do not count; an enabled one counts once rendered.
    s.ops = QList<AudioOp>{AudioOp(AudioOpKind::reverse, false)};
    // A rendered length is present although the one operation is off, so the source's 10 seconds
    // must win over it.
    s.processedDuration = 4;
    info = AgentTools::soundtrackInfo(s).toObject();
    EXPECT_EQ(info.value(QStringLiteral("length")), 10);
    EXPECT_EQ(info.value(QStringLiteral("ops")).toArray().size(), 1);
    s.ops->first().enabled = true;
    EXPECT_EQ(AgentTools::soundtrackInfo(s).toObject().value(QStringLiteral("length")), 4);
    // With the operation on but no rendered length yet, the length falls back to that of the
    // source.
    s.processedDuration.reset();
    EXPECT_EQ(AgentTools::soundtrackInfo(s).toObject().value(QStringLiteral("length")), 10);
}

// The demo poster with one layer of every kind and option the views write, with ids that stay
// the same from run to run.
QuorlDocument everyKindOfLayer()
{
    QuorlDocument d = DemoScene::make();
    TextureAsset texture;
    // A fixed id, because the polygon's material below refers to this texture by the text of its
    // id. The renumbering at the end leaves texture ids alone.
    texture.id = QUuid(0xABCDEF, 0x1234, 0x5678, 8, 7, 6, 5, 4, 3, 2, 1);
    texture.name = QStringLiteral("Paper");
    texture.image = PixelImage(QImage(4, 3, QImage::Format_RGBA8888_Premultiplied));
    d.textureAssets = QList<TextureAsset>{texture};

    Layer star = shape(QStringLiteral("Star"), 1, 9, QPointF(300.5, 200.25));
    star->shape->type = ShapeType::star;
    star->shape->setPoints(7);
    star->shape->fillType = PaintType::linear;
    star->shape->edit().fill2.base = RGBA(0, 0.2, 1, 0.5);
    // The keyframe times 0 and 2 lie around 1.25, the playhead of the stored text test, so the
    // text holds a value between them and not one copied from a keyframe.
    star->shape->edit().gradientAngle.keyframes = {{0, 10.0, Easing::linear}, {2, 80.0, Easing::easeIn}};
    star->blendMode = BlendMode::multiply;
    star->effects = {Effect(EffectKind::dropShadow), Effect(EffectKind::gaussianBlur)};
    // Index 1 is the blur. The shadow before it stays without keyframes, so the text has an
    // animated and a still effect side by side.
    star->effects[1].amount.keyframes = {{0.5, 2.0, Easing::linear}, {1.5, 6.0, Easing::hold}};
    star->transitionIn = Transition{TransitionKind::pop, 0.4};
    star->transitionOut = Transition{TransitionKind::writeOn, 1.25};
    // This material is given by a plain name, the polygon's by a texture id; the views have to
    // write both forms.
    star->material = Material(QStringLiteral("grain"), MaterialMode::overlay);

    // The tiny y of 0.001 disappears when rounded to two decimals, and the negative x keeps its
    // sign.
    Layer polygon = shape(QStringLiteral("Polygon"), QPointF(-20, 1e-3));
    polygon->shape->type = ShapeType::polygon;
    polygon->shape->fillType = PaintType::radial;
    polygon->shape->strokeEnabled = true;
    polygon->shape->strokeWidth.keyframes = {{0, 1.0, Easing::linear}, {1, 3.333333, Easing::easeOut}};
    polygon->mask = MaskMode::luminance;
    polygon->material = Material(uuidText(texture.id), MaterialMode::pattern);

    // The name holds quotes and a non-ASCII letter, and the position consists of endless
    // fractions, so escaping and number writing are both put to work.
    Layer rounded = shape(QStringLiteral("Rounded \"quoted\" \u00e9"), QPointF(1.0 / 3, 2.0 / 3));
    rounded->shape->edit().cornerRadius.base = 12.5;
    rounded->transform.scale.edit().keyframes = {{0, QSizeF(1, 1), Easing::linear}, {3, QSizeF(0.5, 2), Easing::linear}};
    rounded->transform.rotation.edit().base = 33.3;
    rounded->opacity.base = 0.75;

    Layer text(LayerKind::text, QStringLiteral("Body"));
    text->text = TextContent();
    text->text->string = QStringLiteral("Two\tlines\nof text");
    text->text->alignment = TextAlign::right;
    // Going linearly from 20 to 40 in two seconds, the size at 1.25 is 20 + 20 * 0.625 = 32.5.
    text->text->fontSize.keyframes = {{0, 20.0, Easing::linear}, {2, 40.0, Easing::linear}};
    text->text->color.keyframes = {{0, RGBA(0, 0, 0, 1), Easing::linear}, {2, RGBA(1, 0.5, 0.25, 0.5), Easing::linear}};
    text->text->tracking.keyframes = {{1, 0.0, Easing::linear}, {2, 4.0, Easing::linear}};
    text->outTime = 6;

    Layer raster(LayerKind::raster, QStringLiteral("Pixels"));
    raster->raster = RasterContent{PixelImage(QImage(5, 7, QImage::Format_RGBA8888_Premultiplied))};
    raster->outTime = 4;
    Layer video(LayerKind::video, QStringLiteral("Clip"));
    video->video = VideoContent{QStringLiteral("/movies/clip.mov"), QSizeF(640, 360), 12.5, 1, 1.5, true};
    video->outTime = 8;

    // The raster and the video sit two levels down, in a group inside a container, so nested
    // children are written and renumbered too.
    d.layers().append({star, polygon, rounded,
                       containerGroup(QStringLiteral("Layer 1"), QPointF(5, 5), {text, group(QStringLiteral("Inner"), {raster, video})})});

    Soundtrack sound;
    sound.path = QStringLiteral("/music/theme.wav");
    sound.name = QStringLiteral("Theme");
    sound.sourceDuration = 30;
    sound.fadeIn = 0.5;
    sound.ops = QList<AudioOp>{AudioOp(AudioOpKind::trim, true, 1.0, 20.0)};
    d.soundtrack = sound;

    // Ids by a counter, in document order.
    quint32 next = 1;
    const auto fixed = [&] { return QUuid(next++, 0x1234, 0x5678, 1, 2, 3, 4, 5, 6, 7, 8); };
    // A std::function, because the lambda calls itself for the children.
    std::function<void(QList<Layer> &)> renumber = [&](QList<Layer> &layers) {
        for (Layer &l : layers) {
            // The order decides which number each id gets: artboard, layer, that layer's effects,
            // then its children. Changing it, or adding a layer before others, changes the ids in
            // the stored texts.
            l->id = fixed();
            for (Effect &e : l->effects)
                e.id = fixed();
            renumber(l->children);
        }
    };
    // The demo scene's own layers are renumbered along with the added ones, since they live in
    // these artboards as well.
    for (Artboard &a : d.artboards) {
        a.id = fixed();
        renumber(a.layers);
    }
    (*d.soundtrack->ops)[0].id = fixed();
    return d;
}

TEST_F(AgentViews, DocumentViewTextStaysAsItWas)
{
    // The text get_document answered before its views were written straight to text, kept in
    // two files: with and without keyframes.
    model.setDocument(everyKindOfLayer());
    // In the motion workspace the view shows values at the playhead, and 1.25 lies between several
    // of the keyframes set above.
    model.setMode(WorkspaceMode::motion);
    model.setCurrentTime(1.25);
    for (const bool keyframes : {false, true}) {
        SCOPED_TRACE(keyframes);
        const QString text = call(QStringLiteral("get_document"), {{"include_keyframes", keyframes}}).text();
        QFile file(QStringLiteral(QUORL_TEST_DATA "/agent/document_view%1.json").arg(keyframes ? "_keyframes" : ""));
        // With the variable set, the run writes both files from the present output and compares
        // nothing, so the changes in the files have to be read by a person before they are kept.
        if (qEnvironmentVariableIsSet("QUORL_WRITE_VIEWS")) {
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(text.toUtf8());
            continue;
        }
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        // Bytes are compared, not parsed JSON, so the order of keys and the way numbers are
        // written count too.
        EXPECT_EQ(text.toUtf8(), file.readAll());
    }
}

// Texts the reply must carry escaped twice (once in the view, once as the view's text inside
// the reply): quotes, backslashes, control characters, non-ASCII, line and paragraph separators,
// characters outside the basic plane and a lone surrogate.
QString awkwardText(int i)
{
    static const QString texts[] = {
        QStringLiteral("\"quoted\" and \\backslashed\\ \\\""),
        QStringLiteral("tab\tfeed\fback\bcr\r") + QChar(1) + QChar(0x1f) + QChar(0x7f) + QChar(0),
        QStringLiteral("caf\u00e9 \u00fc\u00df \u4e2d\u6587 \u20ac"),
        QStringLiteral("line\u2028separator\u2029paragraph"),
        QStringLiteral("emoji \U0001F600 and a lone ") + QChar(0xD800) + QStringLiteral(" end"),
    };
    // The index wraps round after the five texts, so 5 gives the quoted one again. The callers
    // pass counters that start at zero.
    return texts[i % std::size(texts)];
}

// A thousand layers of the kinds documents are made of: shapes with strokes and motion, texts,
// groups of five; one layer in seven has an awkward name, one text in four an awkward content.
QuorlDocument thousandLayers()
{
    QuorlDocument d;
    // A reference to the document's own list, so what is appended here is already in the returned
    // document.
    QList<Layer> &top = d.layers();
    // The step is taken in the body: a group uses up six numbers, itself and its five children,
    // and the other layers one. The last group starts at 954 and ends at 959, so the total comes
    // to exactly 1000.
    for (int i = 0; i < 1000;) {
        if (i % 60 == 54) {
            QList<Layer> children;
            // Children take the numbers after their group's, which keeps the names apart: group 54
            // holds children 55 to 59.
            for (int k = 1; k < 6; ++k)
                children.append(shape(QStringLiteral("Child %1").arg(i + k), QPointF(k * 7.25, -k)));
            top.append(group(QStringLiteral("Group %1").arg(i), children, QPointF(i, i / 3.0)));
            i += 6;
            continue;
        }
        if (i % 3 == 2) {
            Layer t(LayerKind::text, QStringLiteral("Text %1").arg(i));
            t->text = TextContent();
            // Texts come at i % 3 == 2, so i = 5 is the first that is also 1 modulo 4 and gets an
            // awkward content.
            t->text->string = i % 4 == 1 ? awkwardText(i) : QStringLiteral("Headline %1\nsecond line").arg(i);
            t->text->fontSize.base = 12 + i % 50;
            t->transform.position.base = QPointF(i % 1080, i * 1.37);
            top.append(t);
        } else {
            Layer s = shape(QStringLiteral("Shape %1").arg(i), QPointF(i % 997 + 0.125, i / 7.0));
            s->shape->type = static_cast<ShapeType>(i % 4);
            s->shape->strokeEnabled = i % 2 == 0;
            // Here i % 3 is 0 or 1, since 2 makes a text, so the fade ends at 0.5 or at 1.5. With
            // the playhead at 0.7, as the tests set it, some layers are done and others are still
            // on their way.
            s->opacity.keyframes = {{0, 0.0, Easing::linear}, {0.5 + i % 3, 1.0, Easing::easeOut}};
            top.append(s);
        }
        // The number at the end keeps the awkward names distinct. Groups never get here because of
        // the continue above, so top.last() is the layer just made.
        if (i % 7 == 3)
            top.last()->name = awkwardText(i / 7) + QString::number(i);
        ++i;
    }
    return d;
}

TEST_F(AgentViews, RepliesWrittenAsTextAreWhatQtWritesOfTheValues)
{
    // The reply the server sends is written straight as text; it must be the very bytes Qt's
    // writer makes of the same reply built as values.
    model.setMode(WorkspaceMode::motion);
    // Between the two end times of the fades in thousandLayers, so the texts contain finished as
    // well as half-way values.
    model.setCurrentTime(0.7);
    for (const bool big : {false, true}) {
        model.setDocument(big ? thousandLayers() : everyKindOfLayer());
        for (const bool keyframes : {false, true}) {
            SCOPED_TRACE(testing::Message() << "big " << big << ", keyframes " << keyframes);
            // One message goes to both sides: MCPServer::dispatch gives the bytes of a whole HTTP
            // response, RPC::handle the reply as values. Nothing edits the model between the two
            // calls, so a difference can come just from the writing.
            const QJsonObject message{{"jsonrpc", "2.0"},
                                      {"id", 3},
                                      {"method", "tools/call"},
                                      {"params", QJsonObject{{"name", "get_document"},
                                                             {"arguments", QJsonObject{{"include_keyframes", keyframes}}}}}};
            QCoro::Task<QByteArray> sent = MCPServer::dispatch(message);
            const QByteArray response = QCoro::waitFor(sent);
            QCoro::Task<std::optional<QJsonObject>> built = RPC::handle(message);
            const std::optional<QJsonObject> value = QCoro::waitFor(built);
            ASSERT_TRUE(value);
            // The body begins after the blank line that ends the headers, four bytes past the
            // place where the match starts.
            const QByteArray body = response.mid(response.indexOf("\r\n\r\n") + 4);
            EXPECT_EQ(body.toStdString(), QJsonDocument(*value).toJson(QJsonDocument::Compact).toStdString());
        }
    }
}

TEST_F(AgentViews, ViewsWrittenLaterAreWhatTheCallSawWrittenAsAtOnce)
{
    // The server writes a large view off the main thread once the call has returned, while the
    // editor goes on; a small one it writes at once. Either way the response must be the very
    // bytes of the reply built as values, whatever the editor did in between.
    QList<Layer> crowd;
    // The group has to be large on its own account, because one row asks for it alone through
    // get_layer and expects the late writing.
    for (int i = 0; i < 2100; ++i)
        crowd.append(shape(QStringLiteral("Member %1").arg(i), QPointF(i, -i)));
    QuorlDocument big = thousandLayers();
    big.layers().append(group(QStringLiteral("Crowd"), crowd, QPointF(5, 7)));
    // Puts back the document, file, selection, mode and time. Each row ends with all of these
    // changed, so it has to run before the next one.
    const auto atStart = [&] {
        model.setDocument(big);
        model.setFileURL(std::nullopt);
        model.select(std::nullopt);
        model.setMode(WorkspaceMode::motion);
        model.setCurrentTime(0.7);
    };
    atStart();
    // The ids are read once and used in later rows; they stay good because atStart puts the same
    // document back.
    const QString crowdId = uuidText(model.document().layers().last()->id);
    const QString memberId = uuidText(model.document().layers().last()->children.at(3)->id);
    // The last column tells whether the view is large enough to be written later. The single
    // member is the small case, answered with finished bytes.
    const struct {
        const char *tool;
        QJsonObject arguments;
        bool later;
    } rows[] = {
        {"get_document", {}, true},
        {"get_document", {{"include_keyframes", true}}, true},
        {"get_layer", {{"id", crowdId}}, true},
        {"get_layer", {{"id", memberId}}, false},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.tool + QJsonDocument(row.arguments).toJson(QJsonDocument::Compact).toStdString());
        atStart();
        const QJsonObject message{{"jsonrpc", "2.0"},
                                  {"id", 5},
                                  {"method", "tools/call"},
                                  {"params", QJsonObject{{"name", row.tool}, {"arguments", row.arguments}}}};
        // The expected reply is built first, from the same state the answer is made from, and
        // before the changes below.
        QCoro::Task<std::optional<QJsonObject>> built = RPC::handle(message);
        const std::optional<QJsonObject> value = QCoro::waitFor(built);
        ASSERT_TRUE(value);
        QCoro::Task<MCPServer::Answer> answered = MCPServer::answer(message);
        const MCPServer::Answer answer = QCoro::waitFor(answered);
        // Without this check a row could pass by being written at once, and the late path would go
        // untested.
        ASSERT_EQ(std::holds_alternative<LaterJSONResponse>(answer), row.later);

        // Meanwhile everything the views read changes.
        model.setDocument(everyKindOfLayer());
        model.setMode(WorkspaceMode::design);
        model.setCurrentTime(7);
        // A selection in the new document, so "selection" and "active_layer" would differ too if
        // the late writing read the model.
        model.select(QList<QUuid>{model.document().layers().at(3)->id}, false);
        model.setFileURL(path(QStringLiteral("Other.quorl")));

        // Written on another thread, as the server does it. get() waits for the result, so the
        // captured answer outlives the work.
        const QByteArray response = std::async(std::launch::async, [&] {
                                        if (const auto *later = std::get_if<LaterJSONResponse>(&answer))
                                            return later->write();
                                        return std::get<QByteArray>(answer);
                                    }).get();
        // The whole response is compared, with status line and headers, so a length worked out for
        // the late text has to be right as well.
        EXPECT_EQ(response.toStdString(),
                  HTTPRequest::jsonResponse(200, QJsonDocument(*value).toJson(QJsonDocument::Compact)).toStdString());
    }

    // A batch: each of its large views written at its own place among the other replies.
    atStart();
    QJsonArray batch, replies;
    // The null in the middle stands for a ping: two large views with a small reply between them,
    // so a text put in the wrong place would show.
    for (const QJsonValue &arguments : {QJsonValue(QJsonObject()), QJsonValue(), QJsonValue(QJsonObject{{"include_keyframes", true}})}) {
        // The ids are the places in the batch, 0, 1 and 2, which ties each reply to its message.
        const QJsonObject message = arguments.isObject()
            ? QJsonObject{{"jsonrpc", "2.0"}, {"id", batch.size()}, {"method", "tools/call"},
                          {"params", QJsonObject{{"name", "get_document"}, {"arguments", arguments}}}}
            : QJsonObject{{"jsonrpc", "2.0"}, {"id", batch.size()}, {"method", "ping"}};
        batch.append(message);
        QCoro::Task<std::optional<QJsonObject>> built = RPC::handle(message);
        replies.append(*QCoro::waitFor(built));
    }
    QCoro::Task<MCPServer::Answer> answered = MCPServer::answer(batch);
    const MCPServer::Answer answer = QCoro::waitFor(answered);
    ASSERT_TRUE(std::holds_alternative<LaterJSONResponse>(answer));
    // Two texts for three messages: the views are kept for later, and the ping's reply is not
    // among them.
    EXPECT_EQ(std::get<LaterJSONResponse>(answer).texts.size(), 2u);
    EXPECT_EQ(std::get<LaterJSONResponse>(answer).write().toStdString(),
              HTTPRequest::jsonResponse(200, QJsonDocument(replies).toJson(QJsonDocument::Compact)).toStdString());
}

TEST_F(AgentViews, AnEditedTextIsMeasuredAgain)
{
    const QString id = uuidText(idOf(QStringLiteral("Title")));
    // Goes through the tool each time, so an old measurement kept somewhere along the way would be
    // seen here.
    const auto width = [&] {
        return ok(QStringLiteral("get_layer"), {{"id", id}}).toObject().value("bounds").toObject().value("width").toDouble();
    };
    const double before = width();
    EXPECT_EQ(width(), before);
    ok(QStringLiteral("update_layer"), {{"id", id}, {"text", "Hello, and a good deal more"}});
    // The text grows from 5 to 27 characters, so more than three times the width is expected even
    // if the letters differ in width.
    EXPECT_GT(width(), before * 3);
    ok(QStringLiteral("update_layer"), {{"id", id}, {"font_size", 36}});
    // The text is still the long one, so falling below that bound must come from the new font
    // size: a change of size has to lead to a new measurement just as a change of text does.
    EXPECT_LT(width(), before * 3);
    // One undo for each of the two updates. Afterwards the width must be exactly the first one,
    // not merely close to it.
    ok(QStringLiteral("undo"));
    ok(QStringLiteral("undo"));
    EXPECT_EQ(width(), before);
}

}  // namespace
}  // namespace quorl::test
