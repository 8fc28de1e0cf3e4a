#include "layers_test_support.h"

#include "agent/agent_tools.h"
#include "panels/layers/compositing_strip.h"
#include "panels/layers/layer_row_menu.h"
#include "widgets/buttons.h"

#include <QAbstractItemModelTester>
#include <QCoroTask>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>

using namespace quorl;
using namespace quorl::test;

namespace {

// Top level, topmost first: a rectangle R, a container C holding a text T, and a star S.
class LayersPanelTest : public LayersPanelFixture {
protected:
    void SetUp() override
    {
        setLayers({shapeOf(QStringLiteral("S"), ShapeType::star), containerGroup(QStringLiteral("C"), {}, {textNamed(QStringLiteral("T"))}),
                   shapeOf(QStringLiteral("R"), ShapeType::rectangle)});
        makePanel();
    }
};

QStringList menuTitles(QMenu *menu)
{
    QStringList out;
    for (QAction *a : menu->actions()) {
        if (a->isSeparator())
            out << QStringLiteral("—");
        else if (a->menu())
            out << a->text() + QStringLiteral(" ›");
        else
            out << a->text();
    }
    return out;
}

}  // namespace

TEST_F(LayersPanelTest, HeaderCountsEveryLayerAndEnablesTheSelectionButtons)
{
    EXPECT_EQ(panel->countText(), QStringLiteral(" 4"));  // the text inside its closed container counts
    EXPECT_EQ(panel->rows()->rowCount(), 3);
    for (IconButton *b : {panel->groupButton(), panel->duplicateButton(), panel->deleteButton()})
        EXPECT_FALSE(b->isEnabled());
    EXPECT_TRUE(panel->newLayerButton()->isEnabled());
    EXPECT_EQ(panel->groupButton()->toolTip(), QStringLiteral("Group   Ctrl+G"));
    EXPECT_EQ(panel->newLayerButton()->toolTip(), QStringLiteral("New Layer   Ctrl+L"));

    select({QStringLiteral("R"), QStringLiteral("S")});
    settle();
    for (IconButton *b : {panel->groupButton(), panel->duplicateButton(), panel->deleteButton()})
        EXPECT_TRUE(b->isEnabled());
    EXPECT_TRUE(indexOf(QStringLiteral("R")).data(LayerListModel::SelectedRole).toBool());
    EXPECT_TRUE(indexOf(QStringLiteral("S")).data(LayerListModel::SelectedRole).toBool());
    EXPECT_FALSE(indexOf(QStringLiteral("C")).data(LayerListModel::SelectedRole).toBool());

    panel->duplicateButton()->click();
    settle();
    EXPECT_EQ(panel->countText(), QStringLiteral(" 6"));
    const qsizetype before = steps();
    panel->newLayerButton()->click();
    settle();
    EXPECT_EQ(steps(), before + 1);
    EXPECT_EQ(panel->countText(), QStringLiteral(" 7"));
}

