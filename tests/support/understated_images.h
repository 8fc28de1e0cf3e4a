#pragma once

// Image files whose headers tell a smaller size than Qt's readers decode them to: what a budget
// that believed the headers would count at a few bytes and then hold at full size.

#include <QByteArray>
#include <QtEndian>

namespace quorl::test {

namespace understated {

inline void le16(QByteArray &out, quint32 v)
{
    char b[2];
    qToLittleEndian(quint16(v), b);
    out.append(b, 2);
}

inline void le32(QByteArray &out, quint32 v)
{
    char b[4];
    qToLittleEndian(v, b);
    out.append(b, 4);
}

}  // namespace understated

// A GIF of a few dozen bytes: one 1 × 1 frame on a `side` × `side` screen. Past 2000 pixels,
// Qt's reader reports the frame's size (a screen so much larger it takes for a mistake) and
// decodes the whole screen. Each `seed` (below 65,536) gives other bytes.
inline QByteArray screenGif(int side, int seed)
{
    using namespace understated;
    QByteArray gif("GIF89a");
    le16(gif, quint32(side));
    le16(gif, quint32(side));
    gif.append(char(0x80));  // a table of two colours
    gif.append(char(0));
    gif.append(char(0));
    gif.append(char(seed & 0xff));
    gif.append(char((seed >> 8) & 0xff));
    gif.append(char(0x40));
    gif.append("\xff\xff\xff", 3);
    gif.append(char(0x2c));  // the frame
    le16(gif, 0);
    le16(gif, 0);
    le16(gif, 1);
    le16(gif, 1);
    gif.append(char(0));
    gif.append("\x02\x02\x44\x01\x00", 5);  // one pixel's codes
    gif.append(char(0x3b));
    return gif;
}

// An icon (`type` 1) or cursor (2) whose one entry's directory says 16 × 16 and which holds the
// PNG: Qt's reader reports the directory's size and decodes the PNG at its own. Each `seed`
// (below 256) gives other bytes around the same PNG.
inline QByteArray iconHolding(const QByteArray &png, int type = 1, int seed = 0)
{
    using namespace understated;
    QByteArray ico;
    le16(ico, 0);
    le16(ico, quint32(type));
    le16(ico, 1);
    ico.append(char(16));
    ico.append(char(16));
    ico.append(char(seed));  // the colour count, which a PNG entry does not use
    ico.append(char(0));
    le16(ico, 1);
    le16(ico, 32);
    le32(ico, quint32(png.size()));
    le32(ico, 22);
    return ico + png;
}

}  // namespace quorl::test
