#pragma once

// What the editor asks of its window: alerts, beeps and revealing files. The window provides
// the real widgets; tests and headless runs provide their own.

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace quorl {

// The answers to "Save changes to “NAME”?".
enum class SaveChoice { save, dontSave, cancel };

class EditorUi {
public:
    virtual ~EditorUi() = default;
    // A modal alert whose text is the message.
    virtual void alert(const QString &message) = 0;
    // A command that cannot run.
    virtual void beep() = 0;
    // Shows a file in the system's file manager.
    virtual void reveal(const QString &path) = 0;
    // A modal save panel proposing `suggestedName`, limited to the extensions (without dots);
    // the chosen path, or nothing when cancelled.
    virtual std::optional<QString> chooseSaveFile(const QString &suggestedName, const QStringList &extensions) = 0;
    // A modal open panel limited to the extensions (without dots), one file or several, with
    // an optional message; the chosen paths in the panel's order, or nothing when cancelled.
    // Without a window there is no panel: cancelled.
    virtual std::optional<QStringList> chooseOpenFiles(const QStringList & /*extensions*/, bool /*multiple*/,
                                                       const QString & /*message*/ = {})
    {
        return std::nullopt;
    }
    // Asks whether to save the edited document before it is replaced or closed. Runs without a
    // person (headless, automated, agent tools) never ask: their work goes on.
    virtual SaveChoice askToSaveChanges(const QString & /*documentName*/) { return SaveChoice::dontSave; }
    // Shows, until the returned handle is let go, that a quit waits for work under way in the
    // window (a save, a command given before) before it asks about the changes or closes;
    // `stopWaiting` gives the quit up. Without a person nothing shows.
    virtual std::shared_ptr<void> showQuitWaiting(std::function<void()> /*stopWaiting*/) { return {}; }
};

// Used until a window attaches: alerts go to standard error, beeps and reveals do nothing,
// save panels are cancelled.
class HeadlessEditorUi : public EditorUi {
public:
    void alert(const QString &message) override;
    void beep() override {}
    void reveal(const QString &) override {}
    std::optional<QString> chooseSaveFile(const QString &, const QStringList &) override { return std::nullopt; }
};

}  // namespace quorl
