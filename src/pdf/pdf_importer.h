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

using PDFImport::fileExtensions;
using PDFImport::isImportable;

// Threads that interpret the pages of one file at most.
inline constexpr int maxThreads = 8;

// Opens the file; throws MediaError.
PDFDocument document(const QString &path);
// The whole file as a new document, one artboard per page; throws MediaError, and
// PDFImportCancelled when `progress` was cancelled.
QuorlDocument makeDocument(const QString &path, PDFImportProgress *progress = nullptr);
PDFInterpreter::LayerStates layerStates(const PDFDocument &doc);
// The page run: interprets one page (numbered from 1, which must exist) into its layers; throws
// PDFImportCancelled when `progress` was cancelled.
// `fonts`, when given, is the context of the pages this thread interpreted before from `doc`.
Page interpretPage(const PDFDocument &doc, int number, double duration, PDFImportProgress *progress = nullptr,
                   std::shared_ptr<PDFFontContext> fonts = nullptr);
// Pages 1…count that exist, in order, interpreted on up to `maxThreads` threads; throws what the
// first page that failed threw.
QList<Page> interpretPages(const PDFDocument &doc, int count, double duration, PDFImportProgress *progress = nullptr);

}  // namespace PDFImporter

}  // namespace quorl
