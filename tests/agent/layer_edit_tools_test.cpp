/*
 * Calls update_layer, set_keyframes, clear_animation and set_transition by name on the fixture's
 * model and checks the reply, the document and the number of undo steps. In the arguments, @A@
 * stands for the id of the layer named A; ok() gives the result of a call that succeeds and
 * error() the message of one that is refused. steps() tells a refusal made before the undo
 * checkpoint from one made after it. Calls within a test share the model, so step counts and layer
 * state carry over from one call to the next unless the test resets them.
 */
#include "edit_tools_test_support.h"

namespace quorl::test {
namespace {

// A carries all the animation (two tracks and both transitions), while B has none, so a test can
// pick the layer on which a change, or the lack of one, will show.
class LayerEditTools : public EditToolsFixture {
protected:
    void SetUp() override
    {
        // The base fixture is set up first, since setLayers() below works on what it provides.
        EditToolsFixture::SetUp();
        Layer a = shape(QStringLiteral("A"), QPointF(100, 100));
        // Linear easing keeps expected values easy to work out: at 1.5 s, halfway to 3 s, the
        // opacity is 0.5. The base value is not touched and stays 1.
        a->opacity.keyframes = {{0, 0.0, Easing::linear}, {3, 1.0, Easing::linear}};
        a->transform.position.keyframes = {{0, QPointF(0, 0), Easing::linear}, {3, QPointF(300, 0), Easing::linear}};
        a->transitionIn = Transition{TransitionKind::fade, 0.5};
        a->transitionOut = Transition{TransitionKind::pop, 0.5};
        setLayers({a, shape(QStringLiteral("B"), QPointF(50, 400)), shape(QStringLiteral("C"), 2, 9, QPointF(500, 50))});
    }
    // Puts the playhead at t in motion mode, where clear_animation bakes the value at that time.
    // In design mode it keeps the base instead.
    void motionAt(double t)
    {
        model.setMode(WorkspaceMode::motion);
        model.seek(t);
    }
};

// ---- update_layer --------------------------------------------------------------------------------

TEST_F(LayerEditTools, UpdateLayerWritesBaseOrKeyframe)
{
    // Without at_time the value goes to the base and no keyframe is made.
    const QJsonObject base = ok(QStringLiteral("update_layer"), args(R"({"id": "@B@", "opacity": 0.5})")).toObject();
    EXPECT_EQ(base.value(QStringLiteral("id")).toString(), idText(QStringLiteral("B")));
    EXPECT_EQ(named(QStringLiteral("B"))->opacity.base, 0.5);
    EXPECT_TRUE(named(QStringLiteral("B"))->opacity.keyframes.isEmpty());
    EXPECT_EQ(steps(), 1);

    const QJsonObject keyed =
        ok(QStringLiteral("update_layer"), args(R"({"id": "@B@", "opacity": 0.25, "at_time": 2})")).toObject();
    const Layer b = named(QStringLiteral("B"));
    // With at_time the base keeps the 0.5 of the first call, and 0.25 is stored only in the new
    // keyframe at 2 s.
    EXPECT_EQ(b->opacity.base, 0.5);
    ASSERT_EQ(b->opacity.keyframes.size(), 1);
    EXPECT_EQ(b->opacity.keyframes[0].time, 2);
    EXPECT_EQ(b->opacity.keyframes[0].value, 0.25);
    // Keyframe values show only when a time was given.
    EXPECT_NE(AgentTools::json(keyed), AgentTools::json(base));
    EXPECT_EQ(steps(), 2);
}

TEST_F(LayerEditTools, UpdateLayerWithOnlyUnknownKeysStillTakesAStep)
{
    // The unknown key is ignored, not refused: the layer compares equal afterwards, yet the call
    // counts as an edit, with its undo step and a dirty document.
    const Layer before = named(QStringLiteral("B"));
    ok(QStringLiteral("update_layer"), args(R"({"id": "@B@", "colour": "red"})"));
    EXPECT_EQ(named(QStringLiteral("B")), before);
    EXPECT_EQ(steps(), 1);
    EXPECT_TRUE(model.isDirty());
}

TEST_F(LayerEditTools, UpdateLayerErrorsChangeNothing)
{
    // The last row pairs a valid opacity with an unknown blend mode, so the unchanged document
    // shows that the good half of a refused call is not kept either.
    const struct {
        const char *args;
        const char *message;
    } cases[] = {
        {R"({"opacity": 1})", "id is required (string)."},
        {R"({"id": "nope"})", "No layer with id nope."},
        {R"({"id": "@B@", "at_time": "soon"})", "at_time must be a number."},
        {R"({"id": "@B@", "opacity": 0.5, "blend_mode": "sparkle"})", "Unknown blend_mode sparkle."},
    };
    const QuorlDocument before = model.document();
    for (const auto &c : cases) {
        EXPECT_EQ(error(QStringLiteral("update_layer"), args(c.args)), QString::fromUtf8(c.message)) << c.args;
        EXPECT_EQ(model.document(), before) << c.args;
        EXPECT_EQ(steps(), 0) << c.args;
    }
}

// ---- set_keyframes -------------------------------------------------------------------------------

TEST_F(LayerEditTools, SetKeyframesLengthensTheDocumentOnlyPastItsEnd)
{
    // The rows run in order on one document that starts at 10 s, so each duration builds on the
    // one before. The third row replaces the keyframe at 12 s with one held at 0, and the duration
    // still stays 12: it grows but does not shrink back.
    const struct {
        const char *frames;
        double duration;
    } cases[] = {
        {R"([{"time": 0, "value": 0}, {"time": 8, "value": 1}])", 10},
        {R"([{"time": 0, "value": 0}, {"time": 12, "value": 1}])", 12},
        {R"([{"time": -4, "value": 0}])", 12},
        // Times are bounded where they are stored, and the document with them.
        {R"([{"time": 1e300, "value": 1}])", AgentTools::maxToolTime},
    };
    qsizetype expectedSteps = 0;
    for (const auto &c : cases) {
        const QJsonObject result = ok(QStringLiteral("set_keyframes"),
                                      args(QStringLiteral(R"({"id": "@B@", "property": "opacity", "keyframes": %1})")
                                               .arg(QString::fromUtf8(c.frames))))
                                       .toObject();
        EXPECT_EQ(result.value(QStringLiteral("id")).toString(), idText(QStringLiteral("B")));
        EXPECT_EQ(model.document().duration, c.duration) << c.frames;
        // Setting the keyframes and lengthening the document count as a single step together.
        EXPECT_EQ(steps(), ++expectedSteps) << c.frames;
    }
    // The longest duration is still one undo step away from the last.
    model.undo();
    EXPECT_EQ(model.document().duration, 12);
}

TEST_F(LayerEditTools, SetKeyframesReplacesUnlessReplaceIsFalse)
{
    // Each replace text is spliced into the arguments after the keyframes, and the empty one
    // leaves the key out to test the default.
    const struct {
        const char *replace;
        QList<double> times;
        double valueAtOne;
    } cases[] = {
        {R"(, "replace": false)", {0, 1, 3}, 0.9},   // 1.00005 s lands on the keyframe at 1 s
        {R"(, "replace": "false")", {1.00005}, 0.9},  // only a JSON boolean counts
        {"", {1.00005}, 0.9},
    };
    for (const auto &c : cases) {
        // Gives A, the first layer, the same three keyframes before each row, since the row before
        // may have replaced them.
        model.mutateDocument([](QuorlDocument &d) {
            d.update(d.layers()[0]->id, [](Layer &l) {
                l->opacity.keyframes = {{0, 0.0, Easing::linear}, {1, 0.5, Easing::linear}, {3, 1.0, Easing::linear}};
            });
        });
        ok(QStringLiteral("set_keyframes"),
           args(QStringLiteral(R"({"id": "@A@", "property": "opacity", "keyframes": [{"time": 1.00005, "value": 0.9}]%1})")
                    .arg(QString::fromUtf8(c.replace))));
        const Layer a = named(QStringLiteral("A"));
        EXPECT_EQ(a->opacity.keyframeTimes(), c.times) << c.replace;
        // In the merging row the keyframe stays at 1 s, so the curve has already moved a little
        // towards 1.0 at 3 s: 0.9 + 0.1 * 0.00005 / 2 = 0.9000025, hence the tolerance.
        EXPECT_NEAR(a->opacity.value(1.00005), c.valueAtOne, 1e-4) << c.replace;
        // The base follows the given value even when merging: the first row takes it from 1 to
        // 0.9.
        EXPECT_EQ(a->opacity.base, 0.9) << c.replace;
    }
}

TEST_F(LayerEditTools, SetKeyframesErrorsChangeNothing)
{
    // A list of plain numbers gets the same message as an empty or absent one: the tool turns it
    // away before setKeyframes() could complain about a missing time.
    const struct {
        const char *args;
        const char *message;
    } cases[] = {
        {R"({"id": "@B@", "property": "opacity", "keyframes": []})", "keyframes must be a non-empty array"},
        {R"({"id": "@B@", "property": "opacity", "keyframes": [1, 2]})", "keyframes must be a non-empty array"},
        {R"({"id": "@B@", "property": "opacity"})", "keyframes must be a non-empty array"},
        {R"({"id": "@B@", "keyframes": [{"time": 1, "value": 1}]})", "property is required (string)."},
        {R"({"id": "@B@", "property": "opacity", "keyframes": [{"value": 1}]})", "Each keyframe needs a numeric time."},
        {R"({"id": "@B@", "property": "font_size", "keyframes": [{"time": 1, "value": 1}]})",
         "font_size needs a type layer."},
        {R"({"property": "opacity", "keyframes": [{"time": 1, "value": 1}]})", "id is required (string)."},
    };
    // One copy serves every row, because no refused call may alter the document, its duration
    // included.
    const QuorlDocument before = model.document();
    for (const auto &c : cases) {
        EXPECT_EQ(error(QStringLiteral("set_keyframes"), args(c.args)), QString::fromUtf8(c.message)) << c.args;
        EXPECT_EQ(model.document(), before) << c.args;
        EXPECT_EQ(steps(), 0) << c.args;
    }
}

// ---- clear_animation -----------------------------------------------------------------------------

TEST_F(LayerEditTools, ClearAnimationBakesAtTheEvaluationTime)
{
    // Naming a property clears that track alone; leaving it out clears every track checked here
    // and both transitions. An opacity of -1 marks the row where the keyframes must survive. The
    // 0.5 is A's opacity at 1.5 s, baked into the base.
    const struct {
        bool motion;
        const char *property;
        double opacity;
        bool positionKept;
        bool transitionsKept;
    } cases[] = {
        {true, R"(, "property": "opacity")", 0.5, true, true},
        {true, "", 0.5, false, false},
        {false, "", 1.0, false, false},  // design time: the base stays (the setup's base is 1)
        {true, R"(, "property": "no_such_track")", -1, true, true},
    };
    // Kept so that each row can start from the animated layers again, as most rows strip them.
    const QList<Layer> original = model.document().layers();
    for (const auto &c : cases) {
        setLayers(original);
        // The previous row may have left the model in motion mode, which would change the time the
        // next one is evaluated at.
        model.setMode(WorkspaceMode::design);
        if (c.motion)
            motionAt(1.5);
        // Read after the layers and mode are reset, so that only the tool call itself is counted.
        const qsizetype stepsBefore = steps();
        const QJsonObject result =
            ok(QStringLiteral("clear_animation"),
               args(QStringLiteral(R"({"ids": ["@B@", "@A@"]%1})").arg(QString::fromUtf8(c.property))))
                .toObject();
        // The reply keeps the order of the request, B before A, not the order of the layers.
        EXPECT_EQ(result.value(QStringLiteral("cleared")).toArray(), idArray({QStringLiteral("B"), QStringLiteral("A")}));
        const Layer a = named(QStringLiteral("A"));
        if (c.opacity >= 0) {
            EXPECT_TRUE(a->opacity.keyframes.isEmpty()) << c.property;
            EXPECT_DOUBLE_EQ(a->opacity.base, c.opacity) << c.property;
        } else {
            // An unknown property is not an error: the call succeeds, clears nothing and, as
            // checked below, still takes a step.
            EXPECT_EQ(a->opacity.keyframes.size(), 2);
        }
        EXPECT_EQ(a->transform.position.isAnimated(), c.positionKept) << c.property;
        EXPECT_EQ(a->transitionIn.has_value(), c.transitionsKept) << c.property;
        EXPECT_EQ(a->transitionOut.has_value(), c.transitionsKept) << c.property;
        EXPECT_EQ(steps(), stepsBefore + 1) << c.property;  // even when nothing changed
    }
}

TEST_F(LayerEditTools, ClearAnimationRefusesUnknownLayersBeforeTheStep)
{
    EXPECT_EQ(error(QStringLiteral("clear_animation"), args(R"({"ids": []})")),
              QStringLiteral("ids must be a non-empty array of layer ids."));
    // The bad id comes after a good one. With no step taken and A still animated, this shows that
    // all ids are looked up before anything is cleared. The number 7 is reported like any unknown
    // id.
    EXPECT_EQ(error(QStringLiteral("clear_animation"), args(R"({"ids": ["@A@", 7]})")),
              QStringLiteral("No layer with id 7."));
    EXPECT_EQ(steps(), 0);
    EXPECT_TRUE(named(QStringLiteral("A"))->opacity.isAnimated());
}

// ---- set_transition ------------------------------------------------------------------------------

TEST_F(LayerEditTools, SetTransitionSetsAndRemoves)
{
    // The entrance names no duration and gets the default of 0.6 s, and slide_left is the tool's
    // name for TransitionKind::left. The null removes A's exit; B has none, and null is accepted
    // there too.
    const QJsonArray result =
        ok(QStringLiteral("set_transition"), args(R"({"ids": ["@A@", "@B@"], "in": {"kind": "slide_left"}, "out": null})"))
            .toArray();
    ASSERT_EQ(result.size(), 2);
    EXPECT_EQ(idTexts(result), QStringList({idText(QStringLiteral("A")), idText(QStringLiteral("B"))}));
    for (const QString &n : {QStringLiteral("A"), QStringLiteral("B")}) {
        EXPECT_EQ(named(n)->transitionIn, (Transition{TransitionKind::left, 0.6}));
        EXPECT_FALSE(named(n)->transitionOut);
    }
    // One step covers both layers.
    EXPECT_EQ(steps(), 1);

    // An absent key leaves its side alone; raw kind names work too.
    ok(QStringLiteral("set_transition"), args(R"({"ids": ["@A@"], "out": {"kind": "writeOn", "duration": "2"}})"));
    // The entrance set by the first call survives because this one has no "in" key. The duration
    // "2" is a string that reads as a number, so it is accepted, unlike "long" in the error test
    // below.
    EXPECT_EQ(named(QStringLiteral("A"))->transitionIn, (Transition{TransitionKind::left, 0.6}));
    EXPECT_EQ(named(QStringLiteral("A"))->transitionOut, (Transition{TransitionKind::writeOn, 2}));
}

TEST_F(LayerEditTools, SetTransitionStaggersTwoOrMoreLayers)
{
    // One layer: no stagger and a single step.
    ok(QStringLiteral("set_transition"), args(R"({"ids": ["@B@"], "in": {"kind": "fade"}, "stagger": 0.2})"));
    EXPECT_EQ(steps(), 1);
    EXPECT_EQ(named(QStringLiteral("B"))->inTime, 0);

    const QJsonArray result = ok(QStringLiteral("set_transition"),
                                 args(R"({"ids": ["@C@", "@A@", "@B@"], "in": {"kind": "fade"}, "stagger": 0.5})"))
                                  .toArray();
    // Two more steps than before: with several layers, the stagger takes a step of its own on top
    // of the one for the transitions.
    EXPECT_EQ(steps(), 3);
    QList<double> starts;
    for (const QString &n : {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")})
        starts << named(n)->inTime;
    // Sorted because only the set of start times is checked here, 0.5 s apart from 0, and not
    // which layer gets which.
    std::sort(starts.begin(), starts.end());
    EXPECT_EQ(starts, QList<double>({0, 0.5, 1.0}));
    // The summaries show the staggered layers, in the order given.
    EXPECT_EQ(idTexts(result), QStringList({idText(QStringLiteral("C")), idText(QStringLiteral("A")),
                                            idText(QStringLiteral("B"))}));
}

TEST_F(LayerEditTools, SetTransitionErrorsAfterTheCheckpoint)
{
    const QString kinds = AgentTools::transitionKinds().join(QStringLiteral(", "));
    // The last field is the number of steps a refused call leaves behind. The ids are checked
    // before the checkpoint, so a missing list leaves none; the transitions are read after it, so
    // an error there leaves one.
    const struct {
        const char *args;
        QString message;
        qsizetype steps;
    } cases[] = {
        {R"({"in": {"kind": "fade"}})", QStringLiteral("ids must be a non-empty array of layer ids."), 0},
        {R"({"ids": ["@A@"], "in": {"kind": "wobble"}})",
         QStringLiteral("Unknown transition wobble. Use one of: ") + kinds + u'.', 1},
        {R"({"ids": ["@A@"], "in": 5})", QStringLiteral("in/out must be an object or null"), 1},
        {R"({"ids": ["@A@"], "out": {"duration": 1}})", QStringLiteral("kind is required (string)."), 1},
        {R"({"ids": ["@A@"], "in": {"kind": "fade", "duration": "long"}})", QStringLiteral("duration must be a number."), 1},
    };
    for (const auto &c : cases) {
        // Steps from earlier rows stay on the stack, so the count is compared with the one just
        // before the call.
        const qsizetype before = steps();
        EXPECT_EQ(error(QStringLiteral("set_transition"), args(c.args)), c.message) << c.args;
        EXPECT_EQ(steps(), before + c.steps) << c.args;
        // A still has the entrance from SetUp(), so a refused transition has not replaced it, even
        // in the rows that took a step.
        EXPECT_EQ(named(QStringLiteral("A"))->transitionIn, (Transition{TransitionKind::fade, 0.5})) << c.args;
    }
    // A bad stagger is read last: the transitions it follows stay set.
    EXPECT_EQ(error(QStringLiteral("set_transition"), args(R"({"ids": ["@A@", "@B@"], "in": null, "stagger": "x"})")),
              QStringLiteral("stagger must be a number."));
    EXPECT_FALSE(named(QStringLiteral("A"))->transitionIn);
}

}  // namespace
}  // namespace quorl::test
