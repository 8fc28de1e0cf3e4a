#include "editor/editor_model.h"
#include "editor_test_support.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace quorl;
using namespace quorl::test;

namespace {

using Key = Keyframe<double>;

auto fillPath()
{
    return [](auto &d) { return d.shape ? &d.shape->fill : nullptr; };
}

class LayerBindingsTest : public EditorFixture {
protected:
    void SetUp() override
    {
        Layer a = shape(QStringLiteral("A"));
        a->inTime = 0;
        setLayers({a, shape(QStringLiteral("B"))});
        id = idOf(QStringLiteral("A"));
    }
    void motionAt(double t, bool autoKey)
    {
        model.setMode(WorkspaceMode::motion);
        model.setAutoKey(autoKey);
        model.setCurrentTime(t);
    }
    AnimatableDouble opacity() const { return named(QStringLiteral("A"))->opacity; }
    void setOpacity(const AnimatableDouble &o)
    {
        model.mutateDocument([&](QuorlDocument &d) { d.update(id, [&](Layer &l) { l->opacity = o; }); });
    }

    QUuid id;
};

}  // namespace

// One table for the keying rule as a control meets it: where the playhead stands, whether
// auto-key is on, what the property held and what the control writes.
TEST_F(LayerBindingsTest, WritesFollowTheKeyingRule)
{
    struct Case {
        const char *what;
        bool motion;
        bool autoKey;
        double playhead;
        double inTime;
        QList<Key> before;
        double write;
        double base;
        QList<Key> after;
        double shown;  // what the binding reads afterwards
    };
    const QList<Key> keyed{{1, 0.2, Easing::linear}, {3, 0.8, Easing::easeInOut}};
    const QList<Case> cases{
        {"design edits the base and keeps the keys", false, true, 2, 0, keyed, 0.4, 0.4, keyed, 0.4},
        {"motion, auto-key off, no keys: the base", true, false, 2, 0, {}, 0.5, 0.5, {}, 0.5},
        {"motion, auto-key off, keys: a key at the playhead", true, false, 2, 0, keyed, 0.5, 1,
         {{1, 0.2, Easing::linear}, {2, 0.5, Easing::easeInOut}, {3, 0.8, Easing::easeInOut}}, 0.5},
        {"auto-key on at 2 s pins the old value at the In time", true, true, 2, 0, {}, 0.5, 1,
         {{0, 1, Easing::easeInOut}, {2, 0.5, Easing::easeInOut}}, 0.5},
        {"auto-key on at the In time: one key", true, true, 0.00005, 0, {}, 0.5, 1,
         {{0.00005, 0.5, Easing::easeInOut}}, 0.5},
        {"auto-key on before the In time: one key", true, true, 1, 2, {}, 0.5, 1,
         {{1, 0.5, Easing::easeInOut}}, 0.5},
        {"auto-key on, value unchanged: one key", true, true, 2, 0, {}, 1, 1, {{2, 1, Easing::easeInOut}}, 1},
        {"a key within 1e-4 takes the value and keeps its easing", true, true, 1.00008, 0, keyed, 0.6, 1,
         {{1, 0.6, Easing::linear}, {3, 0.8, Easing::easeInOut}}, 0.6},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        AnimatableDouble start(1.0);
        start.keyframes = c.before;
        setOpacity(start);
        model.updateLayer(id, std::nullopt, false, [&](Layer &l) { l->inTime = c.inTime; });
        if (c.motion)
            motionAt(c.playhead, c.autoKey);
        else
            model.setMode(WorkspaceMode::design);
        model.setAutoKey(c.autoKey);

        const Binding<double> b = model.binding(id, &LayerData::opacity, QStringLiteral("opacity"));
        b.set(c.write);
        EXPECT_EQ(opacity().base, c.base);
        EXPECT_EQ(opacity().keyframes, c.after);
        EXPECT_NEAR(b.get(), c.shown, 1e-4);
    }
}

TEST_F(LayerBindingsTest, ReadsTheValueAtTheCurrentTime)
{
    AnimatableDouble o(0.9);
    o.keyframes = {{0, 0, Easing::linear}, {1, 1, Easing::linear}};
    setOpacity(o);
    const Binding<double> b = model.binding(id, &LayerData::opacity, QStringLiteral("opacity"));
    EXPECT_EQ(b.get(), 0.9);  // design: the base
    motionAt(0.5, false);
    EXPECT_DOUBLE_EQ(b.get(), 0.5);
    model.setCurrentTime(0.25);
    EXPECT_DOUBLE_EQ(b.get(), 0.25);  // the same binding follows the playhead
}

