/*
 * Pins down how layers behave as values: their JSON form, their copy-on-write sharing, their
 * bounds, their keyframe tracks and their transitions. Small builders make rectangle and group
 * layers, and the codec helpers carry a value to JSON text and back, so one equality check covers
 * both writing and reading. The table-driven tests keep an untouched value beside the one they
 * change and compare the two in value, file text and held storage. The tests share no mutable
 * state of this file's own and can run in any order.
 */
#include "model/layer.h"

#include <QJsonDocument>
#include <QSet>

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <thread>

using namespace quorl;

namespace {

const JsonPath root;

// If a codec returned something other than an object, toObject() would give an empty one, so the
// key counts checked below would drop to 0.
template <class T>
QJsonObject encodeObject(const T &v)
{
    return JsonCodec<T>::encode(v).toObject();
}

// Text that does not parse as a JSON object gives an empty QJsonObject, so it reaches the codec as
// an object with no keys at all.
template <class T>
T decodeText(const QByteArray &text)
{
    return JsonCodec<T>::decode(QJsonDocument::fromJson(text).object(), root);
}

// Goes through compact text and not just the in-memory object, so numbers and strings also have to
// survive Qt's JSON writer and parser.
template <class T>
T roundTrip(const T &v)
{
    const QByteArray text = QJsonDocument(encodeObject(v)).toJson(QJsonDocument::Compact);
    return decodeText<T>(text);
}

// The rectangle is centred on the layer's own origin, and pos places that origin in the parent.
// With w = 100, h = 50 the local box runs from (-50, -25) to (50, 25).
Layer rect(double w, double h, QPointF pos = {0, 0}, double rotation = 0)
{
    Layer l(LayerKind::shape, QStringLiteral("Rect"));
    ShapeContent s;
    s.setSize(AnimatableSize(QSizeF(w, h)));
    l->shape = s;
    l->transform.position = AnimatablePoint(pos);
    l->transform.rotation = AnimatableDouble(rotation);
    l->outTime = 10;
    return l;
}

// Children stay in the order given. That order matters to the bounds tests, where a mask affects
// the layers listed after it.
Layer group(QList<Layer> children)
{
    Layer g(LayerKind::group, QStringLiteral("Group"));
    g->children = std::move(children);
    return g;
}

// A failed ASSERT in a helper returns from the helper alone, so it keeps an empty optional from
// being dereferenced here while the calling test carries on.
void expectRect(const std::optional<QRectF> &r, QRectF expected, double tol = 1e-9)
{
    ASSERT_TRUE(r.has_value());
    EXPECT_NEAR(r->x(), expected.x(), tol);
    EXPECT_NEAR(r->y(), expected.y(), tol);
    EXPECT_NEAR(r->width(), expected.width(), tol);
    EXPECT_NEAR(r->height(), expected.height(), tol);
}

}  // namespace

// ---- contents ---------------------------------------------------------------------------

TEST(LayerContents, DefaultsRoundTripWithEveryKey)
{
    const QJsonObject shape = encodeObject(ShapeContent());
    // The counts fix the number of keys in the file form, so a key added to or dropped from a
    // content type has to be reflected here even when it still round-trips.
    EXPECT_EQ(shape.size(), 20);
    EXPECT_EQ(shape.value(QLatin1String("subpaths")), QJsonArray());
    EXPECT_EQ(shape.value(QLatin1String("evenOdd")), QJsonValue(false));
    EXPECT_EQ(roundTrip(ShapeContent()), ShapeContent());
    EXPECT_EQ(encodeObject(TextContent()).size(), 7);
    EXPECT_EQ(roundTrip(TextContent()), TextContent());
    EXPECT_EQ(encodeObject(VideoContent()).size(), 6);
    EXPECT_EQ(roundTrip(VideoContent()), VideoContent());
    EXPECT_EQ(encodeObject(Material(QStringLiteral("grain"), MaterialMode::pattern)).size(), 8);
}

TEST(LayerContents, EveryKeyIsRequiredAndEnumsAreExact)
{
    // Dropping any one key, or spelling an enum value differently, fails the read.
    auto checkAllKeysRequired = [](const QJsonObject &full, auto decode) {
        for (const QString &key : full.keys()) {
            // Each pass starts again from the full object, so exactly one key is missing and the
            // message names the key whose absence was accepted.
            QJsonObject o = full;
            o.remove(key);
            EXPECT_THROW(decode(o), DecodeError) << key.toStdString();
        }
    };
    checkAllKeysRequired(encodeObject(ShapeContent()), [](const QJsonObject &o) { JsonCodec<ShapeContent>::decode(o, root); });
    checkAllKeysRequired(encodeObject(TextContent()), [](const QJsonObject &o) { JsonCodec<TextContent>::decode(o, root); });
    checkAllKeysRequired(encodeObject(VideoContent()), [](const QJsonObject &o) { JsonCodec<VideoContent>::decode(o, root); });
    checkAllKeysRequired(encodeObject(Material(QStringLiteral("paper"), MaterialMode::screen)),
                         [](const QJsonObject &o) { JsonCodec<Material>::decode(o, root); });
    checkAllKeysRequired(encodeObject(Effect(EffectKind::bloom)), [](const QJsonObject &o) { JsonCodec<Effect>::decode(o, root); });

    struct BadValue {
        const char *key;
        QJsonValue value;
    };
    // Each row breaks one key of an otherwise valid shape: names outside the accepted spellings, a
    // fractional value for the whole number of points, and a numeric string that must not be
    // turned into a number.
    const BadValue shapeBad[] = {
        {"fillType", QStringLiteral("Solid")},
        {"cap", QStringLiteral("Round")},
        {"type", QStringLiteral("circle")},
        {"points", 5.5},
        {"dash", QStringLiteral("0")},
    };
    for (const BadValue &b : shapeBad) {
        QJsonObject o = encodeObject(ShapeContent());
        o.insert(QLatin1String(b.key), b.value);
        EXPECT_THROW(JsonCodec<ShapeContent>::decode(o, root), DecodeError) << b.key;
    }
    QJsonObject text = encodeObject(TextContent());
    text.insert(QLatin1String("alignment"), QStringLiteral("justify"));
    EXPECT_THROW(JsonCodec<TextContent>::decode(text, root), DecodeError);
    // An empty object has to be refused here too, so a raster cannot be read as a default value
    // when its data is absent.
    EXPECT_THROW(decodeText<RasterContent>("{}"), DecodeError);
}

TEST(LayerContents, EnumerationLookupsAreExact)
{
    // The lookup takes the raw spelling and gives an empty result for anything else. Labels meant
    // for display, such as "Path" or "Hue Shift", are not accepted in its place.
    EXPECT_EQ(enumFromRaw<ShapeType>(u"path"), ShapeType::path);
    EXPECT_EQ(shapeTypeLabel(ShapeType::path), QStringLiteral("Path"));
    EXPECT_FALSE(enumFromRaw<ShapeType>(u"Path"));
    EXPECT_EQ(enumFromRaw<EffectKind>(u"pixellate"), EffectKind::pixellate);
    for (const char16_t *wrong : {u"pixelate", u"Pixellate", u"Hue Shift"})
        EXPECT_FALSE(enumFromRaw<EffectKind>(wrong));
    // Fixes the numeric positions of these enumerators, so inserting or reordering values ahead of
    // them is noticed here.
    EXPECT_EQ(int(LineJoin::bevel), 2);
    EXPECT_EQ(int(LineCap::square), 2);
    EXPECT_EQ(int(BlendMode::luminosity), 15);
}

