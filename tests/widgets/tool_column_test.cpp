#include "editor/editor_model.h"
#include "widgets/color_panel_bridge.h"
#include "widgets/panel_section.h"
#include "widgets/paint_widget.h"
#include "widgets/swatch.h"
#include "widgets/theme.h"
#include "widgets/tool_column.h"

#include "pointer.h"

#include <QAction>
#include <QApplication>
#include <QLayout>
#include <QColorDialog>
#include <QEnterEvent>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>

#include <gtest/gtest.h>

using namespace quorl;
using quorl::test::hover;

namespace {

struct Column {
    Column() : bar(&model)
    {
        bar.resize(ToolBar::columnWidth, 720);
        bar.show();
        bar.layout()->activate();
    }
    EditorModel model;
    ToolBar bar;

    QList<ToolButton *> active() const
    {
        QList<ToolButton *> out;
        for (ToolButton *b : bar.buttons())
            if (b->isActive())
                out.append(b);
        return out;
    }
};

}  // namespace

TEST(ToolColumn, ClickSetsTheToolAndOutsideChangesMoveTheInvertedButton)
{
    Column c;
    ASSERT_EQ(c.bar.buttons().size(), 15);
    ASSERT_EQ(c.active(), QList<ToolButton *>{c.bar.button(Tool::select)});
    QSignalSpy changed(&c.model, &EditorModel::toolChanged);

    QTest::mouseClick(c.bar.button(Tool::ellipse), Qt::LeftButton, {}, QPoint(1, 1));  // the whole box is the hit area
    EXPECT_EQ(c.model.tool(), Tool::ellipse);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(c.active(), QList<ToolButton *>{c.bar.button(Tool::ellipse)});

    // The current tool again: nothing changes, nobody is told.
    QTest::mouseClick(c.bar.button(Tool::ellipse), Qt::LeftButton);
    EXPECT_EQ(changed.count(), 1);

    // A shortcut on the canvas or a launch switch sets the tool elsewhere.
    c.model.setTool(Tool::zoom);
    EXPECT_EQ(c.active(), QList<ToolButton *>{c.bar.button(Tool::zoom)});
}

TEST(ToolColumn, Tooltips)
{
    const std::pair<Tool, const char *> cases[] = {
        {Tool::select, "Selection   V"}, {Tool::direct, "Direct Selection   A"}, {Tool::line, "Line   \\"},
        {Tool::bucket, "Fill   G"},     {Tool::text, "Type   T"},                {Tool::zoom, "Zoom   Z"},
    };
    Column c;
    for (const auto &[tool, help] : cases)
        EXPECT_EQ(c.bar.button(tool)->toolTip(), QLatin1String(help)) << rawValue(tool).toStdString();
}

TEST(ToolColumn, GroupsInOrderWithFourRules)
{
    Column c;
    // Buttons run down the column in the tools' declaration order.
    QList<ToolButton *> byHeight = c.bar.buttons();
    std::sort(byHeight.begin(), byHeight.end(), [](auto *a, auto *b) { return a->y() < b->y(); });
    EXPECT_EQ(byHeight, c.bar.buttons());

    const QList<Hairline *> rules = c.bar.findChildren<Hairline *>();
    ASSERT_EQ(rules.size(), 4);
    for (Hairline *r : rules) {
        EXPECT_EQ(r->width(), 24);
        EXPECT_EQ(r->x(), 12);
    }
    // A rule follows the last button of groups 1 to 4, 8 px below it; none follows group 5.
    const Tool lastOfGroup[] = {Tool::direct, Tool::star, Tool::text, Tool::eyedropper};
    for (int g = 0; g < 4; ++g) {
        ToolButton *b = c.bar.button(lastOfGroup[g]);
        EXPECT_EQ(rules[g]->y(), b->geometry().bottom() + 1 + 8) << g;
    }
    EXPECT_GT(c.bar.button(Tool::hand)->y(), rules[3]->y());
    for (ToolButton *b : c.bar.buttons()) {
        EXPECT_EQ(b->size(), QSize(32, 30));
        EXPECT_EQ(b->x(), 8);
    }
    // Buttons of one group stand 2 px apart; the first one 8 px under the rule above it.
    EXPECT_EQ(c.bar.button(Tool::pencil)->y() - c.bar.button(Tool::pen)->geometry().bottom() - 1, 2);
    EXPECT_EQ(c.bar.button(Tool::pen)->y() - rules[0]->y() - 1, 8);
    // The paint widget stands at the foot, 16 px above the bottom.
    EXPECT_EQ(c.bar.paintWidget()->geometry().bottom() + 1, 720 - 16);
}

