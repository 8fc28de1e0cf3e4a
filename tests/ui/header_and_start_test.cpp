/*
 * Drives the header bar and the start screen through a real editor window and checks what they
 * show and what they change in the editor model. Clicks and triggered actions go in at the
 * widgets, and results are read back from the model, the stored settings or the fixture's ui
 * object, which records panels, suggested names and alerts. The row texts of the start index are
 * checked without a window. Where an effect arrives through the event loop, such as opening a file
 * or easing a hover, the tests poll up to a time limit.
 */
#include "app/header_bar.h"
#include "app/start_view.h"

#include "editor/files/document_io.h"
#include "widgets/caption.h"
#include "ui_test_support.h"

#include <QDir>
#include <QEnterEvent>
#include <QFile>
#include <QSettings>

using namespace quorl;
using namespace quorl::test;

namespace {

// Saves a document, by default an empty one, creating the folders above it first. A failed ASSERT
// leaves only this helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE to stop the test as well.
void writeFile(const QString &file, const QuorlDocument &doc = {})
{
    QDir().mkpath(QFileInfo(file).absolutePath());
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(writeDocument(doc));
}

}  // namespace

class HeaderTest : public WindowFixture {
public:
    // The cast is unchecked: it holds only while the window's header really is a HeaderBar.
    HeaderBar *header() { return static_cast<HeaderBar *>(window->headerBar()); }
};

TEST_F(HeaderTest, StartScreenShowsTheTitleAlone)
{
    EXPECT_TRUE(header()->nameText().isEmpty());
    for (QWidget *w : {static_cast<QWidget *>(header()->zoomMenu()), static_cast<QWidget *>(header()->placeButton()),
                       static_cast<QWidget *>(header()->exportMenu()), static_cast<QWidget *>(header()->workspaceButton(0))})
        EXPECT_FALSE(w->isVisible());
}

TEST_F(HeaderTest, NameAndUnsavedMarkerFollowTheDocument)
{
    model().newDocument(formatPresets().first());
    EXPECT_EQ(header()->nameText(), QStringLiteral("Untitled"));
    EXPECT_FALSE(header()->showsEditedMarker());
    // Adding a layer is the edit that raises the marker. The save below must clear it and take the
    // name from the file, without its suffix.
    model().addLayer(shape(QStringLiteral("A")));
    EXPECT_TRUE(header()->showsEditedMarker());
    ASSERT_TRUE(QCoro::waitFor(model().write(path(QStringLiteral("poster.quorl")))));
    EXPECT_EQ(header()->nameText(), QStringLiteral("poster"));
    EXPECT_FALSE(header()->showsEditedMarker());
    EXPECT_TRUE(header()->zoomMenu()->isVisible());
}

TEST_F(HeaderTest, ControlsForwardToTheEditor)
{
    model().newDocument(formatPresets().first());
    // 0.125 is 12.5 %, which the header rounds up to 13%, so this value tells rounding from
    // dropping the fraction.
    model().setZoom(0.125);
    EXPECT_EQ(header()->zoomText(), QStringLiteral("13%"));

    header()->placeButton()->click();
    EXPECT_EQ(ui.openPanels.size(), 1);
    EXPECT_TRUE(ui.openMultiple);
    EXPECT_TRUE(header()->placeButton()->toolTip().startsWith(QStringLiteral("Place an image or video   Ctrl+Shift+P")));

    const QList<QAction *> exports = header()->exportMenu()->popup()->actions();
    // The entries are reached by position below, so a wrong count has to end the test before the
    // indexing.
    ASSERT_EQ(exports.size(), 3);
    EXPECT_EQ(exports[0]->text(), QStringLiteral("PNG \u2014 Current Frame"));
    EXPECT_EQ(exports[1]->text(), QStringLiteral("PDF \u2014 Vector"));
    EXPECT_EQ(exports[2]->text(), QStringLiteral("Video\u2026"));
    // The suggested name joins the unsaved document's name and the format's suffix.
    exports[0]->trigger();
    EXPECT_EQ(ui.suggestedName, QStringLiteral("Untitled.png"));
    exports[2]->trigger();
    EXPECT_TRUE(model().showExport());

    const QList<QAction *> zooms = header()->zoomMenu()->popup()->actions();
    ASSERT_EQ(zooms.size(), 4);
    EXPECT_EQ(zooms[2]->text(), QStringLiteral("Fit Artboard"));
}

TEST_F(HeaderTest, WorkspaceSwitchSetsTheModeAndDesignStopsPlayback)
{
    model().newDocument(formatPresets().first());
    WorkspaceButton *design = header()->workspaceButton(0), *motion = header()->workspaceButton(1);
    EXPECT_EQ(design->text(), QStringLiteral("Design"));
    EXPECT_TRUE(design->isCurrent());
    motion->click();
    EXPECT_EQ(model().mode(), WorkspaceMode::motion);
    EXPECT_TRUE(motion->isCurrent());
    EXPECT_FALSE(design->isCurrent());
    model().togglePlay();
    motion->click();  // the current mode again: playback goes on
    EXPECT_TRUE(model().isPlaying());
    design->click();
    EXPECT_FALSE(model().isPlaying());
}

