#include "pdf_image.h"

#include "pdf_color_management.h"

#include "model/pixel_image.h"

#include <qpdf/QPDF.hh>

#include <QColorSpace>
#include <QHash>
#include <QPainter>
#include <QScopeGuard>

#include <cmath>
#include <utility>

namespace quorl::PDFImage {

namespace {

enum class Format { samples, jpeg, jpx };

struct Encoded {
    QByteArray bytes;
    Format format = Format::samples;
    qsizetype held = 0;  // of the bytes, what the decoding holds until it gives them back
};

QList<QString> filterNames(QPDFObjectHandle stream)
{
    QList<QString> names;
    QPDFObjectHandle f = stream.getDict().getKey("/Filter");
    if (f.isName()) {
        names.append(PDFObject(f).name);
    } else if (f.isArray()) {
        const int n = f.getArrayNItems();
        for (int i = 0; i < n; ++i)
            names.append(PDFObject(f.getArrayItem(i)).name);
    }
    return names;
}

// The format of an image stream's data: JPEG and JPEG 2000 by its last filter.
Format formatOf(QPDFObjectHandle stream)
{
    const QList<QString> filters = filterNames(stream);
    const QString last = filters.isEmpty() ? QString() : filters.last();
    if (last == u"DCTDecode" || last == u"DCT")
        return Format::jpeg;
    if (last == u"JPXDecode")
        return Format::jpx;
    return Format::samples;
}

// A stream of `owner` holding `raw` under other filters and parameters, decoded up to `limit`
// bytes and emptied again.
std::optional<QByteArray> decodedAs(QPDF *owner, const std::string &raw, QPDFObjectHandle filters,
                                    QPDFObjectHandle parms, qsizetype limit, const Hold &hold)
{
    if (!owner)
        return std::nullopt;
    QPDFObjectHandle scratch = QPDFObjectHandle::newStream(owner, raw);
    scratch.replaceStreamData(raw, filters, parms);
    auto data = pdfDecodedData(scratch, limit, qpdf_dl_specialized, hold);
    scratch.replaceStreamData(std::string(), QPDFObjectHandle::newNull(), QPDFObjectHandle::newNull());
    return data;
}

std::optional<std::string> rawBytes(QPDFObjectHandle stream)
{
    const auto rawData = stream.getRawStreamData();
    if (!rawData)
        return std::nullopt;
    return std::string(reinterpret_cast<const char *>(rawData->getBuffer()), rawData->getSize());
}

// The stream's decode parameters with those of its last filter's predictor bounded to rows of
// `need` bytes; nothing when its rows are no longer. A predictor decodes a row from its start,
// and what the image reads all lies in its first row then, so those bytes come out the same;
// but a row is made whole before any of it is passed on, and a file may declare rows of
// gigabytes around a few bytes of data.
std::optional<QPDFObjectHandle> rowsBoundedTo(QPDFObjectHandle stream, const QList<QString> &filters, qsizetype need)
{
    if (filters.isEmpty())
        return std::nullopt;
    const QString &last = filters.last();
    if (last != u"FlateDecode" && last != u"Fl" && last != u"LZWDecode" && last != u"LZW")
        return std::nullopt;
    // One dictionary stands for every filter, as the filters read it.
    QPDFObjectHandle all = stream.getDict().getKey("/DecodeParms");
    const bool perFilter = all.isArray();
    QPDFObjectHandle own = perFilter ? (all.getArrayNItems() >= filters.size() ? all.getArrayItem(int(filters.size() - 1))
                                                                               : QPDFObjectHandle::newNull())
                                     : all;
    if (!own.isDictionary())
        return std::nullopt;
    const auto integer = [&](const char *key, qint64 otherwise) {
        QPDFObjectHandle v = own.getKey(key);
        return v.isInteger() ? std::clamp<qint64>(v.getIntValue(), std::numeric_limits<int>::min(),
                                                  std::numeric_limits<int>::max())
                             : otherwise;
    };
    const qint64 predictor = integer("/Predictor", 1);
    const qint64 columns = integer("/Columns", 1), colors = integer("/Colors", 1), bits = integer("/BitsPerComponent", 8);
    if (predictor < 2 || columns < 1 || colors < 1 || bits < 1 || need < 1)
        return std::nullopt;
    qint64 rowBits = 0;
    const qint64 pixelBits = colors * bits;
    if (!__builtin_mul_overflow(columns, pixelBits, &rowBits) && (rowBits + 7) / 8 <= need)
        return std::nullopt;
    // The fewest columns whose row still holds `need` bytes.
    const qint64 enough = (qint64(need) * 8 + pixelBits - 1) / pixelBits;
    QPDFObjectHandle bounded = own.shallowCopy();
    bounded.replaceKey("/Columns", QPDFObjectHandle::newInteger(enough));
    if (!perFilter && filters.size() == 1)
        return bounded;
    QPDFObjectHandle parms = QPDFObjectHandle::newArray();
    for (qsizetype i = 0; i + 1 < filters.size(); ++i)
        parms.appendItem(perFilter ? (i < all.getArrayNItems() ? all.getArrayItem(int(i)) : QPDFObjectHandle::newNull())
                                   : all);
    parms.appendItem(bounded);
    return parms;
}

// The stream's bytes with every general filter undone, at most `need` of them (what the rows of
// a stencil or sample image read); JPEG and JPEG 2000 data stay encoded, as the image decoders
// read them. What the filters make is held (`hold`) until the decoding gives it back.
std::optional<Encoded> encodedData(QPDFObjectHandle stream, qsizetype need, const Hold &hold)
{
    const QList<QString> filters = filterNames(stream);
    Encoded out;
    out.format = formatOf(stream);
    if (out.format == Format::samples) {
        std::optional<QByteArray> data;
        if (const auto parms = rowsBoundedTo(stream, filters, need)) {
            if (const auto raw = rawBytes(stream))
                data = decodedAs(stream.getOwningQPDF(), *raw, stream.getDict().getKey("/Filter"), *parms, need, hold);
        } else {
            data = pdfDecodedData(stream, need, qpdf_dl_specialized, hold);
        }
        if (!data)
            return std::nullopt;
        out.bytes = std::move(*data);
        out.held = hold ? out.bytes.size() : 0;
        return out;
    }
    const auto raw = rawBytes(stream);
    if (!raw)
        return std::nullopt;
    if (filters.size() == 1) {
        out.bytes = QByteArray(raw->data(), qsizetype(raw->size()));
        return out;
    }
    // Filters in front of the image codec (rare): undone on a scratch stream.
    QPDFObjectHandle front = QPDFObjectHandle::newArray();
    QPDFObjectHandle parms = QPDFObjectHandle::newArray();
    QPDFObjectHandle allParms = stream.getDict().getKey("/DecodeParms");
    for (qsizetype i = 0; i + 1 < filters.size(); ++i) {
        front.appendItem(QPDFObjectHandle::newName(("/" + filters[i]).toStdString()));
        parms.appendItem(allParms.isArray() && i < allParms.getArrayNItems() ? allParms.getArrayItem(int(i))
                                                                              : QPDFObjectHandle::newNull());
    }
    auto data = decodedAs(stream.getOwningQPDF(), *raw, front, parms, maxDataBytes, hold);
    if (!data)
        return std::nullopt;
    out.bytes = std::move(*data);
    out.held = hold ? out.bytes.size() : 0;
    return out;
}

// Row bytes and total bytes of a packed image; nothing when the products overflow.
std::optional<std::pair<qint64, qint64>> layout(qint64 width, qint64 height, qint64 bitsPerPixel)
{
    qint64 rowBits = 0, total = 0;
    if (__builtin_mul_overflow(width, bitsPerPixel, &rowBits) || rowBits > std::numeric_limits<qint64>::max() - 7)
        return std::nullopt;
    const qint64 row = (rowBits + 7) / 8;
    if (__builtin_mul_overflow(row, height, &total))
        return std::nullopt;
    return std::make_pair(row, total);
}

// Whether an image of that size has sides an image can have.
bool fitsImage(qint64 width, qint64 height)
{
    return width >= 1 && height >= 1 && width <= std::numeric_limits<int>::max()
        && height <= std::numeric_limits<int>::max();
}

QImage blankImage(qint64 width, qint64 height, uchar fill)
{
    QImage image(int(width), int(height), Bitmap::format);
    if (!image.isNull())
        image.fill(fill == 0 ? Qt::transparent : Qt::white);
    return image;
}

std::optional<QImage> stencil(const QByteArray &data, qint64 width, qint64 height, const PDFDict &dict,
                              const RGBA &fill)
{
    bool paintOnes = false;
    if (const auto decode = dict.array("/Decode")) {
        const QList<double> d = decode->numbers();
        paintOnes = !d.isEmpty() && d[0] == 1;
    }
    const auto sizes = layout(width, height, 1);
    if (!sizes || data.size() < sizes->second)
        return std::nullopt;
    const qint64 row = sizes->first;
    QImage image = blankImage(width, height, 0);
    if (image.isNull())
        return std::nullopt;
    auto byte = [](double v) { return uchar(std::clamp(v, 0.0, 1.0) * 255); };
    const double a = std::clamp(fill.a, 0.0, 1.0);
    const uchar px[4] = {byte(fill.r * a), byte(fill.g * a), byte(fill.b * a), byte(a)};
    const auto *bytes = reinterpret_cast<const uchar *>(data.constData());
    for (qint64 y = 0; y < height; ++y) {
        uchar *out = image.scanLine(int(y));
        const uchar *in = bytes + y * row;
        for (qint64 x = 0; x < width; ++x) {
            const bool one = (in[x >> 3] >> (7 - (x & 7))) & 1;
            if (one == paintOnes)
                std::memcpy(out + x * 4, px, 4);
        }
    }
    return image;
}

void pack(const RGBA &c, uchar *out)
{
    auto byte = [](double v) { return uchar(v <= 0 || !std::isfinite(v) ? 0 : v > 1 ? 255 : int(v * 255)); };
    out[0] = byte(c.r);
    out[1] = byte(c.g);
    out[2] = byte(c.b);
}

// Eight-bit samples the colour engine converts whole: device and ICC spaces without Decode.
std::optional<QImage> direct(const QByteArray &data, qint64 width, qint64 height, qint64 row, const PDFColorSpace &space)
{
    using K = PDFColorSpace::Kind;
    const int n = space.componentCount();
    QImage image = blankImage(width, height, 255);
    if (image.isNull())
        return std::nullopt;
    const auto *bytes = reinterpret_cast<const uchar *>(data.constData());
    const ColorManagement::Profile *profile = nullptr;
    if (space.kind == K::cmyk)
        profile = &ColorManagement::genericCmyk();
    else if (space.kind == K::icc)
        profile = space.parts() ? space.parts()->profile.get() : nullptr;
    if ((space.kind == K::cmyk || space.kind == K::icc) && (!profile || !profile->valid()))
        return std::nullopt;
    for (qint64 y = 0; y < height; ++y) {
        const uchar *in = bytes + y * row;
        uchar *out = image.scanLine(int(y));
        if (profile) {
            profile->convert8(in, out, int(width));
        } else if (n == 1) {
            for (qint64 x = 0; x < width; ++x)
                out[4 * x] = out[4 * x + 1] = out[4 * x + 2] = in[x];
        } else {
            for (qint64 x = 0; x < width; ++x)
                std::memcpy(out + 4 * x, in + 3 * x, 3);
        }
    }
    return image;
}

}  // namespace

std::optional<QImage> raw(const QByteArray &data, qint64 width, qint64 height, qint64 bits, const PDFColorSpace &space,
                          const std::optional<QList<double>> &decode)
{
    using K = PDFColorSpace::Kind;
    if (bits != 1 && bits != 2 && bits != 4 && bits != 8 && bits != 16)
        return std::nullopt;
    if (!fitsImage(width, height))
        return std::nullopt;
    const int n = space.componentCount();
    const auto sizes = layout(width, height, qint64(n) * bits);
    if (!sizes || data.size() < sizes->second)
        return std::nullopt;
    const qint64 row = sizes->first;

    const bool useDecode = decode && decode->size() >= 2 * n;
    if (!useDecode && bits == 8 && (space.kind == K::icc || space.kind == K::gray || space.kind == K::rgb
                                    || space.kind == K::cmyk))
        if (auto image = direct(data, width, height, row, space))
            return image;

    const qint64 maxSample = (qint64(1) << bits) - 1;
    QList<double> dmin(n), dmax(n);
    for (int i = 0; i < n; ++i) {
        if (useDecode) {
            dmin[i] = (*decode)[2 * i];
            dmax[i] = (*decode)[2 * i + 1];
        } else if (space.kind == K::indexed) {
            dmin[i] = 0;
            dmax[i] = double(maxSample);
        } else if (space.kind == K::lab) {
            // L from 0 to 100, a and b over the space's own ranges.
            const QList<double> &r = space.parts() ? space.parts()->labRange : QList<double>{-100, 100, -100, 100};
            dmin[i] = i == 0 ? 0 : r[2 * (i - 1)];
            dmax[i] = i == 0 ? 100 : r[2 * (i - 1) + 1];
        } else {
            dmin[i] = 0;
            dmax[i] = 1;
        }
    }

    QImage image = blankImage(width, height, 255);
    if (image.isNull())
        return std::nullopt;
    const auto *bytes = reinterpret_cast<const uchar *>(data.constData());
    auto sampleAt = [&](qint64 bit) -> quint32 {
        const uchar *p = bytes + (bit >> 3);
        switch (bits) {
        case 8:
            return p[0];
        case 16:
            return (quint32(p[0]) << 8) | p[1];
        default:
            return (p[0] >> (8 - bits - (bit & 7))) & quint32(maxSample);
        }
    };

    // One conversion per distinct colour: by raw sample for one component, by the raw samples
    // packed together for several (exact, so distinct colours never share an entry). The cache
    // stops growing at a bound; colours past it are converted each time.
    constexpr qsizetype maxCached = 1 << 20;
    QHash<quint64, std::array<uchar, 3>> cache;
    QList<double> values(n);
    const bool packable = qint64(n) * bits <= 64;
    const bool rgb = space.kind == K::rgb;
    for (qint64 y = 0; y < height; ++y) {
        uchar *out = image.scanLine(int(y));
        const qint64 rowBit = y * row * 8;
        for (qint64 x = 0; x < width; ++x) {
            quint64 key = 0;
            for (int j = 0; j < n; ++j) {
                const quint32 s = sampleAt(rowBit + (x * n + j) * bits);
                if (packable)
                    key = (key << bits) | s;
                values[j] = dmin[j] + double(s) * (dmax[j] - dmin[j]) / double(maxSample);
            }
            uchar *px = out + 4 * x;
            if (rgb && n == 3) {
                pack(RGBA(values[0], values[1], values[2]), px);
                continue;
            }
            if (packable) {
                const auto hit = cache.constFind(key);
                if (hit != cache.constEnd()) {
                    std::memcpy(px, hit->data(), 3);
                    continue;
                }
            }
            std::array<uchar, 3> c;
            pack(space.rgba(values), c.data());
            if (packable && cache.size() < maxCached)
                cache.insert(key, c);
            std::memcpy(px, c.data(), 3);
        }
    }
    return image;
}

namespace {

std::optional<QImage> decodeImage(const PDFStream &stream, const PDFDict &dict, const RGBA &fill,
                                  const PDFColorSpace::Lookup &lookup, const Admit &admit, const Hold &hold,
                                  bool withSoftMask)
{
    try {
        const auto width = dict.intValue("/Width");
        const auto height = dict.intValue("/Height");
        if (!width || !height || *width < 1 || *height < 1)
            return std::nullopt;
        QPDFObjectHandle isMask = dict.object("/ImageMask");
        const bool stencilMask = isMask.isBool() && isMask.getBoolValue();
        const Format format = formatOf(stream.ref);
        // Stencil and sample images read the rows they declare and no more: the data past them
        // is not decoded. One whose rows cannot be counted, or that no image can hold, is not
        // made, and none of its data is decoded.
        std::optional<PDFColorSpace> space;
        qint64 bits = 1;
        std::optional<QList<double>> decode;
        qsizetype need = maxDataBytes;
        if (stencilMask || format == Format::samples) {
            if (!fitsImage(*width, *height))
                return std::nullopt;
            if (!stencilMask) {
                QPDFObjectHandle csObject = dict.object("/ColorSpace");
                space = PDFColorSpace::make(csObject.isNull() ? std::nullopt : std::optional(csObject), lookup);
                bits = dict.intValue("/BitsPerComponent").value_or(8);
                if (bits != 1 && bits != 2 && bits != 4 && bits != 8 && bits != 16)
                    return std::nullopt;
                if (const auto d = dict.array("/Decode"))
                    decode = d->numbers();
            }
            const auto rows = layout(*width, *height, space ? qint64(space->componentCount()) * bits : 1);
            if (!rows)
                return std::nullopt;
            need = qsizetype(rows->second);
        }
        std::optional<Encoded> data = encodedData(stream.ref, need, hold);
        if (!data)
            return std::nullopt;
        // The data is given back once the pixels are made from it, or not.
        qsizetype held = data->held;
        const auto giveBack = [&] {
            if (held > 0)
                hold(-qint64(std::exchange(held, 0)));
        };
        const auto onExit = qScopeGuard(giveBack);
        const auto admitDeclared = [&] { return !admit || admit(QSize(int(*width), int(*height))); };
        std::optional<QImage> image;
        if (stencilMask) {
            if (!admitDeclared())
                return std::nullopt;
            image = stencil(data->bytes, *width, *height, dict, fill);
        } else if (data->format == Format::samples) {
            if (!space)
                return std::nullopt;
            if (!admitDeclared())
                return std::nullopt;
            image = raw(data->bytes, *width, *height, bits, *space, decode);
        } else if (data->format == Format::jpeg) {
            image = decodeJpeg(data->bytes, admit);
        } else {
            image = decodeJpx(data->bytes, admit, hold);
        }
        data.reset();
        giveBack();
        if (!image)
            return std::nullopt;
        if (withSoftMask) {
            QPDFObjectHandle smask = dict.object("/SMask");
            if (smask.isStream())
                if (const auto maskDict = PDFStream{smask}.dict())
                    if (const auto mask =
                            alphaMask(PDFStream{smask}, *maskDict, image->width(), image->height(), admit, hold))
                        return applying(*mask, *image);
        }
        return image;
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

}  // namespace

std::optional<QImage> decode(const PDFStream &stream, const PDFDict &dict, const RGBA &fill,
                             const PDFColorSpace::Lookup &lookup, const Admit &admit, const Hold &hold)
{
    // A soft mask refused leaves no image: not the image unmasked, as a mask that fails would.
    bool refused = false;
    const Admit asked = [&](QSize size) {
        if (!admit || admit(size))
            return true;
        refused = true;
        return false;
    };
    const Hold held = [&](qint64 bytes) {
        if (!hold || hold(bytes))
            return true;
        refused = true;
        return false;
    };
    std::optional<QImage> image = decodeImage(stream, dict, fill, lookup, admit ? asked : Admit(),
                                              hold ? held : Hold(), true);
    if (refused)
        return std::nullopt;
    // Said to be sRGB, which it is, before anything shares it: a layer made of it then shares its
    // pixels instead of copying them to say so.
    if (image)
        image->setColorSpace(QColorSpace::SRgb);
    return image;
}

std::optional<QByteArray> alphaMask(const PDFStream &stream, const PDFDict &dict, int width, int height,
                                    const Admit &admit, const Hold &hold)
{
    // The soft mask's own soft mask is not read: a mask that names itself ends here.
    const auto image = decodeImage(stream, dict, RGBA(0, 0, 0, 1), {}, admit, hold, false);
    if (!image || width < 1 || height < 1)
        return std::nullopt;
    QImage gray = image->size() == QSize(width, height)
                      ? *image
                      : image->scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    if (gray.isNull())
        return std::nullopt;
    gray = gray.convertToFormat(Bitmap::format);
    QByteArray mask(qsizetype(width) * height, '\0');
    auto *out = reinterpret_cast<uchar *>(mask.data());
    for (int y = 0; y < height; ++y) {
        const uchar *in = gray.constScanLine(y);
        for (int x = 0; x < width; ++x) {
            const uchar *p = in + 4 * x;
            // Drawn into a gray bitmap starting black: luminance of the premultiplied colour.
            out[qsizetype(y) * width + x] = uchar((p[0] * 77 + p[1] * 150 + p[2] * 29 + 128) >> 8);
        }
    }
    return mask;
}

QImage applying(const QByteArray &mask, const QImage &image)
{
    QImage out = image.convertToFormat(Bitmap::format);
    if (out.isNull() || mask.size() < qsizetype(out.width()) * out.height())
        return image;
    const auto *m = reinterpret_cast<const uchar *>(mask.constData());
    for (int y = 0; y < out.height(); ++y) {
        uchar *row = out.scanLine(y);
        const uchar *mr = m + qsizetype(y) * out.width();
        for (int x = 0; x < out.width(); ++x)
            for (int c = 0; c < 4; ++c)
                row[4 * x + c] = uchar(row[4 * x + c] * mr[x] / 255);
    }
    return out;
}

}  // namespace quorl::PDFImage