TEST_F(LayersPanelFixture, AnEmptyArtboardSaysHowToStart)
{
    makePanel();
    EXPECT_EQ(panel->countText(), QStringLiteral(" 0"));
    EXPECT_EQ(panel->rows()->rowCount(), 0);
    EXPECT_FALSE(panel->deleteButton()->isEnabled());
    EXPECT_TRUE(panel->strip()->showsPlaceholder());
    // The words are painted over the empty list.
    QImage shot(list()->viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    shot.fill(Qt::white);
    list()->viewport()->render(&shot);
    int dark = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
            dark += qGray(shot.pixel(x, y)) < 220;
    EXPECT_GT(dark, 40);
}

// Clicks on a row: the name selects (Shift and Ctrl toggle, Alt does not), the chevron opens
// and closes a group without a step, the lock and eye toggle with one step each and leave the
// selection alone.
TEST_F(LayersPanelTest, ClicksSelectToggleAndOpen)
{
    const struct {
        const char *row;
        Qt::KeyboardModifiers modifiers;
        QStringList selected;
    } clicks[] = {
        {"R", Qt::NoModifier, {"R"}},
        {"S", Qt::ShiftModifier, {"R", "S"}},
        {"R", Qt::ControlModifier, {"S"}},
        {"C", Qt::AltModifier, {"C"}},
    };
    for (const auto &c : clicks) {
        SCOPED_TRACE(c.row);
        clickRow(QString::fromLatin1(c.row), c.modifiers);
        const QList<QUuid> ids = idsOf(c.selected);
        EXPECT_EQ(model.selection(), QSet<QUuid>(ids.begin(), ids.end()));
    }

    const qsizetype before = steps();
    click(geometryOf(QStringLiteral("C")).chevron.center().toPoint());
    EXPECT_TRUE(model.expandedLayers().contains(idOf(QStringLiteral("C"))));
    EXPECT_EQ(shownRows(*panel->rows()), (QStringList{"R", "C", "  T", "S"}));
    click(geometryOf(QStringLiteral("C")).chevron.center().toPoint());
    EXPECT_FALSE(model.expandedLayers().contains(idOf(QStringLiteral("C"))));
    EXPECT_EQ(steps(), before);

    // The toggles show under the pointer.
    EXPECT_TRUE(geometryOf(QStringLiteral("R")).eye.isEmpty());
    hoverAt(rowRect(QStringLiteral("R")).center());
    const LayerRowGeometry r = geometryOf(QStringLiteral("R"));
    ASSERT_FALSE(r.eye.isEmpty());
    click(r.eye.center().toPoint());
    EXPECT_FALSE(named(QStringLiteral("R"))->visible);
    EXPECT_EQ(steps(), before + 1);
    click(r.eye.center().toPoint());
    EXPECT_TRUE(named(QStringLiteral("R"))->visible);
    EXPECT_EQ(steps(), before + 2);  // clicks never merge
    click(r.lock.center().toPoint());
    EXPECT_TRUE(named(QStringLiteral("R"))->locked);
    EXPECT_EQ(steps(), before + 3);
    EXPECT_EQ(model.selection(), QSet<QUuid>{idOf(QStringLiteral("C"))});

    // A locked layer keeps showing its toggles without the pointer.
    hoverAt(QPoint(5, list()->viewport()->height() - 2));
    EXPECT_FALSE(geometryOf(QStringLiteral("R")).lock.isEmpty());
    EXPECT_TRUE(geometryOf(QStringLiteral("S")).lock.isEmpty());
}

TEST_F(LayersPanelTest, RowsAreIndentedByDepthAndGroupsCarryAChevron)
{
    model.setExpandedLayers({idOf(QStringLiteral("C"))});
    settle();
    const LayerRowGeometry c = geometryOf(QStringLiteral("C"));
    const LayerRowGeometry t = geometryOf(QStringLiteral("T"));
    const LayerRowGeometry s = geometryOf(QStringLiteral("S"));
    EXPECT_FALSE(c.chevron.isEmpty());
    EXPECT_TRUE(s.chevron.isEmpty());
    EXPECT_EQ(c.chevron.left(), 10);
    EXPECT_EQ(s.name.left(), 10);          // no chevron, no placeholder for one
    EXPECT_EQ(t.name.left(), 10 + 12);     // one level in
    EXPECT_EQ(c.name.left(), 10 + 12);     // after the chevron
    EXPECT_EQ(indexOf(QStringLiteral("T")).data(LayerListModel::KindWordRole).toString(), QStringLiteral("Type"));
}

TEST_F(LayersPanelTest, DoubleClickRenamesInPlace)
{
    doubleClick(geometryOf(QStringLiteral("R")).name.center().toPoint());
    EXPECT_EQ(model.selection(), QSet<QUuid>{idOf(QStringLiteral("R"))});  // the first click selected
    EXPECT_EQ(model.renamingLayer(), idOf(QStringLiteral("R")));
    auto *field = qobject_cast<QLineEdit *>(list()->renameField());
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->text(), QStringLiteral("R"));

    // An edit of the layer meanwhile keeps the field and what is typed in it.
    field->setText(QStringLiteral("  Red square  "));
    model.updateLayer(idOf(QStringLiteral("R")), std::nullopt, true, [](Layer &l) { l->locked = true; });
    settle();
    ASSERT_EQ(list()->renameField(), field);
    EXPECT_EQ(field->text(), QStringLiteral("  Red square  "));

    const qsizetype before = steps();
    QTest::keyClick(field, Qt::Key_Return);
    settle();
    EXPECT_EQ(named(QStringLiteral("Red square"))->id, idOf(QStringLiteral("Red square")));
    EXPECT_EQ(steps(), before + 1);
    EXPECT_EQ(model.renamingLayer(), std::nullopt);
    EXPECT_EQ(list()->renameField(), nullptr);

    // Blank or unchanged: the field closes, nothing is recorded.
    for (const QString &typed : {QStringLiteral("   "), QStringLiteral("Red square")}) {
        SCOPED_TRACE(typed.toStdString());
        model.setRenamingLayer(idOf(QStringLiteral("Red square")));
        settle();
        auto *again = qobject_cast<QLineEdit *>(list()->renameField());
        ASSERT_NE(again, nullptr);
        again->setText(typed);
        QTest::keyClick(again, Qt::Key_Return);
        settle();
        EXPECT_EQ(steps(), before + 1);
        EXPECT_EQ(model.renamingLayer(), std::nullopt);
    }
}

