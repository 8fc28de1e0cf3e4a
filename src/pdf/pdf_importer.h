#pragma once

// PDF and Illustrator import: opens a file with qpdf and interprets its pages into artboards
// and editable layers. Whole-file failures are MediaError with one of five messages, or the
// opener's own for a file that is not there or is no regular file; anything a page cannot use is
// skipped and interpretation goes on.

#include "pdf_interpreter.h"

#include "model/document.h"
#include "model/media_error.h"
#include "pdf/pdf_import.h"

#include <limits>
#include <memory>

class QPDF;

namespace quorl {

class PDFFile;

// An open PDF file: readable, with at least one page. Pages are numbered from 1.
class PDFDocument {
public:
    int pageCount() const { return int(pages_.size()); }
    // The page object, or nothing for a number out of range.
    std::optional<QPDFObjectHandle> page(int number) const;
    QPDF &pdf() const { return *pdf_; }
    // The file's size when it was opened.
    qint64 fileBytes() const;
    const QString &path() const { return path_; }
    // Whether the file is still as it was opened: pages read from one changed since are not
    // what it held.
    bool unchanged() const;
    // The same file parsed once more, for another thread (a QPDF is no thread's to share);
    // nothing when it cannot be.
    std::optional<PDFDocument> another() const;

private:
    friend PDFDocument openPDFDocument(const QString &path);
    QString path_;
    std::shared_ptr<PDFFile> file_;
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
// PDFImportCancelled when `progress` was cancelled. What was left out goes to `notice`. Its
// images are held to `imageBytes` (see DocumentRule).
QuorlDocument makeDocument(const QString &path, PDFImportProgress *progress = nullptr, QString *notice = nullptr,
                           quint64 imageBytes = std::numeric_limits<quint64>::max());
// The MediaError an import of `file` is refused with when its images would take more than
// `imageBytes`: the budget's own reason.
MediaError imagesExceeded(const QString &file, quint64 imageBytes);

// A page that ended at its bound on layers, or at its work budget, or that showed more glyphs
// than it keeps: its number and that bound.
struct CutPage {
    int number = 0;
    qint64 bound = 0;
    friend bool operator==(const CutPage &, const CutPage &) = default;
};
// Pages not read because the document held all the layers it may: the first and last page
// numbers, and the figure it passed: its bound on layers when the first of them passed that,
// or the layers it held when its pages had spent their amplification.
struct LeftOut {
    int first = 0;
    int last = 0;
    qint64 bound = 0;
    friend bool operator==(const LeftOut &, const LeftOut &) = default;
};
// Images of a page that could not be read: its number and how many.
struct UnreadImages {
    int number = 0;
    qsizetype count = 0;
    friend bool operator==(const UnreadImages &, const UnreadImages &) = default;
};
// A page whose strokes past its bound on layers were joined: its number, that bound, how many
// strokes went into how many layers, and whether the page ended there all the same.
struct JoinedStrokes {
    int number = 0;
    qint64 bound = 0;
    qint64 strokes = 0;
    qint64 layers = 0;
    bool cut = false;
    // Whether they were joined within the bound, once the layers took their share of the memory
    // a document may take; `bound` is then that share, in bytes.
    bool forMemory = false;
    friend bool operator==(const JoinedStrokes &, const JoinedStrokes &) = default;
};
// What the user is told when pages of `file` ended at their bound on layers (`cut`, in page
// order), were left out for the document's, had images that could not be read (`unread`, in page
// order), ended at their work budget (`outOfWork`, in page order) or at the memory a document may
// take (`outOfMemory`, in page order, with that memory in bytes), joined strokes past their
// bound on layers (`joined`, in page order), or showed text past the glyphs a page keeps
// (`glyphsCut`, in page order); empty when nothing was.
QString notice(const QString &file, const QList<CutPage> &cut, std::optional<LeftOut> leftOut,
               const QList<UnreadImages> &unread = {}, const QList<CutPage> &outOfWork = {},
               const QList<CutPage> &outOfMemory = {}, const QList<JoinedStrokes> &joined = {},
               const QList<CutPage> &glyphsCut = {});
PDFInterpreter::LayerStates layerStates(const PDFDocument &doc);

// A page as the page run left it, with what the document's bound on layers needs of it.
struct PageRun : Page {
    // The page's bound on layers, when it ended there.
    std::optional<qint64> cutAt;
    // The page's work budget, when it ended there.
    std::optional<qint64> outOfWorkAt;
    // The memory its layers and images may take, in bytes, when it ended there.
    std::optional<qint64> outOfMemoryAt;
    // Its strokes joined past its bound on layers, when there were any (`number` left 0).
    std::optional<JoinedStrokes> joined;
    // The glyphs it keeps, when it showed more and their text made no layers.
    std::optional<qint64> glyphsCutAt;
    // The content streams it read, each once.
    PDFInterpreter::ContentRead content;
    // The most memory its images held at once while it ran.
    quint64 imagePeak = 0;
    // Its images that could not be read.
    qsizetype imagesUnread = 0;
};
// Thrown by a page run that gave its images' memory to a page before it: it is read again.
struct PDFPageGaveWay {};
// The page run: interprets one page (numbered from 1, which must exist) into its layers; throws
// PDFImportCancelled when `progress` was cancelled, and imagesExceeded when its images would take
// more than `images` leaves them (PDFInterpreter::imageBudget; none: nothing holds them), or
// PDFPageGaveWay. Once done, the page holds in `images` what its layers keep: their pixels and
// what they take themselves (LayerMemory).
// `fonts`, when given, is the context of the pages this thread interpreted before from `doc`.
// `budget` is the page's work budget.
PageRun interpretPage(const PDFDocument &doc, int number, double duration, PDFImportProgress *progress = nullptr,
                      std::shared_ptr<PDFFontContext> fonts = nullptr, PDFInterpreter::LayerRule rule = {},
                      PDFImageBudget *images = nullptr, qint64 budget = PDFInterpreter::pageBudget);
// The bounds on a document's layers. Each page is held to `page`. What a page makes beyond the
// content it read (`page.perContentByte` layers a byte, its forms counted once on the page) is
// amplification, forms painting forms: the pages' together may come to `amplification`, and
// the page that would pass it is read again to end at its own content and what is left, and
// the pages after it are left out. The whole document is held to `document` over the content
// its pages read, each stream counted once in the file: pages may paint one shared form, a
// border or a logo, on every page, as often as a fixed bound of 200,000 layers let them.
struct DocumentRule {
    PDFInterpreter::LayerRule page;
    // One page's worth: a file of one page is never held tighter than by its page's bound.
    qint64 amplification = PDFInterpreter::LayerRule{}.base;
    PDFInterpreter::LayerRule document{200'000, 1};
    // Each page's work budget.
    qint64 pageBudget = PDFInterpreter::pageBudget;
    // The memory the images of the document may take, in bytes: what the pages read side by
    // side hold while they are interpreted (PDFInterpreter::imageBudget) beside the pixels the
    // pages done keep, as a document read holds its images. An import whose pages, read one
    // after another, would pass it is refused.
    quint64 imageBytes = std::numeric_limits<quint64>::max();
};
struct Pages {
    QList<Page> pages;
    // The pages that ended at their bound on layers.
    QList<CutPage> cut;
    // The pages not read because the document held all the layers it may.
    std::optional<LeftOut> leftOut;
    // The pages with images that could not be read.
    QList<UnreadImages> unread;
    // The pages that ended at their work budget.
    QList<CutPage> outOfWork;
    // The pages that ended at the memory their layers and images may take.
    QList<CutPage> outOfMemory;
    // The pages whose strokes past their bound on layers were joined.
    QList<JoinedStrokes> joined;
    // The pages that showed more glyphs than a page keeps.
    QList<CutPage> glyphsCut;
    // Notes what page `number` left out, after the pages before it.
    void note(int number, const PageRun &page);
    // The notice of it all for `file`.
    QString notice(const QString &file) const;
};
// Pages 1…count that exist, in order, interpreted on up to `maxThreads` threads, each page and
// the document within `rule`; throws what the first page that failed threw. Their images are
// held to `images` when given (its limit, not the rule's, then holds), else to a budget of
// `rule.imageBytes`.
Pages interpretPages(const PDFDocument &doc, int count, double duration, PDFImportProgress *progress = nullptr,
                     DocumentRule rule = {}, PDFImageBudget *images = nullptr);
// Layers in a tree, every child included.
qint64 layerCount(const QList<Layer> &layers);
// What the layers of a page keep of the memory an import is held to: their pixels, and what they
// take themselves (LayerMemory).
quint64 keptBytes(const QList<Layer> &layers);

}  // namespace PDFImporter

}  // namespace quorl
