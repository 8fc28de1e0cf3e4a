#pragma once

// A PNG of one colour, however large, written in a moment: all its rows are alike, so a block of
// them is compressed once, standing alone (nothing in it refers back past its start), and the
// stream repeats it. Its pixels take seconds to decode. Needs zlib.

#include "png_writer.h"

#include <QByteArray>
#include <QFile>
#include <QRgb>
#include <QtEndian>

#include <zlib.h>

#include <algorithm>

namespace quorl::test {

namespace flatpng {

// Raw deflate of `data` as blocks that end on a byte boundary; `last`: the stream's final block.
inline QByteArray deflated(const QByteArray &data, bool last)
{
    z_stream z{};
    deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
    QByteArray out(int(deflateBound(&z, uLong(data.size()))) + 64, '\0');
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
    z.avail_in = uInt(data.size());
    z.next_out = reinterpret_cast<Bytef *>(out.data());
    z.avail_out = uInt(out.size());
    deflate(&z, last ? Z_FINISH : Z_FULL_FLUSH);
    out.resize(qsizetype(z.total_out));
    deflateEnd(&z);
    return out;
}

inline uLong adler(const QByteArray &data)
{
    return adler32(adler32(0, nullptr, 0), reinterpret_cast<const Bytef *>(data.constData()), uInt(data.size()));
}

}  // namespace flatpng

// An 8-bit RGB picture of width × height pixels all of `colour`.
inline QByteArray flatPng(int width, int height, QRgb colour)
{
    QByteArray header(13, '\0');
    qToBigEndian(quint32(width), header.data());
    qToBigEndian(quint32(height), header.data() + 4);
    header[8] = 8;  // bits a sample
    header[9] = 2;  // RGB
    const qsizetype rowBytes = 1 + 3 * qsizetype(width);
    // The first row says its colour; every row after it repeats the one above (filter "Up").
    QByteArray first(rowBytes, '\0');
    for (int x = 0; x < width; ++x) {
        first[1 + 3 * x] = char(qRed(colour));
        first[2 + 3 * x] = char(qGreen(colour));
        first[3 + 3 * x] = char(qBlue(colour));
    }
    QByteArray up(rowBytes, '\0');
    up[0] = 2;
    const int perBlock = int(std::max<qsizetype>(1, (qsizetype(1) << 20) / rowBytes));
    QByteArray block;
    for (int i = 0; i < perBlock; ++i)
        block += up;
    const int blocks = (height - 1) / perBlock, rest = (height - 1) % perBlock;
    QByteArray tail;
    for (int i = 0; i < rest; ++i)
        tail += up;

    const QByteArray packed = flatpng::deflated(block, false);
    QByteArray idat("\x78\xda", 2);
    idat += flatpng::deflated(first, false);
    uLong sum = flatpng::adler(first);
    const uLong blockSum = flatpng::adler(block);
    for (int i = 0; i < blocks; ++i) {
        idat += packed;
        sum = adler32_combine(sum, blockSum, z_off_t(block.size()));
    }
    idat += flatpng::deflated(tail, true);
    sum = adler32_combine(sum, flatpng::adler(tail), z_off_t(tail.size()));
    QByteArray check(4, '\0');
    qToBigEndian(quint32(sum), check.data());
    idat += check;
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", header) + pngChunk("IDAT", idat) + pngChunk("IEND", {});
}

// The same written to `path`; false when it could not be.
inline bool writeFlatPng(const QString &path, int width, int height, QRgb colour)
{
    QFile f(path);
    const QByteArray bytes = flatPng(width, height, colour);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

}  // namespace quorl::test
