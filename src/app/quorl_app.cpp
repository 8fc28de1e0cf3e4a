#include "app/quorl_app.h"

#include "agent/mcp_server.h"
#include "app/assistant_window.h"
#include "app/clipboard_requests.h"
#include "app/editor_window.h"
#include "app/foreign_clipboard.h"
#include "app/headless_render.h"
#include "app/sheet_focus.h"
#include "app/launch_options.h"
#include "app/window_snapshot.h"
#include "widgets/theme.h"
#include "editor/editor_model.h"
#include "editor/files/document_io.h"
#include "editor/files/recents.h"
#include "render/material_processor.h"
#include "model/local_file.h"
#include "model/memory_reuse.h"
#include "model/program_end.h"
#include "selftest/self_test.h"
#include "sound/sound_renderer.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QPointer>
#include <QSettings>
#include <QSocketNotifier>
#include <QTextStream>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <fcntl.h>
#include <unistd.h>

namespace quorl::QuorlApp {

namespace {

bool wantsHeadless(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i) {
        const QByteArray arg(argv[i]);
        if ((arg == "--render" && i + 1 < argc) || arg == "--texture-stats" || arg.startsWith("--selftest="))
            return true;
    }
    return false;
}

// SIGTERM and SIGINT end the event loop like a quit, so windows, the document state and the
// agent server are torn down in order. The handler only marks the end begun and writes a byte;
// the loop does the rest.
int signalPipe[2] = {-1, -1};

void onTerminationSignal(int)
{
    // The end begins here, not once the event loop reads the pipe: work under way, a paint of
    // the canvas among it, stops at its next check rather than running to its end first.
    ProgramEnd::begin();
    const char byte = 1;
    const ssize_t written = ::write(signalPipe[1], &byte, 1);
    (void)written;
}

}  // namespace

void quitOnTerminationSignals(QApplication &app)
{
    if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    auto *notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [] {
        char bytes[16];
        while (::read(signalPipe[0], bytes, sizeof bytes) > 0) {
        }
        // exit(), not quit(): quit() first closes the windows, and a window with unsaved work
        // would wait for an answer nobody can give to a signal.
        QCoreApplication::exit(0);
    });
    struct sigaction action = {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}