TEST(ToolColumn, ShortColumnsShrinkSpacesThenButtonsAndKeepEveryControlWhole)
{
    Column c;
    const int paint = c.bar.paintWidget()->sizeHint().height();
    const ToolColumnMetrics design;
    ASSERT_EQ(ToolColumnMetrics::fitting(5000, paint), design);
    ASSERT_EQ(ToolColumnMetrics::fitting(design.height(paint), paint), design);
    const ToolColumnMetrics smallest = ToolColumnMetrics::fitting(0, paint);
    EXPECT_LT(smallest.buttonHeight, design.buttonHeight);
    EXPECT_LT(smallest.groupPadding, design.groupPadding);
    EXPECT_EQ(c.bar.minimumSizeHint().height(), smallest.height(paint));

    for (int height : {design.height(paint), design.height(paint) - 1, 560, 519, 480, smallest.height(paint)}) {
        c.bar.resize(ToolBar::columnWidth, height);
        c.bar.layout()->activate();
        const ToolColumnMetrics m = c.bar.metrics();
        EXPECT_LE(m.height(paint), height) << height;
        // Spaces give way before buttons do.
        if (m.buttonHeight < design.buttonHeight) {
            EXPECT_EQ(m.groupPadding, smallest.groupPadding) << height;
        }
        PaintWidget *pw = c.bar.paintWidget();
        QList<QWidget *> controls{pw->fillSwatch(), pw->strokeChip(), pw->defaultButton(), pw->swapButton()};
        for (ToolButton *b : c.bar.buttons())
            controls << b;
        QList<QRect> seen;
        for (QWidget *w : controls) {
            const QRect r(w->mapTo(&c.bar, QPoint()), w->size());
            EXPECT_TRUE(c.bar.rect().contains(r)) << height << " " << w->objectName().toStdString();
            EXPECT_GE(r.height(), 10) << height;
            if (qobject_cast<ToolButton *>(w)) {
                EXPECT_EQ(r.height(), m.buttonHeight) << height;
                for (const QRect &other : std::as_const(seen))
                    EXPECT_FALSE(r.intersects(other)) << height << " " << w->objectName().toStdString();
                seen << r;
            }
        }
        // The tools end above the paint widget.
        EXPECT_LT(c.bar.button(Tool::zoom)->geometry().bottom(), pw->y()) << height;
    }
}

TEST(ToolColumn, HoverTintsOnlyInactiveButtons)
{
    Column c;
    ToolButton *active = c.bar.button(Tool::select), *other = c.bar.button(Tool::pen);
    hover(active, true);
    hover(other, true);
    EXPECT_EQ(active->groundColor(), Swiss::ink);
    EXPECT_EQ(active->glyphColor(), Swiss::paper);
    EXPECT_EQ(other->groundColor(), Swiss::mist);
    EXPECT_EQ(other->glyphColor(), Swiss::ink);
    hover(other, false);
    EXPECT_EQ(other->groundColor().alpha(), 0);
}

TEST(ToolColumn, SelectionArrowsAreOneShapeFilledAndOutlined)
{
    Column c;
    c.model.setTool(Tool::text);  // both arrows inactive: ink on a clear ground
    auto inkAt = [](QWidget *w, QPoint p) {
        QImage img(w->size(), QImage::Format_ARGB32);
        img.fill(Qt::white);
        w->render(&img);
        return qGray(img.pixel(p)) < 100;
    };
    // Inside the arrow, a little below and right of its tip.
    const QPoint inside(16 - 5 + 2, 15 - 7 + 6);
    EXPECT_TRUE(inkAt(c.bar.button(Tool::select), inside));
    EXPECT_FALSE(inkAt(c.bar.button(Tool::direct), inside));
    // The outline runs along the arrow's left edge.
    EXPECT_TRUE(inkAt(c.bar.button(Tool::direct), QPoint(11, 15)));

    const QPainterPath arrow = arrowPath(QRectF(0, 0, 10, 15));
    EXPECT_EQ(arrow.elementAt(0), QPointF(0, 0));
    EXPECT_EQ(arrow.boundingRect(), QRectF(0, 0, 10, 15));
}

// ---- paint widget ---------------------------------------------------------------------------

namespace {

struct Paint {
    Paint() : widget(&model)
    {
        widget.show();
        ColorPanelBridge::shared().panel()->hide();
    }
    EditorModel model;
    PaintWidget widget;
};

}  // namespace

