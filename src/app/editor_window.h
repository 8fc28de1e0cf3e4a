#pragma once

// One editor window: it owns its EditorModel (one per window) and lays the window out — the
// menu bar, the header bar, then either the start screen or the editing area (tool column,
// canvas with the timeline under it in the motion workspace, and the sidebar with the inspector
// above the layers panel) — and presents the sheets the model asks for. The first time a window
// is shown its model becomes the agent tools' target (so agents act on the window shown last)
// and the first window of the process takes the launch switches.
//
// Closing a window with unsaved changes asks first; so does quitting.

#include <QCoroTask>
#include <QDialog>
#include <QMainWindow>
#include <QPointer>

#include <memory>

class QStackedWidget;
class QTimer;
class QVBoxLayout;

namespace quorl {

class DiscardTurn;
class EditorModel;
struct EditorClocks;
class MenuBar;
class Sidebar;
class WindowEditorUi;

class EditorWindow : public QMainWindow {
    Q_OBJECT
public:
    static constexpr QSize minimumContentSize{640, 560};
    static constexpr QSize defaultSize{1520, 960};
    static constexpr int headerHeight = 40;

    explicit EditorWindow(QWidget *parent = nullptr);
    // Its editor on these clocks (a test's, that it moves itself).
    explicit EditorWindow(const EditorClocks &clocks, QWidget *parent = nullptr);
    ~EditorWindow() override;

    EditorModel *model() const { return model_; }
    MenuBar *menus() const { return menus_; }

    // Every open editor window, in the order they were opened.
    static QList<EditorWindow *> all();
    // A new window with its own new editor on the start screen, shown.
    static EditorWindow *openNew();
    // Asks about each window's unsaved changes in turn (a save is waited for, the window saying
    // so meanwhile); when none is cancelled, closes every window, which ends the program. False
    // when cancelled, or when the wait was given up: then every window stays open.
    static QCoro::Task<bool> quitAfterAsking();

    // Closes without asking about unsaved changes (already asked, or nobody to ask).
    void closeWithoutAsking();

    // Whether a run without a person (a snapshot, the self-test): set once at program start.
    static void setAutomatedRun(bool automated);

    // The parts of the layout, for tests.
    QWidget *headerBar() const { return header_; }
    QWidget *startScreen();  // made at this call when not shown yet
    QWidget *editingArea() const { return editing_; }
    QWidget *timelinePlace() const { return timeline_; }
    Sidebar *sidebar() const { return sidebar_; }
    QDialog *exportSheet() const { return exportSheet_; }
    QDialog *importSheet() const { return importSheet_; }

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    // Closes once the unsaved changes are saved or let go.
    QCoro::Task<> closeAfterAsking();
    void showBody();
    void showTimeline();
    void updateTitle();
    void presentExportSheet();
    void presentSoundFilterSheet();
    void presentRecordSheet();
    void presentImportSheet();
    // The window's quit key works on a sheet of it too: a window-modal sheet holds the window's
    // keys while it shows, and an import or an export may show one for minutes.
    void keepQuitKey(QDialog *sheet);

    EditorModel *model_;
    std::unique_ptr<WindowEditorUi> ui_;
    MenuBar *menus_;
    QWidget *header_;
    QStackedWidget *body_;
    QWidget *start_ = nullptr;  // made when first shown
    QWidget *editing_;
    QWidget *canvasColumnRule_;
    QWidget *timeline_;
    Sidebar *sidebar_;
    QPointer<QDialog> exportSheet_;
    QPointer<QDialog> soundFilterSheet_;
    QPointer<QDialog> recordSheet_;
    QPointer<QDialog> importSheet_;
    QTimer *importDelay_ = nullptr;  // a child: an import shows its sheet only once it lasts
    bool shownBefore_ = false;
    bool closeConfirmed_ = false;
    // Held by a close that was asked about until the window has gone: a command given meanwhile
    // finds it gone rather than asking about it again.
    std::unique_ptr<DiscardTurn> closing_;
};

}  // namespace quorl
