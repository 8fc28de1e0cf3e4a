// Copies read by other programs on a real X server: a program asking for a copy whose bytes are
// still being made holds neither the window nor the program's end, and another Quorl pasting
// right after the copy waits for it. Each program is a child process of this suite on an Xvfb of
// the test's own; the copying one holds the making of its copies until told to let it go, so
// that what the window does while a copy is being made is seen without racing the encode.

#include "agent/mcp_server.h"
#include "app/clipboard_requests.h"
#include "app/editor_window.h"
#include "app/foreign_clipboard.h"
#include "app/quorl_app.h"
#include "editor/editor_model.h"
#include "editor/vector/clipboard_copy.h"
#include "editor/files/format_preset.h"
#include "../editor/editor_test_support.h"
#include "program_end_support.h"
#include "quorl_process.h"
#include "x_child.h"

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QClipboard>
#include <QColorSpace>
#include <QCoroTask>
#include <QElapsedTimer>
#include <QMimeData>
#include <QPointer>
#include <QProcess>
#include <QRandomGenerator>
#include <QSemaphore>
#include <QStandardPaths>
#include <QTest>

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include <unistd.h>

using namespace quorl;
using namespace quorltest;
using quorl::test::patience;

namespace {

// Says which type every program asks this one's clipboard for, as it asks.
class RequestWatch : public QAbstractNativeEventFilter {
public:
    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *) override
    {
        const auto *event = static_cast<const xcb_generic_event_t *>(message);
        if (eventType != "xcb_generic_event_t" || (event->response_type & 0x7f) != XCB_SELECTION_REQUEST)
            return false;
        const auto *request = reinterpret_cast<const xcb_selection_request_event_t *>(event);
        const auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
        xcb_connection_t *c = x11->connection();
        xcb_get_atom_name_reply_t *name = xcb_get_atom_name_reply(c, xcb_get_atom_name(c, request->target), nullptr);
        if (name) {
            // Handed back by the program itself once made: not a new question.
            if (!(event->response_type & 0x80))
                childSays("asked for " + QByteArray(xcb_get_atom_name_name(name), xcb_get_atom_name_name_length(name)));
            std::free(name);
        }
        return false;
    }
};

// The copied layer's picture: noise, so that its bytes come over in many pieces (the same in
// every process of the test).
QImage photoPixels()
{
    QImage pixels(640, 480, Bitmap::format);
    QRandomGenerator noise(7);
    for (int y = 0; y < pixels.height(); ++y) {
        auto *row = reinterpret_cast<quint32 *>(pixels.scanLine(y));
        for (int x = 0; x < pixels.width(); ++x)
            row[x] = noise.generate() | 0xff000000u;  // opaque, whichever byte alpha is
    }
    pixels.setColorSpace(QColorSpace::SRgb);
    return pixels;
}

// A window with a picture layer selected, as the copying program starts.
EditorWindow *windowWithAPicture()
{
    auto *window = new EditorWindow;
    window->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window));
    EditorModel *model = window->model();
    model->newDocument(formatPresets().first());
    Layer photo = model->newLayer(QStringLiteral("Photo"), LayerKind::raster);
    photo->raster = RasterContent{PixelImage(photoPixels())};
    model->addLayer(photo);
    return window;
}

// The copying program: copies its picture layer, each copy's making held until the parent
// lets one go ("release" on standard input; "copy" copies again), until a signal ends it as it
// ends the program.
void runCopier()
{
    QSemaphore makings;
    ClipboardCopy::setMakingHook([&makings] { makings.acquire(); });
    QuorlApp::quitOnTerminationSignals(*qApp);
    ClipboardRequests::install();
    RequestWatch watch;
    qApp->installNativeEventFilter(&watch);
    EditorWindow *window = windowWithAPicture();
    MCPServer::shared().start(quorl::test::freePort());
    ASSERT_TRUE(MCPServer::shared().listening());
    childSays("port " + QByteArray::number(MCPServer::shared().port()));
    const auto copy = [&] {
        window->model()->copySelection();
        childSays("copied");
    };
    // Read without the C library's streams, whose lock a read that waits would keep from the
    // end's flush.
    std::thread commands([&] {
        QByteArray line;
        char c;
        while (::read(STDIN_FILENO, &c, 1) == 1) {
            if (c != '\n') {
                line += c;
                continue;
            }
            if (line == "release")
                makings.release();
            else if (line == "copy")
                QMetaObject::invokeMethod(qApp, copy, Qt::QueuedConnection);
            line.clear();
        }
    });
    commands.detach();
    copy();
    QuorlApp::endProgram(QApplication::exec());
}