// The source time is sourceStart + (t - in) * speed, with in = 2 here: t = 4 gives 1 + 2 * 2 = 5.
// The result is held between 0 and 0.001 short of the source duration, so t = 100 gives 9.999. At
// t = 1 the formula gives -1, which becomes 0 and not sourceStart.
TEST(LayerContents, VideoTimeMapping)
{
    VideoContent v;
    v.sourceStart = 1;
    v.speed = 2;
    v.sourceDuration = 10;
    const std::pair<double, double> cases[] = {{2, 1}, {4, 5}, {6.4995, 9.999}, {100, 9.999}, {1, 0}, {designTime, 0}};
    for (auto [t, expected] : cases)
        EXPECT_NEAR(v.sourceTime(t, 2), expected, 1e-9) << t;
}

TEST(LayerEffects, TableAndClamping)
{
    // A new effect starts enabled, with a base amount that depends on its kind and no keyframes.
    // Two effects of the same kind still get different ids.
    const Effect p(EffectKind::posterize);
    EXPECT_TRUE(p.enabled);
    EXPECT_EQ(p.amount.base, 6);
    EXPECT_FALSE(p.amount.isAnimated());
    EXPECT_NE(Effect(EffectKind::posterize).id, p.id);
    EXPECT_EQ(effectDisplayName(EffectKind::hue), QStringLiteral("Hue Shift"));
    // The range is a separate helper that callers apply themselves: contrast 5 clamps to 4 and
    // brightness -2 to -1, while an amount stored in an effect is left as it is.
    EXPECT_EQ(effectRange(EffectKind::contrast).clamp(5), 4);
    EXPECT_EQ(effectRange(EffectKind::brightness).clamp(-2), -1);
    EXPECT_EQ(effectRange(EffectKind::hue).lower, -180);

    Effect blur(EffectKind::gaussianBlur);
    blur.amount.base = 500;  // amounts are never clamped by the model
    blur.enabled = false;
    EXPECT_EQ(roundTrip(blur), blur);
}

TEST(LayerMaterials, NewMaterialDefaults)
{
    // The starting threshold depends on the texture name. A name with no value of its own gets
    // 0.35, the same as halftone, while the other settings are equal for each texture in the
    // table.
    const std::pair<const char *, double> thresholds[] = {
        {"halftone", 0.35}, {"scratches", 0.06}, {"grain", 0.12}, {"0F8FAD5B-D9CB-469F-A165-70867728950E", 0.35}};
    for (auto [texture, threshold] : thresholds) {
        const Material m(QString::fromLatin1(texture), MaterialMode::multiply);
        EXPECT_EQ(m.threshold, threshold) << texture;
        EXPECT_EQ(m.softness, 0.18);
        EXPECT_EQ(m.amount, AnimatableDouble(1.0));
        EXPECT_EQ(m.scale, 1);
        EXPECT_FALSE(m.invert);
        EXPECT_EQ(m.seed, 0);
    }
    QJsonObject o = encodeObject(Material(QStringLiteral("grain"), MaterialMode::distress));
    o.insert(QLatin1String("mode"), QStringLiteral("burn"));
    EXPECT_THROW(JsonCodec<Material>::decode(o, root), DecodeError);
}

// The flag picks the wording for an entry (true) or an exit (false), so the same kind can read
// "Write Off" on the way out. When reading, the kind must match its raw spelling and the duration
// must be present.
TEST(LayerTransitions, NamesAndStrictKinds)
{
    EXPECT_EQ(transitionName(TransitionKind::below, false), QStringLiteral("Slide Down"));
    EXPECT_EQ(transitionName(TransitionKind::writeOn, false), QStringLiteral("Write Off"));
    EXPECT_EQ(transitionName(TransitionKind::left, true), QStringLiteral("Slide from Left"));
    EXPECT_THROW(decodeText<Transition>(R"({"kind": "slide_left", "duration": 1})"), DecodeError);
    EXPECT_THROW(decodeText<Transition>(R"({"kind": "fade"})"), DecodeError);
}

// ---- the record -------------------------------------------------------------------------

TEST(LayerRecord, OptionalKeysAreLeftOutAndReadBackAsAbsent)
{
    // A plain rectangle has none of the optional parts, so this one layer can show that each of
    // the listed keys is left out.
    const Layer l = rect(10, 10);
    const QJsonObject o = encodeObject(l);
    for (const char *key : {"mask", "container", "text", "raster", "video", "transitionIn", "transitionOut", "material"})
        EXPECT_FALSE(o.contains(QLatin1String(key))) << key;
    EXPECT_EQ(roundTrip(l), l);

    // An explicit null has to read the same as a missing key for these members, and the result
    // must equal the original layer, not merely decode without an error.
    QJsonObject withNulls = o;
    for (const char *key : {"mask", "container", "text", "material"})
        withNulls.insert(QLatin1String(key), QJsonValue::Null);
    EXPECT_EQ(JsonCodec<Layer>::decode(withNulls, root), l);

    // Unlike the optional parts, these keys have no fallback: even an empty children or effects
    // list has to be written out for the layer to be read again.
    for (const char *required : {"children", "effects", "transform", "inTime", "blendMode"}) {
        QJsonObject missing = o;
        missing.remove(QLatin1String(required));
        EXPECT_THROW(JsonCodec<Layer>::decode(missing, root), DecodeError) << required;
    }
    QJsonObject wrongCase = o;
    wrongCase.insert(QLatin1String("blendMode"), QStringLiteral("Multiply"));
    EXPECT_THROW(JsonCodec<Layer>::decode(wrongCase, root), DecodeError);
}

// The flag has three states: absent, false and true. Only true on a group makes a container; on a
// shape layer the stored true is ignored.
TEST(LayerRecord, ContainerFlagOnlyCountsOnGroups)
{
    Layer g = group({});
    EXPECT_FALSE(g.isContainer());
    g->container = false;
    EXPECT_FALSE(g.isContainer());
    g->container = true;
    EXPECT_TRUE(g.isContainer());
    Layer s = rect(1, 1);
    s->container = true;
    EXPECT_FALSE(s.isContainer());
}

