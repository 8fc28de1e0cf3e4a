// Keys, the space bar, scrolling, pinching and drops.

#include "canvas_test_support.h"

#include "../pdf/pdf_writer.h"

#include <QCoroTask>
#include <QDeadlineTimer>
#include <QFile>
#include <QUrl>

namespace quorl::test {
namespace {

// Feeds keys, scrolls, pinches and dropped files to a canvas and checks what they change in its
// model and view. Time is simulated for the keys: a test moves time.wall or seconds forward by
// hand, so how presses group into steps and what counts as a tap are decided without waiting.
// Dropped files are real ones in a temporary directory, and the test runs the event loop until
// their layers appear. Within a test, state carries over from step to step, so the statements
// depend on their order.
class CanvasKeysTest : public CanvasFixture {};

TEST_F(CanvasKeysTest, CharactersChooseToolsWhateverTheModifierButCtrl)
{
    struct Case {
        int key;
        QString text;
        Qt::KeyboardModifiers mods;
        Tool tool;
    };
    const Case cases[] = {
        {Qt::Key_M, "m", {}, Tool::rectangle},
        {Qt::Key_V, "V", Qt::ShiftModifier, Tool::select},
        {Qt::Key_Backslash, "\\", {}, Tool::line},
        {Qt::Key_L, "l", Qt::AltModifier, Tool::ellipse},
        {Qt::Key_I, "i", {}, Tool::eyedropper},
    };
    for (const Case &c : cases) {
        EXPECT_TRUE(key(c.key, c.text, c.mods));
        EXPECT_EQ(model.tool(), c.tool) << c.text.toStdString();
    }
    // Ctrl is the command key: Ctrl-V is the window's (paste), not the select tool.
    model.setTool(Tool::pen);
    // Ctrl with V yields the control character 0x16 as text, not "v". The false result means the
    // canvas left the key unused, so the window can have it.
    EXPECT_FALSE(key(Qt::Key_V, "\x16", Qt::ControlModifier));
    EXPECT_EQ(model.tool(), Tool::pen);
    EXPECT_FALSE(key(Qt::Key_Q, "q"));  // no use for it
}

TEST_F(CanvasKeysTest, ArrowsNudgeTheSelectionOrStepTimeAndArtboards)
{
    setLayers({rect("A", {300, 300}, {50, 50})});
    select({"A"});
    key(Qt::Key_Left);
    key(Qt::Key_Left, {}, Qt::ShiftModifier);
    key(Qt::Key_Down);
    // x goes 300 - 1 - 10 = 289, as Shift makes a nudge ten times larger; y goes 300 + 1 = 301,
    // since down is positive.
    EXPECT_EQ(positionOf("A"), QPointF(289, 301));
    // Ten quick presses (a held key repeating among them) are one step.
    for (int i = 0; i < 7; ++i)
        key(Qt::Key_Right, {}, {}, i > 2);
    EXPECT_EQ(positionOf("A"), QPointF(296, 301));
    EXPECT_EQ(steps(), 1);
    // A pause of 1.5 on the wall clock ends the run of nudges, so the next press opens a second
    // step.
    time.wall += 1.5;
    key(Qt::Key_Up);
    EXPECT_EQ(steps(), 2);

    // With nothing selected the arrows have no layer to nudge; in motion mode left and right then
    // move the playhead by frames of 1/30 second, ten with Shift.
    model.select(std::nullopt, false);
    model.setMode(WorkspaceMode::motion);
    key(Qt::Key_Right, {}, Qt::ShiftModifier);
    EXPECT_NEAR(model.playhead(), 10 / 30.0, 1e-9);
    key(Qt::Key_Left);
    EXPECT_NEAR(model.playhead(), 9 / 30.0, 1e-9);

    model.addArtboard();
    model.selectArtboard(0);
    key(Qt::Key_Up);  // already the first
    EXPECT_EQ(model.document().activeIndex, 0);
    key(Qt::Key_Down);
    EXPECT_EQ(model.document().activeIndex, 1);
}

TEST_F(CanvasKeysTest, PaintKeys)
{
    model.setFillColor(std::nullopt);
    model.setStrokeColor(RGBA(0, 0, 0, 1));
    key(Qt::Key_X, "x");
    EXPECT_EQ(model.fillColor(), RGBA(0, 0, 0, 1));
    EXPECT_EQ(model.strokeColor(), std::nullopt);
    // The swap left the stroke empty, so a colour is set again; otherwise the check after D would
    // pass even if D left the stroke alone.
    model.setStrokeColor(RGBA(1, 0, 0, 1));
    key(Qt::Key_D, "d");
    EXPECT_EQ(model.fillColor(), RGBA(20 / 255.0, 21 / 255.0, 19 / 255.0, 1));
    EXPECT_EQ(model.strokeColor(), std::nullopt);
    // A step up adds a quarter: 10 becomes 12.5. From 900 that would be 1125, so 1000 is the upper
    // limit, and 1.1 stepped down stops at 1.
    for (const auto &[size, text, after] : {std::tuple{900.0, "]", 1000.0}, {1.1, "[", 1.0}, {10.0, "]", 12.5}}) {
        model.setBrushSize(size);
        // The key code is 0, so the bracket can be recognised only by its text.
        key(0, text);
        EXPECT_DOUBLE_EQ(model.brushSize(), after) << text;
    }
}

TEST_F(CanvasKeysTest, DeleteRemovesAnchorsWithTheDirectToolElseLayers)
{
    setLayers({pathLayer("P", {{0, 0}, {100, 0}, {100, 100}}, false), rect("R", {500, 500}, {10, 10})});
    select({"P"});
    model.setTool(Tool::direct);
    model.setSelectedAnchors({AnchorRef{0, 1}});
    key(Qt::Key_Backspace);
    EXPECT_EQ(named("P")->shape->subpaths[0].nodes.size(), 2);
    EXPECT_EQ(topNames(), (QStringList{"P", "R"}));
    // The direct tool is still active, but the selected anchor went with the first press, so this
    // one removes the whole path layer.
    key(Qt::Key_Delete);
    EXPECT_EQ(topNames(), QStringList{"R"});
}

TEST_F(CanvasKeysTest, ASpaceTapTogglesPlaybackOnlyInMotion)
{
    struct Case {
        WorkspaceMode mode;
        double held;
        bool panned;
        bool toggles;
        bool heard = true;  // the press came to the canvas (else it went to the text typed on it)
    };
    const Case cases[] = {
        {WorkspaceMode::motion, 0.2, false, true},
        // Released within a tap of the last press the canvas heard.
        {WorkspaceMode::motion, 0.05, false, false, false},
        {WorkspaceMode::design, 0.2, false, false},
        {WorkspaceMode::motion, 0.5, false, false},
        {WorkspaceMode::motion, 0.2, true, false},
    };
    for (const Case &c : cases) {
        model.setMode(c.mode);
        // Each case starts stopped, which lets isPlaying() at the end tell whether this release
        // toggled playback.
        if (model.isPlaying())
            model.togglePlay();
        const double start = seconds;
        if (c.heard)
            key(Qt::Key_Space, " ");
        // The window system's repeats of a held key come as release and press pairs.
        for (double at = 0.05; at < c.held; at += 0.05) {
            // Repeats must neither end the hold nor restart its timing. In the 0.5 case the last
            // repeated press comes at most 0.05 before the release, yet the hold is too long for a
            // tap.
            seconds = start + at;
            keyUp(Qt::Key_Space, {}, true);
            key(Qt::Key_Space, " ", {}, true);
        }
        // A drag while space is down pans, and a release after a pan is no longer a tap, even at
        // 0.2.
        if (c.panned)
            drag({10, 10}, {{20, 20}});
        seconds = start + c.held;
        keyUp(Qt::Key_Space);
        EXPECT_EQ(model.isPlaying(), c.toggles) << c.held << " panned " << c.panned << " heard " << c.heard;
        EXPECT_FALSE(canvas.state().spaceDown);
    }
    if (model.isPlaying())
        model.togglePlay();
}

TEST_F(CanvasKeysTest, ScrollPansByLinesOrPointsAndZoomsWithAModifier)
{
    // One wheel line pans by 10 points; with the third argument true, as below, the delta is
    // already in points and is added as is.
    canvas.scroll(QPointF(100, 100), QPointF(0, 1), false, {});
    EXPECT_EQ(canvas.view().origin, QPointF(0, 10));
    canvas.scroll(QPointF(100, 100), QPointF(-3, 2.5), true, {});
    EXPECT_EQ(canvas.view().origin, QPointF(-3, 12.5));
    const QPointF under = canvas.view().toArtboard(QPointF(200, 300));
    // Ten lines zoom by exp(1), that is 0.1 in the exponent for a line. The artboard point under
    // the pointer has to stay there, hence the position taken beforehand.
    canvas.scroll(QPointF(200, 300), QPointF(0, 10), false, Qt::AltModifier);
    EXPECT_NEAR(canvas.view().zoom, std::exp(1.0), 1e-9);
    EXPECT_NEAR(canvas.view().toArtboard(QPointF(200, 300)).x(), under.x(), 1e-9);
    // A wheel turned sideways by Alt still zooms; Ctrl works as Alt does.
    canvas.scroll(QPointF(200, 300), QPointF(-10, 0), false, Qt::AltModifier);
    EXPECT_NEAR(canvas.view().zoom, 1, 1e-9);
    // In points the exponent grows by 0.01 each, so 10 points give exp(0.1), the same as one line.
    canvas.scroll(QPointF(200, 300), QPointF(0, 10), true, Qt::ControlModifier);
    EXPECT_NEAR(canvas.view().zoom, std::exp(0.1), 1e-9);
    canvas.setView(ViewTransform{1, QPointF(0, 0)});
    // A pinch of 0.5 multiplies the zoom by 1 + 0.5. From the identity view, artboard point (40,
    // 40) lies at view point (40, 40) and must remain there.
    canvas.magnify(0.5, QPointF(40, 40));
    EXPECT_DOUBLE_EQ(canvas.view().zoom, 1.5);
    EXPECT_EQ(canvas.view().toView(QPointF(40, 40)), QPointF(40, 40));
}

class CanvasDropTest : public CanvasFixture {
protected:
    QTemporaryDir dir;
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        model.setUi(&ui);
    }
    QString image(const QString &name, QColor color)
    {
        QImage i(20, 10, QImage::Format_RGBA8888);
        i.fill(color);
        const QString path = dir.filePath(name);
        // EXPECT rather than ASSERT, because a fatal assertion can only be used in a function that
        // returns void.
        EXPECT_TRUE(i.save(path));
        return path;
    }
    // A one-page PDF holding one filled square.
    QString pdf(const QString &name)
    {
        const QString path = dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        // The file is flushed and closed when f goes out of scope, so the PDF is complete by the
        // time the caller gets its path.
        f.write(makePdf({TestPage{"0 0 1 rg 10 10 50 50 re f", "<< >>", "[0 0 100 100]", {}}}));
        return path;
    }
    // Returns quietly when patience runs out; the caller's own check of the layers then reports
    // the failure.
    void waitForLayers(qsizetype count)
    {
        const QDeadlineTimer deadline(patience);
        while (model.document().layers().size() < count && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
};

TEST_F(CanvasDropTest, DroppedFilesArePlacedInTheDroppedOrder)
{
    const QList<QUrl> drop = {QUrl::fromLocalFile(pdf("Page.pdf")), QUrl::fromLocalFile(image("red.png", Qt::red)),
                              QUrl::fromLocalFile(image("blue.png", Qt::blue))};
    EXPECT_TRUE(CanvasController::acceptsDrop(drop));
    EXPECT_TRUE(canvas.drop(drop));
    waitForLayers(3);
    // Layers are named after their files without the suffix, and the PDF keeps its first place
    // among the images.
    EXPECT_EQ(topNames(), (QStringList{"Page", "red", "blue"}));
    EXPECT_TRUE(ui.alerts.isEmpty());
}

TEST_F(CanvasDropTest, ADropWithoutALocalFileIsRefused)
{
    const QList<QUrl> remote = {QUrl(QStringLiteral("https://example.com/picture.png"))};
    EXPECT_FALSE(CanvasController::acceptsDrop(remote));
    EXPECT_FALSE(canvas.drop(remote));
    // An empty drop is refused like a remote one.
    EXPECT_FALSE(canvas.drop({}));
    EXPECT_TRUE(model.document().layers().isEmpty());
}

}  // namespace
}  // namespace quorl::test
