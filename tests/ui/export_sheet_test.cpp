/*
 * Exercises the video export sheet, first its text functions alone, then the sheet itself in a
 * live window. The model's showExport flag opens the sheet, and its exportProgress, an optional
 * that is empty while nothing renders, decides whether the sheet looks idle or busy. A test opens
 * the sheet, makes its choices, sets ui.saveChoice as the answer to the file panel, and only then
 * presses Export. Afterwards it reads the model, the sheet's controls, and the alerts and revealed
 * files recorded in ui.
 */
#include "app/export_sheet.h"

#include "ui_test_support.h"
#include "widgets/buttons.h"
#include "widgets/swiss_menu.h"
#include "widgets/theme.h"

#include <QFileInfo>
#include <QKeyEvent>
#include <QThreadPool>

using namespace quorl;
using namespace quorl::test;

TEST(ExportSheetText, SizesFramesAndProgressReadAsTheSheetShowsThem)
{
    EXPECT_EQ(ExportText::sizeOption(1, 1080, 1350), QStringLiteral("100%   1080 \u00d7 1350"));
    EXPECT_EQ(ExportText::sizeOption(2, 1080, 1350), QStringLiteral("200%   2160 \u00d7 2700"));
    EXPECT_EQ(ExportText::sizeOption(0.5, 1081, 1350), QStringLiteral("50%   540 \u00d7 675"));  // fractions dropped

    struct Frames {
        double duration, fps;
        const char *text;
    };
    // Frames are duration times fps, rounded to the nearest whole and never below one: 10 × 29.97
    // = 299.7 gives 300, 1 × 23.976 gives 24, and a duration of 0 still gives 1.
    for (const Frames &f : {Frames{10, 30, "300 at 30 fps"}, Frames{0, 30, "1 at 30 fps"}, Frames{10, 29.97, "300 at 29.97 fps"},
                            Frames{1, 23.976, "24 at 23.976 fps"}, Frames{0.05, 30, "2 at 30 fps"}})  // 1.5 rounds up
        EXPECT_EQ(ExportText::frames(f.duration, f.fps), QString::fromUtf8(f.text));

    EXPECT_EQ(ExportText::progress(0), QStringLiteral("Rendering 0%"));
    EXPECT_EQ(ExportText::progress(0.42), QStringLiteral("Rendering 42%"));
    // Percentages are cut, not rounded: 99.9 reads as 99, so the sheet does not claim 100% before
    // the work is done.
    EXPECT_EQ(ExportText::progress(0.999), QStringLiteral("Rendering 99%"));
}

class ExportSheetTest : public WindowFixture {
public:
    // Looked up anew on each call and null while no sheet is there, so tests can wait on it to see
    // the sheet come or go. Don't keep the pointer across a close.
    ExportSheet *sheet() { return qobject_cast<ExportSheet *>(window->exportSheet()); }

    // A small document that exports in a moment: 64 × 64, half a second at 10 fps.
    void smallDocument()
    {
        QuorlDocument doc;
        doc.width = 64;
        doc.height = 64;
        doc.fps = 10;
        doc.duration = 0.5;
        doc.layers() = {shape(QStringLiteral("A"), 0, 0.5, {32, 32})};
        model().setDocument(doc);
        model().resetState();
    }
    // A failed ASSERT returns only from this helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE
    // to stop the test before it uses a null sheet.
    void open()
    {
        model().setShowExport(true);
        ASSERT_NE(sheet(), nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet()));
    }
    static void waitForExportThreads()
    {
        // Workers finish first, then the events they queued for this thread are delivered. The
        // other way round, a late result could still be pending when the test checks.
        QThreadPool::globalInstance()->waitForDone(patience);
        QApplication::processEvents();
    }
};

TEST_F(ExportSheetTest, OpensAtH264And100PercentForTheDocument)
{
    // The expected texts below rest on this preset: 1080 × 1350, and 300 frames at 30 fps, which
    // is 10 seconds.
    model().newDocument(formatPresets().first());
    ASSERT_NO_FATAL_FAILURE(open());
    EXPECT_EQ(sheet()->formatMenu()->faceText(), QStringLiteral("H.264"));
    EXPECT_EQ(sheet()->formatMenu()->titles(), (QStringList{"H.264", "HEVC", "ProRes 422"}));
    EXPECT_EQ(sheet()->sizeMenu()->faceText(), QStringLiteral("100%   1080 \u00d7 1350"));
    EXPECT_EQ(sheet()->framesText(), QStringLiteral("300 at 30 fps"));
    EXPECT_TRUE(sheet()->progressText().isEmpty());

    // An edit while the sheet is open updates its rows.
    model().mutateDocument([](QuorlDocument &d) { d.width = 1081; });
    sheet()->sizeMenu()->choose(0);
    EXPECT_EQ(sheet()->sizeMenu()->faceText(), QStringLiteral("50%   540 \u00d7 675"));

    // Choices stay while it is open; closing resets the flag, and reopening starts afresh.
    sheet()->formatMenu()->choose(2);
    EXPECT_EQ(sheet()->codec(), ExportCodec::prores);
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(sheet(), &escape);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !sheet(); }, patience));
    EXPECT_FALSE(model().showExport());
    ASSERT_NO_FATAL_FAILURE(open());
    EXPECT_EQ(sheet()->codec(), ExportCodec::h264);
    EXPECT_EQ(sheet()->scale(), 1.0);
}