TEST(LayerRecord, ContentGettersNeverFailAndSettersNeverAdd)
{
    Layer t(LayerKind::text, QStringLiteral("T"));
    // The layer was created without any text, so the getter answers with the default content.
    // Reading it this way does not add a text member to the layer.
    EXPECT_EQ(t.textContent().fontName, QStringLiteral("HelveticaNeue-Medium"));
    EXPECT_EQ(t.textContent().fontSize.base, 72);
    TextContent changed;
    changed.string = QStringLiteral("Hello");
    // The setter replaces content that is already there and otherwise drops the value. A caller
    // who wants to give a layer text must first assign the member itself, as is done below.
    t.setTextContent(changed);
    EXPECT_FALSE(t->text.has_value());
    t->text = TextContent();
    t.setTextContent(changed);
    EXPECT_EQ(t->text->string, QStringLiteral("Hello"));

    EXPECT_EQ(t.materialContent().texture, QStringLiteral("grain"));
    EXPECT_EQ(t.materialContent().threshold, 0.12);

    const QUuid unknown = QUuid::createUuid();
    // An unknown id gives back a fresh gaussian blur with amount 10 that belongs to no list.
    // Changing it has no effect on the layer, and setEffect with the same unknown id appends
    // nothing.
    const Effect detached = t.effect(unknown);
    EXPECT_EQ(detached.kind, EffectKind::gaussianBlur);
    EXPECT_EQ(detached.amount.base, 10);
    t.setEffect(unknown, Effect(EffectKind::bloom));
    EXPECT_TRUE(t->effects.isEmpty());
}

// New ids have to reach down through the children and into their effects, since two live layers
// with the same effect id would also share that effect's track id.
TEST(LayerRecord, WithNewIDsChangesEveryIdAndNothingElse)
{
    Layer a = rect(1, 1);
    a->effects = {Effect(EffectKind::sepia)};
    Layer b = rect(2, 2);
    b->effects = {Effect(EffectKind::invert)};
    const Layer g = group({a, b});

    const Layer copy = g.withNewIDs();
    EXPECT_NE(copy->id, g->id);
    for (int i = 0; i < 2; ++i) {
        EXPECT_NE(copy->children[i]->id, g->children[i]->id);
        EXPECT_NE(copy->children[i]->effects[0].id, g->children[i]->effects[0].id);
    }
    // Restoring the ids gives back the original exactly.
    Layer restored = copy;
    // Puts the old ids back one by one, so that any other difference introduced by withNewIDs()
    // would show up in the final comparison.
    restored->id = g->id;
    for (int i = 0; i < 2; ++i) {
        restored->children[i]->id = g->children[i]->id;
        restored->children[i]->effects[0].id = g->children[i]->effects[0].id;
    }
    EXPECT_EQ(restored, g);
    // Each call draws ids of its own, so copying the same group twice does not produce twins.
    EXPECT_NE(g.withNewIDs()->id, copy->id);
}

TEST(LayerRecord, CopiesShareUntilWritten)
{
    const Layer original = group({rect(1, 1), rect(2, 2)});
    Layer copy = original;
    EXPECT_TRUE(copy.sharesDataWith(original));
    // Each non-const arrow on this path detaches what it passes through: the group's record, its
    // child list and the first child's record. The second child is never written to, so both trees
    // go on pointing at the same record for it.
    copy->children[0]->name = QStringLiteral("Edited");
    EXPECT_FALSE(copy.sharesDataWith(original));
    EXPECT_EQ(original->children[0]->name, QStringLiteral("Rect"));
    // The untouched sibling is still one record in both trees.
    EXPECT_TRUE(copy->children[1].sharesDataWith(original->children[1]));
}

// The contents most layers lack are held apart from the record: a copy shares them, a write
// through a copy changes that copy alone, and they read, compare and write to the file as plain
// optional values do.
TEST(LayerRecord, RareContentsAreSharedUntilWrittenAndReadAsOptionals)
{
    Layer text(LayerKind::text, QStringLiteral("Title"));
    text->text = TextContent{};
    text->text->string = QStringLiteral("Hello");
    text->transitionIn = Transition{TransitionKind::pop, 0.5};
    text->material = Material(QStringLiteral("grain"), MaterialMode::distress);

    Layer copy = text;
    // There are two levels of sharing. Writing a field of the record gives the copy its own
    // record, but text, material and transitions are still held in common until one of them is
    // itself written.
    copy->name = QStringLiteral("Copy");  // the record alone
    EXPECT_TRUE(copy->text.sharesWith(text->text));
    EXPECT_TRUE(copy->material.sharesWith(text->material));
    // Detaches the text alone. The transition, which is not touched, must remain shared
    // afterwards.
    copy->text->string = QStringLiteral("Changed");
    EXPECT_FALSE(copy->text.sharesWith(text->text));
    EXPECT_EQ(text->text->string, QStringLiteral("Hello"));
    EXPECT_EQ(copy->text->string, QStringLiteral("Changed"));
    EXPECT_TRUE(copy->transitionIn.sharesWith(text->transitionIn));

    // Equal values are equal whether shared or not; absent ones only to absent ones.
    Layer again = text;
    // Building a new TextContent from the old one gives equal contents in separate storage, so the
    // equality below cannot be satisfied by comparing pointers.
    again->text = TextContent(*text->text);
    EXPECT_FALSE(again->text.sharesWith(text->text));
    EXPECT_EQ(again, text);
    // From here on the material is absent: it compares equal to nullopt, while materialContent()
    // still answers with the default, whose texture is also "grain".
    again->material.reset();
    EXPECT_NE(again, text);
    EXPECT_FALSE(again->material.has_value());
    EXPECT_EQ(again->material, std::nullopt);
    EXPECT_EQ(again.materialContent().texture, Material(QStringLiteral("grain"), MaterialMode::distress).texture);
    // Converting to and from a plain std::optional works in both directions, and assigning an
    // empty one clears the member just as reset() does.
    const std::optional<Transition> kept = again->transitionIn;
    EXPECT_EQ(kept, (Transition{TransitionKind::pop, 0.5}));
    again->transitionIn = std::optional<Transition>();
    EXPECT_FALSE(again->transitionIn);

    // Through the file: present contents come back equal, absent keys stay absent.
    const Layer read = roundTrip(text);
    EXPECT_EQ(read, text);
    const QJsonObject written = encodeObject(Layer(LayerKind::shape, QStringLiteral("Plain")));
    for (const char *key : {"text", "raster", "video", "transitionIn", "transitionOut", "material"})
        EXPECT_FALSE(written.contains(QLatin1String(key))) << key;
}

