// JPEG (libjpeg-turbo) and JPEG 2000 (OpenJPEG) data of PDF images, with the colour information
// inside the bytes: an embedded ICC profile when it fits, otherwise the device space of the
// component count (CMYK through the generic press profile).

#include "pdf_image.h"

#include "pdf_color_management.h"

#include "model/pixel_image.h"

#include <QScopeGuard>

#include <jpeglib.h>
#include <openjpeg.h>

#include <csetjmp>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

namespace quorl::PDFImage {

namespace {

// Rows of n-component 8-bit samples into the normalised layout, one at a time, so that no
// decoder holds all its samples beside the pixels made of them: an embedded ICC profile when it
// fits, otherwise the device space of the component count.
class ComponentRows {
public:
    ComponentRows(int width, int n, const QByteArray &icc, bool invertCmyk)
        : width_(width), n_(n), invert_(invertCmyk)
    {
        if (!icc.isEmpty())
            if (auto p = ColorManagement::profile(icc); p && p->channels() == n)
                embedded_ = std::move(p);
        profile_ = embedded_.get();
        if (!profile_ && n == 4)
            profile_ = &ColorManagement::genericCmyk();
        if (profile_ && !profile_->valid())
            profile_ = nullptr;
        if (invert_)
            scratch_.resize(size_t(width) * size_t(n));
    }
    // Whether it has a way to convert such samples (four components want a usable profile).
    bool usable() const { return profile_ || n_ == 1 || n_ == 3; }
    // A row of samples into a row of the image, whose alpha is already opaque.
    void convert(const uchar *in, uchar *out)
    {
        if (invert_) {
            for (size_t i = 0; i < scratch_.size(); ++i)
                scratch_[i] = uchar(255 - in[i]);
            in = scratch_.data();
        }
        if (profile_) {
            profile_->convert8(in, out, width_);
        } else if (n_ == 1) {
            for (int x = 0; x < width_; ++x)
                out[4 * x] = out[4 * x + 1] = out[4 * x + 2] = in[x];
        } else {
            for (int x = 0; x < width_; ++x)
                std::memcpy(out + 4 * x, in + 3 * x, 3);
        }
    }

private:
    int width_;
    int n_;
    bool invert_;
    std::shared_ptr<const ColorManagement::Profile> embedded_;
    const ColorManagement::Profile *profile_ = nullptr;
    std::vector<uchar> scratch_;
};

// An opaque white image of the normalised layout; null when it cannot be allocated.
QImage opaqueImage(int width, int height)
{
    QImage image(width, height, Bitmap::format);
    if (!image.isNull())
        image.fill(Qt::white);
    return image;
}

// ---- JPEG ---------------------------------------------------------------------------------------

struct JpegError {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

void jpegFail(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<JpegError *>(info->err)->jump, 1);
}

void jpegQuiet(j_common_ptr, int) {}

}  // namespace

std::optional<QImage> decodeJpeg(const QByteArray &bytes, const Admit &admit)
{
    if (bytes.isEmpty())
        return std::nullopt;
    jpeg_decompress_struct info{};
    JpegError error{};
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = jpegFail;
    error.manager.emit_message = jpegQuiet;
    // Everything the decoder allocates lives in `info` and in `buffers`, released on both the
    // normal and the error path; the pointer itself never changes after setjmp.
    struct Buffers {
        std::vector<uchar> row;
        JOCTET *icc = nullptr;
        unsigned int iccLength = 0;
        std::optional<ComponentRows> rows;
        QImage image;
        ~Buffers() { free(icc); }
    };
    auto *const buffers = new Buffers;
    if (setjmp(error.jump)) {
        jpeg_destroy_decompress(&info);
        delete buffers;
        return std::nullopt;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char *>(bytes.constData()), (unsigned long)bytes.size());
    jpeg_save_markers(&info, JPEG_APP0 + 2, 0xFFFF);
    jpeg_read_header(&info, TRUE);
    const bool cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
    if (cmyk)
        info.out_color_space = JCS_CMYK;
    else if (info.num_components == 1)
        info.out_color_space = JCS_GRAYSCALE;
    else
        info.out_color_space = JCS_RGB;
    jpeg_read_icc_profile(&info, &buffers->icc, &buffers->iccLength);
    // The size the decoder makes is the header's, whatever the image's dictionary says; asked
    // before anything of that size is allocated (a progressive image's coefficients are, on
    // starting).
    jpeg_calc_output_dimensions(&info);
    if (admit && !admit(QSize(int(info.output_width), int(info.output_height))))
        std::longjmp(error.jump, 1);
    jpeg_start_decompress(&info);
    const int width = int(info.output_width), height = int(info.output_height), n = info.output_components;
    if (width < 1 || height < 1 || (n != 1 && n != 3 && n != 4))
        std::longjmp(error.jump, 1);
    // Adobe's CMYK JPEGs store inverted ink values.
    const QByteArray icc = buffers->icc ? QByteArray(reinterpret_cast<const char *>(buffers->icc),
                                                     qsizetype(buffers->iccLength))
                                        : QByteArray();
    buffers->rows.emplace(width, n, icc, cmyk && info.saw_Adobe_marker);
    buffers->image = opaqueImage(width, height);
    if (!buffers->rows->usable() || buffers->image.isNull())
        std::longjmp(error.jump, 1);
    buffers->row.resize(size_t(width) * size_t(n));
    while (info.output_scanline < info.output_height) {
        const int y = int(info.output_scanline);
        JSAMPROW row = buffers->row.data();
        jpeg_read_scanlines(&info, &row, 1);
        buffers->rows->convert(buffers->row.data(), buffers->image.scanLine(y));
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    const std::unique_ptr<Buffers> owned(buffers);
    return std::move(owned->image);
}

// ---- JPEG 2000 ----------------------------------------------------------------------------------

namespace {

struct MemoryReader {
    const uchar *data;
    OPJ_SIZE_T size;
    OPJ_SIZE_T pos = 0;
};

OPJ_SIZE_T jpxRead(void *buffer, OPJ_SIZE_T count, void *user)
{
    auto *r = static_cast<MemoryReader *>(user);
    if (r->pos >= r->size)
        return OPJ_SIZE_T(-1);
    const OPJ_SIZE_T n = std::min(count, r->size - r->pos);
    std::memcpy(buffer, r->data + r->pos, n);
    r->pos += n;
    return n;
}

OPJ_OFF_T jpxSkip(OPJ_OFF_T count, void *user)
{
    auto *r = static_cast<MemoryReader *>(user);
    if (count < 0) {
        const OPJ_SIZE_T back = std::min(OPJ_SIZE_T(-count), r->pos);
        r->pos -= back;
        return -OPJ_OFF_T(back);
    }
    const OPJ_SIZE_T n = std::min(OPJ_SIZE_T(count), r->size - r->pos);
    r->pos += n;
    return OPJ_OFF_T(n);
}

OPJ_BOOL jpxSeek(OPJ_OFF_T to, void *user)
{
    auto *r = static_cast<MemoryReader *>(user);
    if (to < 0 || OPJ_SIZE_T(to) > r->size)
        return OPJ_FALSE;
    r->pos = OPJ_SIZE_T(to);
    return OPJ_TRUE;
}

void jpxQuiet(const char *, void *) {}

struct JpxParts {
    opj_codec_t *codec = nullptr;
    opj_stream_t *stream = nullptr;
    opj_image_t *image = nullptr;
    ~JpxParts()
    {
        if (image)
            opj_image_destroy(image);
        if (stream)
            opj_stream_destroy(stream);
        if (codec)
            opj_destroy_codec(codec);
    }
};

}  // namespace

std::optional<QImage> decodeJpx(const QByteArray &bytes, const Admit &admit, const Hold &hold)
{
    if (bytes.size() < 12)
        return std::nullopt;
    static const uchar jp2Signature[] = {0, 0, 0, 0x0c, 'j', 'P', ' ', ' '};
    const auto *data = reinterpret_cast<const uchar *>(bytes.constData());
    const bool boxed = std::memcmp(data, jp2Signature, sizeof jp2Signature) == 0;
    JpxParts p;
    p.codec = opj_create_decompress(boxed ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K);
    if (!p.codec)
        return std::nullopt;
    opj_set_error_handler(p.codec, jpxQuiet, nullptr);
    opj_set_warning_handler(p.codec, jpxQuiet, nullptr);
    opj_set_info_handler(p.codec, jpxQuiet, nullptr);
    opj_dparameters_t params;
    opj_set_default_decoder_parameters(&params);
    if (!opj_setup_decoder(p.codec, &params))
        return std::nullopt;
    MemoryReader reader{data, OPJ_SIZE_T(bytes.size())};
    p.stream = opj_stream_create(64 * 1024, OPJ_TRUE);
    if (!p.stream)
        return std::nullopt;
    opj_stream_set_user_data(p.stream, &reader, nullptr);
    opj_stream_set_user_data_length(p.stream, OPJ_UINT64(bytes.size()));
    opj_stream_set_read_function(p.stream, jpxRead);
    opj_stream_set_skip_function(p.stream, jpxSkip);
    opj_stream_set_seek_function(p.stream, jpxSeek);
    if (!opj_read_header(p.stream, p.codec, &p.image) || !p.image)
        return std::nullopt;
    const qint64 fullW = qint64(p.image->x1) - p.image->x0;
    const qint64 fullH = qint64(p.image->y1) - p.image->y0;
    if (fullW < 1 || fullH < 1 || p.image->numcomps < 1)
        return std::nullopt;
    // The size the decoder makes is the header's, whatever the image's dictionary says: the
    // image's grid, which no component exceeds. Asked before decoding.
    const qint64 madeW = fullW, madeH = fullH;
    if (madeW > std::numeric_limits<int>::max() || madeH > std::numeric_limits<int>::max())
        return std::nullopt;
    if (admit && !admit(QSize(int(madeW), int(madeH))))
        return std::nullopt;
    // The decoder's own planes, four bytes a sample of every component, are held while they are.
    const qint64 planes = madeW * madeH * 4 * qint64(p.image->numcomps);
    if (hold && !hold(planes))
        return std::nullopt;
    const auto givePlanesBack = qScopeGuard([&] {
        if (hold)
            hold(-planes);
    });
    if (!opj_decode(p.codec, p.stream, p.image) || !opj_end_decompress(p.codec, p.stream))
        return std::nullopt;

    const opj_image_t *im = p.image;
    const int comps = int(im->numcomps);
    const opj_image_comp_t &c0 = im->comps[0];
    const int width = int(c0.w);
    const int height = int(c0.h);
    if (width < 1 || height < 1 || width > madeW || height > madeH)
        return std::nullopt;
    // Colour channels: gray (+ alpha), RGB or YCC (+ alpha), CMYK.
    const int n = comps >= 4 && im->color_space == OPJ_CLRSPC_CMYK ? 4 : comps >= 3 ? 3 : 1;
    const auto usable = [](const opj_image_comp_t &c) { return c.data && c.w >= 1 && c.h >= 1 && c.prec >= 1 && c.prec <= 31; };
    for (int k = 0; k < n; ++k)
        if (!usable(im->comps[k]))
            return std::nullopt;
    const QByteArray icc = im->icc_profile_buf && im->icc_profile_len > 0
                               ? QByteArray(reinterpret_cast<const char *>(im->icc_profile_buf), qsizetype(im->icc_profile_len))
                               : QByteArray();
    ComponentRows rows(width, n, icc, false);
    QImage image = opaqueImage(width, height);
    if (!rows.usable() || image.isNull())
        return std::nullopt;
    // A fourth (or second) component after the colour ones is alpha.
    const opj_image_comp_t *alpha = comps == n + 1 && usable(im->comps[n]) ? &im->comps[n] : nullptr;
    std::vector<uchar> row(size_t(width) * size_t(n));
    for (int y = 0; y < height; ++y) {
        for (int k = 0; k < n; ++k) {
            const opj_image_comp_t &c = im->comps[k];
            const double scale = 255.0 / double((quint64(1) << c.prec) - 1);
            const double offset = c.sgnd ? double(quint64(1) << (c.prec - 1)) : 0;
            // Components may be subsampled; each pixel takes its nearest sample.
            const qint64 sy = std::min<qint64>(qint64(y) * c.h / height, c.h - 1);
            for (int x = 0; x < width; ++x) {
                const qint64 sx = std::min<qint64>(qint64(x) * c.w / width, c.w - 1);
                const double v = (double(c.data[sy * c.w + sx]) + offset) * scale;
                row[size_t(x) * n + k] = uchar(std::lround(std::clamp(v, 0.0, 255.0)));
            }
        }
        if (n == 3 && im->color_space == OPJ_CLRSPC_SYCC) {
            for (size_t i = 0; i + 2 < row.size(); i += 3) {
                const double yy = row[i], cb = row[i + 1] - 128.0, cr = row[i + 2] - 128.0;
                row[i] = uchar(std::clamp(yy + 1.402 * cr, 0.0, 255.0));
                row[i + 1] = uchar(std::clamp(yy - 0.344136 * cb - 0.714136 * cr, 0.0, 255.0));
                row[i + 2] = uchar(std::clamp(yy + 1.772 * cb, 0.0, 255.0));
            }
        }
        uchar *out = image.scanLine(y);
        rows.convert(row.data(), out);
        if (alpha) {
            const opj_image_comp_t &a = *alpha;
            const double scale = 255.0 / double((quint64(1) << a.prec) - 1);
            const qint64 sy = std::min<qint64>(qint64(y) * a.h / height, a.h - 1);
            for (int x = 0; x < width; ++x) {
                const qint64 sx = std::min<qint64>(qint64(x) * a.w / width, a.w - 1);
                const uchar m = uchar(std::clamp(a.data[sy * a.w + sx] * scale, 0.0, 255.0));
                for (int c = 0; c < 4; ++c)
                    out[4 * x + c] = uchar(out[4 * x + c] * m / 255);
            }
        }
    }
    return image;
}

}  // namespace quorl::PDFImage
