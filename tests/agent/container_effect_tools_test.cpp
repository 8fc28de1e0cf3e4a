/*
 * Calls agent tools by name with JSON arguments on a small fixed document, then checks the reply,
 * the document and the count of undo steps. In the argument text a marker such as @S@ stands for
 * the id of the layer with that name, so a case can be written before the ids exist. Tests of
 * refused effects and moves compare the document with an earlier copy, since an error reply alone
 * would not show a half-made change.
 */
#include "edit_tools_test_support.h"

namespace quorl::test {
namespace {

// A shape S with a contrast effect whose amount is keyed; a plain group P holding Q; a container
// K holding an inner container N with one child M.
class ContainerEffectTools : public EditToolsFixture {
protected:
    void SetUp() override
    {
        EditToolsFixture::SetUp();
        Layer s = shape(QStringLiteral("S"), QPointF(100, 100));
        Effect contrast(EffectKind::contrast);
        // The keys give the update tests something to lose: update_effect writes the base amount
        // and must leave both keyframes alone.
        contrast.amount.keyframes = {{1, 2.0}, {2, 3.0}};
        s->effects = {contrast};
        setLayers({s,
                   group(QStringLiteral("P"), {shape(QStringLiteral("Q"), QPointF(10, 10)), shape(QStringLiteral("R"))},
                         QPointF(200, 200)),
                   containerGroup(QStringLiteral("K"), {},
                                  {containerGroup(QStringLiteral("N"), {}, {shape(QStringLiteral("M"))})})});
    }
    // Reads the id from the document as it is now, so S must still have an effect; a test that
    // removes it has to take the id first.
    QString effectId() const { return uuidText(named(QStringLiteral("S"))->effects.first().id); }
};

// ---- add_effect / update_effect ------------------------------------------------------------------

TEST_F(ContainerEffectTools, AddEffectWithDefaultOrClampedAmount)
{
    // Covers an amount that is too high, absent and too low: 250 becomes 100, no amount becomes
    // 0.2 for brightness, and -500 becomes -180 for hue. The last is a string, which is read as a
    // number too.
    const struct {
        const char *args;
        EffectKind kind;
        double amount;
    } cases[] = {
        {R"({"id": "@Q@", "kind": "gaussianBlur", "amount": 250})", EffectKind::gaussianBlur, 100},
        {R"({"id": "@Q@", "kind": "brightness"})", EffectKind::brightness, 0.2},
        {R"({"id": "@Q@", "kind": "hue", "amount": "-500"})", EffectKind::hue, -180},
    };
    // The cases add to the same layer, so after the nth call Q has n effects, the newest last, and
    // the history has n steps.
    qsizetype count = 0;
    for (const auto &c : cases) {
        const QJsonObject result = ok(QStringLiteral("add_effect"), args(c.args)).toObject();
        const Layer q = named(QStringLiteral("Q"));
        ASSERT_EQ(q->effects.size(), ++count);
        const Effect &e = q->effects.last();
        EXPECT_EQ(e.kind, c.kind);
        EXPECT_EQ(e.amount.base, c.amount);
        EXPECT_TRUE(e.enabled);
        EXPECT_EQ(result, (QJsonObject{{QStringLiteral("id"), idText(QStringLiteral("Q"))},
                                       {QStringLiteral("effect_id"), uuidText(e.id)}}));
        EXPECT_EQ(steps(), count);
    }
}

TEST_F(ContainerEffectTools, EffectErrorsChangeNothing)
{
    // A real effect id that belongs to P. Using it with S shows that the lookup is confined to the
    // named layer, where a made-up id would only show that unknown ids are refused.
    const QString other = [this] {
        model.mutateDocument([](QuorlDocument &d) {
            d.update(d.layers()[1]->id, [](Layer &l) { l->effects = {Effect(EffectKind::sepia)}; });
        });
        return uuidText(named(QStringLiteral("P"))->effects.first().id);
    }();
    const struct {
        const char *tool;
        QString args;
        QString message;
    } cases[] = {
        {"add_effect", QStringLiteral(R"({"id": "@S@", "kind": "GaussianBlur"})"), QStringLiteral("Unknown effect kind.")},
        {"add_effect", QStringLiteral(R"({"id": "@S@"})"), QStringLiteral("kind is required (string).")},
        {"add_effect", QStringLiteral(R"({"id": "@S@", "kind": "sepia", "amount": "lots"})"),
         QStringLiteral("amount must be a number.")},
        {"add_effect", QStringLiteral(R"({"kind": "sepia"})"), QStringLiteral("id is required (string).")},
        {"update_effect", QStringLiteral(R"({"id": "@S@"})"), QStringLiteral("effect_id is required (string).")},
        {"update_effect", QStringLiteral(R"({"id": "@S@", "effect_id": "%1"})").arg(other),
         QStringLiteral("No effect %1 on this layer.").arg(other)},
        {"update_effect", QStringLiteral(R"({"id": "@S@", "effect_id": "blur"})"),
         QStringLiteral("No effect blur on this layer.")},
    };
    const QuorlDocument before = model.document();
    const qsizetype stepsBefore = steps();
    for (const auto &c : cases)
        EXPECT_EQ(error(QString::fromUtf8(c.tool), args(c.args)), c.message) << c.args.toStdString();
    // This id does belong to S, so the call gets past the effect lookup and is refused for its
    // amount, an object where a number is needed.
    EXPECT_EQ(error(QStringLiteral("update_effect"),
                    args(QStringLiteral(R"({"id": "@S@", "effect_id": "%1", "amount": {}})").arg(effectId()))),
              QStringLiteral("amount must be a number."));
    EXPECT_EQ(model.document(), before);
    EXPECT_EQ(steps(), stepsBefore);
}

TEST_F(ContainerEffectTools, UpdateEffectChangesOrRemoves)
{
    // The rows run in order on one effect and build on each other. The -5 is raised to 0.25, which
    // the second row still finds; the second switches the effect off, and it stays off in the
    // third. The last row removes the effect, so its base and enabled columns are not read.
    const struct {
        const char *keys;
        bool kept;
        double base;
        bool enabled;
    } cases[] = {
        {R"("amount": -5)", true, 0.25, true},
        {R"("remove": false, "enabled": false)", true, 0.25, false},
        {R"("amount": 3, "enabled": "true")", true, 3, false},  // only a JSON boolean counts
        {R"("remove": true, "amount": 2)", false, 0, false},
    };
    const QString id = effectId();
    for (const auto &c : cases) {
        const qsizetype before = steps();
        const QJsonObject summary =
            ok(QStringLiteral("update_effect"),
               args(QStringLiteral(R"({"id": "@S@", "effect_id": "%1", %2})").arg(id, QString::fromUtf8(c.keys))))
                .toObject();
        EXPECT_EQ(summary.value(QStringLiteral("id")).toString(), idText(QStringLiteral("S")));
        const Layer s = named(QStringLiteral("S"));
        EXPECT_EQ(steps(), before + 1) << c.keys;
        ASSERT_EQ(s->effects.size(), c.kept ? 1 : 0) << c.keys;
        if (!c.kept)
            continue;
        EXPECT_EQ(s->effects[0].amount.base, c.base) << c.keys;
        EXPECT_EQ(s->effects[0].amount.keyframes.size(), 2) << c.keys;  // keyframes stay
        EXPECT_EQ(s->effects[0].enabled, c.enabled) << c.keys;
    }
}

// ---- add_layer / set_active_layer ----------------------------------------------------------------

TEST_F(ContainerEffectTools, AddLayerMakesAnActiveContainerInOneStep)
{
    const QJsonObject record = ok(QStringLiteral("add_layer"), args(R"({"name": "", "blend_mode": "multiply"})")).toObject();
    const Layer added = byId(record.value(QStringLiteral("id")).toString());
    // An empty name is no name: the command's numbered default stays.
    EXPECT_EQ(added->name, QStringLiteral("Layer 1"));
    EXPECT_EQ(record.value(QStringLiteral("name")).toString(), QStringLiteral("Layer 1"));
    EXPECT_TRUE(added.isContainer());
    EXPECT_EQ(added->blendMode, BlendMode::multiply);
    EXPECT_EQ(topNames().last(), QStringLiteral("Layer 1"));
    EXPECT_EQ(model.activeContainer(), added->id);
    // Making the container, setting its blend mode and activating it count as one step, so the
    // single undo below removes the layer whole.
    EXPECT_EQ(steps(), 1);
    model.undo();
    EXPECT_EQ(topNames(), QStringList({QStringLiteral("S"), QStringLiteral("P"), QStringLiteral("K")}));
}

TEST_F(ContainerEffectTools, AddLayerBesideTheActiveNestedContainer)
{
    // N is active and lies inside K, so the new container becomes N's sibling in K, after it, and
    // neither N's child nor a top-level layer.
    model.setActiveLayerID(idOf(QStringLiteral("N")));
    ok(QStringLiteral("add_layer"), args(R"({"name": "Inner"})"));
    EXPECT_EQ(names(named(QStringLiteral("K"))->children), QStringList({QStringLiteral("N"), QStringLiteral("Inner")}));
}

TEST_F(ContainerEffectTools, AddLayerPropertyErrorKeepsTheContainer)
{
    // The container is made and named before the blend mode is refused, and the error does not
    // take it back: it stays, with the normal mode and its one undo step. Repeating the call would
    // add a second one.
    EXPECT_EQ(error(QStringLiteral("add_layer"), args(R"({"name": "Bad", "blend_mode": "glow"})")),
              QStringLiteral("Unknown blend_mode glow."));
    EXPECT_EQ(named(QStringLiteral("Bad"))->blendMode, BlendMode::normal);
    EXPECT_EQ(steps(), 1);
}

TEST_F(ContainerEffectTools, SetActiveLayer)
{
    select({QStringLiteral("S")});
    const QJsonObject set = ok(QStringLiteral("set_active_layer"), args(R"({"id": "@N@"})")).toObject();
    EXPECT_EQ(set.value(QStringLiteral("active_layer")).toString(), idText(QStringLiteral("N")));
    EXPECT_TRUE(model.selection().isEmpty());

    // A plain group, a shape and text that is no id get the same answer, with the id echoed as it
    // was sent, and N from the call above stays active.
    for (const char *json : {R"({"id": "@P@"})", R"({"id": "@S@"})", R"({"id": "not-an-id"})"}) {
        const QJsonObject a = args(json);
        EXPECT_EQ(error(QStringLiteral("set_active_layer"), a),
                  a.value(QStringLiteral("id")).toString() + QStringLiteral(" is not a container layer."));
        EXPECT_EQ(model.activeContainer(), idOf(QStringLiteral("N")));
    }
    // Null, a missing id and a number mean no active layer here, not an error. Each pass makes K
    // active and selects Q again first, or the later passes would have nothing to clear.
    for (const char *json : {R"({"id": null})", "{}", R"({"id": 5})"}) {
        model.setActiveLayerID(idOf(QStringLiteral("K")));
        select({QStringLiteral("Q")});
        const QJsonObject cleared = ok(QStringLiteral("set_active_layer"), args(json)).toObject();
        EXPECT_TRUE(cleared.value(QStringLiteral("active_layer")).isNull()) << json;
        EXPECT_TRUE(cleared.contains(QStringLiteral("active_layer")));
        EXPECT_FALSE(model.activeLayerID()) << json;
        EXPECT_TRUE(model.selection().isEmpty()) << json;
    }
    EXPECT_EQ(steps(), 0);
}

// ---- move_layers -----------------------------------------------------------------------------------

TEST_F(ContainerEffectTools, MoveLayersKeepTheirPlaceOnTheCanvas)
{
    // The index is held to the range of the children: 99 puts the layers after Q and R, in the
    // order of ids. S comes from the top level and M from two containers deep, yet both move in
    // one step.
    const QJsonArray records =
        ok(QStringLiteral("move_layers"), args(R"({"ids": ["@S@", "@M@"], "parent_id": "@P@", "index": 99})")).toArray();
    EXPECT_EQ(names(named(QStringLiteral("P"))->children),
              QStringList({QStringLiteral("Q"), QStringLiteral("R"), QStringLiteral("S"), QStringLiteral("M")}));
    // S sat at (100, 100) on the artboard; inside P (at 200, 200) it sits at (-100, -100).
    EXPECT_EQ(named(QStringLiteral("S"))->transform.position.base, QPointF(-100, -100));
    EXPECT_EQ(idTexts(records), QStringList({idText(QStringLiteral("S")), idText(QStringLiteral("M"))}));
    // Bounds in the reply are in artboard coordinates. Inside P the centre of S is at x = -100, so
    // a left edge at 0 cannot be meant in P's space.
    EXPECT_EQ(records[0].toObject().value(QStringLiteral("bounds")).toObject().value(QStringLiteral("x")).toDouble(), 0);
    EXPECT_EQ(steps(), 1);

    // With no parent_id the layer goes to the top level, and an index below zero means the front
    // of the list. Q was at (10, 10) in P at (200, 200), which is (210, 210) on the artboard.
    ok(QStringLiteral("move_layers"), args(R"({"ids": ["@Q@"], "index": -2.7})"));
    EXPECT_EQ(topNames().first(), QStringLiteral("Q"));
    EXPECT_EQ(named(QStringLiteral("Q"))->transform.position.base, QPointF(210, 210));
    // A null parent_id is the top level as well. An index of 1e300 fits no integer type, so it has
    // to be bounded before it is converted; it ends as the last place.
    ok(QStringLiteral("move_layers"), args(R"({"ids": ["@Q@"], "parent_id": null, "index": 1e300})"));
    EXPECT_EQ(topNames().last(), QStringLiteral("Q"));
    EXPECT_EQ(steps(), 3);
}

TEST_F(ContainerEffectTools, MoveLayersErrors)
{
    // N lies inside K, so the first move would make a cycle, and the second is the shortest such
    // cycle. S is a shape and cannot hold children, and "K" is a name where an id is needed.
    const struct {
        const char *args;
        const char *message;
    } cases[] = {
        {R"({"ids": ["@K@"], "parent_id": "@N@"})", "Can't move a group into itself."},
        {R"({"ids": ["@P@"], "parent_id": "@P@"})", "Can't move a group into itself."},
        {R"({"ids": ["@Q@"], "parent_id": "@S@"})", "parent_id is not a group or layer."},
        {R"({"ids": ["@Q@"], "parent_id": "K"})", "parent_id is not a group or layer."},
        {R"({"ids": ["@Q@"], "index": "top"})", "index must be a number."},
        {R"({"ids": []})", "ids must be a non-empty array of layer ids."},
    };
    const QuorlDocument before = model.document();
    for (const auto &c : cases) {
        EXPECT_EQ(error(QStringLiteral("move_layers"), args(c.args)), QString::fromUtf8(c.message)) << c.args;
        EXPECT_EQ(model.document(), before) << c.args;
    }
    EXPECT_EQ(steps(), 0);
}

}  // namespace
}  // namespace quorl::test