// The shape properties most layers leave as they were made (size, corner and inner radius,
// points, gradient end and angle, dash and gap, trim) take no room until one is set, and then one
// group for all: reading makes none, a copy shares it until written and then changes alone, one
// set back to its first value (or reached for writing and left) is the same as one never set in
// value and file, and in room too once set back through a setter. A set one comes back from the
// file as it was. Walking the tracks for writing makes no room either.
TEST(ShapeRareProperties, ShareUntilWrittenAndUnsetEqualsNeverSet)
{
    // One row per property, with callbacks in place of member pointers because the properties
    // differ in type and some have no track.
    struct Case {
        const char *track;  // null: the property has no track
        std::function<void(ShapeContent &, double)> write;  // a value (base and one keyframe) from a number
        std::function<void(ShapeContent &)> setBack;
        std::function<void(ShapeContent &)> reach;  // for writing, leaving it as it was
    };
    // Writes through the reference handed out by edit(). The single keyframe sits at time 0, which
    // the shift check near the end of the loop relies on.
    const auto keyed = [](auto &property, auto value) {
        property.base = value;
        property.keyframes = {{0, value, Easing::linear}};
    };
    using R = ShapeContent::Rare;
    // setBack goes through a setter, which drops the keyframes along with the base value and can
    // let go of the shared group. reach goes through edit(), which makes the group and leaves it
    // there even though the values end up unchanged.
    const std::vector<Case> cases = {
        {"size", [&](ShapeContent &s, double v) { keyed(s.edit().size, QSizeF(v, v)); },
         [](ShapeContent &s) { s.setSize(QSizeF(200, 200)); }, [](ShapeContent &s) { s.edit().size.keyframes.clear(); }},
        {"corner", [&](ShapeContent &s, double v) { keyed(s.edit().cornerRadius, v); },
         [](ShapeContent &s) { s.setCornerRadius(0.0); }, [](ShapeContent &s) { s.edit().cornerRadius.keyframes.clear(); }},
        {nullptr, [](ShapeContent &s, double v) { s.setPoints(qint64(v)); }, [](ShapeContent &s) { s.setPoints(5); },
         [](ShapeContent &s) { ++s.edit().points, --s.edit().points; }},
        {"inner", [&](ShapeContent &s, double v) { keyed(s.edit().innerRatio, v); },
         [](ShapeContent &s) { s.setInnerRatio(0.45); }, [](ShapeContent &s) { s.edit().innerRatio.base = 0.45; }},
        {"fill2", [&](ShapeContent &s, double v) { keyed(s.edit().fill2, RGBA(v / 10, 0, 0, 1)); },
         [](ShapeContent &s) { s.setFill2(RGBA(1, 1, 1, 1)); }, [](ShapeContent &s) { s.edit(); }},
        {"angle", [&](ShapeContent &s, double v) { keyed(s.edit().gradientAngle, v); },
         [](ShapeContent &s) { s.setGradientAngle(90.0); }, [](ShapeContent &s) { s.edit(); }},
        {nullptr, [](ShapeContent &s, double v) { s.setDash(v); }, [](ShapeContent &s) { s.setDash(0); },
         [](ShapeContent &s) { s.edit().dash = 0; }},
        {nullptr, [](ShapeContent &s, double v) { s.setGap(v); }, [](ShapeContent &s) { s.set(&R::gap, 0.0); },
         [](ShapeContent &s) { s.edit().gap = 0; }},
        {"trimStart", [&](ShapeContent &s, double v) { keyed(s.edit().trimStart, v / 10); },
         [](ShapeContent &s) { s.setTrimStart(0.0); }, [](ShapeContent &s) { s.edit(); }},
        {"trimEnd", [&](ShapeContent &s, double v) { keyed(s.edit().trimEnd, v / 10); },
         [](ShapeContent &s) { s.setTrimEnd(AnimatableDouble(1.0)); }, [](ShapeContent &s) { s.edit(); }},
    };
    const ShapeContent never;
    const QByteArray neverText = QJsonDocument(encodeObject(never)).toJson(QJsonDocument::Compact);
    ShapeContent all;  // every one set, then every one set back
    for (const Case &c : cases) {
        SCOPED_TRACE(c.track ? c.track : "untracked");
        EXPECT_FALSE(never.holdsRare());

        ShapeContent set;
        // 7 and 3 differ from each other and from each property's first value, so both writes
        // count as changes. Colour and trim divide by 10 and become 0.7 and 0.3, which keeps them
        // between 0 and 1.
        c.write(set, 7);
        c.write(all, 7);
        EXPECT_TRUE(set.holdsRare());
        EXPECT_NE(set, never);
        const ShapeContent before = set;
        ShapeContent copy = set;
        EXPECT_TRUE(copy.sharesRareWith(set));
        // The copy has to detach before it changes. The snapshot taken earlier shows that the
        // original kept its value and not merely its storage.
        c.write(copy, 3);
        EXPECT_FALSE(copy.sharesRareWith(set));
        EXPECT_EQ(set, before);
        EXPECT_NE(copy, set);

        // Reading, even where it could write, makes no room.
        ShapeContent read;
        // The object is deliberately not const, so this also covers the case where a non-const
        // overload could be picked and create storage on a mere read.
        EXPECT_EQ(read.rare(), never.rare());
        EXPECT_EQ(read.size().base, QSizeF(200, 200));
        EXPECT_EQ(read.trimEnd().value(1), 1.0);
        EXPECT_FALSE(read.holdsRare());

        // Through the file: the set value comes back, the unset one stays without room.
        EXPECT_EQ(roundTrip(set), set);
        EXPECT_FALSE(roundTrip(never).holdsRare());

        // The two ways back differ in storage: after setBack the group is gone, after reach it is
        // still held. Both must nevertheless equal the untouched shape and be written as the same
        // bytes.
        ShapeContent back = set;
        c.setBack(back);
        EXPECT_FALSE(back.holdsRare());
        ShapeContent reached = never;
        c.reach(reached);
        EXPECT_TRUE(reached.holdsRare());
        for (const ShapeContent &unset : {back, reached}) {
            EXPECT_EQ(unset, never);
            EXPECT_EQ(QJsonDocument(encodeObject(unset)).toJson(QJsonDocument::Compact), neverText);
        }

        // A walk that may write: an unset property stays unset, a set one takes the change.
        Layer path(LayerKind::shape, QStringLiteral("Path"));
        path->shape = ShapeContent();
        path.applyToAllTracks(TrackOp::shift(1));
        EXPECT_FALSE(path->shape->holdsRare());
        if (c.track) {
            // The keyframe written at time 0 moves to 2. As that is the only time reported, the
            // shift has reached the named track and no other track has gained a keyframe.
            path->shape = set;
            path.apply(TrackOp::shift(2), QString::fromLatin1(c.track));
            EXPECT_EQ(path.allKeyframeTimes(), QList<double>{2});
        }
    }
    // The group goes only when the last of them is back.
    for (const Case &c : cases) {
        // Checked before each step, so with nine of the ten properties already back the last one
        // alone must still keep the group alive.
        EXPECT_TRUE(all.holdsRare());
        c.setBack(all);
    }
    EXPECT_FALSE(all.holdsRare());
    EXPECT_EQ(all, never);
    // A value that reads as the first one but is written otherwise keeps its room.
    ShapeContent negativeZero;
    // -0.0 == 0.0 is true in floating point, so ordinary equality cannot decide whether the group
    // may be let go: the sign would be lost from the file.
    negativeZero.setDash(-0.0);
    EXPECT_TRUE(negativeZero.holdsRare());
}

