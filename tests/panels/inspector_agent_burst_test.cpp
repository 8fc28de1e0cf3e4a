// The inspector during a burst of agent calls: each new layer is shown in the sections already
// built (the controls are pointed at it, not made again), and once the burst pauses every control
// reads the layer selected last, as the document holds it: no value of a layer shown before stays.

#include "../editor/editor_test_support.h"
#include "../support/panel_controls.h"

#include "agent/agent_tools.h"
#include "panels/inspector/inspector_panel.h"
#include "widgets/swiss_menu.h"
#include "widgets/value_math.h"

#include <QApplication>
#include <QCoroTask>
#include <QJsonArray>
#include <QJsonObject>
#include <QTest>

#include <cmath>

namespace quorl::test {
namespace {

class InspectorBurst : public EditorFixture {
protected:
    InspectorBurst()
    {
        AgentTools::setModel(&model);
        model.setShowStart(false);
        model.setUi(&ui);
    }
    ~InspectorBurst() override
    {
        panel.reset();
        AgentTools::setModel(nullptr);
    }

    QJsonObject call(const QString &name, const QJsonObject &args)
    {
        const QJsonObject result = QCoro::waitFor(AgentTools::call(name, args));
        EXPECT_FALSE(result.value(QStringLiteral("isError")).toBool()) << name.toStdString();
        return result;
    }

    std::unique_ptr<InspectorPanel> panel;
};

// Some sixty calls back to back: shapes of every kind added (each selected as it comes), some then
// moved, turned, faded and renamed, a group made of two, and the last one edited again. After the
// pause the header, the sections and every number of the inspector are those of the document's
// selected layer.
TEST_F(InspectorBurst, AfterABurstTheInspectorShowsTheLayerSelectedLast)
{
    setLayers({shape(QStringLiteral("Base"), QPointF(100, 100))});
    select({QStringLiteral("Base")});
    panel = std::make_unique<InspectorPanel>(model);
    panel->resize(280, 2400);
    panel->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(panel.get()));
    panel->refreshNow();
    const int builds = panel->buildCount();

    const char *types[] = {"rectangle", "ellipse", "star", "polygon", "text"};
    for (int i = 0; i <= 40; ++i) {
        const QString type = QString::fromLatin1(types[i % 5]);
        QJsonObject args{{"type", type}, {"x", 40.0 + 17 * i}, {"y", 60.0 + 23 * i}, {"width", 50 + i}, {"height", 30 + 2 * i}};
        if (type == QStringLiteral("text"))
            args = {{"text", QStringLiteral("Line %1").arg(i)}, {"x", 40.0 + 17 * i}, {"y", 60.0 + 23 * i}};
        call(type == QStringLiteral("text") ? QStringLiteral("add_text") : QStringLiteral("add_shape"), args);
        const QUuid added = *model.primaryID();
        if (i % 3 == 0)
            call(QStringLiteral("update_layer"),
                 {{"id", uuidText(added)}, {"rotation", 5.0 * i}, {"opacity", 0.5}, {"name", QStringLiteral("Edited %1").arg(i)}});
        if (i == 37)
            call(QStringLiteral("group_layers"), {{"ids", QJsonArray{uuidText(added), uuidText(model.document().layers()[1]->id)}}});
    }
    // The last shape, edited once more after it was added.
    const QUuid last = *model.primaryID();
    call(QStringLiteral("update_layer"), {{"id", uuidText(last)}, {"move_by", QJsonArray{7, -3}}, {"opacity", 0.3}});

    const Layer shown = *model.selectedLayer();
    ASSERT_EQ(shown->id, last);
    QTRY_COMPARE_WITH_TIMEOUT(panel->shownLayer(), std::optional(last), 5000);
    QTRY_COMPARE_WITH_TIMEOUT(panel->headerTitle(), shown->name, 5000);
    EXPECT_EQ(panel->buildCount(), builds) << "one layer after another is shown in the same sections";

    // Every number as the document holds it: the geometry of the selection, the rotation, the
    // opacity, and the shape's own values.
    const QRectF bounds = *model.selectionBounds();
    const auto frame = model.selectionFrame();
    struct Expect {
        const char *label;
        double value;
    };
    const Expect numbers[] = {
        {"X", bounds.left()},
        {"Y", bounds.top()},
        {"W", frame->rect.width()},
        {"H", frame->rect.height()},
        {"R", shown->transform.rotation->base},
    };
    for (const Expect &e : numbers) {
        SCOPED_TRACE(e.label);
        SwissField *f = controls::field(panel.get(), QString::fromLatin1(e.label));
        ASSERT_TRUE(f);
        EXPECT_NEAR(f->value(), e.value, 1e-9);
        EXPECT_EQ(f->editor()->text(), formatNumber(e.value, 1));
    }
    SliderRow *opacity = controls::sliderRow(panel.get(), QStringLiteral("Opacity"));
    ASSERT_TRUE(opacity);
    EXPECT_EQ(opacity->valueCaption()->text(), QStringLiteral("30%"));
    EXPECT_EQ(panel->headerDetail(), QStringLiteral("Rectangle"));
    EXPECT_EQ(panel->shownSections(),
              (QStringList{"01 Align", "02 Transform", "03 Fill & Stroke", "04 Layer", "05 Effects", "06 Material"}));

    // Selecting a layer of another kind shows its sections in place too, with its values.
    const QList<Layer> all = model.document().allLayers();
    const Layer text = *std::find_if(all.cbegin(), all.cend(), [](const Layer &l) { return l->kind == LayerKind::text; });
    call(QStringLiteral("select"), {{"ids", QJsonArray{uuidText(text->id)}}});
    QTRY_COMPARE_WITH_TIMEOUT(panel->headerTitle(), text->name, 5000);
    EXPECT_EQ(panel->shownSections(), (QStringList{"01 Align", "02 Transform", "03 Type", "04 Layer", "05 Effects", "06 Material"}));
    auto *box = controls::shown<QPlainTextEdit>(panel.get());
    ASSERT_TRUE(box);
    EXPECT_EQ(box->toPlainText(), text->text->string);
    EXPECT_EQ(panel->buildCount(), builds);
}

}  // namespace
}  // namespace quorl::test
