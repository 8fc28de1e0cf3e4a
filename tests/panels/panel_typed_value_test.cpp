// A control of a panel writes only what it edits while an agent edits the same layer: W the width,
// X the left edge.

#include "../editor/editor_test_support.h"
#include "../support/panel_controls.h"

#include "agent/agent_tools.h"
#include "panels/inspector/inspector_panel.h"
#include "panels/layers/animate_section.h"
#include "panels/layers/layer_list_model.h"
#include "panels/layers/layers_panel.h"

#include <QApplication>
#include <QCoroTask>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QTest>

namespace quorl::test {
namespace {

using controls::Commit;

// A window's editor in the design workspace: a red rectangle R (200 × 200, its left edge at 300),
// a blue ellipse O (150 × 150) and a type layer T, on a white artboard; the inspector beside it.
class TypedValue : public EditorFixture {
public:
    // The cases below reach the window through these.
    using EditorFixture::model;
    using EditorFixture::select;
    using EditorFixture::time;
    using EditorFixture::idOf;

    TypedValue()
    {
        AgentTools::setModel(&model);
        model.setShowStart(false);
        model.setUi(&ui);
    }
    ~TypedValue() override
    {
        layers.reset();
        inspector.reset();
        AgentTools::setModel(nullptr);
    }

    std::unique_ptr<InspectorPanel> inspector;
    std::unique_ptr<LayersPanel> layers;

    void load()
    {
        layers.reset();
        inspector.reset();
        QuorlDocument doc;
        model.setDocument(doc);
        model.resetState();
        Layer r = shape(QStringLiteral("R"), QPointF(400, 400));
        r->shape->size.base = QSizeF(200, 200);
        r->shape->fill.base = RGBA(1, 0, 0, 1);
        Layer o = shape(QStringLiteral("O"), QPointF(600, 800));
        o->shape->type = ShapeType::ellipse;
        o->shape->size.base = QSizeF(150, 150);
        Layer t(LayerKind::text, QStringLiteral("T"));
        t->text = TextContent();
        t->text->string = QStringLiteral("Text");
        t->outTime = 10;
        setLayers({r, o, t});
        ids = {{QStringLiteral("R"), r->id}, {QStringLiteral("O"), o->id}, {QStringLiteral("T"), t->id}};
        inspector = std::make_unique<InspectorPanel>(model);
        inspector->resize(280, 2400);
        inspector->show();
        inspector->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(inspector.get()));
        settle();
    }
    // The panels follow what changed (as they would a moment later), and what they queued runs.
    void settle()
    {
        for (int i = 0; i < 3; ++i)
            QApplication::processEvents();
        inspector->refreshNow();
        if (layers)
            layers->rows()->refresh();
        for (int i = 0; i < 3; ++i)
            QApplication::processEvents();
    }
    void tool(const QString &name, const QJsonObject &args)
    {
        const QJsonObject result = QCoro::waitFor(AgentTools::call(name, args));
        ASSERT_FALSE(result.value(QStringLiteral("isError")).toBool())
            << name.toStdString() << ": " << QJsonDocument(result).toJson().toStdString();
        for (int i = 0; i < 3; ++i)
            QApplication::processEvents();
    }
    double left(const QString &name) const { return model.document().worldBounds(ids.value(name), 0, false)->left(); }
    QSizeF size(const QString &name) const { return loaded(name)->shape->size.base; }
    // A layer of the active artboard by its id, as loaded (copies share the names).
    Layer loaded(const QString &name) const { return *model.document().layer(ids.value(name)); }
    QHash<QString, QUuid> ids;
};

// W writes the width alone and X the left edge alone: what the agent set along the other axis
// meanwhile stays, and the undo of the field's step gives back the agent's state.
TEST_F(TypedValue, AFieldWritesOnlyItsOwnNumber)
{
    struct Case {
        const char *what;
        const char *label;
        bool scrubbed;  // else typed
        QString typed;
        QJsonObject agent;  // update_layer of R, less the id
        std::function<void(const Layer &r)> check;
        std::function<void(const Layer &r)> checkAfterUndo;
    };
    const Case cases[] = {
        {"W typed", "W", false, QStringLiteral("300"), {{"size", QJsonArray{200, 400}}},
         [](const Layer &r) { EXPECT_EQ(r->shape->size.base, QSizeF(300, 400)); },
         [](const Layer &r) { EXPECT_EQ(r->shape->size.base, QSizeF(200, 400)); }},
        {"W scrubbed", "W", true, QString(), {{"size", QJsonArray{200, 400}}},
         [](const Layer &r) { EXPECT_EQ(r->shape->size.base, QSizeF(260, 400)); },
         [](const Layer &r) { EXPECT_EQ(r->shape->size.base, QSizeF(200, 400)); }},
        {"H typed", "H", false, QStringLiteral("120"), {{"size", QJsonArray{50, 200}}},
         [](const Layer &r) { EXPECT_EQ(r->shape->size.base, QSizeF(50, 120)); },
         [](const Layer &r) { EXPECT_EQ(r->shape->size.base, QSizeF(50, 200)); }},
        {"X typed", "X", false, QStringLiteral("500"), {{"move_by", QJsonArray{0, 100}}},
         [](const Layer &r) { EXPECT_EQ(r->transform.position.base, QPointF(600, 500)); },
         [](const Layer &r) { EXPECT_EQ(r->transform.position.base, QPointF(400, 500)); }},
        {"Y scrubbed", "Y", true, QString(), {{"move_by", QJsonArray{-40, 0}}},
         [](const Layer &r) { EXPECT_EQ(r->transform.position.base, QPointF(360, 460)); },
         [](const Layer &r) { EXPECT_EQ(r->transform.position.base, QPointF(360, 400)); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NO_FATAL_FAILURE(load());
        select({QStringLiteral("R")});
        settle();
        SwissField *field = controls::field(inspector.get(), QString::fromLatin1(c.label));
        ASSERT_TRUE(field);
        QJsonObject agent = c.agent;
        agent.insert(QStringLiteral("id"), uuidText(ids.value(QStringLiteral("R"))));
        if (c.scrubbed) {
            WindowPointer pointer(inspector.get());
            controls::scrub(pointer, field, 6, 10, [&](int step) {
                if (step == 3)
                    tool(QStringLiteral("update_layer"), agent);
            });
        } else {
            controls::beginTyping(field->editor(), c.typed.left(1));
            tool(QStringLiteral("update_layer"), agent);
            controls::typeMore(field->editor(), c.typed.mid(1));
            controls::end(field->editor(), Commit::returnKey);
        }
        settle();
        c.check(loaded(QStringLiteral("R")));
        model.undo();
        c.checkAfterUndo(loaded(QStringLiteral("R")));
    }
}

}  // namespace
}  // namespace quorl::test
