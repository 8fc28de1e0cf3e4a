#include "app/editor_window.h"

#include "agent/agent_tools.h"
#include "app/export_sheet.h"
#include "app/import_sheet.h"
#include "app/header_bar.h"
#include "app/launch_options.h"
#include "app/menu_bar.h"
#include "app/sidebar.h"
#include "app/start_view.h"
#include "app/window_editor_ui.h"
#include "widgets/panel_section.h"
#include "widgets/theme.h"
#include "widgets/typed_entry.h"
#include "widgets/window_chrome.h"
#include "app/window_places.h"
#include "editor/editor_model.h"
#include "panels/sound/sound_filter_menu.h"
#include "panels/timeline/lanes.h"
#include "panels/timeline/sync_link_panel.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QHBoxLayout>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace quorl {

namespace {

// The timeline's sound and link controls call into the editor's commands through these.
void installSoundHooks()
{
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    TimelineHooks::loadSound = [](EditorModel &m) { m.loadSoundtrackWithPanel(); };
    TimelineHooks::openRecorder = [](EditorModel &m) { m.setShowRecorder(true); };
    TimelineHooks::openSoundEdits = [](EditorModel &m) {
        m.select(std::nullopt, false);
        m.setSoundSelected(true);
    };
    TimelineHooks::fillFiltersMenu = [](EditorModel &m, QMenu *menu) { SoundFilterMenu(m).fill(menu); };
    TimelineHooks::setLink = [](EditorModel &m, bool on) { m.setOrvaneLink(on); };
    TimelineHooks::linkClock = [](EditorModel &m) -> std::optional<OrvaneClockReading> {
        const std::optional<OrvaneClock> &c = m.orvaneLink().clock();
        if (!c)
            return std::nullopt;
        return OrvaneClockReading{c->playing, c->beat, c->tempo, c->beatsPerBar};
    };
}

}  // namespace


namespace {

bool &automatedRun()
{
    static bool automated = false;
    return automated;
}

QList<QPointer<EditorWindow>> &openWindows()
{
    static QList<QPointer<EditorWindow>> windows;
    return windows;
}

}  // namespace

EditorWindow::EditorWindow(QWidget *parent) : EditorWindow(EditorClocks::system(), parent) {}

