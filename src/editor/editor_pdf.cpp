// Opening PDF and Illustrator files as documents and placing one of their pages.

#include "editor_model.h"

#include "model/media_error.h"
#include "editor/recents.h"
#include "pdf/pdf_importer.h"

#include <QDir>
#include <QFileInfo>
#include <QCoroFuture>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

#include <variant>

namespace quorl {

namespace {

// Background results travel as values: an exception must not cross the thread boundary.
template <class T>
using Outcome = std::variant<T, QString>;

// Called on the awaiting side: a message in the outcome becomes a MediaError again, so callers use
// an ordinary catch. The alternatives are told apart by type, so T cannot be QString.
template <class T>
T take(Outcome<T> &&outcome)
{
    if (auto *message = std::get_if<QString>(&outcome))
        throw MediaError(*message);
    return std::move(std::get<T>(outcome));
}

// Runs on a worker thread, so it gets the duration as an argument and touches no model. MediaError
// and standard exceptions come back as text, which take throws again after the wait.
Outcome<PDFImporter::Page> importPage(const QString &path, int requested, double duration)
{
    const QString file = QFileInfo(path).fileName();
    try {
        const PDFDocument doc = PDFImporter::document(path);
        // Out-of-range requests go to the nearest page: in a 4-page file, 9 reads page 4 and 0
        // reads page 1. The failure messages still name the number asked for.
        const int number = std::clamp(requested, 1, doc.pageCount());
        if (!doc.page(number))
            return QStringLiteral("Couldn't read page %1 of %2.").arg(requested).arg(file);
        return PDFImporter::interpretPage(doc, number, duration);
    } catch (const MediaError &e) {
        return e.message();
    } catch (const std::exception &) {
        return QStringLiteral("Couldn't read page %1 of %2.").arg(requested).arg(file);
    }
}

Layer paperLayer(const PDFImporter::Page &page, double duration)
{
    Layer paper(LayerKind::shape, QStringLiteral("Paper"));
    paper->transform.position.base = QPointF(page.size.width() / 2, page.size.height() / 2);
    paper->inTime = 0;
    paper->outTime = duration;
    ShapeContent content;
    content.type = ShapeType::rectangle;
    content.size = AnimatableSize(page.size);
    content.fillType = PaintType::solid;
    content.fill = AnimatableColor(page.background);
    paper->shape = content;
    return paper;
}

}  // namespace

// False means a failure already alerted, or a model destroyed during the wait; true means the
// document was applied.
QCoro::Task<bool> EditorModel::openPDF(QString path)
{
    const QPointer<EditorModel> self(this);
    try {
        QCoro::Task<> opening = openPDFDocument(path);
        co_await opening;
    } catch (const MediaError &e) {
        if (self)
            ui().alert(e.message());
        co_return false;
    }
    co_return bool(self);
}

QCoro::Task<> EditorModel::importPDF(QString path)
{
    const QPointer<EditorModel> self(this);
    try {
        QCoro::Task<QUuid> placing = placePDF(path, 1);
        co_await placing;
    } catch (const MediaError &e) {
        if (self)
            ui().alert(e.message());
    }
}

QCoro::Task<> EditorModel::openPDFDocument(QString path)
{
    const QPointer<EditorModel> self(this);
    // GCC 12 can destroy temporaries of a co_await expression twice: await a named future.
    QFuture<Outcome<QuorlDocument>> job = QtConcurrent::run([path] {
        try {
            return Outcome<QuorlDocument>(PDFImporter::makeDocument(path));
        } catch (const MediaError &e) {
            return Outcome<QuorlDocument>(e.message());
        } catch (const std::exception &) {
            return Outcome<QuorlDocument>(QStringLiteral("Couldn't read %1 as a PDF.").arg(QFileInfo(path).fileName()));
        }
    });
    Outcome<QuorlDocument> outcome = co_await job;
    // Unpacked before self is checked, so a failure is thrown even when the model is gone; openPDF
    // therefore checks self again before it alerts.
    const QuorlDocument doc = take(std::move(outcome));
    if (!self)
        co_return;
    setDocument(doc);
    // With no file URL, save goes through saveAs instead of writing the document over the PDF.
    setFileURL(std::nullopt);
    resetState();
    setImportedName(QFileInfo(path).completeBaseName());
    setMode(WorkspaceMode::design);
    Recents::add(QDir::cleanPath(QFileInfo(path).absoluteFilePath()));
    soundChanged();
}

QCoro::Task<QUuid> EditorModel::placePDF(QString path, int page)
{
    const QPointer<EditorModel> self(this);
    const double duration = document_.duration;
    QFuture<Outcome<PDFImporter::Page>> job =
        QtConcurrent::run([path, page, duration] { return importPage(path, page, duration); });
    Outcome<PDFImporter::Page> outcome = co_await job;
    PDFImporter::Page result = take(std::move(outcome));
    if (!self)
        co_return QUuid();

    const QString file = QFileInfo(path).fileName();
    // Opaque white pages get no paper. Any other background goes in first and counts as content: a
    // blank coloured page is placed, a blank white one is refused below.
    if (result.background != RGBA(1, 1, 1, 1))
        result.layers.prepend(paperLayer(result, duration));
    if (result.layers.isEmpty())
        throw MediaError(QStringLiteral("%1 has nothing to place on page %2.").arg(file).arg(page));

    Layer group = PDFInterpreter::group(QFileInfo(path).completeBaseName(), result.layers, false, duration);
    const QSizeF size = result.size;
    // The page is shrunk to fit but never enlarged: 2000 by 1000 in a 1000 by 1000 document gives
    // 0.5, while 500 by 500 stays at 1.
    double s = 1;
    if (size.width() > 0 && size.height() > 0)
        s = std::min({document_.width / size.width(), document_.height / size.height(), 1.0});
    // A document side of zero would otherwise scale the group to nothing.
    if (!std::isfinite(s) || s <= 0)
        s = 1;
    const QPointF half(size.width() / 2, size.height() / 2);
    group->transform.scale.base = QSizeF(s, s);
    // Offsets from the page's middle are scaled and carried to the document's centre: at 0.5, a
    // group 200 right of the middle lands 100 right of the centre.
    group->transform.position.base = s * (group->transform.position.base - half) + document_.center();
    const QUuid id = group->id;
    addLayer(group);
    co_return id;
}

}  // namespace quorl
