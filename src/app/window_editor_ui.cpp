/*
 * Carries the editor's messages and questions to the user through modal boxes tied to one window.
 * Boxes that need an answer run in execReachedByQuit(), whose nested event loop holds the calling
 * method until the box closes; the note of showQuitWaiting() opens without blocking and stays
 * until its handle is released or the user cancels. Methods that would show a box first check
 * automated_ and window_, and take a fixed course when nobody can be asked or the window is gone.
 * Both file panels share one remembered folder, read by startFolder() and written by
 * rememberFolder() after a choice.
 */
#include "app/window_editor_ui.h"

#include "app/editor_window.h"
#include "app/menu_bar.h"

#include <QAction>
#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QStandardPaths>
#include <QTextStream>
#include <QTimer>
#include <QUrl>

namespace quorl {

namespace {

// A stored folder that no longer exists is passed over; then comes Documents, and the home folder
// when Documents is not a directory.
QString startFolder()
{
    const QString stored = QSettings().value(QLatin1String(WindowEditorUi::lastFolderKey)).toString();
    if (!stored.isEmpty() && QFileInfo(stored).isDir())
        return stored;
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return QFileInfo(documents).isDir() ? documents : QDir::homePath();
}

void rememberFolder(const QString &file) { QSettings().setValue(QLatin1String(WindowEditorUi::lastFolderKey), QFileInfo(file).absolutePath()); }

// What the panel calls a set of extensions.
QString kindName(QStringList extensions)
{
    // Sorting the copy makes the caller's order irrelevant, and it means the lists compared below
    // have to be written in alphabetical order to match. Only whole lists match: pdf together with
    // png falls through to the general name.
    extensions.sort();
    if (extensions == QStringList{QStringLiteral("quorl")})
        return QStringLiteral("Quorl documents");
    if (extensions == QStringList{QStringLiteral("ai"), QStringLiteral("pdf"), QStringLiteral("quorl")})
        return QStringLiteral("Quorl, PDF and Illustrator documents");
    if (extensions == QStringList{QStringLiteral("png")})
        return QStringLiteral("PNG images");
    if (extensions == QStringList{QStringLiteral("pdf")})
        return QStringLiteral("PDF documents");
    if (extensions == QStringList{QStringLiteral("mp4")})
        return QStringLiteral("MPEG-4 movies");
    if (extensions == QStringList{QStringLiteral("mov")})
        return QStringLiteral("QuickTime movies");
    return QStringLiteral("Supported files");
}

// Runs a window-modal box (an alert, a question, a panel) that the window's quit key reaches
// too, as its sheets do: the key dismisses the box as its Escape would, and the quit follows
// from the event loop once the box has gone, so that whatever showed the box goes on to its end
// before the window may close. The box's result.
int execReachedByQuit(QDialog &box, QWidget *window)
{
    const auto *editor = qobject_cast<EditorWindow *>(window);
    // Stays null when the window is not an EditorWindow or the menus give no such action; the box
    // then runs without the extra key.
    const QPointer<QAction> quit = editor ? editor->menus()->action({QStringLiteral("File"), QStringLiteral("Quit")}) : nullptr;
    bool quitting = false;
    if (quit) {
        // While the modal box is up the window's own Quit shortcut cannot fire, so this action
        // repeats its keys on the box. As a child of the box it goes away with it.
        auto *key = new QAction(&box);
        key->setShortcuts(quit->shortcuts());
        QObject::connect(key, &QAction::triggered, &box, [&quitting, &box] {
            quitting = true;
            box.reject();
        });
        box.addAction(key);
    }
    const int result = box.exec();
    // quit is tested again because the window may have been destroyed while exec() ran its event
    // loop. The zero timer lets this function return before the action triggers.
    if (quitting && quit)
        QTimer::singleShot(0, quit, &QAction::trigger);
    return result;
}

}  // namespace

WindowEditorUi::WindowEditorUi(QWidget *window, bool automated) : window_(window), automated_(automated) {}

void WindowEditorUi::alert(const QString &message)
{
    if (automated_ || !window_) {
        QTextStream(stderr) << message << '\n';
        return;
    }
    QMessageBox box(QMessageBox::Warning, QApplication::applicationName(), message, QMessageBox::Ok, window_);
    box.setWindowModality(Qt::WindowModal);
    execReachedByQuit(box, window_);
}

void WindowEditorUi::beep() { QApplication::beep(); }

bool WindowEditorUi::showInFileManager(const QString &path)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
                                                       QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    // ShowItems takes file URLs, so the path is made absolute and converted first. The second
    // argument is a startup id, left empty.
    call << QStringList{QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()).toString()} << QString();
    // A short wait: without a file manager on the bus the call fails at once.
    const QDBusMessage reply = bus.call(call, QDBus::Block, 3000);
    // An error or a wait beyond 3000 ms gives another message type, hence false, on which reveal()
    // turns to its fallback.
    return reply.type() == QDBusMessage::ReplyMessage;
}

void WindowEditorUi::reveal(const QString &path)
{
    if (automated_)
        return;
    // The fallback opens the folder that holds the file, without selecting the file in it.
    if (!showInFileManager(path))
        QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(path).absolutePath()));
}

