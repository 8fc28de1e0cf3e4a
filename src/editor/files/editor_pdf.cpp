// Opening PDF and Illustrator files as documents and placing one of their pages.

#include "editor/editor_model.h"

#include "model/layer_memory.h"
#include "model/media_error.h"
#include "editor/files/import_watch.h"
#include "editor/files/recents.h"
#include "pdf/pdf_import.h"

#include <QDir>
#include <QFileInfo>
#include <QCoroFuture>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

#include <functional>
#include <new>
#include <variant>

namespace quorl {

namespace {

// Background results travel as values: an exception must not cross the thread boundary.
struct Cancelled {};
template <class T>
using Outcome = std::variant<T, QString, Cancelled>;

// The value; nothing when the import was cancelled; MediaError for a failure.
template <class T>
std::optional<T> take(Outcome<T> &&outcome)
{
    if (auto *message = std::get_if<QString>(&outcome))
        throw MediaError(*message);
    if (std::holds_alternative<Cancelled>(outcome))
        return std::nullopt;
    return std::move(std::get<T>(outcome));
}

// A page and what its import left out.
struct PlacedPage {
    PDFImport::Page page;
    QString notice;
    // The page's layers in the group they are placed in: made beside the main thread, as it
    // copies every layer of the page, and a page of 100,000 paths would hold the window (and
    // every agent call) for seconds while it lands.
    Layer group;
};

// A document and what its import left out.
struct OpenedDocument {
    QuorlDocument document;
    QString notice;
};

Layer paperLayer(const PDFImport::Page &page, double duration)
{
    Layer paper(LayerKind::shape, QStringLiteral("Paper"));
    paper->transform.position.base = QPointF(page.size.width() / 2, page.size.height() / 2);
    paper->inTime = 0;
    paper->outTime = duration;
    ShapeContent content;
    content.type = ShapeType::rectangle;
    content.setSize(AnimatableSize(page.size));
    content.fillType = PaintType::solid;
    content.fill = AnimatableColor(page.background);
    paper->shape = content;
    return paper;
}

Outcome<PlacedPage> importPage(const QString &path, int requested, double duration, quint64 imageBytes,
                               quint64 heldBytes, PDFImportProgress *progress)
{
    try {
        PlacedPage placed;
        placed.page = PDFImport::importPage(path, requested, duration, imageBytes, heldBytes, progress, &placed.notice);
        PDFImport::Page &page = placed.page;
        if (page.background != RGBA(1, 1, 1, 1))
            page.layers.prepend(paperLayer(page, duration));
        if (!page.layers.isEmpty()) {
            placed.group = PDFImport::group(QFileInfo(path).completeBaseName(), page.layers, false, duration);
            page.layers = placed.group->children;
        }
        return placed;
    } catch (const PDFImportCancelled &) {
        return Cancelled{};
    } catch (const MediaError &e) {
        return e.message();
    } catch (const std::bad_alloc &) {
        return PDFImport::outOfMemory(path);
    } catch (const std::exception &) {
        return QStringLiteral("Couldn't read page %1 of %2.").arg(requested).arg(QFileInfo(path).fileName());
    }
}

}  // namespace

QCoro::Task<bool> EditorModel::openPDF(QString path)
{
    const QPointer<EditorModel> self(this);
    // A cancelled import leaves the document as it was.
    const QList<Artboard> before = document_.artboards;
    QString notice;
    try {
        QCoro::Task<> opening = openPDFDocument(path, &notice);
        co_await opening;
    } catch (const MediaError &e) {
        if (self)
            ui().alert(e.message());
        co_return false;
    }
    if (self && !notice.isEmpty())
        ui().alert(notice);
    co_return self && !self->document_.artboards.isSharedWith(before);
}

QCoro::Task<> EditorModel::importPDF(QString path)
{
    const QPointer<EditorModel> self(this);
    QString notice;
    try {
        QCoro::Task<QUuid> placing = placePDF(path, 1, &notice);
        co_await placing;
    } catch (const MediaError &e) {
        if (self)
            ui().alert(e.message());
        co_return;
    }
    if (self && !notice.isEmpty())
        ui().alert(notice);
}

void EditorModel::cancelImport()
{
    if (importTask_)
        importTask_->cancel();
    assign(importProgress_, std::optional<double>(), &EditorModel::importProgressChanged);
}

void EditorModel::cancelImportsUnderWay()
{
    for (const std::weak_ptr<PDFImportProgress> &import : importsUnderWay_)
        if (const std::shared_ptr<PDFImportProgress> progress = import.lock())
            progress->cancel();
}

void EditorModel::abandonWork()
{
    cancelExport();
    cancelImportsUnderWay();
    cancelImport();
    pastesAbandoned_->store(true);
}

QCoro::Task<> EditorModel::openPDFDocument(QString path, QString *notice)
{
    if (notice)
        notice->clear();
    const QPointer<EditorModel> self(this);
    ImportWatch watch(
        this, [this](std::optional<double> p) { assign(importProgress_, p, &EditorModel::importProgressChanged); },
        importTask_, importsUnderWay_);
    PDFImportProgress *progress = watch.progress.get();
    const quint64 budget = imageBudget();
    // GCC 12 can destroy temporaries of a co_await expression twice: await a named future.
    QFuture<Outcome<OpenedDocument>> job = QtConcurrent::run([path, budget, keep = watch.progress, progress] {
        try {
            OpenedDocument opened;
            opened.document = PDFImport::makeDocument(path, budget, progress, &opened.notice);
            return Outcome<OpenedDocument>(std::move(opened));
        } catch (const PDFImportCancelled &) {
            return Outcome<OpenedDocument>(Cancelled{});
        } catch (const MediaError &e) {
            return Outcome<OpenedDocument>(e.message());
        } catch (const std::bad_alloc &) {
            return Outcome<OpenedDocument>(PDFImport::outOfMemory(path));
        } catch (const std::exception &) {
            return Outcome<OpenedDocument>(QStringLiteral("Couldn't read %1 as a PDF.").arg(QFileInfo(path).fileName()));
        }
    });
    Outcome<OpenedDocument> outcome = co_await job;
    if (!self)
        co_return;
    watch.finish();
    // Cancelled after its last check: it opens nothing all the same.
    if (watch.progress->isCancelled())
        co_return;
    const std::optional<OpenedDocument> taken = take(std::move(outcome));
    if (!taken)
        co_return;
    const QuorlDocument &doc = taken->document;
    setDocument(doc);
    setFileURL(std::nullopt);
    resetState();
    setImportedName(QFileInfo(path).completeBaseName());
    setMode(WorkspaceMode::design);
    Recents::add(QDir::cleanPath(QFileInfo(path).absoluteFilePath()));
    soundChanged();
    if (notice)
        *notice = taken->notice;
}

QCoro::Task<QUuid> EditorModel::placePDF(QString path, int page, QString *notice)
{
    if (notice)
        notice->clear();
    const QPointer<EditorModel> self(this);
    const double duration = document_.duration;
    ImportWatch watch(
        this, [this](std::optional<double> p) { assign(importProgress_, p, &EditorModel::importProgressChanged); },
        importTask_, importsUnderWay_);
    // The page may take what the document leaves of the budget: the document with it must open
    // again, and be read and saved, under the limits it was made under.
    const quint64 held = documentHolds();
    const quint64 budget = budgetBeside(held);
    QFuture<Outcome<PlacedPage>> job = QtConcurrent::run([path, page, duration, budget, held, keep = watch.progress] {
        return importPage(path, page, duration, budget, held, keep.get());
    });
    Outcome<PlacedPage> outcome = co_await job;
    if (!self)
        co_return QUuid();
    // The page lands on the document as its history holds it, without a gesture under way.
    liftGestureForTurn();
    watch.finish();
    if (watch.progress->isCancelled())
        co_return QUuid();
    std::optional<PlacedPage> taken = take(std::move(outcome));
    if (!taken)
        co_return QUuid();
    const PDFImport::Page &result = taken->page;

    const QString file = QFileInfo(path).fileName();
    // A page that ended early says why it has nothing: a page that only looks empty would pass
    // for one that is.
    if (result.layers.isEmpty()) {
        const QString nothing = QStringLiteral("%1 has nothing to place on page %2.").arg(file).arg(page);
        throw MediaError(taken->notice.isEmpty() ? nothing : nothing + u' ' + taken->notice);
    }
    // The page fit beside the document as it was; the document may have taken more meanwhile,
    // and every document saved must still open again.
    if (!imagesFit([&](ImageTally &tally) { QuorlDocument::tallyImages(result.layers, tally); },
                   LayerMemory::of(result.layers)))
        throw MediaError(QStringLiteral("Couldn\u2019t import \u201c%1\u201d: %2.").arg(file, PixelBudget::exceededMessage(imageBudget())));

    Layer group = std::move(taken->group);
    const QSizeF size = result.size;
    double s = 1;
    if (size.width() > 0 && size.height() > 0)
        s = std::min({document_.width / size.width(), document_.height / size.height(), 1.0});
    if (!std::isfinite(s) || s <= 0)
        s = 1;
    const QPointF half(size.width() / 2, size.height() / 2);
    group->transform.scale = QSizeF(s, s);
    group->transform.position.base = s * (group->transform.position.base - half) + document_.center();
    const QUuid id = group->id;
    addLayer(group);
    if (notice)
        *notice = taken->notice;
    co_return id;
}

}  // namespace quorl
