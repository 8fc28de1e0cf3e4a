#include "pdf_interpreter.h"

#include "pdf_objects.h"

#include "model/layer_memory.h"

#include <QStringBuilder>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include <cmath>
#include <limits>

namespace quorl {

namespace {

// Pages larger than this (about 2.5 km) are damaged, not drawings.
constexpr double maxPageSide = 7'200'000;

std::optional<QRectF> boxFrom(QPDFObjectHandle box)
{
    if (!box.isArray() || box.getArrayNItems() != 4)
        return std::nullopt;
    double v[4];
    for (int i = 0; i < 4; ++i) {
        const auto n = pdfNumber(box.getArrayItem(i));
        if (!n || std::fabs(*n) > maxPageSide)
            return std::nullopt;
        v[i] = *n;
    }
    return QRectF(QPointF(std::min(v[0], v[2]), std::min(v[1], v[3])), QPointF(std::max(v[0], v[2]), std::max(v[1], v[3])));
}

QPDFObjectHandle inherited(QPDFObjectHandle page, const char *key)
{
    try {
        return QPDFPageObjectHelper(page).getAttribute(key, false);
    } catch (const std::exception &) {
        return QPDFObjectHandle::newNull();
    }
}

}  // namespace

PDFInterpreter::PDFInterpreter(QPDF &pdf_, QPDFObjectHandle page_, LayerStates states, double duration_)
    : pdf(pdf_), page(page_), layerStates(std::move(states)), duration(duration_)
{
    // The crop box as the platform gives it: limited to the media box, the media box without
    // one; a page without any usable box is US Letter.
    const QRectF letter(0, 0, 612, 792);
    const QRectF media = boxFrom(inherited(page, "/MediaBox")).value_or(letter);
    QRectF box = media;
    if (const auto crop = boxFrom(inherited(page, "/CropBox"))) {
        const QRectF both = crop->intersected(media);
        box = both.isValid() ? both : QRectF(crop->topLeft(), QSizeF(0, 0));
    }

    qint64 r = 0;
    if (const auto rotate = pdfNumber(inherited(page, "/Rotate")))
        r = qint64(std::fmod(std::trunc(*rotate), 360.0));
    r = ((r % 360) + 360) % 360;
    r -= r % 90;

    const double x0 = box.x();
    const double y0 = box.y();
    const double w = std::fabs(box.width());
    const double h = std::fabs(box.height());
    switch (r) {
    case 90:
        size = QSizeF(h, w);
        pageToDoc = QTransform(0, 1, 1, 0, -y0, -x0);
        break;
    case 180:
        size = QSizeF(w, h);
        pageToDoc = QTransform(-1, 0, 0, 1, w + x0, -y0);
        break;
    case 270:
        size = QSizeF(h, w);
        pageToDoc = QTransform(0, -1, -1, 0, h + y0, w + x0);
        break;
    default:
        size = QSizeF(w, h);
        pageToDoc = QTransform(1, 0, 0, -1, -x0, y0 + h);
        break;
    }
    containers.push_back(Container{});
    resources.push_back(inherited(page, "/Resources"));
}

namespace {

// A page's content streams one after another, each followed by a line break (streams of one page
// split only between tokens), decoded a stretch at a time: a page of many megabytes, or one
// small stream that inflates to a huge one, is never held whole. At most `limit` bytes, as the
// whole content once was: a stream that passes the limit is cut there, and the streams after it
// are not read.
class PageContent : public PDFContentSource {
public:
    // `read` follows the bytes read so far.
    PageContent(std::vector<QPDFObjectHandle> streams, qsizetype limit, std::function<bool()> goOn, qsizetype &read)
        : streams_(std::move(streams)), limit_(limit), goOn_(std::move(goOn)), read_(read)
    {
        read_ = 0;
    }