TEST_F(LayerBindingsTest, AnAlphaChangeAloneIsAChange)
{
    motionAt(2, true);
    const RGBA before(0.1, 0.2, 0.3, 1);
    model.updateLayer(id, std::nullopt, false, [&](Layer &l) { l->shape->fill = AnimatableColor(before); });
    const Binding<RGBA> fill = model.binding(id, fillPath(), QStringLiteral("fill2"));
    const RGBA after(0.1, 0.2, 0.3, 0.5);
    fill.set(after);
    const AnimatableColor stored = named(QStringLiteral("A"))->shape->fill;
    ASSERT_EQ(stored.keyframes.size(), 2);
    EXPECT_EQ(stored.keyframes[0].time, 0);
    EXPECT_EQ(stored.keyframes[0].value, before);
    EXPECT_EQ(stored.keyframes[1].time, 2);
    EXPECT_EQ(stored.keyframes[1].value, after);
    EXPECT_EQ(fill.get(), after);
}

// The clock decides the steps: a drag is one, a pause or another property starts the next.
TEST_F(LayerBindingsTest, UndoStepsMergePerPropertyAndLayerWithinASecond)
{
    const Binding<double> o = model.binding(id, &LayerData::opacity, QStringLiteral("opacity"));
    const Binding<BlendMode> blend = model.plainBinding(id, &LayerData::blendMode, QStringLiteral("blend"));
    const qsizetype start = steps();
    for (int i = 0; i < 30; ++i) {
        o.set(1 - i / 100.0);
        time.wall += 0.03;  // 30 writes within 0.9 s
    }
    EXPECT_EQ(steps(), start + 1);
    EXPECT_EQ(opacity().base, 0.71);

    time.wall += 0.95;  // less than a second after the last write: still the same step
    o.set(0.5);
    EXPECT_EQ(steps(), start + 1);
    time.wall += 1.0;  // a full second's pause starts a new one
    o.set(0.4);
    EXPECT_EQ(steps(), start + 2);

    blend.set(BlendMode::multiply);  // another property at once: another step
    EXPECT_EQ(steps(), start + 3);
    const Binding<double> other = model.binding(idOf(QStringLiteral("B")), &LayerData::opacity, QStringLiteral("opacity"));
    other.set(0.3);  // the same property of another layer: another step
    EXPECT_EQ(steps(), start + 4);

    model.undo();
    model.undo();
    EXPECT_EQ(named(QStringLiteral("A"))->blendMode, BlendMode::normal);
    EXPECT_EQ(opacity().base, 0.4);
    model.undo();  // the step after the pause
    EXPECT_EQ(opacity().base, 0.5);
    model.undo();  // the whole drag
    EXPECT_EQ(opacity().base, 1.0);
}

