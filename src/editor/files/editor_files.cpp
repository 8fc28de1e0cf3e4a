#include "editor/editor_model.h"

#include "editor/files/document_io.h"
#include "editor/files/place_refusals.h"
#include "model/media_error.h"
#include "editor/files/recents.h"

#include <QCoreApplication>
#include <QCoroSignal>
#include <QDir>
#include <QFileInfo>
#include <QMimeDatabase>

#include <algorithm>
#include <utility>

namespace quorl {

namespace {

enum class ImportKind { document, pdf, sound, movie, image, other };

bool isPdfExtension(const QString &suffix)
{
    return suffix == QLatin1String("pdf") || suffix == QLatin1String("ai");
}

// The lower-cased extension, as the file name shows it.
QString extensionOf(const QString &path)
{
    return QFileInfo(path).suffix().toLower();
}

// Whether the type is a kind of "audio/", "video/" or "image/" data, itself or by inheritance
// (an "application/…" container of sound, say).
bool conformsTo(const QMimeType &type, QLatin1StringView top)
{
    if (type.name().startsWith(top))
        return true;
    const QStringList ancestors = type.allAncestors();
    for (const QString &ancestor : ancestors) {
        if (ancestor.startsWith(top))
            return true;
    }
    return false;
}

// The type registered for the name's extension, as the desktop's file manager would read it;
// the contents are never sniffed, so a file is imported for what its name says it is.
ImportKind importKind(const QString &path)
{
    const QString suffix = extensionOf(path);
    if (suffix == QLatin1String(documentExtension))
        return ImportKind::document;
    if (isPdfExtension(suffix))
        return ImportKind::pdf;
    const QMimeType type = QMimeDatabase().mimeTypeForFile(path, QMimeDatabase::MatchExtension);
    // Sound first: some sound formats share their container with movies.
    if (conformsTo(type, QLatin1StringView("audio/")))
        return ImportKind::sound;
    if (conformsTo(type, QLatin1StringView("video/")))
        return ImportKind::movie;
    if (conformsTo(type, QLatin1StringView("image/")))
        return ImportKind::image;
    return ImportKind::other;
}

QString absolutePath(const QString &path)
{
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

QString fileName(const QString &path)
{
    return QFileInfo(path).fileName();
}

// The alert of a failed save: the file's name and the reason, as one sentence.
QString saveFailure(const QString &path, const QString &detail)
{
    QString text = QStringLiteral("Couldn\u2019t save \u201c%1\u201d: %2").arg(fileName(path), detail);
    if (!text.endsWith(QLatin1Char('.')))
        text += QLatin1Char('.');
    return text;
}

// Showing another artboard is no edit (it takes no step and marks nothing edited), so one shown
// while a save was on its way leaves nothing unsaved either.
bool sameButForTheArtboardShown(const QuorlDocument &document, QuorlDocument saved)
{
    saved.activeIndex = document.activeIndex;
    return document == saved;
}

}  // namespace

QCoro::Task<bool> EditorModel::open()
{
    const std::optional<QStringList> chosen = ui().chooseOpenFiles(
        {QString::fromLatin1(documentExtension), QStringLiteral("pdf"), QStringLiteral("ai")}, false);
    if (!chosen || chosen->isEmpty())
        co_return false;
    QCoro::Task<bool> loading = loadAfterConfirmingDiscard(chosen->first());
    const bool loaded = co_await loading;
    co_return loaded;
}

QCoro::Task<bool> EditorModel::loadAfterConfirmingDiscard(QString path)
{
    const QPointer<EditorModel> self(this);
    QCoro::Task<DiscardTurn> confirming = confirmDiscardingChanges();
    // Held until the file is in: a command given meanwhile comes after it, as it would if the
    // file were read at once.
    const DiscardTurn turn = co_await confirming;
    if (!turn || !self)
        co_return false;
    QCoro::Task<bool> loading = load(path);
    const bool loaded = co_await loading;
    co_return loaded;
}

QCoro::Task<bool> EditorModel::load(QString path)
{
    if (isPdfExtension(extensionOf(path))) {
        QCoro::Task<bool> opening = openPDF(path);
        const bool opened = co_await opening;
        co_return opened;
    }
    // The window may close while the file is read; nothing is applied to a model that is gone.
    const QPointer<EditorModel> self(this);
    DocumentRead read;
    try {
        QCoro::Task<DocumentRead> reading = readDocumentFile(path);
        read = co_await reading;
    } catch (const std::exception &e) {
        // Only exhaustion gets here (a huge file that cannot be held); it must not leave the task.
        read.error = QStringLiteral("Couldn\u2019t open \u201c%1\u201d: %2").arg(fileName(path), QString::fromLocal8Bit(e.what()));
    } catch (...) {
        read.error = QStringLiteral("Couldn\u2019t open \u201c%1\u201d.").arg(fileName(path));
    }
    if (!self)
        co_return false;
    if (!read) {
        ui().alert(read.error);
        co_return false;
    }
    const QString file = absolutePath(path);
    setDocument(*read.document);
    setFileURL(file);
    resetState();
    Recents::add(file);
    soundChanged();
    co_return true;
}

// Waits for the turn of confirmDiscardingChanges and takes it.
struct EditorModel::ConfirmTurn {
    EditorModel *model;
    bool await_ready() const noexcept { return !std::exchange(model->confirming_, true); }
    void await_suspend(std::coroutine_handle<> waiting) { model->waitingToConfirm_.push_back(waiting); }
    void await_resume() const noexcept {}
};

// Gives the turn back when the command that holds it is done.
struct EditorModel::ConfirmTurnHeld {
    QPointer<EditorModel> model;
    explicit ConfirmTurnHeld(EditorModel *model) : model(model) {}
    ConfirmTurnHeld(const ConfirmTurnHeld &) = delete;
    ConfirmTurnHeld &operator=(const ConfirmTurnHeld &) = delete;
    ~ConfirmTurnHeld()
    {
        if (model)
            model->passConfirmTurn();
    }
};

namespace {

// From the event loop, not from inside whatever ended the turn before.
void resumeLater(std::coroutine_handle<> waiting)
{
    QMetaObject::invokeMethod(QCoreApplication::instance(), [waiting] { waiting.resume(); }, Qt::QueuedConnection);
}

}  // namespace

void EditorModel::passConfirmTurn()
{
    if (waitingToConfirm_.empty()) {
        confirming_ = false;
        return;
    }
    // Handed over, so that a command given before the next one wakes cannot pass it.
    resumeLater(waitingToConfirm_.front());
    waitingToConfirm_.pop_front();
}

void EditorModel::wakeThoseWaitingToConfirm()
{
    // They learn that the model is gone when they wake.
    for (const std::coroutine_handle<> waiting : std::exchange(waitingToConfirm_, {}))
        resumeLater(waiting);
}

QCoro::Task<DiscardTurn> EditorModel::confirmDiscardingChanges(bool quitting)
{
    const QPointer<EditorModel> self(this);
    // A quit that waits says so until its wait ends; given up, it stays in line, so that the
    // commands after it keep their order, and then lets its turn go without a question.
    auto givenUp = std::make_shared<bool>(false);
    // What is still on its way in (a paste, pictures and pages dropped or placed, by a person or
    // an agent) is given up at once, as the import sheet's Escape gives it up: the quit waits only
    // for saves and exports, and asks only about changes already made. Pastes and drops given
    // afterwards land as usual.
    if (quitting) {
        cancelImportsUnderWay();
        cancelImport();
        pastesAbandoned_->store(true);
        pastesAbandoned_ = std::make_shared<std::atomic<bool>>(false);
    }
    std::shared_ptr<void> waitingShown;
    if (quitting && (confirming_ || writesUnderWay_ > 0))
        waitingShown = ui().showQuitWaiting([givenUp] { *givenUp = true; });
    // As if each command ran to its end before the next began: a second one waits for the
    // first (its save, its question, its load) and then asks its own question, if it has one.
    // Two questions never stack, and the first's answer cannot close the window under the second.
    ConfirmTurn turn{this};
    co_await turn;
    if (!self)
        co_return DiscardTurn();
    DiscardTurn held;
    held.held_ = std::make_shared<ConfirmTurnHeld>(this);
    // A document being saved stays edited until its save lands: Ctrl+S then Ctrl+Q must not ask
    // about what is already on its way to the file.
    while (self && self->writesUnderWay_ > 0 && !*givenUp) {
        auto ended = qCoro(self.data(), &EditorModel::writesEnded);
        co_await ended;
    }
    waitingShown.reset();
    if (!self || *givenUp)
        co_return DiscardTurn();
    if (!isDirty_)
        co_return held;
    // The question takes the pointer and the keys: a gesture under way ends here, as its own
    // step, and is part of what the answer saves or discards.
    interruptGesture();
    switch (ui().askToSaveChanges(documentName())) {
    case SaveChoice::save: {
        QCoro::Task<bool> saving = save();
        const bool saved = co_await saving;
        if (saved && self)
            co_return held;
        break;
    }
    case SaveChoice::dontSave:
        co_return held;
    case SaveChoice::cancel:
        break;
    }
    co_return DiscardTurn();
}

QCoro::Task<> EditorModel::afterConfirmingDiscard(std::function<void()> command)
{
    const QPointer<EditorModel> self(this);
    QCoro::Task<DiscardTurn> confirming = confirmDiscardingChanges();
    const DiscardTurn turn = co_await confirming;
    if (turn && self)
        command();
}

QCoro::Task<bool> EditorModel::save()
{
    if (fileURL_) {
        QCoro::Task<bool> writing = write(*fileURL_);
        const bool written = co_await writing;
        co_return written;
    }
    QCoro::Task<bool> saving = saveAs();
    const bool saved = co_await saving;
    co_return saved;
}

QCoro::Task<bool> EditorModel::saveAs()
{
    const QString suggested = fileURL_ ? fileName(*fileURL_)
                                       : documentName() + QLatin1Char('.') + QString::fromLatin1(documentExtension);
    const std::optional<QString> path = ui().chooseSaveFile(suggested, {QString::fromLatin1(documentExtension)});
    if (!path)
        co_return false;
    QCoro::Task<bool> writing = write(*path);
    const bool written = co_await writing;
    co_return written;
}

void EditorModel::writeEnded()
{
    if (--writesUnderWay_ == 0)
        Q_EMIT writesEnded();
}

QCoro::Task<bool> EditorModel::write(QString path)
{
    const QPointer<EditorModel> self(this);
    // Counted until its alert is answered, so that a question waiting for it comes after.
    ++writesUnderWay_;
    QCoro::Task<std::optional<QString>> writing = writeWithoutAlert(path);
    const std::optional<QString> failure = co_await writing;
    if (self) {
        if (failure)
            self->ui().alert(*failure);
        self->writeEnded();
    }
    co_return !failure;
}

QCoro::Task<std::optional<QString>> EditorModel::writeWithoutAlert(QString path)
{
    const QPointer<EditorModel> self(this);
    // Absolute, so later saves and the window title do not depend on the working folder.
    const QString file = absolutePath(path);
    // A temporary beside the target replaces it only once complete and on the disk: a failure
    // anywhere leaves the old file as it was. Encoding a large document takes long enough to
    // be felt, so the window goes on meanwhile with its own copy. A gesture under way is not in
    // it: the file holds what the history holds, and the gesture comes into the document only
    // when it ends. Typing in place ends here instead: what the window shows of it is written.
    if (const GestureDrive *open = openGesture(); open && open->endsAtSave())
        endGesture(open);
    const QuorlDocument saved = withoutGesture();
    const quint64 resets = resets_;
    ++writesUnderWay_;
    QCoro::Task<std::optional<QString>> saving = saveDocumentFile(saved, file);
    const std::optional<QString> failure = co_await saving;
    if (!failure) {
        if (self && self->resets_ == resets) {
            self->setFileURL(file);
            if (self->gesture_)
                self->gesture_->saved = saved;
            if (sameButForTheArtboardShown(self->document_, saved))
                self->setDirty(false);
        }
        Recents::add(file);
    }
    if (self)
        self->writeEnded();
    if (failure)
        co_return saveFailure(path, *failure);
    co_return std::nullopt;
}

QStringList EditorModel::importExtensions()
{
    QStringList extensions{QStringLiteral("pdf"), QStringLiteral("ai")};
    const QList<QMimeType> types = QMimeDatabase().allMimeTypes();
    for (const QMimeType &type : types) {
        if (conformsTo(type, QLatin1StringView("image/")) || conformsTo(type, QLatin1StringView("video/"))
            || conformsTo(type, QLatin1StringView("audio/"))) {
            for (const QString &suffix : type.suffixes())
                extensions.append(suffix.toLower());
        }
    }
    extensions.sort();
    extensions.removeDuplicates();
    return extensions;
}

QCoro::Task<> EditorModel::importWithPanel()
{
    const std::optional<QStringList> chosen = ui().chooseOpenFiles(importExtensions(), true);
    if (!chosen || chosen->isEmpty())
        co_return;
    QCoro::Task<> importing = importFiles(*chosen);
    co_await importing;
}

QCoro::Task<> EditorModel::importFiles(QStringList paths)
{
    // A document among the files replaces this one: asked once, before anything is placed.
    const QPointer<EditorModel> self(this);
    const bool replaces = std::any_of(paths.cbegin(), paths.cend(), [](const QString &p) { return importKind(p) == ImportKind::document; });
    // Then held to the end of the import, so that a command given meanwhile comes after it.
    DiscardTurn turn;
    if (replaces) {
        QCoro::Task<DiscardTurn> confirming = confirmDiscardingChanges();
        turn = co_await confirming;
        if (!turn || !self)
            co_return;
    }
    // Pictures left out are said once, together, when the rest are in.
    PlaceRefusals refusals;
    const std::shared_ptr<std::atomic<bool>> abandoned = pastesAbandoned_;
    for (const QString &path : paths) {
        // A quit given meanwhile leaves the files not yet placed where they are.
        if (!self || abandoned->load())
            co_return;
        switch (importKind(path)) {
        case ImportKind::document: {
            // Awaited, so that pictures dropped together with a document land in the new one.
            QCoro::Task<bool> loading = load(path);
            co_await loading;
            break;
        }
        case ImportKind::pdf: {
            QCoro::Task<> placing = importPDF(path);
            co_await placing;
            break;
        }
        case ImportKind::sound: {
            QCoro::Task<> loading = importSound(path);
            co_await loading;
            break;
        }
        case ImportKind::movie:
            // Runs on by itself and shows its own failure; the next files do not wait for it.
            importVideo(path, false);
            break;
        case ImportKind::image: {
            // Awaited, so that the pictures land in the order given, each judged against the
            // budget beside those before it.
            QCoro::Task<> placing = importImage(path, &refusals);
            co_await placing;
            break;
        }
        case ImportKind::other:
            break;
        }
    }
    if (self && !refusals.isEmpty())
        ui().alert(refusals.notice());
}

}  // namespace quorl