// The pasting program: pastes into a new document and says what landed.
void runPaster()
{
    ForeignClipboard::install();
    quorl::test::FakeUi ui;
    auto *window = new EditorWindow;
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    EditorModel *model = window->model();
    model->setUi(&ui);
    model->newDocument(formatPresets().first());
    QCoro::waitFor(model->paste());
    for (const Layer &layer : model->document().layers()) {
        childSays("pasted " + QByteArray::number(layer->raster ? layer->raster->image.width() : 0) + " "
                  + layer->name.toUtf8());
        if (layer->raster)
            childSays(layer->raster->image.image() == photoPixels() ? "pixels kept" : "pixels changed");
    }
    for (const QString &alert : ui.alerts)
        childSays("alert " + alert.toUtf8());
    childSays("paste ended");
    model->setUi(nullptr);
}

// The pasting program with the window's own alerts, asked to quit while its paste goes on: says
// which window is its own, and when it has gone.
void runQuitter()
{
    ForeignClipboard::install();
    QPointer<EditorWindow> window = new EditorWindow;
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    window->model()->newDocument(formatPresets().first());
    childSays("window " + QByteArray::number(window->winId()));
    QCoro::Task<> pasting = window->model()->paste();
    childSays("pasting");
    (void)QTest::qWaitFor([&] { return !window; }, patience);
    childSays(window ? "stayed" : "closed");
}

// Layers another program put on the clipboard, whose bytes it does not hand over: asked for
// them, it holds the answer for good, as a program that is busy or hung does.
class HeldLayers : public QMimeData {
public:
    QStringList formats() const override { return {EditorModel::pasteboardType()}; }

protected:
    QVariant retrieveData(const QString &, QMetaType) const override
    {
        QSemaphore never;
        never.acquire();
        return {};
    }
};

// The program that copied and never hands its layers over.
void runHolder()
{
    RequestWatch watch;
    qApp->installNativeEventFilter(&watch);
    QApplication::clipboard()->setMimeData(new HeldLayers);
    ASSERT_TRUE(QTest::qWaitFor([] { return QApplication::clipboard()->ownsClipboard(); }, patience));
    childSays("holding");
    QApplication::exec();
}

// Runs the role this process was started in; false in the parent.
bool ranRole()
{
    const QString role = childRole();
    if (role == u"copier")
        runCopier();
    else if (role == u"paster")
        runPaster();
    else if (role == u"quitter")
        runQuitter();
    else if (role == u"holder")
        runHolder();
    else
        return false;
    return true;
}

// `xclip` reading the clipboard as `type`.
class ClipboardReader {
public:
    ClipboardReader(const quorl::test::XServer &x, const QString &type)
    {
        process_.setProcessEnvironment(x.environment());
        process_.start(QStringLiteral("xclip"), {QStringLiteral("-selection"), QStringLiteral("clipboard"),
                                                 QStringLiteral("-o"), QStringLiteral("-t"), type});
        process_.waitForStarted();
    }
    ~ClipboardReader()
    {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(patience);
        }
    }
    QProcess &process() { return process_; }

private:
    QProcess process_;
};

}  // namespace

