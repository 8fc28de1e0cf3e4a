#pragma once

// PNG files of any colour type and bit depth, written byte by byte (Qt writes palettes of 1 and
// 8 bits only): palettes of 1, 2, 4 and 8 bits with or without transparency, low-bit grey.

#include <QByteArray>
#include <QList>
#include <QRgb>
#include <QtEndian>

#include <functional>

namespace quorl::test {

struct PngSpec {
    enum ColourType { grey = 0, palette = 3 };
    int width = 1;
    int height = 1;
    ColourType type = palette;
    int depth = 8;             // bits a sample: 1, 2, 4 or 8
    QList<QRgb> colours;       // the palette (its alpha goes to a tRNS chunk when any is below 255)
    std::function<int(int x, int y)> sample;  // the index or grey level at a pixel
};

inline quint32 pngCrc(const QByteArray &bytes)
{
    quint32 crc = 0xffffffffu;
    for (const char c : bytes) {
        crc ^= quint8(c);
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

inline QByteArray pngChunk(const char *type, const QByteArray &data)
{
    QByteArray out(4, '\0');
    qToBigEndian(quint32(data.size()), out.data());
    const QByteArray body = QByteArray(type, 4) + data;
    QByteArray crc(4, '\0');
    qToBigEndian(pngCrc(body), crc.data());
    return out + body + crc;
}

inline QByteArray pngBytes(const PngSpec &spec)
{
    QByteArray header(13, '\0');
    qToBigEndian(quint32(spec.width), header.data());
    qToBigEndian(quint32(spec.height), header.data() + 4);
    header[8] = char(spec.depth);
    header[9] = char(spec.type);
    QByteArray png = QByteArray("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", header);
    if (spec.type == PngSpec::palette) {
        QByteArray plte, trns;
        bool translucent = false;
        for (const QRgb c : spec.colours) {
            plte += char(qRed(c));
            plte += char(qGreen(c));
            plte += char(qBlue(c));
            trns += char(qAlpha(c));
            translucent = translucent || qAlpha(c) < 255;
        }
        png += pngChunk("PLTE", plte);
        if (translucent)
            png += pngChunk("tRNS", trns);
    }
    const int rowBytes = (spec.width * spec.depth + 7) / 8;
    QByteArray raw;
    raw.reserve(qsizetype(spec.height) * (rowBytes + 1));
    for (int y = 0; y < spec.height; ++y) {
        QByteArray row(rowBytes + 1, '\0');  // filter type 0
        for (int x = 0; x < spec.width; ++x) {
            const int bit = x * spec.depth;
            const int shift = 8 - spec.depth - bit % 8;
            row[1 + bit / 8] = char(quint8(row[1 + bit / 8]) | quint8(spec.sample(x, y) << shift));
        }
        raw += row;
    }
    // qCompress puts the length before a zlib stream, which is what IDAT holds.
    png += pngChunk("IDAT", qCompress(raw, 9).mid(4));
    return png + pngChunk("IEND", {});
}

}  // namespace quorl::test
