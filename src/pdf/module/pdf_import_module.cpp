// The importer's module: its one exported symbol gives the table the program calls through.
// Every exception ends here and crosses as a Failure.

#include "pdf/pdf_import.h"
#include "pdf/pdf_importer.h"

#include "model/media_error.h"
#include "model/memory_reuse.h"

#include <QFileInfo>

#include <algorithm>
#include <exception>
#include <new>

namespace quorl::PDFImport {

namespace {

// Runs `body` and translates what it throws into `failure`, which stays as passed in when `body`
// returns. The std::exception handler must come last, because std::bad_alloc derives from it and
// would otherwise lose its own message.
template <class Body>
void guarded(Failure &failure, const QString &path, const QString &otherwise, Body body)
{
    try {
        body();
    } catch (const PDFImportCancelled &) {
        failure = {Failure::Kind::cancelled, {}};
    } catch (const MediaError &e) {
        failure = {Failure::Kind::media, e.message()};
    } catch (const std::bad_alloc &) {
        failure = {Failure::Kind::media, outOfMemory(path)};
    } catch (const std::exception &e) {
        // With an empty `otherwise` the exception's own text crosses as `other`, which the program
        // rethrows as std::runtime_error; with a text given, that text replaces it and arrives as
        // a MediaError.
        failure = otherwise.isEmpty() ? Failure{Failure::Kind::other, QString::fromLocal8Bit(e.what())}
                                      : Failure{Failure::Kind::media, otherwise};
    }
}

void makeDocumentHere(const QString &path, quint64 imageBytes, PDFImportProgress *progress, QuorlDocument &out,
                      QString &notice, Failure &failure)
{
    guarded(failure, path, {}, [&] { out = PDFImporter::makeDocument(path, progress, &notice, imageBytes); });
}

void importPageHere(const QString &path, int requested, double duration, quint64 imageBytes, quint64 heldBytes,
                    PDFImportProgress *progress, Page &out, QString &notice, Failure &failure)
{
    const QString unreadable = QStringLiteral("Couldn't read page %1 of %2.").arg(requested).arg(QFileInfo(path).fileName());
    guarded(failure, path, unreadable, [&] {
        const PDFDocument doc = PDFImporter::document(path);
        // A number outside the document moves to the nearest page: of 5 pages, 0 reads page 1 and
        // 9 reads page 5. The error text still names the requested number.
        const int number = std::clamp(requested, 1, doc.pageCount());
        if (!doc.page(number))
            throw MediaError(unreadable);
        // One page is read however long the document is, so the progress counts to 1.
        if (progress)
            progress->setPageCount(1);
        PDFImageBudget images(imageBytes, heldBytes);
        PDFImporter::PageRun run = PDFImporter::interpretPage(doc, number, duration, progress, nullptr, {}, &images);
        PDFImporter::Pages read;
        read.note(number, run);
        // The notice is taken while `run` is still whole; the next line moves from it.
        notice = read.notice(QFileInfo(path).fileName());
        out = std::move(run);
    });
}

void groupHere(const QString &name, const QList<Layer> &children, bool hidden, double duration, Layer &out)
{
    out = PDFInterpreter::group(name, children, hidden, duration);
}

// The entries are positional, so their order must match the members of Module.
constexpr Module table{moduleVersion, makeDocumentHere, importPageHere, groupHere, MemoryReuse::followProgram};

}  // namespace

}  // namespace quorl::PDFImport

// C linkage keeps the symbol's name unmangled and default visibility exports it even from a build
// that hides symbols, so it can be looked up by name.
extern "C" __attribute__((visibility("default"))) const quorl::PDFImport::Module *quorl_pdf_import_module()
{
    return &quorl::PDFImport::table;
}
