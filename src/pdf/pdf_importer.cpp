#include "pdf_importer.h"

#include "pdf_file_source.h"
#include "pdf_objects.h"

#include "model/layer_memory.h"
#include "model/local_file.h"
#include "model/media_error.h"
#include "model/memory_reuse.h"
#include "model/pixel_image.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>

#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QScopeGuard>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <set>
#include <thread>

namespace quorl {

namespace {

QString fileName(const QString &path) { return QFileInfo(path).fileName(); }

constexpr std::size_t threadHeapBytes = 24 << 20;

double roundHalfAway(double v) { return std::round(v); }

// The file cannot be read as a PDF: in the words for an Illustrator file when it is one.
MediaError unreadable(const QString &path)
{
    const QString file = fileName(path);
    if (QFileInfo(path).suffix().toLower() == u"ai")
        return MediaError(QStringLiteral("%1 has no PDF content. In Illustrator, save it with \u201c"
                                         "Create PDF Compatible File\u201d turned on.").arg(file));
    return MediaError(QStringLiteral("Couldn't read %1 as a PDF.").arg(file));
}

QTransform transformAtZero(const Layer &layer) { return layer->transform.at(0); }

}  // namespace

namespace {

// A QPDF reading the open file; throws what qpdf throws.
std::shared_ptr<QPDF> parsed(const QString &path, const std::shared_ptr<PDFFile> &file)
{
    auto pdf = std::make_shared<QPDF>();
    pdf->setSuppressWarnings(true);
    pdf->processInputSource(std::make_shared<PDFFileSource>(file, QFile::encodeName(path).toStdString()));
    return pdf;
}

std::vector<QPDFObjectHandle> allPages(QPDF &pdf)
{
    try {
        return pdf.getAllPages();
    } catch (const std::exception &) {
        return {};
    }
}

}  // namespace

PDFDocument openPDFDocument(const QString &path)
{
    const QString file = fileName(path);
    // Opened here rather than by qpdf, so that a FIFO or a device is refused instead of
    // blocking the import for good; every parse reads this descriptor, so a file put in its
    // place later is never read.
    QString refusal;
    const int fd = openRegularFile(path, &refusal);
    if (fd < 0) {
        // A file that is not there, or is no regular file, is said so, as for any other kind.
        if (notRegularFile(path) || !QFileInfo::exists(path))
            throw MediaError(refusal);
        throw unreadable(path);
    }
    // Read from the file as the parse needs it, not held whole: beside the pages it makes, a file
    // of tens of megabytes would stay in memory for the whole import.
    const std::shared_ptr<PDFFile> source = PDFFile::adopt(fd);
    if (!source)
        throw unreadable(path);
    std::shared_ptr<QPDF> pdf;
    try {
        pdf = parsed(path, source);
    } catch (const QPDFExc &e) {
        if (e.getErrorCode() == qpdf_e_password)
            throw MediaError(QStringLiteral("%1 is password protected.").arg(file));
        throw unreadable(path);
    } catch (const std::exception &) {
        throw unreadable(path);
    }
    PDFDocument doc;
    doc.path_ = path;
    doc.file_ = source;
    doc.pdf_ = pdf;
    doc.pages_ = allPages(*pdf);
    if (!source->unchanged())
        throw unreadable(path);
    if (doc.pages_.empty())
        throw MediaError(QStringLiteral("%1 has no pages.").arg(file));
    return doc;
}

std::optional<PDFDocument> PDFDocument::another() const
{
    PDFDocument doc;
    try {
        doc.pdf_ = parsed(path_, file_);
    } catch (const std::exception &) {
        return std::nullopt;
    }
    doc.path_ = path_;
    doc.file_ = file_;
    // The pages by their object numbers: walking the page tree again would read every page of
    // the file on every thread. A page the walk above had to make (a repaired tree) is not in
    // the file, and that parse walks the tree itself.
    try {
        for (const QPDFObjectHandle &page : pages_) {
            const QPDFObjGen og = page.getObjGen();
            QPDFObjectHandle same = og.getObj() > 0 ? doc.pdf_->getObject(og) : QPDFObjectHandle::newNull();
            if (!same.isDictionary()) {
                doc.pages_.clear();
                break;
            }
            doc.pages_.push_back(same);
        }
    } catch (const std::exception &) {
        doc.pages_.clear();
    }
    if (doc.pages_.empty())
        doc.pages_ = allPages(*doc.pdf_);
    if (doc.pages_.size() != pages_.size())
        return std::nullopt;
    return doc;
}

qint64 PDFDocument::fileBytes() const { return file_ ? file_->size() : 0; }

bool PDFDocument::unchanged() const { return file_ && file_->unchanged(); }

std::optional<QPDFObjectHandle> PDFDocument::page(int number) const
{
    if (number < 1 || number > pageCount())
        return std::nullopt;
    QPDFObjectHandle p = pages_[size_t(number - 1)];
    if (!p.isDictionary())
        return std::nullopt;
    return p;
}

namespace PDFImporter {

PDFDocument document(const QString &path) { return openPDFDocument(path); }

PDFInterpreter::LayerStates layerStates(const PDFDocument &doc)
{
    PDFInterpreter::LayerStates states;
    try {
        const PDFDict catalog{doc.pdf().getRoot()};
        const auto properties = catalog.dict("/OCProperties");
        const auto config = properties ? properties->dict("/D") : std::nullopt;
        if (!config)
            return states;
        auto keys = [&](const char *key) {
            QSet<qint64> out;
            const auto array = config->array(key);
            if (!array)
                return out;
            const int n = array->count();
            for (int i = 0; i < n; ++i) {
                QPDFObjectHandle o = array->object(i);
                if (o.isDictionary() || o.isStream())
                    if (const qint64 id = pdfIdentity(o))
                        out.insert(id);
            }
            return out;
        };
        states.hidden = keys("/OFF");
        states.locked = keys("/Locked");
    } catch (const std::exception &) {
        return {};
    }
    return states;
}

MediaError imagesExceeded(const QString &file, quint64 imageBytes)
{
    return MediaError(QStringLiteral("Couldn\u2019t import \u201c%1\u201d: %2.")
                          .arg(file, PixelBudget::exceededMessage(imageBytes)));
}

PageRun interpretPage(const PDFDocument &doc, int number, double duration, PDFImportProgress *progress,
                      std::shared_ptr<PDFFontContext> fonts, PDFInterpreter::LayerRule rule, PDFImageBudget *images,
                      qint64 budget)
{
    if (progress && progress->isCancelled())
        throw PDFImportCancelled{};
    // Whatever ends the run, the page holds nothing more than its layers keep.
    struct Hold {
        PDFImageBudget *images;
        int page;
        bool ended = false;
        ~Hold()
        {
            if (images && !ended)
                images->abandon(page);
        }
    } hold{images, number};
    if (images)
        images->begin(number);
    PageRun page;
    {
        PDFInterpreter interpreter(doc.pdf(), *doc.page(number), layerStates(doc), duration);
        interpreter.progress = progress;
        interpreter.layerRule = rule;
        interpreter.budget = budget;
        interpreter.imageBudget = images;
        interpreter.pageNumber = number;
        interpreter.fileBytes = doc.fileBytes();
        if (fonts) {
            fonts->startPage();
            interpreter.fontContext = std::move(fonts);
        }
        interpreter.run();
        if (interpreter.wasCancelled())
            throw PDFImportCancelled{};
        // What it read of a file changed meanwhile may be the new file's bytes, or none.
        if (!doc.unchanged())
            throw unreadable(doc.path());
        if (interpreter.gaveWay())
            throw PDFPageGaveWay{};
        if (interpreter.imagesExceeded())
            throw imagesExceeded(fileName(doc.path()), images->limit());
        interpreter.flushText();
        while (interpreter.containers.size() >= 2)
            interpreter.endGroup();
        interpreter.centreJoinedStrokes(interpreter.containers[0].layers);
        page.size = interpreter.size;
        page.layers = std::move(interpreter.containers[0].layers);
        page.background = PDFInterpreter::paperColor(page.layers, interpreter.size);
        if (interpreter.madeTooManyLayers())
            page.cutAt = interpreter.layerBound();
        if (interpreter.ranOutOfWork())
            page.outOfWorkAt = interpreter.budget;
        if (interpreter.leftOutGlyphs())
            page.glyphsCutAt = PDFInterpreter::maxGlyphs;
        if (interpreter.ranOutOfMemory() && images)
            page.outOfMemoryAt = qint64(std::min<quint64>(images->limit(), quint64(std::numeric_limits<qint64>::max())));
        if (interpreter.strokesJoined() > 0) {
            // Joined for the memory, they are said with the memory the layers had reached.
            const bool forMemory = interpreter.joinedForMemoryPast() && images;
            const qint64 bound = forMemory ? qint64(std::min<quint64>(images->limit() / PDFInterpreter::joinPastShareOfMemory,
                                                                      quint64(std::numeric_limits<qint64>::max())))
                                           : interpreter.layerBound();
            page.joined = JoinedStrokes{0, bound, interpreter.strokesJoined(), interpreter.layersJoinedInto(),
                                        interpreter.madeTooManyLayers(), forMemory};
        }
        page.content = interpreter.contentRead();
        page.imagesUnread = interpreter.imagesUnread();
    }
    // The images it decoded are gone with the interpreter; its layers keep theirs, and themselves.
    if (images) {
        hold.ended = true;
        const std::optional<quint64> peak = images->end(number, keptBytes(page.layers));
        if (!peak)
            throw PDFPageGaveWay{};
        page.imagePeak = *peak;
    }
    return page;
}

quint64 keptBytes(const QList<Layer> &layers)
{
    ImageTally pixels;
    QuorlDocument::tallyImages(layers, pixels);
    return pixels.bytes() + LayerMemory::of(layers);
}

qint64 layerCount(const QList<Layer> &layers)
{
    qint64 n = layers.size();
    for (const Layer &l : layers)
        n += layerCount(l->children);
    return n;
}

namespace {

// The document's layers, content and amplification over its pages in order.
class DocumentLayers {
public:
    DocumentLayers(const DocumentRule &rule, qint64 fileBytes) : rule_(rule), fileBytes_(fileBytes) {}