TEST_F(LayersPanelTest, RenamingAnotherRowDropsTheFirstRowsText)
{
    model.setRenamingLayer(idOf(QStringLiteral("R")));
    settle();
    auto *first = qobject_cast<QLineEdit *>(list()->renameField());
    ASSERT_NE(first, nullptr);
    first->setText(QStringLiteral("Dropped"));
    const qsizetype before = steps();
    model.setRenamingLayer(idOf(QStringLiteral("S")));
    settle();
    auto *second = qobject_cast<QLineEdit *>(list()->renameField());
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->text(), QStringLiteral("S"));
    EXPECT_EQ(named(QStringLiteral("R"))->name, QStringLiteral("R"));
    EXPECT_EQ(steps(), before);
    // Escape leaves the rename without a name.
    QTest::keyClick(second, Qt::Key_Escape);
    settle();
    EXPECT_EQ(model.renamingLayer(), std::nullopt);
    EXPECT_EQ(steps(), before);
}

TEST_F(LayersPanelTest, ContextMenusFollowTheLayer)
{
    setLayers({shape(QStringLiteral("Shape")), group(QStringLiteral("Plain"), {shape(QStringLiteral("In"))}),
               containerGroup(QStringLiteral("Box")), containerGroup(QStringLiteral("Other"))});
    Layer masked = shape(QStringLiteral("Masked"));
    masked->mask = MaskMode::luminance;
    model.mutateDocument([&](QuorlDocument &d) { d.layers().append(masked); });
    const std::pair<const char *, QStringList> cases[] = {
        {"Shape", {"Rename", "Duplicate", "Move to Layer ›", "—", "New Layer", "Use as Mask", "—", "Delete"}},
        {"Plain", {"Rename", "Duplicate", "Ungroup", "Convert to Layer", "Move to Layer ›", "—", "New Layer", "Use as Mask", "—", "Delete"}},
        {"Box", {"Rename", "Duplicate", "Release Layer", "Move to Layer ›", "—", "New Layer", "Use as Mask", "—", "Delete"}},
        {"Masked", {"Rename", "Duplicate", "Move to Layer ›", "—", "New Layer", "Release Mask", "—", "Delete"}},
    };
    for (const auto &[name, titles] : cases) {
        SCOPED_TRACE(name);
        std::unique_ptr<QMenu> menu(buildLayerRowMenu(model, idOf(QString::fromLatin1(name)), nullptr));
        EXPECT_EQ(menuTitles(menu.get()), titles);
    }
    std::unique_ptr<QMenu> box(buildLayerRowMenu(model, idOf(QStringLiteral("Box")), nullptr));
    QMenu *into = box->actions()[3]->menu();
    ASSERT_NE(into, nullptr);
    EXPECT_EQ(menuTitles(into), QStringList{"Other"});

    // Without another container the submenu is left out.
    setLayers({containerGroup(QStringLiteral("Only"), {}, {shape(QStringLiteral("Inside"))})});
    std::unique_ptr<QMenu> inside(buildLayerRowMenu(model, idOf(QStringLiteral("Inside")), nullptr));
    EXPECT_FALSE(menuTitles(inside.get()).contains(QStringLiteral("Move to Layer ›")));
}