EditorWindow::EditorWindow(const EditorClocks &clocks, QWidget *parent)
    : QMainWindow(parent)
    , model_(new EditorModel(clocks, this))
    , ui_(std::make_unique<WindowEditorUi>(this, automatedRun()))
{
    installSoundHooks();
    setAttribute(Qt::WA_DeleteOnClose);
    model_->setUi(ui_.get());
    resize(defaultSize);
    openWindows().append(this);

    menus_ = new MenuBar(this, model_);
    setMenuBar(menus_);

    // The smallest size is the content's: the menu bar, when the window carries one, comes on top.
    auto *root = new QWidget(this);
    root->setMinimumSize(minimumContentSize);
    root->setAutoFillBackground(true);
    QPalette p = root->palette();
    p.setColor(QPalette::Window, Swiss::paper);
    root->setPalette(p);
    auto *rootLayout = new QVBoxLayout(root);
    rootLayout->setContentsMargins(0, 0, 0, 0);
    rootLayout->setSpacing(0);
    header_ = new HeaderBar(model_, root);
    rootLayout->addWidget(header_);
    rootLayout->addWidget(new Hairline(false, Swiss::rule, root));
    body_ = new QStackedWidget(root);
    rootLayout->addWidget(body_, 1);

    start_ = new StartView(model_, body_);
    body_->addWidget(start_);

    // The editing area: tool column, canvas column (canvas, and the timeline in motion), sidebar.
    editing_ = new QWidget(body_);
    auto *row = new QHBoxLayout(editing_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(WindowPlaces::toolColumn(*model_, editing_));
    row->addWidget(new Hairline(true, Swiss::rule, editing_));
    auto *canvasColumn = new QWidget(editing_);
    canvasColumn->setMinimumWidth(240);
    auto *canvasLayout = new QVBoxLayout(canvasColumn);
    canvasLayout->setContentsMargins(0, 0, 0, 0);
    canvasLayout->setSpacing(0);
    QWidget *canvas = WindowPlaces::canvas(*model_, canvasColumn);
    canvas->setMinimumWidth(240);
    canvasLayout->addWidget(canvas, 1);
    canvasColumnRule_ = new Hairline(false, Swiss::ink, canvasColumn);
    canvasLayout->addWidget(canvasColumnRule_);
    timeline_ = WindowPlaces::timeline(*model_, canvasColumn);
    timeline_->setFixedHeight(WindowPlaces::timelineHeight);
    canvasLayout->addWidget(timeline_);
    // The canvas gives up width first: the tool column and the sidebar keep theirs.
    row->addWidget(canvasColumn, 1);
    row->addWidget(new Hairline(true, Swiss::rule, editing_));
    sidebar_ = new Sidebar(WindowPlaces::inspector(*model_, editing_), WindowPlaces::layersPanel(*model_, editing_), editing_);
    sidebar_->setFixedWidth(WindowPlaces::sidebarWidth);
    row->addWidget(sidebar_);
    body_->addWidget(editing_);
    setCentralWidget(root);
    WindowChrome::apply(this);

    connect(model_, &EditorModel::showStartChanged, this, &EditorWindow::showBody);
    connect(model_, &EditorModel::modeChanged, this, &EditorWindow::showTimeline);
    connect(model_, &EditorModel::showExportChanged, this, &EditorWindow::presentExportSheet);
    connect(model_, &EditorModel::soundFilterChanged, this, &EditorWindow::presentSoundFilterSheet);
    connect(model_, &EditorModel::showRecorderChanged, this, &EditorWindow::presentRecordSheet);
    // A value being typed was meant for the document that was there: it goes nowhere now.
    connect(model_, &EditorModel::documentReplaced, this, [this] { TypedEntry::dropWithin(this); });
    importDelay_ = new QTimer(this);
    importDelay_->setSingleShot(true);
    connect(importDelay_, &QTimer::timeout, this, [this] {
        if (!model_->importProgress() || importSheet_)
            return;
        // A sheet would take the pointer from a gesture under way (an agent's picture being read
        // while a person drags): it waits until the gesture is let go.
        if (model_->gestureUnderWay()) {
            importDelay_->start(ImportSheet::delayMs);
            return;
        }
        importSheet_ = new ImportSheet(model_, this);
        importSheet_->setAttribute(Qt::WA_DeleteOnClose);
        keepQuitKey(importSheet_);
        importSheet_->open();
    });
    connect(model_, &EditorModel::importProgressChanged, this, &EditorWindow::presentImportSheet);
    for (auto signal : {&EditorModel::showStartChanged, &EditorModel::fileURLChanged, &EditorModel::importedNameChanged, &EditorModel::isDirtyChanged})
        connect(model_, signal, this, &EditorWindow::updateTitle);
    showBody();
    showTimeline();
    updateTitle();
}

EditorWindow::~EditorWindow()
{
    openWindows().removeAll(this);
    // The model goes with the window; nothing may ask this window anything meanwhile.
    model_->setUi(nullptr);
}

void EditorWindow::setAutomatedRun(bool automated) { automatedRun() = automated; }

QList<EditorWindow *> EditorWindow::all()
{
    QList<EditorWindow *> windows;
    for (const QPointer<EditorWindow> &w : openWindows())
        if (w)
            windows.append(w);
    return windows;
}

EditorWindow *EditorWindow::openNew()
{
    auto *window = new EditorWindow;
    window->show();
    return window;
}

QCoro::Task<bool> EditorWindow::quitAfterAsking()
{
    // A window may close by itself while another one's document saves.
    QList<QPointer<EditorWindow>> windows;
    for (EditorWindow *window : all())
        windows.append(window);
    // Each window's turn is taken, after the commands given it before, and kept until it has
    // gone: what those commands leave is what is asked about, and nothing comes between.
    QList<std::pair<QPointer<EditorWindow>, DiscardTurn>> closing;
    for (const QPointer<EditorWindow> &window : windows) {
        if (!window)
            continue;
        if (window->model_->isDirty()) {
            window->raise();
            window->activateWindow();
        }
        QCoro::Task<DiscardTurn> confirming = window->model_->confirmDiscardingChanges(true);
        DiscardTurn turn = co_await confirming;
        if (!window)
            continue;  // closed by a command given before
        if (!turn)
            co_return false;
        closing.append({window, std::move(turn)});
    }
    for (auto &[window, turn] : closing) {
        if (window) {
            window->closing_ = std::make_unique<DiscardTurn>(std::move(turn));
            window->closeWithoutAsking();
        }
    }
    co_return true;
}

void EditorWindow::closeWithoutAsking()
{
    closeConfirmed_ = true;
    close();
}

void EditorWindow::closeEvent(QCloseEvent *event)
{
    if (!closeConfirmed_ && model_->isDirty()) {
        event->ignore();
        closeAfterAsking();
        return;
    }
    closeConfirmed_ = true;
    QMainWindow::closeEvent(event);
}

QCoro::Task<> EditorWindow::closeAfterAsking()
{
    const QPointer<EditorWindow> self(this);
    QCoro::Task<DiscardTurn> confirming = model_->confirmDiscardingChanges();
    const DiscardTurn turn = co_await confirming;
    // Not from inside the close being refused, which a close would join: on the next turn, the
    // turn held till then so that a command given meanwhile comes after the close.
    if (turn && self)
        QTimer::singleShot(0, self.data(), [window = self.data(), turn] {
            window->closing_ = std::make_unique<DiscardTurn>(turn);
            window->closeWithoutAsking();
        });
}

void EditorWindow::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    if (shownBefore_)
        return;
    shownBefore_ = true;
    AgentTools::setModel(model_);
    LaunchOptions::applyOnce(*model_);
    model_->restoreOrvaneLink();
}

