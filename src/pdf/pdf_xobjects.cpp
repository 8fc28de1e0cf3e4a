// External objects: forms and transparency groups run on the page's interpreter, and images
// placed as raster layers.

#include "pdf_interpreter.h"

#include "pdf_image.h"

#include "model/pixel_image.h"

#include <QPainter>

#include <cmath>
#include <limits>
#include <utility>

namespace quorl {

namespace {

// Images larger than this, shown at under half their resolution, are stored at twice the
// resolution at which they are shown.
constexpr qint64 resampleAbove = 4'000'000;

// How far off a pixel edge, in pixels, a clip's edge still counts as on it: far above the
// rounding errors of mapping a clip into the image, far below anything a clip could show.
constexpr double pixelEdgeSlack = 1e-6;

// What starting one form run costs, in operators: its stream is decoded and parsed afresh. A
// run of a small form takes about as long as 15 operators; charged twice that, a page of
// 50,000 markers, each a form painted once, stays well within its budget.
constexpr qint64 formRunCost = 32;

// Closes every container opened above `count` (the root is never closed).
void closeAbove(PDFInterpreter &in, size_t count)
{
    while (in.containers.size() > std::max<size_t>(count, 1))
        in.endGroup();
}

}  // namespace

void PDFInterpreter::drawXObject(PDFScanner &scanner, const QString &name)
{
    auto object = resource("/XObject", name);
    if (!object || !object->isStream())
        return;
    const PDFStream stream{*object};
    const auto dict = stream.dict();
    if (!dict)
        return;
    const PDFObject subtype(dict->object("/Subtype"));
    if (subtype.kind != PDFObject::Kind::name)
        return;
    if (subtype.name == u"Image") {
        drawImage(stream, *dict, colorSpaceLookup());
        return;
    }
    if (subtype.name != u"Form")
        return;
    const size_t open = containers.size();
    const auto group = dict->dict("/Group");
    const PDFObject kind(group ? group->object("/S") : QPDFObjectHandle::newNull());
    if (kind.kind == PDFObject::Kind::name && kind.name == u"Transparency") {
        if (qsizetype(containers.size()) < maxContainers) {
            Container c;
            c.kind = Container::Transparency{state.groupAlpha * state.fillAlpha,
                                             state.blend != BlendMode::normal ? state.blend : state.groupBlend};
            flushText();
            containers.push_back(std::move(c));
        }
        runForm(stream, *dict, scanner, [](State &s) {
            s.groupAlpha = 1;
            s.blend = BlendMode::normal;
            s.groupBlend = BlendMode::normal;
            s.fillAlpha = 1;
            s.strokeAlpha = 1;
        });
    } else {
        runForm(stream, *dict, scanner, [](State &s) {
            s.groupAlpha *= s.fillAlpha;
            if (s.blend != BlendMode::normal)
                s.groupBlend = s.blend;
            s.blend = BlendMode::normal;
            s.fillAlpha = 1;
            s.strokeAlpha = 1;
        });
    }
    closeAbove(*this, open);
}

void PDFInterpreter::runForm(const PDFStream &form, const PDFDict &dict, PDFScanner &,
                             const std::function<void(State &)> &setup)
{
    // At most 16 forms run nested: a form that paints itself stops there.
    if (depth >= maxFormDepth || budgetSpent())
        return;
    const State keptState = state;
    const QTransform keptBase = patternBase;
    const size_t keptSaved = saved.size();
    const qint64 keptDropped = droppedSaves_;
    const size_t keptFloor = std::exchange(saveFloor_, keptSaved);
    const qsizetype keptMarks = marks.size();
    const qsizetype keptMarksFloor = std::exchange(marksFloor_, keptMarks);
    const size_t keptContainers = containers.size();
    ++depth;

    if (const auto m = dict.array("/Matrix")) {
        const QList<double> v = m->numbers();
        const QTransform matrix = v.size() >= 6 ? QTransform(v[0], v[1], v[2], v[3], v[4], v[5]) : QTransform();
        const QTransform next = matrix * state.ctm;
        const double parts[] = {next.m11(), next.m12(), next.m21(), next.m22(), next.dx(), next.dy()};
        if (std::all_of(std::begin(parts), std::end(parts), [](double p) { return std::isfinite(p); }))
            state.ctm = next;
    }
    patternBase = state.ctm;
    setup(state);

    // Without resources of its own a form uses the page's, which the page may inherit from
    // its page tree.
    QPDFObjectHandle res = dict.object("/Resources");
    if (!res.isDictionary() && !resources.empty())
        res = resources.front();
    if (res.isDictionary()) {
        const qsizetype room = maxContentBytes;
        // Its bytes count once towards the layers the page may make, however often it runs.
        readContent(form.ref);
        // A form runs again at every Do: each run is charged its setting up (a fresh parse) and
        // its decoded bytes, so forms that paint each other many times over, or a small stream
        // that inflates to a huge one, cannot run without end.
        const auto content = form.data(room, [this] { return goOnDecoding(); });
        pdfTakeDecodedBytes();  // charged just below, with the run's setting up
        if (content && spend(formRunCost + content->size() / 16)) {
            resources.push_back(res);
            PDFScanner(*this).scan(*content);
            resources.pop_back();
        }
    }

    flushText();
    closeAbove(*this, keptContainers);
    saved.resize(std::min(saved.size(), keptSaved));
    droppedSaves_ = keptDropped;
    saveFloor_ = keptFloor;
    marks.resize(std::min(marks.size(), keptMarks));
    marksFloor_ = keptMarksFloor;
    --depth;
    state = keptState;
    patternBase = keptBase;
}

void PDFInterpreter::drawImage(const PDFStream &stream, const PDFDict &dict, const PDFColorSpace::Lookup &lookup)
{
    // 1–2. The decoded image, once per stream (and fill colour for stencil masks).
    QPDFObjectHandle maskFlag = dict.object("/ImageMask");
    const bool isStencil = maskFlag.isBool() && maskFlag.getBoolValue();
    const RGBA fill = state.fill.solidColor();
    ImageKey key{pdfIdentity(stream.ref), isStencil ? std::optional<RGBA>(fill) : std::nullopt};
    QImage image;
    if (const auto hit = images.find(key); key.stream != 0 && hit != images.end()) {
        image = hit->second;
    } else if (key.stream != 0 && imagesUnread_.contains(key.stream)) {
        // Its data is not decoded again, however often it is painted.
        return;
    } else {
        // Decoding costs its pixels. Held to the memory for images, they are bounded by it: an
        // image is made when that holds it, whatever its count of pixels, and the page is refused
        // for it when not. A page run without one ends when they have used its work budget.
        const bool charged = imageBudget == nullptr;
        const qint64 w = dict.intValue("/Width").value_or(0), h = dict.intValue("/Height").value_or(0);
        qint64 declared = 0;
        if (w > 0 && h > 0 && __builtin_mul_overflow(w, h, &declared))
            declared = std::numeric_limits<qint64>::max();
        if (charged && declared > 0 && !spend(declared / pixelsPerUnit))
            return;
        // JPEG and JPEG 2000 data is made at the size its own header gives, whatever the
        // dictionary declares: each image is charged the pixels it is made of beyond those, and
        // held to the page's memory for images, before it is made (a soft mask too).
        const auto admit = [&](QSize size) {
            const qint64 pixels = qint64(size.width()) * size.height();
            const qint64 beyond = pixels - std::exchange(declared, 0);
            return (!charged || beyond <= 0 || spend(beyond / pixelsPerUnit)) && takeImageBytes(quint64(pixels) * 4);
        };
        // The data it is decoded from is held while it is, as its filters make it.
        const auto hold = [&](qint64 bytes) {
            if (bytes >= 0)
                return takeImageBytes(quint64(bytes));
            giveBackImageBytes(quint64(-bytes));
            return true;
        };
        const auto decoded = PDFImage::decode(stream, dict, fill, lookup, admit, hold);
        pdfTakeDecodedBytes();  // paid for by its pixels above
        if (!decoded) {
            // Not what the page's bounds refused: the image itself cannot be read.
            if (!budgetSpent())
                imagesUnread_.insert(key.stream);
            return;
        }
        image = *decoded;
        if (key.stream != 0)
            images.emplace(key, image);
    }

    // 3.
    flushText();

    // 4. M maps centred image coordinates to the document.
    double W = image.width(), H = image.height();
    const QTransform T = state.ctm * pageToDoc;
    QTransform M = QTransform(1 / W, 0, 0, -1 / H, 0.5, 0.5) * T;
    QPointF offset(0, 0);

    // 5. Keep only what the clip leaves visible. Where and how large the kept pixels are is found
    // first; they are made once the memory they take is had.
    std::optional<QRect> crop;
    if (state.clip) {
        const QRectF mapped = M.mapRect(QRectF(-W / 2, -H / 2, W, H)).adjusted(0.5, 0.5, -0.5, -0.5);
        if (!state.clip->boundingRect().contains(mapped)) {
            bool invertible = false;
            const QTransform inverse = M.inverted(&invertible);
            if (!invertible)
                return;
            const QRectF inImage = inverse.map(*state.clip).boundingRect().intersected(QRectF(-W / 2, -H / 2, W, H));
            // Rounded out to whole pixels where the pixels are: from the top-left corner. In
            // centred coordinates an odd size puts the pixel edges on halves. A clip on a pixel
            // edge comes back through the inverse matrix a rounding error off it, and rounding
            // that outwards would keep a whole row the clip hides, whose colour the smoothing
            // then carries inside: within the tolerance the edge is the edge.
            const QRectF px = inImage.translated(W / 2, H / 2);
            const auto down = [](double v) { return std::floor(v + pixelEdgeSlack); };
            const auto up = [](double v) { return std::ceil(v - pixelEdgeSlack); };
            const double left = std::max(0.0, down(px.left())), top = std::max(0.0, down(px.top()));
            const double right = std::min(W, up(px.right())), bottom = std::min(H, up(px.bottom()));
            if (!(right - left >= 1 && bottom - top >= 1))
                return;
            crop = QRect(int(left), int(top), int(right - left), int(bottom - top));
            // The kept pixels' centre, which lies on a half for an odd count.
            offset = QPointF((left + right) / 2 - W / 2, (top + bottom) / 2 - H / 2);
            W = right - left;
            H = bottom - top;
        }
    }

    // 6. Very large images shown very small keep twice the shown resolution.
    const double sx = std::hypot(M.m11(), M.m12());
    const double sy = std::hypot(M.m21(), M.m22());
    const double k = std::max(sx, sy);
    std::optional<QSize> smaller;
    const double fullW = W, fullH = H;
    const QTransform fullM = M;
    const QPointF fullOffset = offset;
    if (k < 0.5 && W * H > resampleAbove) {
        const double kk = std::max(2 * k, 1 / std::max(W, H));
        const double nw = std::max(1.0, std::round(W * kk));
        const double nh = std::max(1.0, std::round(H * kk));
        smaller = QSize(int(nw), int(nh));
        M = QTransform::fromScale(W / nw, H / nh) * M;
        offset = QPointF(offset.x() / (W / nw), offset.y() / (H / nh));
        W = nw;
        H = nh;
    }

    // 7–8. Position, rotation and signed scale from the matrix; a skew is not kept.
    const auto placement = [&](const QTransform &m, QPointF at, double &scaleX, double &scaleY, QPointF &position) {
        scaleX = std::hypot(m.m11(), m.m12());
        if (!(scaleX > 0) || !std::isfinite(scaleX))
            return false;
        position = m.map(at);
        scaleY = (m.m11() * m.m22() - m.m12() * m.m21()) / scaleX;
        return std::isfinite(position.x()) && std::isfinite(position.y()) && std::isfinite(scaleY);
    };
    double scaleX = 0, scaleY = 0;
    QPointF position;
    if (!placement(M, offset, scaleX, scaleY, position))
        return;

    // The layer's pixels are taken before they are made; a crop that is made smaller after it
    // holds its own while it is.
    const auto bytesOf = [](double w, double h) { return quint64(w) * quint64(h) * 4; };
    const quint64 layerBytes = bytesOf(W, H);
    const quint64 passing = crop && smaller ? bytesOf(fullW, fullH) : 0;
    if (!takeImageBytes(layerBytes + passing))
        return;
    if (crop) {
        const QImage cropped = image.copy(*crop);
        if (cropped.isNull())
            return;
        image = cropped;
    }
    if (smaller) {
        const QImage scaled = image.scaled(*smaller, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        if (!scaled.isNull()) {
            image = scaled;
        } else {
            // Kept at full size, as it was cropped: what that takes beyond the smaller one.
            if (!takeImageBytes(bytesOf(fullW, fullH) - std::min(layerBytes, bytesOf(fullW, fullH)))
                || !placement(fullM, fullOffset, scaleX, scaleY, position))
                return;
            M = fullM;
        }
    }
    if (passing > 0)
        giveBackImageBytes(passing);
    const double a = M.m11(), b = M.m12();
    const auto normalized = Bitmap::normalized(image);
    if (!normalized)
        return;

    // 9.
    Layer layer(LayerKind::raster, nextName(QStringLiteral("Image")));
    layer->transform.position.base = position;
    layer->transform.rotation = std::atan2(b, a) * 180 / M_PI;
    layer->transform.scale = QSizeF(scaleX, scaleY);
    layer->opacity.base = state.fillAlpha * state.groupAlpha;
    layer->blendMode = state.blend != BlendMode::normal ? state.blend : state.groupBlend;
    layer->inTime = 0;
    layer->outTime = duration;
    layer->raster = RasterContent{PixelImage(*normalized)};
    emit(layer);
}

}  // namespace quorl