// A control's gesture writes its own key (or value) into the track as it stands at each step: what
// another changed meanwhile stays, the history keeps a state with that change and without the
// gesture's, and Escape takes back the gesture's change alone.
TEST_F(LayerBindingsTest, AGestureWritesOnlyItsOwnKey)
{
    struct Case {
        const char *what;
        AnimatableDouble start;
        std::function<void(AnimatableDouble &)> agent;
        AnimatableDouble released;  // after the release
        AnimatableDouble without;   // one undo after it, and after Escape instead
    };
    const auto track = [](double base, QList<Key> keys) {
        AnimatableDouble a(base);
        a.keyframes = std::move(keys);
        return a;
    };
    const QList<Key> keyed{{0, 1, Easing::linear}, {4, 0.2, Easing::linear}};
    const Key mine{1, 0.4, Easing::easeInOut};
    const QList<Case> cases{
        {"a key at another time", track(1, keyed), [](AnimatableDouble &a) { a.setKeyframe(0.7, 2.5); },
         track(1, {keyed[0], mine, {2.5, 0.7, Easing::easeInOut}, keyed[1]}), track(1, {keyed[0], {2.5, 0.7, Easing::easeInOut}, keyed[1]})},
        {"the value at the press's time", track(1, keyed), [](AnimatableDouble &a) { a.setKeyframe(0.8, 1); },
         track(1, {keyed[0], mine, keyed[1]}), track(1, {keyed[0], {1, 0.8, Easing::easeInOut}, keyed[1]})},
        // The agent's, though it is the very key the gesture wrote last.
        {"the value the gesture wrote", track(1, keyed), [](AnimatableDouble &a) { a.setKeyframe(0.3, 1); },
         track(1, {keyed[0], mine, keyed[1]}), track(1, {keyed[0], {1, 0.3, Easing::easeInOut}, keyed[1]})},
        {"the track cleared", track(1, keyed),
         [](AnimatableDouble &a) {
             a.keyframes.clear();
             a.base = 0.9;
         },
         track(0.4, {}), track(0.9, {})},
        {"a key beside the animation the gesture started", track(1, {}), [](AnimatableDouble &a) { a.setKeyframe(0.7, 2.5); },
         track(1, {{0, 1, Easing::easeInOut}, mine, {2.5, 0.7, Easing::easeInOut}}), track(1, {{2.5, 0.7, Easing::easeInOut}})},
        // As a press over the other's value would begin it: that value pinned at the In time.
        {"another value of the still track whose animation the gesture started", track(1, {}), [](AnimatableDouble &a) { a.base = 0.9; },
         track(0.9, {{0, 0.9, Easing::easeInOut}, mine}), track(0.9, {})},
    };
    for (const Case &c : cases) {
        for (const bool escape : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (escape ? ", Escape" : ", let go"));
            setOpacity(c.start);
            motionAt(1, true);
            time.wall += 2;
            const qsizetype before = steps();
            const Binding<double> b = model.binding(id, &LayerData::opacity, QStringLiteral("opacity"));
            b.beginGesture();
            b.set(0.3);
            model.updateLayer(id, std::nullopt, true, [&](Layer &l) { c.agent(l->opacity); });
            b.set(0.4);
            if (escape)
                model.cancelGesture(model.openGesture());
            b.endGesture();
            if (escape) {
                EXPECT_EQ(opacity(), c.without);
                EXPECT_EQ(steps(), before + 1) << "the agent's step alone";
                continue;
            }
            EXPECT_EQ(opacity(), c.released);
            EXPECT_EQ(steps(), before + 2) << "the agent's step and the gesture's";
            model.undo();
            EXPECT_EQ(opacity(), c.without) << "the history holds the agent's change without the gesture's";
            model.undo();
            EXPECT_EQ(opacity(), c.start);
        }
    }
}

TEST_F(LayerBindingsTest, APlainWriteOfTheSameValueIsStillAnEdit)
{
    const Binding<BlendMode> blend = model.plainBinding(id, &LayerData::blendMode, QStringLiteral("blend"));
    model.setDirty(false);
    const qsizetype start = steps();
    blend.set(BlendMode::normal);
    EXPECT_TRUE(model.isDirty());
    EXPECT_EQ(steps(), start + 1);
    EXPECT_EQ(model.lastUndoKey(), QStringLiteral("blend-") + id.toString(QUuid::WithoutBraces).toUpper());
}

TEST_F(LayerBindingsTest, AGoneLayerReadsAsLastKnownAndTakesNoWrite)
{
    model.updateLayer(id, QStringLiteral("opacity"), true, [](Layer &l) { l->opacity = AnimatableDouble(0.25); });
    const Binding<double> o = model.binding(id, &LayerData::opacity, QStringLiteral("opacity"));
    const Binding<QString> name = model.plainBinding(id, &LayerData::name, QStringLiteral("string"));
    model.select(id);
    model.deleteSelection();
    model.setDirty(false);
    const qsizetype start = steps();
    const QuorlDocument before = model.document();

    o.set(0.9);
    name.set(QStringLiteral("Back"));
    EXPECT_EQ(steps(), start);
    EXPECT_FALSE(model.isDirty());
    EXPECT_EQ(model.document(), before);
    EXPECT_EQ(o.get(), 0.25);
    EXPECT_EQ(name.get(), QStringLiteral("A"));

    // Made after the deletion: the fallback comes from the history.
    EXPECT_EQ(model.binding(id, &LayerData::opacity, QStringLiteral("opacity")).get(), 0.25);
    // Never known at all: a blank layer's values.
    const QUuid unknown = QUuid::createUuid();
    EXPECT_EQ(model.binding(unknown, &LayerData::opacity, QStringLiteral("opacity")).get(), 1.0);
    EXPECT_EQ(model.plainBinding(unknown, &LayerData::blendMode, QStringLiteral("blend")).get(), BlendMode::normal);
}

