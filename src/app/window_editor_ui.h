#pragma once

// What an editor window gives its editor: modal alerts, open and save panels that filter by
// type and remember the last folder, the beep, showing a file in the file manager, and the
// question about unsaved changes. The window's quit key works on each of them, as on its sheets:
// it dismisses the alert, question or panel and quits. In an automated run (a snapshot or the
// self-test) nobody is at the screen: alerts go to standard error and nothing is asked.

#include "editor/editor_ui.h"

#include <QPointer>
#include <QWidget>

namespace quorl {

class WindowEditorUi : public EditorUi {
public:
    // The settings key of the folder the panels open in.
    static constexpr const char *lastFolderKey = "LastFolder";

    WindowEditorUi(QWidget *window, bool automated);

    void alert(const QString &message) override;
    void beep() override;
    void reveal(const QString &path) override;
    std::optional<QString> chooseSaveFile(const QString &suggestedName, const QStringList &extensions) override;
    std::optional<QStringList> chooseOpenFiles(const QStringList &extensions, bool multiple, const QString &message) override;
    SaveChoice askToSaveChanges(const QString &documentName) override;
    // A window-modal note with Cancel, once the wait has lasted `quitWaitingDelayMs`.
    std::shared_ptr<void> showQuitWaiting(std::function<void()> stopWaiting) override;
    static constexpr int quitWaitingDelayMs = 300;

    // The panel's file-type filters for the extensions: one line naming them all, with upper-
    // case spellings too (the file system tells case apart).
    static QStringList nameFilters(const QStringList &extensions);

    // Shows the file selected in the desktop's file manager (FileManager1.ShowItems on the
    // session bus); false when no file manager answers.
    static bool showInFileManager(const QString &path);

private:
    QPointer<QWidget> window_;
    bool automated_;
};

}  // namespace quorl