TEST_F(LayersPanelTest, MenuCommandsActOnTheirRow)
{
    const auto trigger = [&](const QString &row, const QString &title, const QString &sub = QString()) {
        std::unique_ptr<QMenu> menu(buildLayerRowMenu(model, idOf(row), nullptr));
        for (QAction *a : menu->actions()) {
            if (a->text() != title)
                continue;
            if (sub.isEmpty()) {
                a->trigger();
                return;
            }
            for (QAction *s : a->menu()->actions())
                if (s->text() == sub)
                    s->trigger();
            return;
        }
        ADD_FAILURE() << "no item " << title.toStdString();
    };
    // Move to Layer from a row that is not selected moves that row alone…
    select({QStringLiteral("R"), QStringLiteral("S")});
    setLayers(model.document().layers() + QList<Layer>{containerGroup(QStringLiteral("D"))});
    trigger(QStringLiteral("T"), QStringLiteral("Move to Layer"), QStringLiteral("D"));
    EXPECT_EQ(names(named(QStringLiteral("D"))->children), QStringList{"T"});
    // …and from a selected row, the whole selection.
    select({QStringLiteral("R"), QStringLiteral("S")});
    trigger(QStringLiteral("R"), QStringLiteral("Move to Layer"), QStringLiteral("C"));
    EXPECT_EQ(names(named(QStringLiteral("C"))->children), (QStringList{"S", "R"}));

    // Duplicate from an unselected row duplicates that row only.
    trigger(QStringLiteral("T"), QStringLiteral("Duplicate"));
    EXPECT_EQ(names(named(QStringLiteral("D"))->children), (QStringList{"T", "T copy"}));
    EXPECT_EQ(model.selection(), QSet<QUuid>{idOf(QStringLiteral("T copy"))});

    const qsizetype before = steps();
    trigger(QStringLiteral("T"), QStringLiteral("Use as Mask"));
    EXPECT_EQ(named(QStringLiteral("T"))->mask, MaskMode::alpha);
    trigger(QStringLiteral("T"), QStringLiteral("Release Mask"));
    EXPECT_EQ(named(QStringLiteral("T"))->mask, std::nullopt);
    EXPECT_EQ(steps(), before + 2);

    trigger(QStringLiteral("T"), QStringLiteral("Rename"));
    EXPECT_EQ(model.renamingLayer(), idOf(QStringLiteral("T")));
    EXPECT_EQ(model.selection(), QSet<QUuid>{idOf(QStringLiteral("T copy"))});  // unchanged
}

TEST_F(LayersPanelTest, APlainGroupConvertsToALayer)
{
    setLayers({group(QStringLiteral("G"), {shape(QStringLiteral("A"))})});
    std::unique_ptr<QMenu> menu(buildLayerRowMenu(model, idOf(QStringLiteral("G")), nullptr));
    const qsizetype before = steps();
    for (QAction *a : menu->actions())
        if (a->text() == QStringLiteral("Convert to Layer"))
            a->trigger();
    EXPECT_TRUE(named(QStringLiteral("G")).isContainer());
    EXPECT_EQ(steps(), before + 1);
    settle();
    EXPECT_EQ(indexOf(QStringLiteral("G")).data(LayerListModel::KindWordRole).toString(), QStringLiteral("Layer"));
}