// A layer's effects and children take one pointer until it has some: a copy written changes
// alone, a list emptied again (cleared, assigned empty, or its last item removed) is the same as
// one never filled in value, file and room, reading one makes no room, and a filled one comes
// back from the file as it was.
TEST(LayerRareLists, ShareUntilWrittenAndEmptiedEqualsNeverFilled)
{
    // One row per list. The empty entries are separate routes to an empty list, because each of
    // them has to release the storage by itself.
    struct Case {
        const char *key;
        std::function<void(Layer &, int)> add;  // one more item, told apart by the number
        std::function<bool(const Layer &)> held;
        std::function<qsizetype(const Layer &)> count;
        std::vector<std::function<void(Layer &)>> empty;
    };
    // The number ends up in the amount, so effects added with different numbers can be told apart
    // by value as well as by id.
    const auto effect = [](int n) {
        Effect e(EffectKind::gaussianBlur);
        e.amount = AnimatableDouble(n);
        return e;
    };
    const std::vector<Case> cases = {
        {"effects", [&](Layer &l, int n) { l->effects.append(effect(n)); },
         [](const Layer &l) { return l->effects.isHeld(); }, [](const Layer &l) { return l->effects.size(); },
         {[](Layer &l) { l->effects.clear(); }, [](Layer &l) { l->effects = QList<Effect>(); },
          [](Layer &l) { l->effects.removeIf([](const Effect &) { return true; }); },
          [](Layer &l) {
              // Takes the items out one at a time, so the storage has to be released on the last
              // removal and not just by a bulk operation.
              while (!l->effects.isEmpty())
                  l->effects.removeAt(0);
          }}},
        {"children", [](Layer &l, int n) { l->children.append(Layer(LayerKind::shape, QStringLiteral("Child %1").arg(n))); },
         [](const Layer &l) { return l->children.isHeld(); }, [](const Layer &l) { return l->children.size(); },
         {[](Layer &l) { l->children.clear(); }, [](Layer &l) { l->children = QList<Layer>(); },
          [](Layer &l) {
              while (!l->children.isEmpty())
                  l->children.takeLast();
          }}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.key);
        const Layer never(LayerKind::group, QStringLiteral("Group"));
        EXPECT_FALSE(c.held(never));
        const QByteArray neverText = QJsonDocument(encodeObject(never)).toJson(QJsonDocument::Compact);

        // Read through a handle that may write: still no room.
        Layer read = never;
        // These calls and the two loops below run on a non-const layer, so even a begin() that
        // allows writing must leave an empty list without storage. The loop bodies report a
        // failure because they should never be entered.
        EXPECT_TRUE(read->effects.isEmpty() && read->children.isEmpty());
        EXPECT_EQ(read->effects.size() + read->children.size(), 0);
        for (const Layer &child : read->children)
            ADD_FAILURE() << qPrintable(child->name);
        for (Effect &e : read->effects)
            ADD_FAILURE() << qPrintable(e.id.toString());
        EXPECT_FALSE(c.held(read));
        EXPECT_EQ(read, never);

        Layer filled = never;
        c.add(filled, 1);
        c.add(filled, 2);
        EXPECT_TRUE(c.held(filled));
        EXPECT_NE(filled, never);
        const Layer before = filled;
        Layer copy = filled;
        // The third item goes to the copy alone, leaving counts of 2 and 3. The earlier snapshot
        // confirms that the two original items are unchanged.
        c.add(copy, 3);
        EXPECT_EQ(filled, before);
        EXPECT_EQ(c.count(filled), 2);
        EXPECT_EQ(c.count(copy), 3);

        // Through the file: the filled list comes back, the empty one stays without room.
        EXPECT_EQ(roundTrip(filled), filled);
        EXPECT_FALSE(c.held(roundTrip(never)));

        for (std::size_t k = 0; k < c.empty.size(); ++k) {
            SCOPED_TRACE(k);
            // Each route starts from a fresh copy that still shares with the filled layer, so this
            // also checks that emptying the copy leaves the two items in the original.
            Layer emptied = filled;
            c.empty[k](emptied);
            EXPECT_FALSE(c.held(emptied));
            EXPECT_EQ(c.count(filled), 2);
            EXPECT_EQ(emptied, never);
            EXPECT_EQ(QJsonDocument(encodeObject(emptied)).toJson(QJsonDocument::Compact), neverText);
        }
    }
    // An empty list costs one pointer inside each layer, so a change that stored anything else
    // inline would be caught here.
    EXPECT_EQ(sizeof(SharedList<Layer>), sizeof(void *));
    EXPECT_EQ(sizeof(SharedList<Effect>), sizeof(void *));
}

// A layer's scale and rotation take no room until set, as a page's paths leave them: reading
// them through a handle that may write, reading them from a file and walking the tracks for
// writing make none; a copy written changes alone; one set back to its first value is the same as
// one never set in value, file and room; and a set one comes back from the file as it was.
TEST(TransformRareParts, ShareUntilWrittenAndSetBackEqualsNeverSet)
{
    struct Case {
        const char *track;
        std::function<void(Layer &, double)> write;  // base and one keyframe from a number
        std::function<bool(const Layer &)> held;
        std::function<void(Layer &)> setBack;
    };
    // The keyframe goes to time 1 here, so a later shift by 2 has to bring it to 3.
    const auto keyed = [](auto &property, auto value) {
        property.base = value;
        property.keyframes = {{1, value, Easing::linear}};
    };
    // edit() is the call that creates storage. Assigning a plain value replaces the whole
    // property, keyframes included, which is how a part set back to its first value can be
    // released.
    const std::vector<Case> cases = {
        {"scale", [&](Layer &l, double v) { keyed(l->transform.scale.edit(), QSizeF(v, v / 2)); },
         [](const Layer &l) { return l->transform.scale.isSet(); }, [](Layer &l) { l->transform.scale = QSizeF(1, 1); }},
        {"rotation", [&](Layer &l, double v) { keyed(l->transform.rotation.edit(), v * 10); },
         [](const Layer &l) { return l->transform.rotation.isSet(); }, [](Layer &l) { l->transform.rotation = 0.0; }},
    };
    const Layer never(LayerKind::shape, QStringLiteral("Path"));
    const QByteArray neverText = QJsonDocument(encodeObject(never)).toJson(QJsonDocument::Compact);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.track);
        EXPECT_FALSE(c.held(never));

        Layer read = never;
        // With nothing set the transform is the identity at any time tried here. Reading through
        // the arrow, evaluating it and walking the tracks for writing must each leave both parts
        // unset.
        EXPECT_EQ(read->transform.at(2), QTransform());
        EXPECT_TRUE(read->transform.scale->keyframes.isEmpty() && read->transform.rotation->keyframes.isEmpty());
        read.applyToAllTracks(TrackOp::shift(1));
        EXPECT_FALSE(c.held(read));
        EXPECT_FALSE(c.held(roundTrip(never)));

        Layer set = never;
        c.write(set, 3);
        EXPECT_TRUE(c.held(set));
        EXPECT_NE(set, never);
        const Layer before = set;
        Layer copy = set;
        c.write(copy, 7);
        EXPECT_EQ(set, before);
        EXPECT_NE(copy, set);
        EXPECT_EQ(roundTrip(set), set);
        // The shift moves the keyframe from 1 to 3 in this layer. The earlier snapshot shared the
        // same storage until this write and must still report 1.
        set.apply(TrackOp::shift(2), QString::fromLatin1(c.track));
        EXPECT_EQ(set.allKeyframeTimes(), QList<double>{3});
        EXPECT_EQ(before.allKeyframeTimes(), QList<double>{1});

        Layer back = set;
        c.setBack(back);
        EXPECT_FALSE(c.held(back));
        EXPECT_TRUE(c.held(set));
        EXPECT_EQ(back, never);
        EXPECT_EQ(QJsonDocument(encodeObject(back)).toJson(QJsonDocument::Compact), neverText);
    }
    // The position is stored in place, while scale and rotation take one pointer each, so no
    // padding or further member fits in the transform unnoticed.
    EXPECT_EQ(sizeof(Transform2D), sizeof(AnimatablePoint) + 2 * sizeof(void *));
}