TEST_F(LayerBindingsTest, NothingIsWrittenThatCannotLand)
{
    const Binding<double> o = model.binding(id, &LayerData::opacity, QStringLiteral("opacity"));
    const Binding<double> in = model.plainBinding(id, &LayerData::inTime, QStringLiteral("in"));
    Layer text(LayerKind::text, QStringLiteral("T"));
    text->text = TextContent();
    model.mutateDocument([&](QuorlDocument &d) { d.layers().append(text); });
    const Binding<RGBA> fill = model.binding(text->id, fillPath(), QStringLiteral("fill2"));
    model.setDirty(false);
    const qsizetype start = steps();
    const QuorlDocument before = model.document();

    o.set(std::nan(""));
    in.set(std::numeric_limits<double>::infinity());
    fill.set(RGBA(1, 0, 0, 1));  // a text layer has no shape fill
    EXPECT_EQ(steps(), start);
    EXPECT_FALSE(model.isDirty());
    EXPECT_EQ(model.document(), before);
    EXPECT_EQ(fill.get(), RGBA());
}

TEST_F(LayerBindingsTest, ALayerOnAnotherArtboardIsOutOfReach)
{
    const Binding<double> o = model.binding(id, &LayerData::opacity, QStringLiteral("opacity"));
    model.addArtboard();
    const qsizetype start = steps();
    o.set(0.1);
    EXPECT_EQ(steps(), start);
    model.selectArtboard(0);
    EXPECT_EQ(o.get(), 1.0);
    o.set(0.1);
    EXPECT_EQ(opacity().base, 0.1);
}

// Text typed into a box that writes it as it goes is the person's until they commit it: the agent
// showing another artboard meanwhile neither ends it nor sends the rest elsewhere, and a question
// that took the keys ends its step there, the keys after it going on as the next step.
TEST_F(LayerBindingsTest, TypingThatWritesAsItGoesLastsToItsCommit)
{
    const Binding<QString> name = model.plainBinding(id, &LayerData::name, QStringLiteral("name"));
    const auto nameOnFirst = [&] {
        QuorlDocument first = model.document();
        first.activeIndex = 0;
        return first.layer(id).value()->name;
    };
    model.addArtboard();
    model.selectArtboard(0);

    qsizetype start = steps();
    name.beginTyping();
    name.set(QStringLiteral("A1"));
    model.selectArtboard(1);
    name.set(QStringLiteral("A12"));
    name.endGesture();
    EXPECT_EQ(nameOnFirst(), QStringLiteral("A12"));
    EXPECT_EQ(steps(), start + 1) << "one step for the whole text";
    model.undo();
    EXPECT_EQ(nameOnFirst(), QStringLiteral("A"));
    model.redo();

    model.selectArtboard(0);
    time.wall += 2;
    start = steps();
    name.beginTyping();
    name.set(QStringLiteral("Q1"));
    model.interruptGesture();
    EXPECT_EQ(steps(), start + 1) << "the question ends the step there";
    name.set(QStringLiteral("Q12"));
    name.endGesture();
    EXPECT_EQ(nameOnFirst(), QStringLiteral("Q12"));
    EXPECT_EQ(steps(), start + 2);
    model.undo();
    EXPECT_EQ(nameOnFirst(), QStringLiteral("Q1"));
}

TEST_F(LayerBindingsTest, RenamingTrimsSpacesAndTabsAndIgnoresBlankOrUnchangedNames)
{
    struct Case {
        QString typed;
        QString stored;
        bool step;
    };
    const QList<Case> cases{
        {QStringLiteral("  Title  "), QStringLiteral("Title"), true},
        {QStringLiteral("\tNo\u00A0break\u2003\t"), QStringLiteral("No\u00A0break"), true},  // inner spaces stay
        {QStringLiteral("Two\nlines\n"), QStringLiteral("Two\nlines\n"), true},                // line breaks are not trimmed
        {QStringLiteral(" \t\u3000 "), QStringLiteral("Two\nlines\n"), false},                 // blank
        {QStringLiteral(" Two\nlines\n "), QStringLiteral("Two\nlines\n"), false},             // unchanged once trimmed
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        const qsizetype start = steps();
        model.renameLayer(id, c.typed);
        EXPECT_EQ(model.layer(id).value()->name, c.stored);
        EXPECT_EQ(steps(), start + (c.step ? 1 : 0));
        time.wall += 0.1;  // renames never merge, even within a second
    }
    const qsizetype start = steps();
    model.renameLayer(QUuid::createUuid(), QStringLiteral("Nobody"));
    EXPECT_EQ(steps(), start);
}
