/*
 * Drives a LayerListModel over the fixture's editor model and checks that its rows keep up with
 * the document. An edit goes to the editor model first, and the rows catch up either through a
 * direct refresh() or when the event loop runs. The shown text is then compared with a literal
 * list or with one rebuilt from the document, while signal spies check how the change was
 * reported. An item model tester stays attached throughout, so inconsistent signals fail even
 * where no expectation looks at them.
 */
#include "layers_test_support.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QSignalSpy>

using namespace quorl;
using namespace quorl::test;

namespace {

class LayerListModelTest : public EditorFixture {
protected:
    void SetUp() override
    {
        // Layers are given bottom to top, while rows run topmost first: B, G, A here shows as A,
        // G, B, and inside G the later H shows above Y.
        setLayers({shape(QStringLiteral("B")),
                   group(QStringLiteral("G"), {shape(QStringLiteral("Y")), group(QStringLiteral("H"), {shape(QStringLiteral("Z"))})}),
                   shape(QStringLiteral("A"))});
        rows = std::make_unique<LayerListModel>(&model);
        // Fatal mode ends the run at the first inconsistent signal or index, so a broken update
        // can't be hidden by a later correct one.
        tester = std::make_unique<QAbstractItemModelTester>(rows.get(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    }
    // Rebuilds the row text from the document and the open groups, not from the rows under test,
    // so stale rows show up as a mismatch. Each level adds two spaces: Z, inside H inside G, has
    // depth 2 and becomes "    Z".
    QStringList expected() const
    {
        QStringList out;
        for (const DisplayRow &r : model.document().displayRows(model.expandedLayers()))
            out << QString(r.depth * 2, QLatin1Char(' ')) + r.layer->name;
        return out;
    }

    // Declared before the tester that watches it: members are destroyed in reverse order, so the
    // tester goes first.
    std::unique_ptr<LayerListModel> rows;
    std::unique_ptr<QAbstractItemModelTester> tester;
};

}  // namespace

TEST_F(LayerListModelTest, ShowsTheTreeTopmostFirstWithOpenGroupsIndented)
{
    EXPECT_EQ(shownRows(*rows), (QStringList{"A", "G", "B"}));
    model.setExpandedLayers({idOf(QStringLiteral("G"))});
    rows->refresh();
    EXPECT_EQ(shownRows(*rows), (QStringList{"A", "G", "  H", "  Y", "B"}));
    model.setExpandedLayers({idOf(QStringLiteral("G")), idOf(QStringLiteral("H"))});
    rows->refresh();
    EXPECT_EQ(shownRows(*rows), (QStringList{"A", "G", "  H", "    Z", "  Y", "B"}));
    // An open group inside a closed one lists nothing.
    model.setExpandedLayers({idOf(QStringLiteral("H"))});
    rows->refresh();
    EXPECT_EQ(shownRows(*rows), (QStringList{"A", "G", "B"}));

    // Only H is in the expanded set at this point, so G at row 1 is a group that reports itself
    // closed.
    const QModelIndex g = rows->index(1);
    EXPECT_EQ(g.data(LayerListModel::DepthRole).toInt(), 0);
    EXPECT_TRUE(g.data(LayerListModel::GroupRole).toBool());
    EXPECT_FALSE(g.data(LayerListModel::ExpandedRole).toBool());
    EXPECT_EQ(g.data(LayerListModel::KindWordRole).toString(), QStringLiteral("Group"));
    EXPECT_EQ(g.data(LayerListModel::IdRole).value<QUuid>(), idOf(QStringLiteral("G")));
}

// Every kind of edit, checked by the model tester, reaches the rows as inserts, removals,
// moves and changes: never as a reset, so the view keeps its scroll, hover and open field.
TEST_F(LayerListModelTest, RowsFollowEveryEditOneForOne)
{
    QSignalSpy resets(rows.get(), &QAbstractItemModel::modelReset);
    QSignalSpy moves(rows.get(), &QAbstractItemModel::rowsMoved);
    QSignalSpy changes(rows.get(), &QAbstractItemModel::dataChanged);
    // A persistent index survives a row move but turns invalid when its row is removed. Reporting
    // B's move as a removal and an insert would therefore fail the validity check at the end.
    const QPersistentModelIndex b = rows->index(rows->rowOf(idOf(QStringLiteral("B"))));
    // The edits build on each other, so their order matters: "Star 1" exists only after the add,
    // and "A2" only after the rename.
    const std::pair<const char *, std::function<void()>> edits[] = {
        {"open a group", [&] { model.setExpandedLayers({idOf(QStringLiteral("G")), idOf(QStringLiteral("H"))}); }},
        {"add a layer", [&] { model.addShapeAtCenter(ShapeType::star); }},
        {"move the bottom layer to the top", [&] { model.moveLayer(idOf(QStringLiteral("B")), idOf(QStringLiteral("Star 1"))); }},
        {"move a child out of its group", [&] { model.moveLayer(idOf(QStringLiteral("Z")), std::nullopt); }},
        {"rename", [&] { model.renameLayer(idOf(QStringLiteral("A")), QStringLiteral("A2")); }},
        {"hide", [&] { model.updateLayer(idOf(QStringLiteral("Y")), std::nullopt, true, [](Layer &l) { l->visible = false; }); }},
        {"select two", [&] { select({QStringLiteral("A2"), QStringLiteral("Y")}); }},
        {"group them", [&] { model.groupSelection(); }},
        {"delete the group", [&] { model.deleteSelection(); }},
        {"undo", [&] { model.undo(); }},
        {"undo again", [&] { model.undo(); }},
        {"redo", [&] { model.redo(); }},
        {"reverse the top level", [&] {
             model.mutateDocument([](QuorlDocument &d) { std::reverse(d.layers().begin(), d.layers().end()); });
         }},
        {"close every group", [&] { model.setExpandedLayers({}); }},
    };
    for (const auto &[what, edit] : edits) {
        SCOPED_TRACE(what);
        // Only the three edits that alter rows in place must emit dataChanged; the others may be
        // reported purely as inserts, removals or moves.
        const qsizetype changesBefore = changes.size();
        edit();
        rows->refresh();
        EXPECT_EQ(shownRows(*rows), expected());
        const QString edited = QString::fromLatin1(what);
        if (edited == QStringLiteral("rename") || edited == QStringLiteral("hide") || edited == QStringLiteral("select two")) {
            EXPECT_GT(changes.size(), changesBefore);
        }
    }
    // Counted before the document is replaced below, since that replacement is expected to add a
    // reset.
    EXPECT_EQ(resets.size(), 0);
    EXPECT_GT(moves.size(), 0);
    ASSERT_TRUE(b.isValid());
    EXPECT_EQ(b.data(Qt::DisplayRole).toString(), QStringLiteral("B"));  // the index followed its layer

    // Another document has nothing in common with these rows: one reset.
    model.newDemo();
    rows->refresh();
    EXPECT_EQ(shownRows(*rows), expected());
    EXPECT_EQ(resets.size(), 1);
}

TEST_F(LayerListModelTest, OneLayerMovedIsOneMove)
{
    QList<Layer> many;
    for (int i = 0; i < 60; ++i)
        many << shape(QStringLiteral("L%1").arg(i));
    setLayers(many);
    rows->refresh();
    // The spies start after the refresh that brought in the 60 layers, so only the two moves that
    // follow are counted.
    QSignalSpy moves(rows.get(), &QAbstractItemModel::rowsMoved);
    QSignalSpy inserts(rows.get(), &QAbstractItemModel::rowsInserted);
    QSignalSpy removals(rows.get(), &QAbstractItemModel::rowsRemoved);
    model.moveLayer(idOf(QStringLiteral("L59")), std::nullopt);  // the top row to the bottom
    rows->refresh();
    EXPECT_EQ(moves.size(), 1);
    // With L59 now at the bottom, L10 is at row 48 and L40 at row 18. Passing some thirty rows
    // must still be reported as one move, bringing the running total to 2.
    model.moveLayer(idOf(QStringLiteral("L10")), idOf(QStringLiteral("L40")));
    rows->refresh();
    EXPECT_EQ(moves.size(), 2);
    EXPECT_EQ(inserts.size(), 0);
    EXPECT_EQ(removals.size(), 0);
    EXPECT_EQ(shownRows(*rows), expected());
}

TEST_F(LayerListModelTest, EditsOfOneTurnMakeOneUpdate)
{
    QSignalSpy refreshed(rows.get(), &LayerListModel::refreshed);
    for (int i = 0; i < 5; ++i)
        model.addShapeAtCenter(ShapeType::rectangle);
    select({QStringLiteral("A")});
    // Five adds and a selection leave a refresh pending without running it; processing events then
    // emits refreshed once for all six.
    EXPECT_TRUE(rows->refreshPending());
    EXPECT_EQ(refreshed.size(), 0);
    QApplication::processEvents();
    EXPECT_EQ(refreshed.size(), 1);
    EXPECT_EQ(shownRows(*rows), expected());
    EXPECT_TRUE(rows->index(rows->rowOf(idOf(QStringLiteral("A")))).data(LayerListModel::SelectedRole).toBool());
}

TEST_F(LayerListModelTest, RenameCommitsOnlyWhileItsRowIsBeingRenamed)
{
    const QUuid a = idOf(QStringLiteral("A"));
    const QModelIndex row = rows->index(rows->rowOf(a));
    struct Case {
        const char *what;
        // The layer marked as being renamed when the text arrives; nullopt means none.
        std::optional<QUuid> renaming;
        QString typed;
        QString name;
        bool step;
    };
    // The cases share one document and run in order: the third renames A to "Title", which is why
    // the last two expect that name. "Title " trims to the current name, so it records no step.
    const QList<Case> cases{
        {"not renaming: nothing", std::nullopt, QStringLiteral("X"), QStringLiteral("A"), false},
        {"another row is being renamed: nothing", idOf(QStringLiteral("B")), QStringLiteral("X"), QStringLiteral("A"), false},
        {"spaces and tabs trimmed", a, QStringLiteral("  \tTitle\u2003 "), QStringLiteral("Title"), true},
        {"blank", a, QStringLiteral(" \t "), QStringLiteral("Title"), false},
        {"unchanged", a, QStringLiteral("Title "), QStringLiteral("Title"), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        model.setRenamingLayer(c.renaming);
        const qsizetype before = steps();
        // setData returns true even when it commits nothing, so the outcome has to be read from
        // the name, the step count and the rename state.
        EXPECT_TRUE(rows->setData(row, c.typed));
        EXPECT_EQ(named(c.name)->id, a);
        EXPECT_EQ(steps(), before + (c.step ? 1 : 0));
        // A commit ends the rename; a refused one leaves another row's rename alone.
        EXPECT_EQ(model.renamingLayer(), c.renaming == a ? std::nullopt : c.renaming);
        time.wall += 2;
    }
}

// An edit of one layer is one changed row, and the rows keep sharing the document's layer
// records: a row that copied its record would be reported changed at every update.
TEST_F(LayerListModelTest, AnEditOfOneLayerChangesOnlyItsRow)
{
    model.setExpandedLayers({idOf(QStringLiteral("G"))});
    rows->refresh();
    rows->refresh();  // nothing happened in between: nothing to report
    QSignalSpy changes(rows.get(), &QAbstractItemModel::dataChanged);
    rows->refresh();
    EXPECT_EQ(changes.size(), 0);

    model.updateLayer(idOf(QStringLiteral("Y")), std::nullopt, true, [](Layer &l) { l->locked = true; });
    rows->refresh();
    // The group holding it was written to as well; the rows beside them were not.
    QList<int> changed;
    // Each signal carries an inclusive range of rows, expanded here into single ones. The rows are
    // A, G, H, Y, B, so the result must be 1 and 3; one range from 1 to 3 would add H and fail.
    for (const QList<QVariant> &signal : changes)
        for (int r = signal[0].value<QModelIndex>().row(); r <= signal[1].value<QModelIndex>().row(); ++r)
            changed << r;
    const int y = rows->rowOf(idOf(QStringLiteral("Y")));
    EXPECT_EQ(changed, (QList<int>{rows->rowOf(idOf(QStringLiteral("G"))), y}));
    EXPECT_TRUE(rows->index(y).data(LayerListModel::LockedRole).toBool());
    const QList<Layer> all = model.document().allLayers();
    for (const DisplayRow &r : rows->rows()) {
        const auto same = std::find_if(all.begin(), all.end(), [&](const Layer &l) { return l->id == r.layer->id; });
        ASSERT_NE(same, all.end());
        // Compares the shared record itself, not its contents: an equal copy would fail, and so
        // would a row still holding Y's record from before the edit.
        EXPECT_TRUE(r.layer.sharesDataWith(*same)) << r.layer->name.toStdString();
    }
}