TEST(StartIndex, RowsReadAsTheIndexShowsThem)
{
    EXPECT_EQ(StartIndex::number(1), QStringLiteral("01"));
    EXPECT_EQ(StartIndex::number(10), QStringLiteral("10"));
    // Rows 0 and 9 are the two ends of the ten presets.
    EXPECT_EQ(StartIndex::presetCells(0), (QStringList{"Poster 4:5", "1080 \u00d7 1350", "Print, social"}));
    EXPECT_EQ(StartIndex::presetCells(9), (QStringList{"4K Video", "3840 \u00d7 2160", "Motion"}));
    EXPECT_EQ(StartIndex::recentCells(QStringLiteral("/home/me/Work/Poster final.quorl")), (QStringList{"Poster final", "Work", ""}));
    // Only the last suffix goes, so a.b.quorl reads as a.b.
    EXPECT_EQ(StartIndex::recentCells(QStringLiteral("/tmp/a.b.quorl")), (QStringList{"a.b", "tmp", ""}));
    // A file in the root has no named parent folder, so the cell shows the slash itself.
    EXPECT_EQ(StartIndex::recentCells(QStringLiteral("/x.quorl")), (QStringList{"x", "/", ""}));
}

class StartScreenTest : public WindowFixture {
public:
    StartView *start() { return static_cast<StartView *>(window->startScreen()); }
};

TEST_F(StartScreenTest, TenFormatsAndTheRecentFilesThatExist)
{
    EXPECT_EQ(start()->presetRows().size(), 10);
    EXPECT_TRUE(start()->recentRows().isEmpty());

    const QString kept = path(QStringLiteral("Work/Poster final.quorl"));
    const QString gone = path(QStringLiteral("gone.quorl"));
    const QString other = path(QStringLiteral("b.quorl"));
    ASSERT_NO_FATAL_FAILURE(writeFile(kept));
    ASSERT_NO_FATAL_FAILURE(writeFile(other));
    // The missing file comes first, so the two rows expected below prove that it is skipped and
    // that the others keep their order.
    QSettings().setValue(QStringLiteral("recentFiles"), QStringList{gone, kept, other});
    start()->rebuild();
    ASSERT_EQ(start()->recentRows().size(), 2);
    EXPECT_EQ(start()->recentRows()[0]->cells(), (QStringList{"Poster final", "Work", ""}));

    // A file deleted after the screen was built: an alert, the screen stays, the list keeps it.
    QFile::remove(kept);
    start()->recentRows()[0]->click();
    // The click may return before the file has been tried, so the alert is waited for.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !ui.alerts.isEmpty(); }, patience));
    EXPECT_TRUE(model().showStart());
    // All three paths stay stored, the missing ones too; leaving them out happens only when the
    // rows are built.
    EXPECT_EQ(QSettings().value(QStringLiteral("recentFiles")).toStringList().size(), 3);
    start()->rebuild();
    ASSERT_EQ(start()->recentRows().size(), 1);

    // After the rebuild row 0 is b.quorl, the only listed file still on disk.
    start()->recentRows()[0]->click();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !model().showStart(); }, patience));
    EXPECT_EQ(model().fileURL(), other);
}

TEST_F(StartScreenTest, ChoicesStartADocumentAndLeaveTheScreen)
{
    start()->presetRows()[8]->click();  // HD Video
    EXPECT_FALSE(model().showStart());
    EXPECT_EQ(model().document().width, 1920);
    EXPECT_EQ(model().mode(), WorkspaceMode::motion);
    EXPECT_TRUE(window->editingArea()->isVisible());

    auto *second = EditorWindow::openNew();
    auto *secondStart = static_cast<StartView *>(second->startScreen());
    // The preset picks the workspace too: HD Video opened in motion, Story opens in design.
    secondStart->presetRows()[5]->click();  // Story
    EXPECT_EQ(second->model()->document().height, 1920);
    EXPECT_EQ(second->model()->mode(), WorkspaceMode::design);
    // The test opened this window itself, so it deletes it here rather than leave it to later
    // tests.
    delete second;
}

TEST_F(StartScreenTest, ButtonsOpenPanelsOrTheDemo)
{
    start()->button(QStringLiteral("Open\u2026"))->click();
    EXPECT_EQ(ui.openTypes, (QStringList{"quorl", "pdf", "ai"}));
    start()->button(QStringLiteral("New from video or image\u2026"))->click();
    // The count runs on from the Open button above, so two means one panel for each click.
    EXPECT_EQ(ui.openPanels.size(), 2);
    EXPECT_TRUE(model().showStart());  // both cancelled
    start()->button(QStringLiteral("Demo poster"))->click();
    EXPECT_FALSE(model().showStart());
    EXPECT_EQ(model().playhead(), 3);
}

TEST_F(StartScreenTest, VersionLabelUnderTheButtons)
{
    QList<Caption *> versions;
    // The label is found by its text alone, so any other caption starting with a small v would
    // break the count below.
    for (Caption *c : start()->findChildren<Caption *>())
        if (c->shownText().startsWith(u'v'))
            versions << c;
    ASSERT_EQ(versions.size(), 1);
    EXPECT_EQ(versions.first()->shownText(), QStringLiteral("v0.2"));
    const QWidget *demo = start()->button(QStringLiteral("Demo poster"));
    // Both positions are mapped into the start screen, since y values compare only within one
    // coordinate system; y grows downwards.
    EXPECT_GT(versions.first()->mapTo(start(), QPoint()).y(), demo->mapTo(start(), QPoint()).y());
}

TEST_F(StartScreenTest, HoverEasesTheRowInAndOut)
{
    IndexRow *row = start()->presetRows()[0];
    // The events are sent straight to the row, so the test does not depend on where the real
    // pointer is.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), row->mapToGlobal(QPointF(5, 5)));
    QApplication::sendEvent(row, &enter);
    EXPECT_TRUE(row->isHovered());
    // The hovered flag flips at once while the amount eases, so the wait is for the exact end
    // value.
    EXPECT_TRUE(QTest::qWaitFor([&] { return row->hoverAmount() == 1.0; }, patience));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(row, &leave);
    EXPECT_FALSE(row->isHovered());
    EXPECT_TRUE(QTest::qWaitFor([&] { return row->hoverAmount() == 0.0; }, patience));
}