// Another program reads the picture of a copy whose bytes are still being made: the window
// answers an agent meanwhile, the program gets the picture once it is made, and a termination
// signal while another copy is being made ends the program without waiting for it, the program
// asking being refused rather than left waiting.
TEST(ClipboardOnX, AProgramReadingACopyBeingMadeHoldsNeitherTheWindowNorTheEnd)
{
    if (ranRole())
        return;
    const quorl::test::XServer x;
    SKIP_WITHOUT_X(x, "xclip")
    XChild copier("copier", x);
    const std::optional<QByteArray> port = copier.waitFor("port ");
    ASSERT_TRUE(port) << copier.output().toStdString();
    ASSERT_TRUE(copier.waitFor("copied")) << copier.output().toStdString();

    ClipboardReader reader(x, QStringLiteral("image/png"));
    ASSERT_TRUE(copier.waitFor("asked for image/png")) << copier.output().toStdString();
    QElapsedTimer answering;
    answering.start();
    const HttpReply answer = readReply(sendJson(quint16(port->mid(5).toUInt()), toolCall("get_document", {})), patience / 1000);
    std::fprintf(stderr, "get_document answered in %.2f s while the copy was being made\n", double(answering.elapsed()) / 1000);
    ASSERT_EQ(answer.status, 200) << "the window did not answer while the copy was being made\n" << copier.output().toStdString();
    EXPECT_TRUE(answer.body.contains("Photo")) << answer.body.toStdString();
    EXPECT_EQ(reader.process().state(), QProcess::Running) << "the picture was there before the copy was made";

    copier.tell("release");
    ASSERT_TRUE(reader.process().waitForFinished(patience));
    EXPECT_EQ(reader.process().exitCode(), 0) << reader.process().readAllStandardError().toStdString();
    const std::optional<QImage> picture = Bitmap::decode(reader.process().readAllStandardOutput());
    ASSERT_TRUE(picture) << "the program got no picture once the copy was made";
    const FormatPreset format = formatPresets().first();
    EXPECT_EQ(picture->size(), QSize(qRound(format.width), qRound(format.height)));

    copier.tell("copy");
    ASSERT_TRUE(copier.waitFor("copied", 2)) << copier.output().toStdString();
    ClipboardReader late(x, QStringLiteral("image/png"));
    ASSERT_TRUE(copier.waitFor("asked for image/png", 2)) << copier.output().toStdString();
    QElapsedTimer ending;
    ending.start();
    ::kill(pid_t(copier.process().processId()), SIGTERM);
    ASSERT_TRUE(copier.process().waitForFinished(patience)) << "the program did not end while the copy was being made";
    std::fprintf(stderr, "the program ended %.2f s after the signal, its copy unmade\n", double(ending.elapsed()) / 1000);
    EXPECT_EQ(copier.process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(copier.process().exitCode(), 0) << copier.output().toStdString();
    ASSERT_TRUE(late.process().waitForFinished(patience)) << "the program asking was left waiting";
    EXPECT_NE(late.process().exitCode(), 0);
    EXPECT_TRUE(late.process().readAllStandardOutput().isEmpty());
}

// Another Quorl pastes right after the copy, while its bytes are being made: the paste waits,
// asking now and then whether they are made, and lands the layer once they are, its picture
// whole although its bytes came over in many pieces.
TEST(ClipboardOnX, APasteInAnotherQuorlRightAfterTheCopyWaitsForIt)
{
    if (ranRole())
        return;
    const quorl::test::XServer x;
    SKIP_WITHOUT_X(x, "xclip")
    XChild copier("copier", x);
    ASSERT_TRUE(copier.waitFor("copied")) << copier.output().toStdString();
    XChild paster("paster", x);
    // Asked twice: the paste is waiting, not given up.
    const QByteArray making = "asked for " + ClipboardCopy::makingType().toLatin1();
    ASSERT_TRUE(copier.waitFor(making, 2)) << copier.output().toStdString() << paster.output().toStdString();
    EXPECT_EQ(paster.process().state(), QProcess::Running);
    copier.tell("release");
    ASSERT_TRUE(paster.waitFor("paste ended")) << paster.output().toStdString();
    EXPECT_TRUE(paster.waitFor("pasted 640 Photo")) << paster.output().toStdString();
    EXPECT_TRUE(paster.waitFor("pixels kept")) << paster.output().toStdString();
    EXPECT_FALSE(paster.output().contains("alert ")) << paster.output().toStdString();
}

namespace {

// Another Quorl pastes what the program started as `role` put on the clipboard (once it has said
// `ready`), and Ctrl+Q is given while that program has been asked for `type` and has not
// answered: the pasting window must go. The program that copied is still running after.
void ctrlQWhileThePasteWaitsOn(const char *role, const char *ready, const QString &type)
{
    const quorl::test::XServer x;
    SKIP_WITHOUT_X(x, "xdotool")
    XChild copier(role, x);
    ASSERT_TRUE(copier.waitFor(ready)) << copier.output().toStdString();
    XChild quitter("quitter", x);
    const QByteArray window = quitter.valueOf("window ");
    ASSERT_TRUE(quitter.waitFor("pasting")) << quitter.output().toStdString();
    ASSERT_TRUE(copier.waitFor("asked for " + type.toLatin1())) << copier.output().toStdString() << quitter.output().toStdString();
    ASSERT_TRUE(giveKeys(x, window, window));
    xdotool(x, {QStringLiteral("key"), QStringLiteral("ctrl+q")});
    EXPECT_TRUE(quitter.waitFor("closed")) << quitter.output().toStdString();
    EXPECT_EQ(copier.process().state(), QProcess::Running);
}

}  // namespace

// Ctrl+Q in another Quorl while its paste waits for the copy: the window goes at once, whatever
// the paste would still have brought.
TEST(ClipboardOnX, CtrlQWhileAPasteWaitsForTheCopyQuits)
{
    if (ranRole())
        return;
    ctrlQWhileThePasteWaitsOn("copier", "copied", ClipboardCopy::makingType());
}

// Ctrl+Q in another Quorl while its paste waits for a program that does not hand its layers
// over: the window goes at once, while that program still holds them. Before, the window asked
// for them on its own thread and waited there, the key with it, until the toolkit gave up; then
// the paste's alert kept the key from the window.
TEST(ClipboardOnX, CtrlQWhileTheProgramThatCopiedHoldsItsLayersQuits)
{
    if (ranRole())
        return;
    ctrlQWhileThePasteWaitsOn("holder", "holding", EditorModel::pasteboardType());
}

