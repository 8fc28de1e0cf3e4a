#include "app/window_snapshot.h"

#include "quorl_process.h"
#include "ui_test_support.h"

#include "canvas/canvas_geometry.h"
#include "canvas/canvas_view.h"
#include "editor/files/document_io.h"
#include "widgets/popover.h"
#include "widgets/theme.h"

#include <QGuiApplication>
#include <QImageReader>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>
#include <QScreen>

#include <csignal>

#include <sys/resource.h>

using namespace quorl;
using namespace quorltest;

namespace {

// A main window with a menu bar over a plain content widget, shown offscreen.
std::unique_ptr<QMainWindow> shownWindow(QSize size)
{
    auto window = std::make_unique<QMainWindow>();
    window->setMenuBar(new QMenuBar(window.get()));
    window->menuBar()->addMenu(QStringLiteral("File"));
    window->setCentralWidget(new QLabel(QStringLiteral("content")));
    window->resize(size);
    window->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    return window;
}

}  // namespace

TEST(WindowTrace, LinesNameEachWindowAndWhetherItShows)
{
    QWidget hidden;
    auto shown = shownWindow({600, 500});
    EXPECT_EQ(WindowSnapshot::traceLine(0.5, {shown.get(), &hidden}), QStringLiteral(R"(t=0.5 windows=["QMainWindow:true", "QWidget:false"])"));
    EXPECT_EQ(WindowSnapshot::traceLine(7.0, {}), QStringLiteral("t=7.0 windows=[]"));
    EXPECT_EQ(WindowSnapshot::traceLine(1.0, {}), QStringLiteral("t=1.0 windows=[]"));
}

// A popover open at a control is part of the control's window; a floating palette of its own
// (the colour panel, a tool window with no owner) is a window.
TEST(WindowTrace, ListsThePaletteButNotAnOpenPopover)
{
    auto shown = shownWindow({600, 500});
    auto *pop = new Popover(new QLabel(QStringLiteral("inside")), shown.get());
    pop->showAt(shown->centralWidget());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(pop));
    QWidget palette(nullptr, Qt::Tool);
    palette.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&palette));

    const QList<QWidget *> windows = applicationWindows();
    EXPECT_TRUE(windows.contains(shown.get()));
    EXPECT_TRUE(windows.contains(&palette));
    EXPECT_FALSE(windows.contains(pop)) << WindowSnapshot::traceLine(0.5, windows).toStdString();
}