TEST_F(LayersPanelTest, ADropBetweenRowsReordersThroughTheModel)
{
    // Where a drop lands follows the row halves; below the rows is past the end.
    const QRect r = rowRect(QStringLiteral("C"));
    EXPECT_EQ(list()->dropDestination(r.topLeft() + QPoint(20, 3)), 1);
    EXPECT_EQ(list()->dropDestination(r.bottomLeft() + QPoint(20, -3)), 2);
    EXPECT_EQ(list()->dropDestination(QPoint(20, list()->viewport()->height() - 2)), 3);
}

// A rename whose layer an agent puts into a group keeps its row, the group opening around it, and
// its field with what is typed; Return names the layer, as a step after the agent's. A rename whose
// layer is deleted ends with its row, naming nothing.
TEST_F(LayersPanelTest, ARenameKeepsItsRowWhenTheAgentGroupsTheLayer)
{
    doubleClick(geometryOf(QStringLiteral("R")).name.center().toPoint());
    auto *field = qobject_cast<QLineEdit *>(list()->renameField());
    ASSERT_NE(field, nullptr);
    field->setText(QStringLiteral("Red square"));
    const QUuid r = idOf(QStringLiteral("R"));
    const qsizetype before = steps();
    select({QStringLiteral("R")});
    model.groupSelection();  // as group_layers does
    settle();
    ASSERT_EQ(list()->renameField(), field);
    EXPECT_EQ(field->text(), QStringLiteral("Red square"));
    EXPECT_GE(panel->rows()->rowOf(r), 0) << "the group opened around the layer";
    QTest::keyClick(field, Qt::Key_Return);
    settle();
    EXPECT_EQ((*model.document().layer(r))->name, QStringLiteral("Red square"));
    EXPECT_EQ(model.renamingLayer(), std::nullopt);
    EXPECT_EQ(steps(), before + 2);
    model.undo();
    EXPECT_EQ((*model.document().layer(r))->name, QStringLiteral("R"));
    EXPECT_EQ(model.document().layers().size(), 3u) << "the agent's group stays";

    doubleClick(geometryOf(QStringLiteral("S")).name.center().toPoint());
    field = qobject_cast<QLineEdit *>(list()->renameField());
    ASSERT_NE(field, nullptr);
    field->setText(QStringLiteral("Star"));
    const qsizetype beforeDelete = steps();
    select({QStringLiteral("S")});
    model.deleteSelection();
    settle();
    EXPECT_EQ(list()->renameField(), nullptr);
    EXPECT_EQ(model.renamingLayer(), std::nullopt);
    EXPECT_FALSE(has(QStringLiteral("Star")));
    EXPECT_EQ(steps(), beforeDelete + 1);
}

// A rename the agent ends by making another artboard active: the name typed lands on the layer
// it was typed for, in the artboard that holds it, as a step of its own.
TEST_F(LayersPanelTest, ARenameKeepsWhatWasTypedWhenTheAgentSwitchesArtboards)
{
    model.mutateDocument([](QuorlDocument &d) {
        Artboard other;
        other.name = QStringLiteral("Other");
        other.layers = {shape(QStringLiteral("Q"))};
        d.artboards.append(other);
    });
    settle();
    doubleClick(geometryOf(QStringLiteral("R")).name.center().toPoint());
    auto *field = qobject_cast<QLineEdit *>(list()->renameField());
    ASSERT_NE(field, nullptr);
    field->selectAll();
    QTest::keyClicks(field, QStringLiteral("Typed"));
    const QUuid r = idOf(QStringLiteral("R"));
    const qsizetype before = steps();
    AgentTools::setModel(&model);
    const QJsonObject result = QCoro::waitFor(AgentTools::call(
        QStringLiteral("select_artboard"), {{"artboard", model.document().artboards[1].id.toString(QUuid::WithoutBraces).toUpper()}}));
    AgentTools::setModel(nullptr);
    ASSERT_FALSE(result.value(QStringLiteral("isError")).toBool());
    settle();
    if (QWidget *still = list()->renameField())
        QTest::keyClick(still, Qt::Key_Return);
    settle();
    ASSERT_EQ(model.document().activeIndex, 1);
    const Layer renamed = model.document().artboards[0].layers.constLast();
    EXPECT_EQ(renamed->id, r);
    EXPECT_EQ(renamed->name, QStringLiteral("Typed"));
    EXPECT_EQ(steps(), before + 1);
    model.undo();
    EXPECT_EQ(model.document().artboards[0].layers.constLast()->name, QStringLiteral("R"));
}