TEST(PaintWidget, DefaultAndSwap)
{
    Paint p;
    QSignalSpy fills(&p.model, &EditorModel::fillColorChanged), strokes(&p.model, &EditorModel::strokeColorChanged);
    // Already the defaults: neither setter tells anyone.
    QTest::mouseClick(p.widget.defaultButton(), Qt::LeftButton);
    EXPECT_EQ(fills.count() + strokes.count(), 0);

    // Filled, unstroked: a swap leaves no fill and a stroke in the old fill colour.
    QTest::mouseClick(p.widget.swapButton(), Qt::LeftButton);
    EXPECT_EQ(p.model.fillColor(), std::nullopt);
    EXPECT_EQ(p.model.strokeColor(), OptionalColor(inkColor));
    EXPECT_EQ(p.widget.fillSwatch()->color(), std::nullopt);
    EXPECT_EQ(p.widget.strokeChip()->color(), OptionalColor(inkColor));
    QTest::mouseClick(p.widget.swapButton(), Qt::LeftButton);
    EXPECT_EQ(p.model.fillColor(), OptionalColor(inkColor));
    EXPECT_EQ(p.model.strokeColor(), std::nullopt);

    // Both none: a swap changes and tells nothing.
    p.model.setFillColor(std::nullopt);
    fills.clear();
    strokes.clear();
    QTest::mouseClick(p.widget.swapButton(), Qt::LeftButton);
    EXPECT_EQ(fills.count() + strokes.count(), 0);

    p.model.setStrokeColor(RGBA(1, 0, 0, 1));
    QTest::mouseClick(p.widget.defaultButton(), Qt::LeftButton);
    EXPECT_EQ(p.model.fillColor(), OptionalColor(inkColor));
    EXPECT_EQ(p.model.strokeColor(), std::nullopt);

    EXPECT_EQ(p.widget.defaultButton()->toolTip(), QStringLiteral("Default fill and stroke   D"));
    EXPECT_EQ(p.widget.swapButton()->toolTip(), QStringLiteral("Swap fill and stroke   X"));
}

TEST(PaintWidget, ChipsOverlapFillInFront)
{
    Paint p;
    EXPECT_EQ(p.widget.fillSwatch()->geometry(), QRect(0, 0, 20, 20));
    EXPECT_EQ(p.widget.strokeChip()->geometry(), QRect(11, 11, 20, 20));
    EXPECT_TRUE(p.widget.fillSwatch()->allowsNone());
    // The fill swatch is in front: the overlap belongs to it.
    QWidget *pair = p.widget.fillSwatch()->parentWidget();
    EXPECT_EQ(pair->childAt(QPoint(15, 15)), p.widget.fillSwatch());
    EXPECT_EQ(pair->childAt(QPoint(25, 25)), p.widget.strokeChip());
}

TEST(PaintWidget, StrokeChipLooks)
{
    Paint p;
    StrokeChip *chip = p.widget.strokeChip();
    auto shot = [&] {
        QImage img(chip->size(), QImage::Format_ARGB32);
        img.fill(Qt::white);
        chip->render(&img);
        return img;
    };
    // None: a red diagonal.
    QImage img = shot();
    EXPECT_GT(qRed(img.pixel(9, 10)), 200);
    EXPECT_LT(qGreen(img.pixel(9, 10)), 150);
    // A colour: a 5-px border, paper in the middle.
    p.model.setStrokeColor(RGBA(0, 0, 1, 1));
    img = shot();
    EXPECT_EQ(img.pixelColor(3, 10).rgb(), QColor(0, 0, 255).rgb());
    EXPECT_EQ(img.pixelColor(10, 10).rgb(), Swiss::paper.rgb());
    EXPECT_EQ(img.pixelColor(0, 10).rgb(), Swiss::rule2.rgb());
    // Transparent: all paper inside the outline, unlike none.
    p.model.setStrokeColor(RGBA(0, 0, 1, 0));
    img = shot();
    for (QPoint pt : {QPoint(3, 10), QPoint(10, 10), QPoint(16, 4)})
        EXPECT_EQ(img.pixelColor(pt).rgb(), Swiss::paper.rgb());
    EXPECT_EQ(chip->toolTip(), QStringLiteral("Stroke color"));
}

TEST(PaintWidget, StrokeChipMenuAndPanel)
{
    Paint p;
    StrokeChip *chip = p.widget.strokeChip();
    std::unique_ptr<QMenu> menu(chip->buildContextMenu(nullptr));
    ASSERT_EQ(menu->actions().size(), 2);
    EXPECT_EQ(menu->actions()[0]->text(), QStringLiteral("None"));
    menu->actions()[1]->trigger();
    EXPECT_EQ(p.model.strokeColor(), OptionalColor(inkColor));
    menu->actions()[0]->trigger();
    EXPECT_EQ(p.model.strokeColor(), std::nullopt);

    // The panel opens at opaque black, and the stroke stays none until the panel reports.
    QTest::mouseClick(chip, Qt::LeftButton);
    auto &bridge = ColorPanelBridge::shared();
    EXPECT_EQ(bridge.owner(), chip);
    EXPECT_EQ(bridge.panel()->currentColor().rgba(), QColor(0, 0, 0).rgba());
    EXPECT_EQ(p.model.strokeColor(), std::nullopt);
    bridge.panel()->setCurrentColor(QColor(255, 0, 0));
    EXPECT_EQ(p.model.strokeColor(), OptionalColor(RGBA(1, 0, 0, 1)));
    EXPECT_EQ(chip->color(), OptionalColor(RGBA(1, 0, 0, 1)));
    // The fill swatch opens it next: the stroke no longer hears the panel.
    p.widget.fillSwatch()->openSystemPicker();
    bridge.panel()->setCurrentColor(QColor(0, 255, 0));
    EXPECT_EQ(p.model.strokeColor(), OptionalColor(RGBA(1, 0, 0, 1)));
    EXPECT_EQ(p.model.fillColor(), OptionalColor(RGBA(0, 1, 0, 1)));
}