namespace {

// Calls `then` once, after the first paint of any widget has ended (the frame is then on its
// way to the screen), and goes.
class FirstFrameWatch : public QObject {
public:
    FirstFrameWatch(std::function<void()> then, QObject *parent) : QObject(parent), then_(std::move(then))
    {
        qApp->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && !seen_) {
            seen_ = true;
            qApp->removeEventFilter(this);
            // Queued: the paint this event starts, and the rest of its frame, come first.
            QTimer::singleShot(0, this, [this] {
                then_();
                deleteLater();
            });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> then_;
    bool seen_ = false;
};

// Runs once the event loop has started, as the platform's "launching finished".
void finishLaunching(const QStringList &arguments)
{
    WindowSnapshot::scheduleIfRequested(arguments);
    if (startsAgentServer(arguments, MCPServer::enabledByDefault()))
        MCPServer::shared().start();
    if (opensAssistant(arguments, !arguments.contains(QStringLiteral("--claude"))
                                      && QSettings().value(QStringLiteral("StartWithClaude"), false).toBool()))
        QTimer::singleShot(400, qApp, [] { ClaudeWindow::shared().show(); });
}

// The first window, and one more for each further document handed to the program; each
// document opens in its own window, the first in the first.
void openWindows(const QStringList &arguments)
{
    const QStringList documents = LaunchOptions::documentPaths(arguments);
    EditorWindow *window = EditorWindow::openNew();
    for (qsizetype i = 0; i < documents.size(); ++i) {
        if (i > 0)
            window = EditorWindow::openNew();
        window->model()->load(QFileInfo(documents[i]).absoluteFilePath());
    }
}

// How long the end takes at most: calls under way get a second to end by themselves (a save
// that is nearly done lands), then end with their file writes stopped; what still runs after
// that is cut short, its answer sent, and background work not waited for beyond the end.
constexpr int endMs = 2500;
constexpr int callsGraceMs = 1000;
// Of the end, what is kept for cutting calls short and sending their answers, and then for the
// windows to go and background work to stop; background work gets a second at most.
constexpr int cutShortMs = 500;
constexpr int backgroundMs = 500;
constexpr int backgroundGraceMs = 1000;

// What remains of `end` once `kept` ms are set aside for what comes after.
QDeadlineTimer keeping(const QDeadlineTimer &end, int kept)
{
    return QDeadlineTimer(std::max<qint64>(0, end.remainingTime() - kept));
}

}  // namespace

bool isAutomatedRun(const QStringList &arguments)
{
    for (const QString &argument : arguments)
        if (argument.startsWith(QLatin1String("--snapshot")) || argument.startsWith(QLatin1String("--selftest")))
            return true;
    return false;
}

bool startsAgentServer(const QStringList &arguments, bool serverEnabled)
{
    return serverEnabled && !isAutomatedRun(arguments);
}

bool opensAssistant(const QStringList &arguments, bool startWithClaude)
{
    return !isAutomatedRun(arguments) && (arguments.contains(QStringLiteral("--claude")) || startWithClaude);
}

int endProgram(int status)
{
    const QDeadlineTimer end(endMs);
    // Work under way stops from here on, and what it would still make goes nowhere.
    ProgramEnd::begin();
    // Nobody is left to answer a question or read an alert: they go to standard error.
    const QList<EditorWindow *> editors = EditorWindow::all();
    for (EditorWindow *window : editors) {
        window->model()->setUi(nullptr);
        window->model()->abandonWork();
    }
    // Nothing is painted any more: a window that goes shows nothing new, and a paint of a large
    // document would hold the end.
    for (QWidget *widget : QApplication::topLevelWidgets())
        widget->setUpdatesEnabled(false);
    MCPServer &server = MCPServer::shared();
    if (server.listening())
        server.stop();
    if (!server.waitForCalls(QDeadlineTimer(callsGraceMs))) {
        // A save that takes longer ends now, leaving the old file, with its reason.
        stopFileWrites();
        if (!server.waitForCalls(keeping(end, cutShortMs + backgroundMs)))
            server.cutCallsShort(keeping(end, backgroundMs));
    }
    // The assistant ends with the program: no process of ours outlives it.
    ClaudeWindow::shared().discard();
    // A quit by signal leaves windows open: close them while the application still exists.
    QList<QPointer<QWidget>> windows;
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (!widget->parentWidget())
            windows.append(widget);
    for (const QPointer<QWidget> &widget : windows)
        delete widget.data();
    // A save still under way (one of a window closed by a signal) ends now, leaving the old file.
    stopFileWrites();
    // What is kept across runs is on the disk before anything else may cut the end short; a
    // writer stuck on a hung disk would hold the process as well as the pools would.
    const QDeadlineTimer background(std::min<qint64>(end.remainingTime(), backgroundGraceMs));
    if (!Recents::waitUntilWritten(int(background.remainingTime()))
        || !QThreadPool::globalInstance()->waitForDone(int(background.remainingTime()))
        || !documentWrites().waitForDone(int(background.remainingTime()))) {
        // Destroying the application and the statics would wait for it: the process ends
        // here instead, as a killed one would, with nothing of the user's half-written.
        std::fflush(nullptr);
        std::_Exit(status);
    }
    return status;
}

int run(int argc, char **argv)
{
    // Past the file size limit a write fails with EFBIG, which every writer reports and recovers
    // from (the old file stays); the signal's default would end the program with the user's
    // unsaved work instead.
    std::signal(SIGXFSZ, SIG_IGN);

    // A headless run needs fonts but no screen: without a display, render offscreen.
    if (wantsHeadless(argc, argv) && qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
        && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quorl"));
    QApplication::setOrganizationName(QStringLiteral("Quorl"));
    QApplication::setApplicationVersion(QStringLiteral(QUORL_VERSION));
    // The desktop pairs the windows with the launcher (quorl.desktop) by this name.
    QGuiApplication::setDesktopFileName(QStringLiteral("quorl"));

    // Soundtracks look for their rendered chain in the sound cache from here on.
    AudioRenderer::installCacheLocator();

    // The headless runs end here, before any window, server or signal handling exists.
    const QStringList arguments = QApplication::arguments();
    if (wantsHeadless(argc, argv) && !HeadlessRender::importsPdf(arguments))
        MemoryReuse::prefault();
    if (const auto status = HeadlessRender::runIfRequested(arguments))
        return *status;
    if (arguments.contains(QStringLiteral("--texture-stats"))) {
        // Statistics that never reached their reader are no success for the script that asked.
        QString failure;
        if (MaterialProcessor::printStats(&failure))
            return 0;
        QTextStream(stderr) << QStringLiteral("Couldn\u2019t write the texture statistics: %1.").arg(failure) << '\n';
        return 1;
    }

    quitOnTerminationSignals(app);
    ClipboardRequests::install();
    ForeignClipboard::install();
    SheetFocus::install();
    Swiss::applyApplicationLook(app);
    // Closing the last window ends the application (each window asks about its unsaved work).
    QApplication::setQuitOnLastWindowClosed(true);
    EditorWindow::setAutomatedRun(isAutomatedRun(arguments));
    // "--selftest=" runs on the first window once the launch switches before it are applied.
    LaunchOptions::setSelfTestRunner([](EditorModel &model, const QString &output) { SelfTest::run(model, output); });
    // The heap is faulted in once the first frame is shown: the launch does not wait for it.
    new FirstFrameWatch([] { MemoryReuse::prefault(); }, &app);
    openWindows(arguments);
    QTimer::singleShot(0, &app, [arguments] { finishLaunching(arguments); });

    const int status = QApplication::exec();
    return endProgram(status);
}

}  // namespace quorl::QuorlApp