// A layer keeps no room for the contents it lacks: a path layer's record is its shape and its
// own fields, not a text, a picture, a movie, two transitions and a material besides.
TEST(LayerRecord, RecordHoldsNoRoomForAbsentContents)
{
    // The allowance of 400 bytes is for the record's own fields and the pointers to its rarer
    // contents. A large content type stored inline would use it up.
    EXPECT_LE(sizeof(LayerData), sizeof(ShapeContent) + 400);
}

// New ids are version-4 UUIDs, written in the file's form, and never repeat: not among many, not
// between threads, and not between a process and a child it forks (whose generator would
// otherwise go on where the parent's stood).
TEST(LayerIds, FreshIdsAreRandomVersion4AndDoNotRepeat)
{
    QSet<QUuid> seen;
    for (int i = 0; i < 100'000; ++i) {
        const QUuid id = freshUuid();
        // ASSERT ends the test at the first malformed id instead of reporting the same failure up
        // to 100,000 times.
        ASSERT_EQ(id.version(), QUuid::Random);
        ASSERT_EQ(id.variant(), QUuid::DCE);
        seen.insert(id);
    }
    // A set drops duplicates, so it has as many entries as there were draws only if no id came
    // twice.
    EXPECT_EQ(seen.size(), 100'000);
    // The text is 32 hexadecimal digits in upper case and 4 hyphens, 36 characters in all, without
    // the braces that QUuid::toString() adds by default.
    const QString text = uuidText(freshUuid());
    EXPECT_EQ(text.size(), 36);
    EXPECT_EQ(text, text.toUpper());
    EXPECT_TRUE(parseUuid(QStringView(text)).has_value());

    QList<QUuid> other;
    // The thread is joined before the list is read, so the list needs no lock.
    std::thread([&] {
        for (int i = 0; i < 1000; ++i)
            other.append(freshUuid());
    }).join();
    for (const QUuid &id : other)
        EXPECT_FALSE(seen.contains(id));

    int pipe[2];
    ASSERT_EQ(::pipe(pipe), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Nothing is drawn between the fork and this call, so it is the child's first id. A
        // generator whose state was merely copied would give the parent the same one next.
        const QUuid id = freshUuid();
        // Sends the raw bytes of the id over the pipe, which is enough between two copies of one
        // program. The child then leaves through _exit, which skips exit handlers and stdio
        // flushing, so it neither runs the remaining tests nor repeats buffered output.
        const ssize_t wrote = ::write(pipe[1], &id, sizeof id);
        ::_exit(wrote == ssize_t(sizeof id) ? 0 : 1);
    }
    QUuid fromChild;
    const ssize_t got = ::read(pipe[0], &fromChild, sizeof fromChild);
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(pipe[0]);
    ::close(pipe[1]);
    // Placed after the wait and the closes because a failed ASSERT returns from the test at once,
    // which would otherwise leave the child unreaped and the pipe open.
    ASSERT_EQ(got, ssize_t(sizeof fromChild));
    // Compares the child's first id after the fork with the parent's first. Drawing another id in
    // the parent before this line would move it past the value a copied generator would repeat,
    // and the check would lose its point.
    EXPECT_NE(fromChild, freshUuid());
}

TEST(LayerBounds, LeafKinds)
{
    // A negative width is taken by its size, so -100 by 50 still gives a box of positive width
    // centred on the origin.
    expectRect(rect(-100, 50).localBounds(0), {-50, -25, 100, 50});

    Layer raster(LayerKind::raster, QStringLiteral("R"));
    raster->raster = RasterContent{*PixelImage::blank(640, 480)};
    // Local bounds are measured before the layer's own transform, so a scale of 3 leaves the box
    // at 640 by 480.
    raster->transform.scale = AnimatableSize(QSizeF(3, 3));
    expectRect(raster.localBounds(0), {-320, -240, 640, 480});

    Layer video(LayerKind::video, QStringLiteral("V"));
    // A layer lacking its content reports an empty rectangle at the origin, whereas a path without
    // any outline reports no rectangle at all. Group bounds depend on that difference.
    expectRect(video.localBounds(0), {0, 0, 0, 0});
    video->video = VideoContent();
    video->video->naturalSize = QSizeF(1920, 1080);
    expectRect(video.localBounds(0), {-960, -540, 1920, 1080});

    Layer emptyPath = rect(1, 1);
    emptyPath->shape->type = ShapeType::path;
    EXPECT_FALSE(emptyPath.localBounds(0).has_value());

    Layer noShape(LayerKind::shape, QStringLiteral("S"));
    expectRect(noShape.localBounds(0), {0, 0, 0, 0});
}

TEST(LayerBounds, PathShapesUseTheTightCurveBox)
{
    Layer p = rect(1, 1);
    p->shape->type = ShapeType::path;
    // A curve whose control points reach y = -40 but whose curve peaks at y = -30.
    Subpath s;
    // The curve runs from (0, 0) to (100, 0) with handles at (0, -40) and (100, -40). At its
    // midpoint y is 3/8 * -40 + 3/8 * -40 = -30, so a box around the control points would be 10
    // units too tall.
    s.nodes = {PathNode{{0, 0}, {0, 0}, {0, -40}}, PathNode{{100, 0}, {100, -40}, {100, 0}}};
    p->shape->subpaths = {s};
    expectRect(p.localBounds(0), {0, -30, 100, 30}, 1e-6);
}

TEST(LayerBounds, Groups)
{
    // Each child's local box is mapped through its transform before it joins the union: a 100-unit
    // square centred at x = 50 covers 0 to 100.
    expectRect(group({rect(100, 100, {50, 0})}).localBounds(0), {0, -50, 100, 100});
    // Half the diagonal of a 100-unit square, about 70.71. Turned by 45 degrees, the square
    // reaches that far from its centre on each side, so the box starts at 50 - 70.71 = -20.71 and
    // is about 141.42 wide.
    const double half = 100 * std::sqrt(2.0) / 2;
    expectRect(group({rect(100, 100, {50, 0}, 45)}).localBounds(0), {50 - half, -half, 2 * half, 2 * half}, 1e-9);

    // A mask clips the layers after it and adds no area itself, so the 100-unit square is cut down
    // to the mask's 10-unit box.
    Layer mask = rect(10, 10);
    mask->mask = MaskMode::alpha;
    expectRect(group({mask, rect(100, 100)}).localBounds(0), {-5, -5, 10, 10});
    // A hidden mask does not clip what follows. In the mixed case below, the first square is cut
    // to -5..5, while the 40-unit square at x = 200 keeps its full 180..220. The union therefore
    // runs from -5 to 220, which is 225 wide, and is 40 high.
    Layer hiddenMask = mask;
    hiddenMask->visible = false;
    expectRect(group({hiddenMask, rect(100, 100)}).localBounds(0), {-50, -50, 100, 100});
    // A hidden mask ends the clipping of the visible one before it.
    expectRect(group({mask, rect(100, 100), hiddenMask, rect(40, 40, {200, 0})}).localBounds(0), {-5, -20, 225, 40});

    Layer hidden = rect(100, 100);
    hidden->visible = false;
    // An empty group, one whose only child is hidden and one holding nothing but a mask have
    // nothing to unite, so each gives an empty rectangle at the origin and not an absent one.
    for (const Layer &g : {group({}), group({hidden}), group({mask})})
        expectRect(g.localBounds(0), {0, 0, 0, 0});

    // Disjoint from the mask: clipped away entirely.
    expectRect(group({mask, rect(10, 10, {500, 500}), rect(4, 4)}).localBounds(0), {-2, -2, 4, 4});
    // A path without outline adds nothing to the union.
    Layer emptyPath = rect(1, 1, {300, 300});
    // The missing box has to be skipped. Counting it as an empty rectangle at (300, 300) would
    // stretch the union all the way out there.
    emptyPath->shape->type = ShapeType::path;
    expectRect(group({emptyPath, rect(4, 4)}).localBounds(0), {-2, -2, 4, 4});
}

// ---- tracks -----------------------------------------------------------------------------

TEST(LayerTracks, WalkOrderAndIds)
{
    // The 16 tracks are 4 common to both layers here, 10 from the shape and 1 for each effect. The
    // effects therefore sit at positions 14 and 15, and their uuid-based ids keep them apart.
    Layer l = rect(10, 10);
    l->effects = {Effect(EffectKind::gaussianBlur), Effect(EffectKind::bloom)};
    QStringList ids;
    QStringList names;
    l.visitTracks([&](const QString &id, const QString &name, const TrackRef &) {
        ids << id;
        names << name;
    });
    // ASSERT rather than EXPECT, since the fixed positions read below would lie outside a shorter
    // list.
    ASSERT_EQ(ids.size(), 16);
    EXPECT_EQ(ids.mid(0, 5), (QStringList{"position", "scale", "rotation", "opacity", "size"}));
    EXPECT_EQ(ids[14], QStringLiteral("fx-") + uuidText(l->effects[0].id));
    EXPECT_EQ(names[15], QStringLiteral("Bloom"));
    EXPECT_EQ(names[11], QStringLiteral("Stroke Weight"));

    Layer t(LayerKind::text, QStringLiteral("T"));
    t->text = TextContent();
    // The material track follows those of the content, and the walk visits just the tracks of
    // contents the layer actually has.
    t->material = Material(QStringLiteral("grain"), MaterialMode::distress);
    ids.clear();
    t.visitTracks([&](const QString &id, const QString &, const TrackRef &) { ids << id; });
    EXPECT_EQ(ids, (QStringList{"position", "scale", "rotation", "opacity", "fontSize", "textColor", "tracking", "material"}));
}

TEST(LayerTracks, AnimatedTracksAndMergedTimes)
{
    Layer l = rect(10, 10);
    l->effects = {Effect(EffectKind::sepia)};
    // The three times are 0.00008 apart. 1.00008 is close enough to 1.0 to be merged into it, but
    // 1.00016 is 0.00016 away from 1.0 and stays. Comparing neighbours would have merged it as
    // well.
    l->opacity.setKeyframe(0.5, 1.0);
    l->effects[0].amount.setKeyframe(1, 1.00008);
    l->shape->fill.setKeyframe(RGBA(1, 0, 0), 1.00016);
    // The list follows the walk order and not the order in which keyframes were set, so fill comes
    // before the effect although the effect was animated first.
    const QList<TrackInfo> tracks = l.animatedTracks();
    ASSERT_EQ(tracks.size(), 3);
    EXPECT_EQ(tracks[0].id, QStringLiteral("opacity"));
    EXPECT_EQ(tracks[1].id, QStringLiteral("fill"));
    // Each time is compared with the last one kept, not with its neighbour.
    EXPECT_EQ(l.allKeyframeTimes(), (QList<double>{1.0, 1.00016}));
}

TEST(LayerTracks, ApplyByIdAndToAll)
{
    Layer child = rect(1, 1);
    child->inTime = 1;
    child->outTime = 4;
    child->opacity.setKeyframe(0, 3);
    Layer g = group({child});
    g->inTime = 0;
    g->outTime = 9;
    // The rotation is still unset, so edit() is needed to make room for it before a keyframe can
    // be added.
    g->transform.rotation.edit().setKeyframe(90, 3);

    Layer shifted = g;
    // A shift reaches down into the children and moves their clips along with their keyframes: the
    // child's 1..4 becomes -1..2, and the keyframes at 3 go to 1. The clip of the layer it is
    // called on stays put and has to be moved by the caller.
    shifted.applyToAllTracks(TrackOp::shift(-2));
    EXPECT_EQ(shifted->transform.rotation->keyframes[0].time, 1);
    EXPECT_EQ(shifted->inTime, 0);  // the layer's own clip is the caller's
    EXPECT_EQ(shifted->children[0]->inTime, -1);
    EXPECT_EQ(shifted->children[0]->outTime, 2);
    EXPECT_EQ(shifted->children[0]->opacity.keyframes[0].time, 1);

    Layer eased = g;
    // Setting an easing stops at the layer itself, unlike a shift: the child's keyframe at the
    // same time keeps its default easeInOut.
    eased.applyToAllTracks(TrackOp::setEasing(3, Easing::hold));
    EXPECT_EQ(eased->transform.rotation->keyframes[0].easing, Easing::hold);
    EXPECT_EQ(eased->children[0]->opacity.keyframes[0].easing, Easing::easeInOut);

    Layer byName = child;
    // Tracks are found by id and not by display name, so "Opacity" matches nothing and the
    // keyframe survives. With the right id it goes, and the base is then 0, the value the keyframe
    // held.
    byName.apply(TrackOp::remove(3), QStringLiteral("Opacity"));
    EXPECT_TRUE(byName->opacity.isAnimated());
    byName.apply(TrackOp::remove(3), QStringLiteral("opacity"));
    EXPECT_FALSE(byName->opacity.isAnimated());
    EXPECT_EQ(byName->opacity.base, 0);

    Layer fx = rect(1, 1);
    fx->effects = {Effect(EffectKind::bloom)};
    fx->effects[0].amount.setKeyframe(2, 1);
    // The effect's uuid is written in upper case in its track id, and the lookup respects case.
    // The lowered id therefore finds no track and the amount remains animated.
    fx.apply(TrackOp::bake(1), QStringLiteral("fx-") + uuidText(fx->effects[0].id).toLower());
    EXPECT_TRUE(fx->effects[0].amount.isAnimated());
}

TEST(LayerTracks, EasingLookup)
{
    Layer l = rect(1, 1);
    // Both tracks have a keyframe at time 1. Without a track id the position's easing is the one
    // returned, and giving an id picks that track's own. A time without a keyframe gives an empty
    // result.
    l->transform.position.setKeyframe(QPointF(1, 1), 1, Easing::bounce);
    l->opacity.setKeyframe(1, 1, Easing::hold);
    EXPECT_EQ(l.easing(1), Easing::bounce);
    EXPECT_EQ(l.easing(1, QStringLiteral("opacity")), Easing::hold);
    EXPECT_FALSE(l.easing(2).has_value());
}

// ---- transitions ------------------------------------------------------------------------

TEST(LayerTransitionState, IdentityWithoutRunningTransitions)
{
    Layer l = rect(1, 1);
    for (double t : {designTime, 0.0, 5.0}) {
        const TransitionState s = l.transitionState(t, 100);
        EXPECT_EQ(s.opacity, 1);
        EXPECT_EQ(s.scale, 1);
        EXPECT_EQ(s.reveal, 1);
    }
    // A duration of 0 is a valid setting, and at designTime neither transition may change the
    // layer, so both are present while opacity and rotation are expected to stay neutral.
    l->transitionIn = Transition{TransitionKind::fade, 0};
    l->transitionOut = Transition{TransitionKind::spin, 1};
    EXPECT_EQ(l.transitionState(designTime, 100).opacity, 1);
    EXPECT_EQ(l.transitionState(designTime, 100).rotation, 0);
}

TEST(LayerTransitionState, EntryAndExitCurves)
{
    // Halfway through, the eased part still to go is 0.5 cubed = 0.125. A fade then has opacity
    // 0.875, a slide is 100 * 0.125 = 12.5 away, and its opacity is 1 - 1.4 * 0.125 = 0.825, held
    // at 0 at the start. Exits run the same curve backwards from outTime - duration, here 4. The
    // reveal of writeOn is linear, so it is 0.5.
    struct Case {
        TransitionKind kind;
        bool entry;
        double t;
        double opacity;
        double scale;
        QPointF offset;
        double reveal;
    };
    // Layer from 2 s to 5 s; transitions of 1 s; travel 100.
    const Case cases[] = {
        {TransitionKind::fade, true, 1, 0, 1, {0, 0}, 1},
        {TransitionKind::fade, true, 2.5, 0.875, 1, {0, 0}, 1},
        {TransitionKind::fade, true, 3, 1, 1, {0, 0}, 1},
        {TransitionKind::left, true, 2, 0, 1, {-100, 0}, 1},
        {TransitionKind::above, true, 2.5, 1 - 1.4 * 0.125, 1, {0, -12.5}, 1},
        {TransitionKind::fade, false, 4, 1, 1, {0, 0}, 1},
        {TransitionKind::fade, false, 4.5, 0.875, 1, {0, 0}, 1},
        {TransitionKind::fade, false, 5, 0, 1, {0, 0}, 1},
        {TransitionKind::below, false, 4.5, 1 - 1.4 * 0.125, 1, {0, 12.5}, 1},
        {TransitionKind::scale, true, 2.5, 0.875, 1 - 0.35 * 0.125, {0, 0}, 1},
        {TransitionKind::writeOn, true, 2.5, 1, 1, {0, 0}, 0.5},
    };
    for (const Case &c : cases) {
        Layer l = rect(1, 1);
        l->inTime = 2;
        l->outTime = 5;
        (c.entry ? l->transitionIn : l->transitionOut) = Transition{c.kind, 1};
        const TransitionState s = l.transitionState(c.t, 100);
        const std::string what = rawValue(c.kind).toStdString() + (c.entry ? " in at " : " out at ") + std::to_string(c.t);
        EXPECT_NEAR(s.opacity, c.opacity, 1e-12) << what;
        EXPECT_NEAR(s.scale, c.scale, 1e-12) << what;
        EXPECT_NEAR(s.offset.x(), c.offset.x(), 1e-12) << what;
        EXPECT_NEAR(s.offset.y(), c.offset.y(), 1e-12) << what;
        EXPECT_NEAR(s.reveal, c.reveal, 1e-12) << what;
    }
}

TEST(LayerTransitionState, PopNeverOvershootsAndWriteOnFadesOtherKinds)
{
    Layer l = rect(1, 1);
    l->outTime = 10;
    l->transitionIn = Transition{TransitionKind::pop, 1};
    double last = 0;
    // Steps through the entry in hundredths. The scale may never pass 1 or shrink again, apart
    // from 1e-12 allowed for rounding, and it has already reached exactly 1 at the halfway point.
    for (int i = 0; i <= 100; ++i) {
        const double s = l.transitionState(i / 100.0, 0).scale;
        EXPECT_LE(s, 1.0);
        EXPECT_GE(s, last - 1e-12);
        last = s;
    }
    EXPECT_EQ(l.transitionState(0.5, 0).scale, 1);

    Layer image(LayerKind::raster, QStringLiteral("R"));
    image->outTime = 10;
    // A raster layer has no outline to draw progressively, so the reveal stays at 1 and the
    // opacity rises instead. It rises linearly, giving 0.5 halfway where a fade would give 0.875.
    image->transitionIn = Transition{TransitionKind::writeOn, 1};
    const TransitionState s = image.transitionState(0.5, 0);
    EXPECT_EQ(s.reveal, 1);
    EXPECT_NEAR(s.opacity, 0.5, 1e-12);
}

TEST(LayerTransitionState, OverlappingEntryAndExitCombine)
{
    Layer l = rect(1, 1);
    l->inTime = 0;
    l->outTime = 1;
    // Both transitions last as long as the clip, so at 0.5 each is halfway. Their opacities
    // multiply to 0.875 * 0.875 = 0.765625, and neither one replaces the other.
    l->transitionIn = Transition{TransitionKind::fade, 1};
    l->transitionOut = Transition{TransitionKind::fade, 1};
    const TransitionState s = l.transitionState(0.5, 0);
    EXPECT_NEAR(s.opacity, 0.875 * 0.875, 1e-12);
}

TEST(LayerTransitionState, RenderTransformAppliesTheState)
{
    Layer l = rect(1, 1, {10, 20}, 90);
    l->transform.scale = AnimatableSize(QSizeF(2, 3));
    // A neutral state has to leave the layer's own transform exactly as it is, with no rounding
    // from extra steps.
    EXPECT_EQ(l.renderTransform(0, TransitionState()), l->transform.at(0));
    TransitionState st;
    st.offset = {5, 5};
    st.scale = 0.5;
    st.rotation = -90;
    // The rotations cancel (90 - 90), the scale becomes (2, 3) * 0.5 = (1, 1.5) and the position
    // (10, 20) + (5, 5) = (15, 25). The point (1, 1) therefore lands at (16, 26.5).
    const QPointF p = l.renderTransform(0, st).map(QPointF(1, 1));
    EXPECT_NEAR(p.x(), 16, 1e-9);
    EXPECT_NEAR(p.y(), 26.5, 1e-9);
}