TEST(WindowSnapshot, PicturesTheFirstShownWindowWiderThan400)
{
    auto narrow = shownWindow({400, 500});
    auto wide = shownWindow({700, 520});
    const QList<QWidget *> windows{narrow.get(), wide.get()};

    const QImage whole = WindowSnapshot::picture(windows, false);
    EXPECT_EQ(whole.size() / whole.devicePixelRatio(), QSize(700, 520));
    // Without the menu bar, the content alone.
    const QImage content = WindowSnapshot::picture(windows, true);
    EXPECT_EQ(content.width(), 700);
    EXPECT_EQ(content.height(), 520 - wide->menuBar()->height());

    EXPECT_TRUE(WindowSnapshot::picture({narrow.get()}, false).isNull());
    EXPECT_TRUE(WindowSnapshot::noWindowMessage({narrow.get()})
                    .startsWith(QStringLiteral(R"(snapshot: no window among ["QMainWindow true ()")))
        << WindowSnapshot::noWindowMessage({narrow.get()}).toStdString();
}

TEST(WindowSnapshot, StatusTellsWhetherThePictureWasWritten)
{
    QTemporaryDir dir;
    auto wide = shownWindow({700, 520});
    const QString good = dir.filePath(QStringLiteral("w.png"));
    EXPECT_EQ(WindowSnapshot::writeSnapshot(good, {wide.get()}, false), 0);
    EXPECT_EQ(QImageReader(good).size(), QSize(700, 520));
    EXPECT_EQ(WindowSnapshot::writeSnapshot(dir.filePath(QStringLiteral("no/such/folder/w.png")), {wide.get()}, false), 2);
    EXPECT_EQ(WindowSnapshot::writeSnapshot(QString(), {wide.get()}, false), 2);
    EXPECT_EQ(WindowSnapshot::writeSnapshot(good, {}, false), 2);
}

TEST(WindowSnapshot, AFailedWriteSaysWhyAndKeepsTheEarlierPicture)
{
    // A file size limit below the picture's size, as a full quota would be: the system's reason,
    // not an unknown error, and the earlier file as it was.
    QTemporaryDir dir;
    auto wide = shownWindow({700, 520});
    const QString path = dir.filePath(QStringLiteral("w.png"));
    {
        QFile earlier(path);
        ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
        earlier.write("earlier");
    }
    rlimit saved = {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = saved;
    limited.rlim_cur = 512;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    testing::internal::CaptureStderr();
    const int status = WindowSnapshot::writeSnapshot(path, {wide.get()}, false);
    const std::string errors = testing::internal::GetCapturedStderr();
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);

    EXPECT_EQ(status, 2);
    EXPECT_NE(errors.find("snapshot: could not write"), std::string::npos) << errors;
    EXPECT_NE(errors.find("File too large"), std::string::npos) << errors;
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("earlier"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList{QStringLiteral("w.png")});
}

// The program itself: the snapshot is taken 3.5 s after launch and ends the run.
TEST(WindowSnapshot, TheProgramWritesItsWindowAndEndsWithTheStatus)
{
    QTemporaryDir dir;
    const QString demo = dir.filePath(QStringLiteral("demo.png"));
    const QString sized = dir.filePath(QStringLiteral("sized.png"));
    const QString clamped = dir.filePath(QStringLiteral("clamped.png"));
    QuorlRun demoRun({QStringLiteral("--demo"), QStringLiteral("--snapshot=") + demo});
    const QString huge = dir.filePath(QStringLiteral("huge.png"));
    QuorlRun sizedRun({QStringLiteral("--size=900x700"), QStringLiteral("--snapshot=") + sized});
    // Larger than the screen: the screen's size, or the size a window opens at where the screen
    // is smaller (as the offscreen platform's is).
    QuorlRun hugeRun({QStringLiteral("--size=16384x16384"), QStringLiteral("--snapshot=") + huge});
    const QSize bounded = QGuiApplication::primaryScreen()->availableGeometry().size().expandedTo({1520, 960});
    QuorlRun clampedRun({QStringLiteral("--size=-5x100"), QStringLiteral("--content-only"), QStringLiteral("--snapshot=") + clamped});
    QuorlRun unwritable({QStringLiteral("--snapshot=") + dir.filePath(QStringLiteral("missing/x.png"))});
    // Each document handed to the program opens in a window of its own.
    const QString a = dir.filePath(QStringLiteral("a.quorl")), b = dir.filePath(QStringLiteral("b.quorl"));
    for (const QString &file : {a, b}) {
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(quorl::writeDocument(quorl::QuorlDocument()));
    }
    QuorlRun twoDocuments({a, b, QStringLiteral("--trace-windows"), QStringLiteral("--snapshot=") + dir.filePath(QStringLiteral("two.png"))});

    struct Expect {
        QuorlRun *run;
        int status;
        QString file;
        QSize size;
    };
    for (const Expect &e : {Expect{&demoRun, 0, demo, {1520, 960}}, Expect{&sizedRun, 0, sized, {900, 700}},
                            Expect{&hugeRun, 0, huge, bounded},
                            Expect{&clampedRun, 0, clamped, {}}, Expect{&unwritable, 2, {}, {}}}) {
        ASSERT_TRUE(e.run->process().waitForFinished(quorl::test::patience));
        EXPECT_EQ(e.run->process().exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(e.run->process().exitCode(), e.status) << e.run->process().readAllStandardError().toStdString();
        if (!e.size.isEmpty()) {
            EXPECT_EQ(QImageReader(e.file).size(), e.size) << e.file.toStdString();
        }
    }
    // Too small a size ends at the window's minimum: content of 640 × 560 under the menu bar.
    EXPECT_EQ(QImageReader(clamped).size(), QSize(640, 560));
    EXPECT_TRUE(unwritable.process().readAllStandardError().contains("snapshot: could not write"));

    ASSERT_TRUE(twoDocuments.process().waitForFinished(quorl::test::patience));
    EXPECT_EQ(twoDocuments.process().exitCode(), 0);
    // The reports up to the snapshot, and none after it.
    const QByteArray trace = twoDocuments.process().readAllStandardError();
    EXPECT_TRUE(trace.contains("t=0.5 windows=[\"EditorWindow:true\", \"EditorWindow:true\"]\n")) << trace.toStdString();
    EXPECT_TRUE(trace.contains("t=3.0 windows=")) << trace.toStdString();
    EXPECT_FALSE(trace.contains("t=4.0 windows=")) << trace.toStdString();
}

// A run held up past the last report finds the snapshot and the reports after it all due at once
// (as a busy machine once made it): the reports up to the snapshot come, those after it never.
// The run is stopped from its first report until every report has fallen due.
TEST(WindowSnapshot, ReportsDueAfterTheSnapshotNeverComeHoweverLateTheRunGetsToThem)
{
    QTemporaryDir dir;
    const QString picture = dir.filePath(QStringLiteral("held.png"));
    QuorlRun held({QStringLiteral("--trace-windows"), QStringLiteral("--snapshot=") + picture});
    ASSERT_TRUE(held.waitForStandardError("t=0.5 windows=")) << held.standardError().toStdString();
    const pid_t pid = pid_t(held.process().processId());
    ASSERT_EQ(::kill(pid, SIGSTOP), 0);
    QThread::sleep(WindowSnapshot::traceReports * WindowSnapshot::traceIntervalMs / 1000 + 1);
    ASSERT_EQ(::kill(pid, SIGCONT), 0);
    ASSERT_TRUE(held.process().waitForFinished(quorl::test::patience));
    EXPECT_EQ(held.process().exitCode(), 0);
    EXPECT_TRUE(QImageReader(picture).canRead());
    const QByteArray trace = held.standardError();
    EXPECT_TRUE(trace.contains("t=3.0 windows=")) << trace.toStdString();
    EXPECT_FALSE(trace.contains("t=4.0 windows=")) << trace.toStdString();
}

namespace {

class CanvasInTheWindow : public quorl::test::WindowFixture {};

// The editing canvas in the window's picture: the demo poster with its disc selected shows the
// eight handles of the selection frame, white squares ringed in red.
TEST_F(CanvasInTheWindow, ThePictureShowsTheSelectionHandles)
{
    model().newDemo();
    std::optional<QUuid> disc;
    for (const Layer &l : model().document().allLayers())
        if (l->name == QLatin1String("Disc"))
            disc = l->id;
    ASSERT_TRUE(disc);
    model().select(*disc, false);
    QApplication::processEvents();
    auto *canvas = window->findChild<CanvasView *>();
    ASSERT_NE(canvas, nullptr);
    const std::optional<SelectionFrame> frame = model().selectionFrame();
    ASSERT_TRUE(frame);

    const QImage picture = WindowSnapshot::picture({window.data()}, false);
    const double ratio = picture.devicePixelRatio();
    const QColor accent = Swiss::nsRed;
    for (const QPointF &handle : handlePoints(*frame, canvas->controller()->view())) {
        const QPoint at = (QPointF(canvas->mapTo(window.data(), QPoint(0, 0))) + handle).toPoint();
        int white = 0, red = 0;
        for (int dy = -5; dy <= 5; ++dy)
            for (int dx = -5; dx <= 5; ++dx) {
                const QColor c = picture.pixelColor(QPoint(int((at.x() + dx) * ratio), int((at.y() + dy) * ratio)));
                white += c == QColor(Qt::white);
                red += c == accent;
            }
        EXPECT_GE(white, 9) << handle.x() << "," << handle.y();
        EXPECT_GE(red, 12) << handle.x() << "," << handle.y();
    }
}

}  // namespace
