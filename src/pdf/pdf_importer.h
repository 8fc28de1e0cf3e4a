#pragma once

// PDF and Illustrator import: opens a file with qpdf and interprets its pages into artboards
// and editable layers. Whole-file failures are MediaError with one of five messages; anything
// a page cannot use is skipped and interpretation goes on.

#include "pdf_interpreter.h"

#include "model/document.h"
#include "pdf/pdf_import.h"

#include <memory>

class QPDF;

namespace quorl {

// An open PDF file: readable, with at least one page. Pages are numbered from 1.
class PDFDocument {
public:
    int pageCount() const { return int(pages_.size()); }
    // The page object, or nothing for a number out of range.
    std::optional<QPDFObjectHandle> page(int number) const;
    QPDF &pdf() const { return *pdf_; }
    // The same file parsed once more, for another thread (a QPDF is no thread's to share);
    // nothing when it cannot be.
    std::optional<PDFDocument> another() const;

private:
    friend PDFDocument openPDFDocument(const QString &path);
    QString path_;
    std::shared_ptr<const QByteArray> bytes_;
    std::shared_ptr<QPDF> pdf_;
    std::vector<QPDFObjectHandle> pages_;
};

namespace PDFImporter {

using PDFImport::Page;

// At most this many pages of a file are read.
inline constexpr int maxPages = 100;
// Layers a document may take from its pages, each page at most PDFInterpreter::maxLayers: the
// manuals measured hold at most about 17,000 over a hundred pages. Pages past it are not read.
inline constexpr qint64 maxDocumentLayers = 200'000;

using PDFImport::fileExtensions;
using PDFImport::isImportable;

// Threads that interpret the pages of one file at most.
inline constexpr int maxThreads = 8;

// Opens the file; throws MediaError.
PDFDocument document(const QString &path);
// The whole file as a new document, one artboard per page; throws MediaError, and
// PDFImportCancelled when `progress` was cancelled. What was left out goes to `notice`.
QuorlDocument makeDocument(const QString &path, PDFImportProgress *progress = nullptr, QString *notice = nullptr);
// What the user is told when pages of `file` ended at their bound on layers (`cut`, in page
// order) or were left out for the document's (`leftOut`, the first and the last); empty when
// nothing was.
QString notice(const QString &file, const QList<int> &cut, std::optional<std::pair<int, int>> leftOut);
PDFInterpreter::LayerStates layerStates(const PDFDocument &doc);
// The page run: interprets one page (numbered from 1, which must exist) into its layers; throws
// PDFImportCancelled when `progress` was cancelled.
// `fonts`, when given, is the context of the pages this thread interpreted before from `doc`.
Page interpretPage(const PDFDocument &doc, int number, double duration, PDFImportProgress *progress = nullptr,
                   std::shared_ptr<PDFFontContext> fonts = nullptr);
struct Pages {
    QList<Page> pages;
    // Numbers of the pages that ended at their bound on layers.
    QList<int> cut;
    // The first and last page numbers not read because the document held all the layers it may.
    std::optional<std::pair<int, int>> leftOut;
};
// Pages 1…count that exist, in order, interpreted on up to `maxThreads` threads, as far as the
// document's bound on layers goes; throws what the first page that failed threw.
Pages interpretPages(const PDFDocument &doc, int count, double duration, PDFImportProgress *progress = nullptr,
                     qint64 documentLayers = maxDocumentLayers);
// Layers in a tree, every child included.
qint64 layerCount(const QList<Layer> &layers);

}  // namespace PDFImporter

}  // namespace quorl