// The whole tree, topmost first, children indented under their group.
QStringList tree(const QList<Layer> &layers, int depth = 0)
{
    QStringList out;
    for (qsizetype i = layers.size() - 1; i >= 0; --i) {
        out << QString(depth * 2, QLatin1Char(' ')) + layers[i]->name;
        out += tree(layers[i]->children, depth + 1);
    }
    return out;
}

// A dragged row lands in front of the row the indicator stood at, by its layer: rows an agent
// moves under the still pointer carry the line and the drop with that row. The dragged layer
// lands there also when its own row has gone meanwhile.
TEST_F(LayersPanelTest, ADropLandsInFrontOfTheRowItWasShownAt)
{
    struct Case {
        const char *what;
        std::function<void()> agent;
        QStringList after;
    };
    const Case cases[] = {
        {"a row moved in under the pointer", [&] { model.moveLayers({idOf(QStringLiteral("R"))}, idOf(QStringLiteral("C")), std::nullopt); },
         {"S", "C", "  R", "  T"}},
        {"the dragged row gone into a closed group", [&] {
             select({QStringLiteral("S")});
             model.groupSelection();  // as group_layers does
         }, {"R", "S", "C", "  T", "Group 1"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        std::unique_ptr<QMimeData> mime(panel->rows()->mimeData({indexOf(QStringLiteral("S"))}));
        const QPoint at = rowRect(QStringLiteral("C")).topLeft() + QPoint(30, 3);  // in front of C
        QWidget *viewport = list()->viewport();
        QDragEnterEvent enter(at, Qt::MoveAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &enter);
        QDragMoveEvent move(at, Qt::MoveAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &move);
        ASSERT_EQ(list()->dropIndicator(), panel->rows()->rowOf(idOf(QStringLiteral("C"))));
        c.agent();
        settle();
        EXPECT_EQ(list()->dropIndicator(), panel->rows()->rowOf(idOf(QStringLiteral("C"))));
        QDropEvent drop(at, Qt::MoveAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &drop);
        EXPECT_EQ(tree(model.document().layers()), c.after);
    }
}

// A page of many layers lands on an empty panel as one turn's rows, and the index that finds a
// row by its layer follows a slice per turn. What the rows show, scrolled, clicked, opened and
// edited before that index is whole, and found through it after, is what the document holds.
TEST_F(LayersPanelFixture, ALargePageLandsWholeAndItsRowsStayTrueWhileTheyAreIndexed)
{
    makePanel();
    constexpr int count = 100000;  // several slices of the index
    // Bottom to top: P0 … P99999, then the group G holding In.
    const auto page = [](const QString &prefix) {
        QuorlDocument doc;
        doc.layers().reserve(count + 1);
        for (int i = 0; i < count; ++i)
            doc.layers() << shape(prefix + QString::number(i));
        doc.layers() << group(prefix + QStringLiteral("G"), {shape(prefix + QStringLiteral("In"))});
        return doc;
    };
    const auto expected = [&] {
        QStringList out;
        for (const DisplayRow &r : model.document().displayRows(model.expandedLayers()))
            out << QString(r.depth * 2, QLatin1Char(' ')) + r.layer->name;
        return out;
    };
    LayerListModel &rows = *panel->rows();
    const QAbstractItemModelTester tester(&rows, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QSignalSpy changes(&rows, &QAbstractItemModel::dataChanged);

    model.setDocument(page(QStringLiteral("P")));
    panel->refresh();
    ASSERT_FALSE(rows.indexComplete());
    EXPECT_EQ(rows.rowCount(), count + 1);
    EXPECT_EQ(shownRows(rows), expected());
    EXPECT_EQ(panel->countText(), QStringLiteral(" 100002"));

    // Selected before the index is whole: that row, and only it, is told.
    model.select(QList<QUuid>{rows.row(count - 5).layer->id}, false);
    changes.clear();
    panel->refresh();
    ASSERT_EQ(changes.size(), 1);
    EXPECT_EQ(changes[0][0].value<QModelIndex>().row(), count - 5);
    EXPECT_EQ(changes[0][1].value<QModelIndex>().row(), count - 5);
    EXPECT_TRUE(rows.index(count - 5).data(LayerListModel::SelectedRole).toBool());
    EXPECT_EQ(rows.index(count - 5).data().toString(), QStringLiteral("P5"));

    // Scrolled to the bottom: the bottom layer shows there, and a click on it selects it alone.
    list()->scrollToBottom();
    const QModelIndex bottom = list()->indexAt(QPoint(5, list()->viewport()->height() - 2));
    EXPECT_EQ(bottom.data().toString(), QStringLiteral("P0"));
    clickRow(QStringLiteral("P0"));
    EXPECT_EQ(model.selection(), QSet<QUuid>{idOf(QStringLiteral("P0"))});
    EXPECT_TRUE(indexOf(QStringLiteral("P0")).data(LayerListModel::SelectedRole).toBool());
    EXPECT_FALSE(rows.index(count - 5).data(LayerListModel::SelectedRole).toBool());

    // Opened at the top: its child comes in under it; edits reach their rows.
    list()->scrollToTop();
    click(geometryOf(QStringLiteral("PG")).chevron.center().toPoint());
    EXPECT_TRUE(indexOf(QStringLiteral("PG")).data(LayerListModel::ExpandedRole).toBool());
    EXPECT_EQ(rows.index(1).data().toString(), QStringLiteral("PIn"));
    model.updateLayer(idOf(QStringLiteral("P50000")), std::nullopt, true, [](Layer &l) { l->visible = false; });
    model.renameLayer(idOf(QStringLiteral("P1")), QStringLiteral("First"));
    settle();
    EXPECT_EQ(shownRows(rows), expected());
    EXPECT_FALSE(indexOf(QStringLiteral("P50000")).data(LayerListModel::VisibleRole).toBool());
    EXPECT_EQ(rows.index(count).data().toString(), QStringLiteral("First"));

    // Another page replaces it; the turns that follow index it whole without being asked.
    const QUuid replaced = idOf(QStringLiteral("P0"));
    model.setDocument(page(QStringLiteral("Q")));
    settle();
    EXPECT_EQ(shownRows(rows), expected());
    for (int turn = 0; turn < 1000 && !rows.indexComplete(); ++turn)
        QApplication::processEvents();
    ASSERT_TRUE(rows.indexComplete());
    for (const int row : {0, 1, count / 2, count})
        EXPECT_EQ(rows.rowOf(rows.row(row).layer->id), row);
    EXPECT_EQ(rows.rowOf(replaced), -1);

    // Replaced again before its index is whole, by a few layers and then by none: the rows
    // follow, the few as a reset, the none as one removal.
    model.setDocument(page(QStringLiteral("R")));
    panel->refresh();
    ASSERT_FALSE(rows.indexComplete());
    QuorlDocument few;
    few.layers() = {shape(QStringLiteral("Lower")), shape(QStringLiteral("Upper"))};
    model.setDocument(few);
    panel->refresh();
    EXPECT_EQ(shownRows(rows), (QStringList{"Upper", "Lower"}));
    EXPECT_EQ(rows.rowOf(idOf(QStringLiteral("Lower"))), 1);
    QSignalSpy removals(&rows, &QAbstractItemModel::rowsRemoved);
    model.setDocument(QuorlDocument());
    panel->refresh();
    EXPECT_EQ(rows.rowCount(), 0);
    EXPECT_EQ(removals.size(), 1);
}