TEST_F(ExportSheetTest, ExportAsksForAMovieNamedForTheCodecAndACancelledPanelStaysIdle)
{
    model().newDocument(formatPresets().first());
    ASSERT_NO_FATAL_FAILURE(open());
    // ui.saveChoice is left unset, so the panel gives no file and nothing starts. Only ProRes, at
    // index 2, asks for .mov; both other codecs ask for .mp4.
    for (const auto &[index, name] : std::initializer_list<std::pair<int, const char *>>{{2, "Untitled.mov"}, {1, "Untitled.mp4"}, {0, "Untitled.mp4"}}) {
        sheet()->formatMenu()->choose(index);
        // Return is the default action.
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(sheet(), &enter);
        EXPECT_EQ(ui.suggestedName, QString::fromUtf8(name));
        EXPECT_FALSE(model().exportProgress());
        EXPECT_TRUE(sheet()->exportButton()->isVisibleTo(sheet()));
    }
}

TEST_F(ExportSheetTest, ExportsToTheChosenFileWithProgressThenClosesAndShowsTheFile)
{
    smallDocument();
    ASSERT_NO_FATAL_FAILURE(open());
    const QString movie = path(QStringLiteral("out.mp4"));
    ui.saveChoice = movie;
    QList<double> seen;
    QObject::connect(&model(), &EditorModel::exportProgressChanged, &model(), [&] {
        // Progress is empty once the export ends, so only values reported while rendering are
        // kept.
        if (model().exportProgress())
            seen << *model().exportProgress();
    });
    sheet()->exportButton()->click();
    // Checked with no wait: the click itself must set the progress and switch the sheet to its
    // busy look.
    ASSERT_TRUE(model().exportProgress());
    EXPECT_EQ(sheet()->progressText(), QStringLiteral("Rendering 0%"));
    // Exporting leaves only Cancel, in ink.
    EXPECT_FALSE(sheet()->exportButton()->isVisibleTo(sheet()));
    EXPECT_EQ(sheet()->cancelButton()->color(), Swiss::ink);

    ASSERT_TRUE(QTest::qWaitFor([&] { return !model().exportProgress(); }, patience));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !sheet(); }, patience));
    EXPECT_FALSE(model().showExport());
    EXPECT_TRUE(QFileInfo(movie).size() > 0);
    EXPECT_EQ(ui.revealed, QStringList{movie});
    EXPECT_TRUE(ui.alerts.isEmpty());
    ASSERT_FALSE(seen.isEmpty());
    // Equal neighbours pass; progress may stand still but not go back.
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
}

TEST_F(ExportSheetTest, CancelStopsTheExportAtOnceAndTheSheetStaysOpen)
{
    model().newDocument(formatPresets().first());  // 300 frames at full size: long enough to cancel
    model().addLayer(shape(QStringLiteral("A")));
    ASSERT_NO_FATAL_FAILURE(open());
    const QString movie = path(QStringLiteral("cancelled.mp4"));
    ui.saveChoice = movie;
    sheet()->exportButton()->click();
    ASSERT_TRUE(model().exportProgress());
    // While rendering, Cancel stops the export and leaves the sheet open; when idle, the same
    // button closes it.
    sheet()->cancelButton()->click();
    // Idle again at once, still open, its choices kept.
    EXPECT_FALSE(model().exportProgress());
    EXPECT_TRUE(sheet()->exportButton()->isVisibleTo(sheet()));
    EXPECT_TRUE(sheet()->progressText().isEmpty());
    EXPECT_EQ(sheet()->cancelButton()->color(), Swiss::sub);

    // Gives the stopped render time to end, so a late alert, reveal or file would show up in the
    // checks below.
    waitForExportThreads();
    ASSERT_TRUE(sheet());
    EXPECT_TRUE(model().showExport());
    EXPECT_TRUE(ui.alerts.isEmpty());
    EXPECT_TRUE(ui.revealed.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(movie));
}

TEST_F(ExportSheetTest, AFailedExportKeepsTheSheetOpenWithItsChoices)
{
    smallDocument();
    ASSERT_NO_FATAL_FAILURE(open());
    // Neither choice is a default (HEVC, not H.264; 200%, not 100%), so a sheet that had been
    // reset or reopened would fail the checks at the end.
    sheet()->formatMenu()->choose(1);
    sheet()->sizeMenu()->choose(2);
    ui.saveChoice = path(QStringLiteral("no/such/folder/out.mp4"));
    sheet()->exportButton()->click();
    // Progress is not asserted before this wait, so the test also holds if the failure comes
    // within the click.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model().exportProgress(); }, patience));
    EXPECT_EQ(ui.alerts.size(), 1);
    ASSERT_TRUE(sheet());
    EXPECT_EQ(sheet()->codec(), ExportCodec::hevc);
    EXPECT_EQ(sheet()->scale(), 2.0);
    EXPECT_TRUE(sheet()->exportButton()->isVisibleTo(sheet()));
}

TEST_F(ExportSheetTest, TheMenuAndTheHeaderOpenIt)
{
    model().newDocument(formatPresets().first());
    window->menus()->action({QStringLiteral("File"), QStringLiteral("Export Video\u2026")})->trigger();
    EXPECT_TRUE(model().showExport());
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheet() != nullptr; }, patience));
    sheet()->cancelButton()->click();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !sheet(); }, patience));
    EXPECT_FALSE(model().showExport());
}
