/*
 * Runs video exports through EditorModel from the save panel to the file on disk, with a fake UI
 * in place of the dialogs. A test sets the panel's answer, lets run() wait for the export to end,
 * and then compares the UI's records and the model's state with the expected outcome: panel
 * dismissed, success, failure or cancel midway. The slot connected in SetUp fills the shared
 * progress list, so the order of its values can be checked as well as the final one.
 */
#include "editor_test_support.h"
#include "../render/movie_probe.h"
#include "model/local_file.h"
#include "render/video_exporter.h"

#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QScopeGuard>

#include <chrono>
#include <thread>

using namespace quorl;
using namespace quorl::test;

namespace {

struct RevealingUi : FakeUi {
    QStringList revealed;
    void reveal(const QString &path) override { revealed << path; }
};

class VideoExportCommand : public ::testing::Test {
protected:
    FakeClocks time;
    RevealingUi ui;
    EditorModel model{time.clocks()};
    QTemporaryDir dir;
    QList<std::optional<double>> progress;  // every value exportProgress took, in order

    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        model.setUi(&ui);
        QuorlDocument d;
        d.width = 48;
        d.height = 32;
        // Ten frames a second for one second make the 10 frames that the success test counts in
        // the movie.
        d.fps = 10;
        d.duration = 1;
        d.layers() = {shape(QStringLiteral("Square"), QPointF(24, 16))};
        model.setDocument(d);
        // The slot reads the property when the signal arrives, so a cleared progress is recorded
        // too, as an empty entry.
        QObject::connect(&model, &EditorModel::exportProgressChanged, &model,
                         [this] { progress.append(model.exportProgress()); });
    }
    QString path(const QString &name) const { return dir.filePath(name); }
    void run(ExportCodec codec)
    {
        // The coroutine only needs starting here; waitFor then spins an event loop, so queued
        // progress reports reach the model while the export runs.
        QCoro::Task<> task = model.exportVideo(codec, 1);
        QCoro::waitFor(task);
        // Reports still queued after the end must not bring the progress back.
        QCoreApplication::processEvents();
    }
};

}  // namespace

TEST_F(VideoExportCommand, PanelProposesTheCodecsMovieTypeAndCancelDoesNothing)
{
    // No saveChoice is set, so both runs end at the panel.
    model.setShowExport(true);
    run(ExportCodec::prores);
    run(ExportCodec::hevc);
    ASSERT_EQ(ui.savePanels.size(), 2);
    EXPECT_EQ(ui.savePanels[0].first, QStringLiteral("Untitled.mov"));
    EXPECT_EQ(ui.savePanels[0].second, QStringList{QStringLiteral("mov")});
    EXPECT_EQ(ui.savePanels[1].first, QStringLiteral("Untitled.mp4"));
    EXPECT_TRUE(progress.isEmpty());
    EXPECT_FALSE(model.exportTask());
    EXPECT_TRUE(model.showExport());
}

TEST_F(VideoExportCommand, SuccessShowsProgressClosesTheSheetAndRevealsTheFile)
{
    model.setShowExport(true);
    model.togglePlay();
    ASSERT_TRUE(model.isPlaying());
    ui.saveChoice = path(QStringLiteral("movie.mp4"));
    run(ExportCodec::h264);

    EXPECT_FALSE(model.isPlaying());  // playback stops before the export
    // The shortest valid record is 0.0, 1.0, empty; this also guards the index size() - 2 below.
    ASSERT_GE(progress.size(), 3);
    EXPECT_EQ(progress.first(), 0.0);
    EXPECT_EQ(progress[progress.size() - 2], 1.0);
    EXPECT_FALSE(progress.last());
    EXPECT_FALSE(model.exportProgress());
    EXPECT_FALSE(model.showExport());
    EXPECT_EQ(ui.revealed, QStringList{path(QStringLiteral("movie.mp4"))});
    EXPECT_TRUE(ui.alerts.isEmpty());
    EXPECT_EQ(probeMovie(path(QStringLiteral("movie.mp4"))).stream(AVMEDIA_TYPE_VIDEO)->frames, 10);
}

TEST_F(VideoExportCommand, FailureShowsOneAlertAndKeepsTheSheet)
{
    model.setShowExport(true);
    // The panel is answered, but the parent folder does not exist, so the failure comes from the
    // export itself.
    ui.saveChoice = path(QStringLiteral("missing-folder/movie.mp4"));
    run(ExportCodec::h264);
    ASSERT_EQ(ui.alerts.size(), 1);
    EXPECT_TRUE(ui.alerts[0].startsWith(QStringLiteral("Video export failed: "))) << ui.alerts[0].toStdString();
    EXPECT_FALSE(model.exportProgress());
    EXPECT_TRUE(model.showExport());
    EXPECT_TRUE(ui.revealed.isEmpty());
}

TEST_F(VideoExportCommand, CancellingIsSilentAndLeavesNoFile)
{
    model.setShowExport(true);
    ui.saveChoice = path(QStringLiteral("movie.mp4"));
    // The exporter waits after its first frame (its movie begun on disk) until the cancel has
    // landed, so the cancel always comes mid-export however slowly the main thread gets to it.
    // The wait has a far bound only so that a broken cancel fails instead of hanging.
    // Named temporaries, so that the movie being written shows in the folder.
    AtomicFile::useNamedTemporariesForTesting(true);
    const auto unnamedAgain = qScopeGuard([] { AtomicFile::useNamedTemporariesForTesting(false); });
    // -1 means not counted yet, which lets the hook keep just the count from its first positive
    // fraction.
    std::atomic<int> filesWhileHeld{-1};
    model.setExportFrameHook([&filesWhileHeld, folder = dir.path()](double fraction, const std::atomic<bool> &cancel) {
        if (fraction > 0 && filesWhileHeld < 0)
            filesWhileHeld = int(QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot).size());
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (fraction > 0 && !cancel.load() && std::chrono::steady_clock::now() < giveUp)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    // Slots run in the order they were connected, so SetUp's recorder notes the positive value
    // before this one cancels. The test for an empty value keeps the signal that clears the
    // progress from being dereferenced or cancelling again.
    QObject::connect(&model, &EditorModel::exportProgressChanged, &model, [this] {
        if (model.exportProgress() && *model.exportProgress() > 0)
            model.cancelExport();
    });
    run(ExportCodec::h264);

    ASSERT_TRUE(model.exportTask());
    EXPECT_TRUE(model.exportTask()->load());
    EXPECT_FALSE(model.exportProgress());
    // Progress went away at the cancel and never came back.
    const auto firstGone = std::find(progress.begin() + 1, progress.end(), std::nullopt);
    EXPECT_EQ(firstGone, progress.end() - 1);
    EXPECT_TRUE(ui.alerts.isEmpty());
    EXPECT_TRUE(ui.revealed.isEmpty());
    EXPECT_TRUE(model.showExport());
    EXPECT_GE(filesWhileHeld.load(), 1) << "the cancel came before the movie was begun";
    // Hidden files are listed as well, so a temporary left behind under a dot name would also fail
    // this.
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
}