    bool read(std::vector<char> &out, qsizetype bytes) override
    {
        const size_t before = out.size();
        while (next_ < streams_.size() && read_ < limit_) {
            if (goOn_ && !goOn_())
                return false;
            // Data a filter makes is made again from its start for every stretch: the later the
            // stretch, the longer it is, so that the stream is decoded a bounded number of times.
            QPDFObjectHandle &stream = streams_[next_];
            bool filtered = true;
            try {
                filtered = !stream.isStream() || !stream.getDict().getKey("/Filter").isNull();
            } catch (const std::exception &) {
            }
            const qsizetype want = std::min(std::max(bytes, filtered ? offset_ / 2 : 0), limit_ - read_);
            const PDFStreamStretch stretch = pdfStreamStretch(stream, offset_, want, out, goOn_);
            offset_ += stretch.bytes;
            read_ += stretch.bytes;
            gave_ = gave_ || stretch.readable;
            if (stretch.more && read_ < limit_)
                return true;
            // The stream has ended (or the limit cut it): a line break after it, unless none of
            // it could be read.
            if (gave_) {
                out.push_back('\n');
                ++read_;
            }
            ++next_;
            offset_ = 0;
            gave_ = false;
            if (qsizetype(out.size() - before) >= bytes)
                return next_ < streams_.size() && read_ < limit_;
        }
        return false;
    }

private:
    std::vector<QPDFObjectHandle> streams_;
    qsizetype limit_;
    std::function<bool()> goOn_;
    qsizetype &read_;
    size_t next_ = 0;
    qsizetype offset_ = 0;  // in the stream being read
    bool gave_ = false;
};

}  // namespace

void PDFInterpreter::run()
{
    std::vector<QPDFObjectHandle> streams;
    try {
        QPDFObjectHandle contents = page.getKey("/Contents");
        if (contents.isArray()) {
            const int n = contents.getArrayNItems();
            for (int i = 0; i < n; ++i)
                streams.push_back(contents.getArrayItem(i));
        } else {
            streams.push_back(contents);
        }
        // Streams without filters take in the file what they read as, which tells the progress
        // how much there is to read.
        bool known = true;
        for (QPDFObjectHandle &stream : streams) {
            readContent(stream);
            known = known && stream.isStream() && stream.getDict().getKey("/Filter").isNull();
            contentExpected_ += contentRead_.value(pdfIdentity(stream)) + 1;
        }
        if (!known)
            contentExpected_ = 0;
    } catch (const std::exception &) {
        // What could be read is interpreted.
    }
    PageContent content(std::move(streams), maxContentBytes, [this] { return goOnDecoding(); }, contentBytes);
    pdfTakeDecodedBytes();  // the page's own content is charged by its tokens
    PDFScanner(*this).scan(content, std::max<qsizetype>(contentStretch, 1));
}

std::optional<QPDFObjectHandle> PDFInterpreter::resource(const char *category, const QString &name) const
{
    const std::string key = "/" + name.toStdString();
    for (auto it = resources.rbegin(); it != resources.rend(); ++it) {
        try {
            const auto group = PDFDict{*it}.dict(category);
            if (!group)
                continue;
            QPDFObjectHandle o = group->object(key.c_str());
            if (!o.isNull())
                return o;
        } catch (const std::exception &) {
        }
    }
    return std::nullopt;
}

PDFColorSpace::Lookup PDFInterpreter::colorSpaceLookup() const
{
    return [this](const QString &n) { return resource("/ColorSpace", n); };
}

qint64 PDFInterpreter::LayerRule::allowance(qint64 contentBytes) const
{
    constexpr qint64 most = std::numeric_limits<qint64>::max();
    if (perContentByte > 0 && contentBytes > (most - base) / perContentByte)
        return most;
    return base + perContentByte * contentBytes;
}

void PDFInterpreter::readContent(const QPDFObjectHandle &stream)
{
    const qint64 id = pdfIdentity(stream);
    if (id == 0 || contentRead_.contains(id))
        return;
    const qint64 bytes = pdfStoredBytes(stream);
    contentRead_.insert(id, bytes);
    contentBytes_ += bytes;
}

bool PDFInterpreter::spend(qint64 units)
{
    if (units > 0)
        spent_ = spent_ > budget ? spent_ : spent_ + std::min(units, budget + 1);
    if (spent_ >= nextCheck_) {
        nextCheck_ = spent_ + unitsPerCheck;
        // A page before this one needs the memory this one holds: it stops, to be read again.
        if (imageBudget && imageBudget->mustYield(pageNumber))
            gaveWay_ = true;
        if (progress) {
            if (progress->isCancelled())
                cancelled_ = true;
            // Content scanned is the best measure of a page's progress (a token and the space
            // after it take some four bytes); the budget caps it.
            const qint64 content = std::max<qint64>(contentBytes, contentExpected_);
            const double byContent = content > 0 ? double(spent_) * 4 / double(content) : 0;
            progress->setPageFraction(std::min({byContent, double(spent_) / double(budget), 0.99}));
        }
    }
    return !budgetSpent();
}

bool PDFInterpreter::takeMemory(quint64 bytes, bool &refused)
{
    if (outOfMemory_ || imagesExceeded_ || gaveWay_)
        return false;
    if (!imageBudget)
        return true;
    switch (imageBudget->take(pageNumber, bytes)) {
    case PDFImageBudget::Take::taken:
        return true;
    case PDFImageBudget::Take::refused:
        refused = true;
        return false;
    case PDFImageBudget::Take::yielded:
        gaveWay_ = true;
        return false;
    }
    return false;
}

bool PDFInterpreter::takePictureBytes(quint64 bytes)
{
    bool refused = false;
    if (takeMemory(bytes, refused))
        return true;
    if (refused) {
        // Many small pictures fill the memory as many paths do: the page ends with those it made.
        // A picture too large beside what the pages before it keep is refused whole.
        const quint64 others = imageBudget->held() - std::min(imageBudget->held(), madeBytes_);
        const bool fitsAlone = others <= imageBudget->limit() && bytes <= imageBudget->limit() - others;
        (fitsAlone && madeBytes_ > 0 ? outOfMemory_ : imagesExceeded_) = true;
    }
    return false;
}

bool PDFInterpreter::takeLayerBytes(quint64 bytes, bool picture)
{
    if (!(picture ? takePictureBytes(bytes) : takeMemory(bytes, outOfMemory_)))
        return false;
    madeBytes_ += bytes;
    return true;
}

bool PDFInterpreter::joinsForMemory() const
{
    return imageBudget && imageBudget->held() >= imageBudget->limit() / joinPastShareOfMemory;
}

bool PDFInterpreter::takeImageBytes(quint64 bytes) { return takePictureBytes(bytes); }

void PDFInterpreter::giveBackImageBytes(quint64 bytes)
{
    if (imageBudget)
        imageBudget->giveBack(pageNumber, bytes);
}

bool PDFInterpreter::spendDecoded()
{
    return spend(pdfTakeDecodedBytes() / decodedBytesPerUnit);
}

bool PDFInterpreter::goOnDecoding()
{
    if (progress && progress->isCancelled())
        cancelled_ = true;
    return !budgetSpent();
}

// ---- groups ------------------------------------------------------------------------------

Layer PDFInterpreter::group(const QString &name, const QList<Layer> &children, bool hidden, double duration)
{
    std::optional<QRectF> extent;
    for (const Layer &child : children) {
        const std::optional<QRectF> b = child.localBounds(0);
        if (!b)
            continue;
        const QRectF mapped = mapBounds(child->transform.at(0), *b);
        extent = extent ? uniteRects(*extent, mapped) : mapped;
    }
    const QPointF centre = extent ? extent->center() : QPointF(0, 0);

    Layer g(LayerKind::group, name);
    g->visible = !hidden;
    g->transform.position.base = centre;
    g->inTime = 0;
    g->outTime = duration;
    QList<Layer> moved;
    moved.reserve(children.size());
    for (Layer child : children) {
        child->transform.position.base -= centre;
        for (auto &k : child->transform.position.keyframes)
            k.value -= centre;
        moved.append(child);
    }
    g->children = moved;
    return g;
}

QString PDFInterpreter::nextName(const QString &base)
{
    const int n = counts.value(base, 0) + 1;
    counts.insert(base, n);
    // Made at its length in one go: grown by appending, "Path 12345" kept room for 24 characters
    // (66 bytes where 38 hold it), on a page that names a few hundred thousand paths.
    return base % QLatin1Char(' ') % QString::number(n);
}

void PDFInterpreter::emit(const Layer &layer, bool joinedStrokes)
{
    // Past its bound a page makes no more layers: those it made first stay.
    if (!joinedStrokes && layersMade_ >= layerBound()) {
        tooManyLayers_ = true;
        return;
    }
    if (!takeLayerBytes(LayerMemory::own(layer), layer->raster.has_value()))
        return;
    // Its pixels, taken when they were decoded, are the layer's now.
    if (layer->raster && !picturesKept_.contains(layer->raster->image.image().cacheKey())) {
        picturesKept_.insert(layer->raster->image.image().cacheKey());
        madeBytes_ += quint64(layer->raster->image.width()) * quint64(layer->raster->image.height()) * 4;
    }
    ++layersMade_;
    containers.back().layers.append(layer);
}

void PDFInterpreter::countMade(qint64 n, quint64 bytes)
{
    layersMade_ += n;
    if (layersMade_ > layerBound())
        tooManyLayers_ = true;
    // Kept whatever they take: should they not fit, the page ends after them.
    if (bytes > 0)
        takeLayerBytes(bytes);
}

void PDFInterpreter::save()
{
    if (qint64(saved.size()) >= maxSavedStates) {
        ++droppedSaves_;
        return;
    }
    saved.push_back(state);
}

void PDFInterpreter::restore()
{
    if (droppedSaves_ > 0) {
        --droppedSaves_;
        return;
    }
    if (saved.size() <= saveFloor_)
        return;
    state = saved.back();
    saved.pop_back();
    while (containers.size() >= 2 && containers.back().depth && *containers.back().depth > qsizetype(saved.size()))
        endGroup();
}

void PDFInterpreter::endGroup()
{
    flushText();
    if (containers.size() < 2)
        return;
    Container c = std::move(containers.back());
    containers.pop_back();
    if (c.layers.isEmpty())
        return;
    auto appendUnchanged = [&] { containers.back().layers.append(c.layers); };
    // A group closes around layers already made whatever the bound: it counts, and is kept.
    // `made` layers are new: the group, and the first of its children when that is its mask.
    auto keep = [&](const Layer &g, qint64 made) {
        quint64 bytes = made > 0 ? LayerMemory::own(g) : 0;
        if (made > 1)
            bytes += LayerMemory::own(g->children.first());
        countMade(made, bytes);
        containers.back().layers.append(g);
    };

    if (const auto *clip = std::get_if<Container::Clip>(&c.kind)) {
        // Each test of a layer against an outline that is not a rectangle may subtract paths: it
        // is charged, and once the budget is spent the clip is kept rather than tested.
        const qint64 testCost = fillsItsBox(clip->path) || clip->path.elementCount() > maxExactElements
                                    ? 0
                                    : clip->path.elementCount() * booleanCostPerElement;
        bool allInside = true;
        for (const Layer &l : std::as_const(c.layers))
            if (!spend(testCost) || !isInside(l, clip->path, clip->rule)) {
                allInside = false;
                break;
            }
        if (allInside) {
            appendUnchanged();
            return;
        }
        auto made = shapeLayer(QStringLiteral("Clipping Path"), Bezier::areaSubpaths(clip->path), clip->path);
        if (!made) {
            appendUnchanged();
            return;
        }
        auto &[mask, content] = *made;
        content.fillType = PaintType::solid;
        content.fill = AnimatableColor(RGBA(0, 0, 0, 1));
        content.evenOdd = clip->rule == Qt::OddEvenFill;
        mask->shape = content;
        mask->mask = MaskMode::alpha;
        QList<Layer> children{mask};
        children.append(c.layers);
        keep(group(nextName(QStringLiteral("Clip Group")), children, false, duration), 2);
    } else if (const auto *soft = std::get_if<Container::SoftMask>(&c.kind)) {
        QList<Layer> children{soft->mask};
        children.append(c.layers);
        keep(group(nextName(QStringLiteral("Masked Group")), children, false, duration), 1);
    } else if (std::holds_alternative<Container::Root>(c.kind)) {
        appendUnchanged();
    } else if (std::holds_alternative<Container::OptionalLayer>(c.kind)) {
        Layer g = group(c.name ? *c.name : nextName(QStringLiteral("Layer")), c.layers, c.hidden, duration);
        g->locked = c.locked;
        g->container = true;
        keep(g, 1);
    } else if (const auto *t = std::get_if<Container::Transparency>(&c.kind)) {
        if (c.layers.size() == 1) {
            Layer only = c.layers.first();
            if (!only->mask && !(only->blendMode != BlendMode::normal && t->blend != BlendMode::normal)) {
                only->opacity.base *= t->opacity;
                if (t->blend != BlendMode::normal)
                    only->blendMode = t->blend;
                keep(only, 0);
                return;
            }
        }
        Layer g = group(nextName(QStringLiteral("Group")), c.layers, false, duration);
        g->opacity.base = t->opacity;
        g->blendMode = t->blend;
        keep(g, 1);
    }
}

// ---- blend modes ---------------------------------------------------------------------------

BlendMode PDFInterpreter::blendMode(const QString &name)
{
    if (name.isEmpty())
        return BlendMode::normal;
    QString key = name;
    key[0] = key[0].toLower();
    const std::string raw = key.toStdString();
    const auto &names = EnumNames<BlendMode>::raw;
    for (size_t i = 0; i < names.size(); ++i)
        if (names[i] == raw)
            return BlendMode(i);
    return BlendMode::normal;
}

}  // namespace quorl