    enum class Take {
        Whole,    // the page was taken in
        Cut,      // its amplification passes what is left: read again, it ends within that
        Refused,  // the document would pass its bound with it
    };
    // Takes the page in, or says why not and takes nothing.
    Take add(const PageRun &page)
    {
        // A page that ended at its bound holds a few groups more, closed around what it made:
        // they count here as they did there.
        const qint64 made = layerCount(page.layers);
        // So do the layers its strokes past its bound were joined into; those joined within it,
        // for the memory, are layers within it like any other.
        const qint64 layers = page.cutAt                              ? std::min(made, *page.cutAt)
                              : page.joined && !page.joined->forMemory ? std::min(made, page.joined->bound)
                                                                       : made;
        qint64 pageBytes = 0, newBytes = 0;
        for (auto it = page.content.cbegin(); it != page.content.cend(); ++it) {
            pageBytes += it.value();
            if (!content_.contains(it.key()))
                newBytes += it.value();
        }
        const PDFInterpreter::LayerRule written{0, rule_.page.perContentByte};
        const qint64 excess = std::max<qint64>(0, layers - written.allowance(std::min(pageBytes, fileBytes_)));
        if (excess > amplificationLeft())
            return Take::Cut;
        bound_ = rule_.document.allowance(std::min(contentBytes_ + newBytes, fileBytes_));
        if (layers_ + layers > bound_)
            return Take::Refused;
        for (auto it = page.content.cbegin(); it != page.content.cend(); ++it)
            content_.insert(it.key(), it.value());
        contentBytes_ += newBytes;
        layers_ += layers;
        excess_ += excess;
        return Take::Whole;
    }
    qint64 amplificationLeft() const { return rule_.amplification - excess_; }
    // The bound the last page refused was held to.
    qint64 bound() const { return bound_; }
    // The layers of the pages taken in.
    qint64 layers() const { return layers_; }

private:
    DocumentRule rule_;
    qint64 fileBytes_;
    PDFInterpreter::ContentRead content_;
    qint64 contentBytes_ = 0;
    qint64 layers_ = 0;
    qint64 excess_ = 0;
    qint64 bound_ = 0;
};

}  // namespace

Pages interpretPages(const PDFDocument &pdf, int count, double duration, PDFImportProgress *progress,
                     DocumentRule rule, PDFImageBudget *held)
{
    PDFImageBudget own(rule.imageBytes);
    PDFImageBudget &budget = held ? *held : own;
    // Pages share nothing but the file and the memory for images, so they are interpreted side
    // by side, each thread over its own parse of it; pages are handed out in order and gathered
    // by number, so the result is the one a single thread makes.
    const size_t n = size_t(std::max(count, 0));
    std::vector<std::optional<PageRun>> done(n);
    std::vector<std::exception_ptr> failures(n);
    std::mutex schedule;
    std::condition_variable turn;
    std::set<int> waiting;
    for (int number = 1; number <= count; ++number)
        waiting.insert(number);
    int running = 0;
    // Once a page gave way to one before it, the memory is short: pages are read one at a time.
    bool oneAtATime = false;
    // The pages done from the first on are taken in as they come; once one fails or is not taken
    // whole, the pages after it would be left out below anyway, and are not begun.
    int stopAfter = count;
    std::vector<bool> ended(n, false);
    size_t taken = 0;
    DocumentLayers early(rule, pdf.fileBytes());
    quint64 earlyKept = 0;
    int finished = 0;
    // A page done that gave its memory to a page before it is read again after that one.
    const auto noMoreDrops = qScopeGuard([&] { budget.onGiveBack({}); });
    budget.onGiveBack([&](int again) {
        const std::lock_guard lock(schedule);
        done[size_t(again - 1)].reset();
        ended[size_t(again - 1)] = false;
        waiting.insert(again);
        oneAtATime = true;
        --finished;
    });
    const auto work = [&](const PDFDocument &doc) {
        const auto fonts = std::make_shared<PDFFontContext>();
        for (;;) {
            int number = 0;
            {
                std::unique_lock lock(schedule);
                turn.wait(lock, [&] {
                    return waiting.empty() || *waiting.begin() > stopAfter || !oneAtATime || running == 0;
                });
                if (waiting.empty() || *waiting.begin() > stopAfter)
                    return;
                number = *waiting.begin();
                waiting.erase(waiting.begin());
                ++running;
                // Begun in page order, so that the first page running has every page before it done.
                budget.begin(number);
            }
            const size_t k = size_t(number - 1);
            std::optional<PageRun> run;
            std::exception_ptr failure;
            bool gaveWay = false;
            try {
                if (doc.page(number))
                    run = interpretPage(doc, number, duration, progress, fonts, rule.page, &budget, rule.pageBudget);
                else
                    budget.abandon(number);
            } catch (const PDFPageGaveWay &) {
                gaveWay = true;
            } catch (...) {
                failure = std::current_exception();
            }
            {
                const std::lock_guard lock(schedule);
                --running;
                // Asked to give way after its run ended: its result goes before its room is used.
                if (!gaveWay && !failure && run && !budget.finish(number, [&] { run.reset(); }))
                    gaveWay = true;
                if (gaveWay) {
                    waiting.insert(number);
                    oneAtATime = true;
                } else {
                    done[k] = std::move(run);
                    failures[k] = failure;
                    ended[k] = true;
                    if (failure)
                        stopAfter = std::min(stopAfter, number);
                    if (progress)
                        progress->setPagesDone(++finished);
                }
                for (; taken < n && ended[taken] && int(taken) < stopAfter; ++taken) {
                    if (!done[taken])
                        continue;
                    const PageRun &page = *done[taken];
                    // Pages past their images' budget, read one after another, refuse the import below.
                    const bool fits = page.imagePeak <= budget.limit() - std::min(budget.limit(), earlyKept);
                    earlyKept += keptBytes(page.layers);
                    if (!fits || early.add(page) != DocumentLayers::Take::Whole)
                        stopAfter = std::min(stopAfter, int(taken) + 1);
                }
            }
            turn.notify_all();
        }
    };
    const int threads = std::clamp(std::min(QThread::idealThreadCount(), maxThreads), 1, std::max(count, 1));
    PDFFont::loadInstalledFonts();
    std::vector<std::thread> helpers;
    helpers.reserve(size_t(threads - 1));
    for (int t = 1; t < threads; ++t)
        helpers.emplace_back([&] {
            // A thread's heap starts empty: pages of outlined text fill megabytes of it.
            MemoryReuse::reserveThreadHeap(threadHeapBytes);
            if (const std::optional<PDFDocument> own = pdf.another())
                work(*own);
        });
    work(pdf);
    for (std::thread &helper : helpers)
        helper.join();

    // As the pages one after another would end: what the first page that failed threw, the
    // pages after one not taken whole left out.
    Pages read;
    DocumentLayers document(rule, pdf.fileBytes());
    ImageTally images;
    quint64 kept = 0;
    for (size_t k = 0; k < done.size(); ++k) {
        if (failures[k])
            std::rethrow_exception(failures[k]);
        std::optional<PageRun> &page = done[k];
        if (!page)
            continue;
        const int number = int(k) + 1;
        // Its images and layers beside what the pages before it keep.
        if (page->imagePeak > budget.limit() - std::min(budget.limit(), kept))
            throw imagesExceeded(fileName(pdf.path()), budget.limit());
        DocumentLayers::Take take = document.add(*page);
        const bool last = take == DocumentLayers::Take::Cut;
        if (last) {
            // The page makes more beyond its content than the document has left: read again,
            // it ends at its own content and what is left, and the pages after it are left out.
            PDFInterpreter::LayerRule within = rule.page;
            within.base = document.amplificationLeft();
            for (size_t later = k; later < done.size(); ++later)
                done[later].reset();
            budget.forgetFrom(number);
            page = interpretPage(pdf, number, duration, progress, nullptr, within, &budget, rule.pageBudget);
            budget.finish(number, [] {});
            take = document.add(*page);
        }
        if (take != DocumentLayers::Take::Whole) {
            const qint64 passed = take == DocumentLayers::Take::Refused ? document.bound() : document.layers();
            read.leftOut = LeftOut{number, count, passed};
            break;
        }
        // What the pages keep is held to the budget together, as the images of a document read.
        QuorlDocument::tallyImages(page->layers, images);
        if (images.bytes() > budget.limit())
            throw imagesExceeded(fileName(pdf.path()), budget.limit());
        kept += keptBytes(page->layers);
        read.note(number, *page);
        read.pages.append(std::move(*page));
        if (last) {
            if (number < count)
                read.leftOut = LeftOut{number + 1, count, document.layers()};
            break;
        }
    }
    return read;
}

namespace {

// Page numbers as a sentence names them: a few, then how many more.
QString pageList(const QList<int> &pages)
{
    constexpr qsizetype named = 5;
    QStringList numbers;
    for (qsizetype i = 0; i < std::min(named, pages.size()); ++i)
        numbers.append(QString::number(pages[i]));
    if (numbers.size() == 1)
        return numbers[0];
    const QString last = pages.size() > named ? QStringLiteral("%1 more").arg(pages.size() - named) : numbers.takeLast();
    return QStringLiteral("%1 and %2").arg(numbers.join(QStringLiteral(", ")), last);
}

}  // namespace

QString notice(const QString &file, const QList<CutPage> &cut, std::optional<LeftOut> leftOut,
               const QList<UnreadImages> &unread, const QList<CutPage> &outOfWork, const QList<CutPage> &outOfMemory,
               const QList<JoinedStrokes> &joined, const QList<CutPage> &glyphsCut)
{
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    QStringList sentences;
    // Pages that ended at the same bound are named together, in the order of their first page:
    // `one` names a page, `many` a list of them.
    const auto byBound = [&](const QList<CutPage> &ended, const QString &one, const QString &many,
                             const std::function<QString(qint64)> &written = {}) {
        QList<qint64> bounds;
        for (const CutPage &page : ended)
            if (!bounds.contains(page.bound))
                bounds.append(page.bound);
        for (const qint64 b : std::as_const(bounds)) {
            QList<int> pages;
            for (const CutPage &page : ended)
                if (page.bound == b)
                    pages.append(page.number);
            const QString bound = written ? written(b) : english.toString(b);
            sentences.append(pages.size() == 1 ? one.arg(pages[0]).arg(file, bound)
                                               : many.arg(pageList(pages), file, bound));
        }
    };
    // A page that joined strokes past its bound is named with them, and its cut goes with them.
    QList<CutPage> cutAlone;
    for (const CutPage &page : cut)
        if (std::none_of(joined.cbegin(), joined.cend(), [&](const JoinedStrokes &j) { return j.number == page.number; }))
            cutAlone.append(page);
    byBound(cutAlone, QStringLiteral("Page %1 of %2 has more than %3 layers: only its first %3 were imported."),
            QStringLiteral("Pages %1 of %2 have more than %3 layers each: only the first %3 of each were imported."));
    for (const JoinedStrokes &page : joined) {
        const QString strokes = page.forMemory
                                    ? (page.strokes == 1 ? QStringLiteral("1 of its strokes was joined into")
                                                         : QStringLiteral("%1 of its strokes were joined into")
                                                               .arg(english.toString(page.strokes)))
                                : page.strokes == 1 ? QStringLiteral("the stroke past them was joined into")
                                                    : QStringLiteral("the %1 strokes past them were joined into")
                                                          .arg(english.toString(page.strokes));
        const QString layers = page.layers == 1 ? QStringLiteral("1 layer")
                                                : QStringLiteral("%1 layers").arg(english.toString(page.layers));
        const QString after = page.cut ? QStringLiteral(", and what it drew after them was not imported.")
                                       : QStringLiteral(".");
        // Joined for the memory, in the words of the budget for a document: a count of layers
        // would name a bound the page does not have.
        if (page.forMemory)
            sentences.append(QStringLiteral("Page %1 of %2 needs more than %3 GiB of memory for a layer per path, half "
                                            "the most a document may take on this computer: %4 %5%6")
                                 .arg(page.number)
                                 .arg(file, PixelBudget::gibibytes(quint64(page.bound)), strokes, layers, after));
        else
            sentences.append(QStringLiteral("Page %1 of %2 has more than %3 layers: %4 %5%6")
                                 .arg(page.number)
                                 .arg(file, english.toString(page.bound), strokes, layers, after));
    }
    byBound(outOfWork,
            QStringLiteral("Page %1 of %2 needs more than its work budget of %3 units (one for each token of content): "
                           "only what it drew before was imported."),
            QStringLiteral("Pages %1 of %2 need more than their work budget of %3 units each (one for each token of "
                           "content): only what they drew before was imported."));
    // In the words of the budget for a document's images, which holds its layers too.
    byBound(outOfMemory,
            QStringLiteral("Page %1 of %2 needs more than %3 GiB of memory, the most a document may take on this "
                           "computer: only what it drew before was imported."),
            QStringLiteral("Pages %1 of %2 need more than %3 GiB of memory, the most a document may take on this "
                           "computer: only what they drew before was imported."),
            [](qint64 bytes) { return PixelBudget::gibibytes(quint64(bytes)); });
    byBound(glyphsCut,
            QStringLiteral("Page %1 of %2 shows more than %3 glyphs: the text past them was not imported."),
            QStringLiteral("Pages %1 of %2 show more than %3 glyphs each: the text past them was not imported."));
    if (leftOut) {
        const QString pages = leftOut->first == leftOut->last
                                  ? QStringLiteral("page %1 was").arg(leftOut->first)
                                  : QStringLiteral("pages %1 to %2 were").arg(leftOut->first).arg(leftOut->last);
        sentences.append(QStringLiteral("%1 has more than %2 layers: %3 not imported.")
                             .arg(file, english.toString(leftOut->bound), pages));
    }
    if (!unread.isEmpty()) {
        qsizetype images = 0;
        QList<int> pages;
        for (const UnreadImages &page : unread) {
            images += page.count;
            pages.append(page.number);
        }
        const QString where = QStringLiteral("%1 %2 of %3")
                                  .arg(pages.size() == 1 ? QStringLiteral("page") : QStringLiteral("pages"),
                                       pageList(pages), file);
        sentences.append(images == 1 ? QStringLiteral("An image on %1 could not be read and was not imported.").arg(where)
                                     : QStringLiteral("%1 images on %2 could not be read and were not imported.")
                                           .arg(english.toString(images), where));
    }
    return sentences.join(u' ');
}

void Pages::note(int number, const PageRun &page)
{
    if (page.cutAt)
        cut.append(CutPage{number, *page.cutAt});
    if (page.imagesUnread > 0)
        unread.append(UnreadImages{number, page.imagesUnread});
    if (page.outOfWorkAt)
        outOfWork.append(CutPage{number, *page.outOfWorkAt});
    if (page.outOfMemoryAt)
        outOfMemory.append(CutPage{number, *page.outOfMemoryAt});
    if (page.joined) {
        joined.append(*page.joined);
        joined.last().number = number;
    }
    if (page.glyphsCutAt)
        glyphsCut.append(CutPage{number, *page.glyphsCutAt});
}

QString Pages::notice(const QString &file) const
{
    return PDFImporter::notice(file, cut, leftOut, unread, outOfWork, outOfMemory, joined, glyphsCut);
}

QuorlDocument makeDocument(const QString &path, PDFImportProgress *progress, QString *notice, quint64 imageBytes)
{
    const PDFDocument pdf = document(path);
    QuorlDocument doc;
    const int n = std::min(pdf.pageCount(), maxPages);
    if (progress)
        progress->setPageCount(n);
    DocumentRule rule;
    rule.imageBytes = imageBytes;
    const Pages read = interpretPages(pdf, n, doc.duration, progress, rule);
    const QList<Page> &pages = read.pages;
    if (pages.isEmpty())
        throw MediaError(QStringLiteral("Couldn't read the pages of %1.").arg(fileName(path)));
    if (notice)
        *notice = read.notice(fileName(path));

    const double width = std::max(1.0, roundHalfAway(pages[0].size.width()));
    const double height = std::max(1.0, roundHalfAway(pages[0].size.height()));
    doc.width = width;
    doc.height = height;
    const double shorter = std::min(width, height);
    doc.grid.gutter = roundHalfAway(0.02 * shorter);
    doc.grid.margin = roundHalfAway(0.06 * shorter);
    doc.grid.columns = width > height ? 12 : 6;

    const QFileInfo info(path);
    const QString base = info.suffix().toLower() == u"ai" ? QStringLiteral("Artboard") : QStringLiteral("Page");
    QList<Artboard> artboards;
    for (qsizetype k = 0; k < pages.size(); ++k) {
        const Page &page = pages[k];
        Artboard artboard;
        artboard.name = pages.size() == 1 ? info.completeBaseName() : base + u' ' + QString::number(k + 1);
        artboard.background = page.background;
        const QPointF offset((width - page.size.width()) / 2, (height - page.size.height()) / 2);
        QList<Layer> layers = page.layers;
        if (!offset.isNull())
            for (Layer &layer : layers)
                layer->transform.position.base += offset;
        artboard.layers = layers;
        artboards.append(artboard);
    }
    doc.artboards = artboards;
    doc.activeIndex = 0;
    return doc;
}

}  // namespace PDFImporter

// ---- paper and geometry tests ----------------------------------------------------------------

namespace {

bool twoByTwo(const QList<QPointF> &points)
{
    QSet<qint64> xs, ys;
    for (const QPointF &p : points) {
        const double x = std::round(p.x() * 10);
        const double y = std::round(p.y() * 10);
        if (!(std::fabs(x) < 9e18 && std::fabs(y) < 9e18))
            return false;
        xs.insert(qint64(x));
        ys.insert(qint64(y));
    }
    return xs.size() == 2 && ys.size() == 2;
}

// Points on two x and two y values that outline their whole box: all four corners are there and
// each edge, the closing one included, runs along an axis. A diagonal edge cuts the box in two.
bool outlinesBox(const QList<QPointF> &points)
{
    const auto grid = [](QPointF p) { return std::pair(std::round(p.x() * 10), std::round(p.y() * 10)); };
    std::set<std::pair<double, double>> corners;
    for (qsizetype i = 0; i < points.size(); ++i) {
        const auto [x, y] = grid(points[i]);
        const auto [nx, ny] = grid(points[(i + 1) % points.size()]);
        if (x != nx && y != ny)
            return false;
        corners.insert({x, y});
    }
    return corners.size() == 4;
}

}  // namespace

std::optional<RGBA> PDFInterpreter::paper(const std::optional<Layer> &candidate, QPointF offset, QSizeF size)
{
    // A mask (a clip group's clipping path) paints nothing of its own: it is never the paper.
    if (!candidate || (*candidate)->kind != LayerKind::shape || !(*candidate)->visible || (*candidate)->mask)
        return std::nullopt;
    const Layer &layer = *candidate;
    if (!layer->shape)
        return std::nullopt;
    const ShapeContent &s = *layer->shape;
    if (s.fillType != PaintType::solid || s.strokeEnabled || !(s.fill.base.a > 0.999))
        return std::nullopt;
    if (!(layer->opacity.base > 0.999) || layer->blendMode != BlendMode::normal)
        return std::nullopt;
    if (s.subpaths.size() != 1 || s.subpaths[0].nodes.size() > 5)
        return std::nullopt;
    QList<QPointF> points;
    for (const PathNode &node : s.subpaths[0].nodes) {
        if (!node.isCorner())
            return std::nullopt;
        points.append(node.point);
    }
    const std::optional<QRectF> local = layer.localBounds(0);
    if (!local)
        return std::nullopt;
    const QRectF b = mapBounds(transformAtZero(layer), *local).translated(offset);
    if (!(b.left() <= 1 && b.top() <= 1 && b.right() >= size.width() - 1 && b.bottom() >= size.height() - 1))
        return std::nullopt;
    if (!twoByTwo(points) || !outlinesBox(points))
        return std::nullopt;
    return s.fill.base;
}

RGBA PDFInterpreter::paperColor(QList<Layer> &layers, QSizeF size)
{
    const RGBA white(1, 1, 1, 1);
    if (layers.isEmpty())
        return white;
    const Layer &bottom = layers[0];
    if (bottom->kind == LayerKind::group) {
        // What the group does to its children it would do to the paper: a hidden layer shows
        // none of it, a translucent or blending group only some.
        if (!bottom->visible || !(bottom->opacity.base > 0.999) || bottom->blendMode != BlendMode::normal)
            return white;
        const std::optional<Layer> candidate =
            bottom->children.isEmpty() ? std::nullopt : std::optional<Layer>(bottom->children.first());
        const auto colour = paper(candidate, bottom->transform.position.base, size);
        if (!colour)
            return white;
        Layer group = layers[0];
        group->children.removeFirst();
        if (group->children.isEmpty())
            layers.removeFirst();
        else
            layers[0] = group;
        return *colour;
    }
    const auto colour = paper(bottom, QPointF(0, 0), size);
    if (!colour)
        return white;
    layers.removeFirst();
    return *colour;
}

bool PDFInterpreter::isRectangle(const QPainterPath &path)
{
    int moves = 0;
    QList<QPointF> points;
    const int n = path.elementCount();
    for (int i = 0; i < n; ++i) {
        const QPainterPath::Element e = path.elementAt(i);
        switch (e.type) {
        case QPainterPath::MoveToElement:
            ++moves;
            points.append(e);
            break;
        case QPainterPath::LineToElement:
            points.append(e);
            break;
        case QPainterPath::CurveToElement:
        case QPainterPath::CurveToDataElement:
            return false;
        }
        if (points.size() > 5)
            return false;
    }
    return moves == 1 && twoByTwo(points);
}

bool PDFInterpreter::fillsItsBox(const QPainterPath &path)
{
    if (!isRectangle(path))
        return false;
    QList<QPointF> points;
    for (int i = 0; i < path.elementCount(); ++i)
        points.append(path.elementAt(i));
    return outlinesBox(points);
}

bool PDFInterpreter::isInside(const Layer &layer, const QPainterPath &clip, Qt::FillRule rule)
{
    std::optional<QRectF> local = layer.localBounds(0);
    if (!local)
        return true;
    QRectF b = *local;
    if (layer->shape && layer->shape->strokeEnabled) {
        const double half = layer->shape->strokeWidth.value(0) / 2;
        if (std::isfinite(half))
            b = b.adjusted(-half, -half, half, half);
    }
    const QRectF r = mapBounds(transformAtZero(layer), b).adjusted(0.5, 0.5, -0.5, -0.5);
    if (!r.isValid() || r.isEmpty())
        return true;
    const QRectF clipBox = clip.boundingRect().adjusted(-0.5, -0.5, 0.5, 0.5);
    if (!clipBox.contains(r))
        return false;
    if (fillsItsBox(clip))
        return true;
    // Too complex to subtract at a sane cost: keep the clip rather than guess.
    if (clip.elementCount() > maxExactElements)
        return false;
    QPainterPath rp;
    rp.addRect(r);
    QPainterPath c = clip;
    c.setFillRule(rule);
    const QRectF d = rp.subtracted(c).boundingRect();
    if (d.isNull())
        return true;
    return d.width() * d.height() < 1;
}

}  // namespace quorl