QStringList WindowEditorUi::nameFilters(const QStringList &extensions)
{
    QStringList patterns;
    for (const QString &extension : extensions) {
        patterns.append(QStringLiteral("*.") + extension.toLower());
        // An extension without letters has one spelling and gets one pattern. For mp4 the result
        // is "MPEG-4 movies (*.mp4 *.MP4)"; a mixed spelling such as Mp4 is not listed.
        if (extension.toUpper() != extension.toLower())
            patterns.append(QStringLiteral("*.") + extension.toUpper());
    }
    patterns.removeDuplicates();
    return {kindName(extensions) + QStringLiteral(" (") + patterns.join(u' ') + u')'};
}

std::optional<QString> WindowEditorUi::chooseSaveFile(const QString &suggestedName, const QStringList &extensions)
{
    if (automated_ || !window_)
        return std::nullopt;
    QFileDialog panel(window_, QString(), startFolder());
    panel.setAcceptMode(QFileDialog::AcceptSave);
    panel.setFileMode(QFileDialog::AnyFile);
    panel.setWindowModality(Qt::WindowModal);
    panel.setNameFilters(nameFilters(extensions));
    // The first extension is the one added to a name typed without any, so here the caller's order
    // matters.
    if (!extensions.isEmpty())
        panel.setDefaultSuffix(extensions.first());
    panel.selectFile(suggestedName);
    // Cancel, Escape and the quit key lead to the same end: no file, and the remembered folder
    // stays as it was.
    if (execReachedByQuit(panel, window_) != QDialog::Accepted || panel.selectedFiles().isEmpty())
        return std::nullopt;
    const QString chosen = panel.selectedFiles().first();
    rememberFolder(chosen);
    return chosen;
}

std::optional<QStringList> WindowEditorUi::chooseOpenFiles(const QStringList &extensions, bool multiple, const QString &message)
{
    if (automated_ || !window_)
        return std::nullopt;
    QFileDialog panel(window_, message, startFolder());
    panel.setAcceptMode(QFileDialog::AcceptOpen);
    panel.setFileMode(multiple ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    panel.setWindowModality(Qt::WindowModal);
    panel.setNameFilters(nameFilters(extensions));
    if (execReachedByQuit(panel, window_) != QDialog::Accepted || panel.selectedFiles().isEmpty())
        return std::nullopt;
    const QStringList chosen = panel.selectedFiles();
    // The first file's folder stands for the whole selection.
    rememberFolder(chosen.first());
    return chosen;
}

SaveChoice WindowEditorUi::askToSaveChanges(const QString &documentName)
{
    // Goes on as if the user had declined to save, so that an automated run does not stop at a
    // question.
    if (automated_ || !window_)
        return SaveChoice::dontSave;
    QMessageBox box(QMessageBox::Warning, QApplication::applicationName(),
                    QStringLiteral("Save changes to \u201c%1\u201d?").arg(documentName), QMessageBox::NoButton, window_);
    box.setInformativeText(QStringLiteral("Your changes will be lost if you don\u2019t save them."));
    box.setWindowModality(Qt::WindowModal);
    QPushButton *save = box.addButton(QStringLiteral("Save"), QMessageBox::AcceptRole);
    QPushButton *dontSave = box.addButton(QStringLiteral("Don\u2019t Save"), QMessageBox::DestructiveRole);
    QPushButton *cancel = box.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    box.setDefaultButton(save);
    box.setEscapeButton(cancel);
    // The result is not used: with buttons added by hand the answer is read from clickedButton().
    execReachedByQuit(box, window_);
    if (box.clickedButton() == save)
        return SaveChoice::save;
    if (box.clickedButton() == dontSave)
        return SaveChoice::dontSave;
    // Cancel and Escape arrive here, and so does the quit key: its reject() clicks neither of the
    // two buttons above, so the present action is called off before the quit follows.
    return SaveChoice::cancel;
}

// The caller keeps the returned handle for as long as the wait lasts; releasing its last copy
// takes the note down. The handle holds a null pointer, so it tests as false even while the note
// is up.
std::shared_ptr<void> WindowEditorUi::showQuitWaiting(std::function<void()> stopWaiting)
{
    if (automated_ || !window_)
        return {};
    auto *box = new QMessageBox(QMessageBox::Information, QApplication::applicationName(),
                                QStringLiteral("Quorl will quit once the work under way has ended."), QMessageBox::Cancel,
                                window_);
    box->setWindowModality(Qt::WindowModal);
    // Runs when the user ends the note. deleteLater() is used because the box is still emitting
    // finished at this point.
    QObject::connect(box, &QDialog::finished, box, [box, stopWaiting = std::move(stopWaiting)] {
        stopWaiting();
        box->deleteLater();
    });
    // Only a wait that lasts shows: a save that is nearly done ends before it could flash.
    QTimer::singleShot(quitWaitingDelayMs, box, [box] { box->open(); });
    // A shared_ptr built with a deleter runs it even for a null pointer, which makes this a plain
    // end-of-wait hook. The QPointer is null when the box has already gone, after Cancel or along
    // with its window.
    return std::shared_ptr<void>(nullptr, [shown = QPointer<QMessageBox>(box)](void *) {
        if (!shown)
            return;
        // Cut off first, so that taking the note down cannot reach stopWaiting().
        shown->disconnect();
        shown->hide();
        shown->deleteLater();
    });
}

}  // namespace quorl