void EditorWindow::showBody() { body_->setCurrentWidget(model_->showStart() ? start_ : editing_); }

void EditorWindow::showTimeline()
{
    const bool motion = model_->mode() == WorkspaceMode::motion;
    canvasColumnRule_->setVisible(motion);
    timeline_->setVisible(motion);
    // The canvas takes the workspace's size now rather than at the next turn of the event loop:
    // a fit asked for with the switch (an agent's set_view) fits the canvas as it will show.
    if (QLayout *column = timeline_->parentWidget()->layout())
        column->activate();
}

void EditorWindow::updateTitle()
{
    // The window manager's title bar carries the document's name; the header bar shows it too.
    if (model_->showStart())
        setWindowTitle(QStringLiteral("Quorl"));
    else
        setWindowTitle(model_->documentName() + QStringLiteral("[*] \u2014 Quorl"));
    setWindowModified(model_->isDirty() && !model_->showStart());
}

void EditorWindow::presentExportSheet()
{
    if (!model_->showExport()) {
        if (exportSheet_)
            exportSheet_->close();
        return;
    }
    if (exportSheet_)
        return;
    // Made anew for each opening, so every opening starts at H.264 and 100 %.
    exportSheet_ = new ExportSheet(model_, this);
    exportSheet_->setAttribute(Qt::WA_DeleteOnClose);
    keepQuitKey(exportSheet_);
    connect(exportSheet_, &QDialog::finished, this, [this] { model_->setShowExport(false); });
    exportSheet_->open();
}

void EditorWindow::presentImportSheet()
{
    if (!model_->importProgress()) {
        importDelay_->stop();
        if (importSheet_)
            importSheet_->close();
        return;
    }
    if (!importSheet_ && !importDelay_->isActive())
        importDelay_->start(ImportSheet::delayMs);
}

void EditorWindow::keepQuitKey(QDialog *sheet)
{
    if (QAction *quit = menus_->action({QStringLiteral("File"), QStringLiteral("Quit")}))
        sheet->addAction(quit);
}

void EditorWindow::presentSoundFilterSheet()
{
    if (soundFilterSheet_) {
        // Replaced or withdrawn: its closing must not clear the new request.
        soundFilterSheet_->disconnect(this);
        soundFilterSheet_->close();
    }
    if (!model_->soundFilter())
        return;
    soundFilterSheet_ = WindowPlaces::soundFilterSheet(*model_, *model_->soundFilter(), this);
    if (!soundFilterSheet_) {
        model_->setSoundFilter(std::nullopt);
        return;
    }
    soundFilterSheet_->setAttribute(Qt::WA_DeleteOnClose);
    keepQuitKey(soundFilterSheet_);
    connect(soundFilterSheet_, &QDialog::finished, this, [this] {
        if (model_->soundFilter())
            model_->setSoundFilter(std::nullopt);
    });
    soundFilterSheet_->open();
}

void EditorWindow::presentRecordSheet()
{
    if (!model_->showRecorder()) {
        if (recordSheet_)
            recordSheet_->close();
        return;
    }
    if (recordSheet_)
        return;
    recordSheet_ = WindowPlaces::recordSheet(*model_, this);
    if (!recordSheet_) {
        model_->setShowRecorder(false);
        return;
    }
    recordSheet_->setAttribute(Qt::WA_DeleteOnClose);
    keepQuitKey(recordSheet_);
    connect(recordSheet_, &QDialog::finished, this, [this] { model_->setShowRecorder(false); });
    recordSheet_->open();
}

}  // namespace quorl
