#pragma once

// An SVG read as a picture, made safe to hand to Qt's reader. That reader takes namespaces as
// plain text (an undeclared prefix is no error to it), opens any file an image or a stylesheet
// instruction names, decodes every picture the SVG holds at its own size, and holds the whole
// SVG parsed, then draws all of it, before any of it can be refused or abandoned. So the SVG is
// read here first, as that reader reads it, and written anew with nothing in it that names
// anything outside itself; only that copy reaches Qt. Whatever cannot be read here is refused,
// with its reason.

#include "pixel_image.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace quorl::Bitmap {

// The most an SVG read as a picture may hold, the SVGs it holds included. What Qt's reader
// holds parsed and the time it takes follow these.
struct SvgLimits {
    // Characters of markup and text, its entities expanded and the pictures it holds included.
    static constexpr qint64 text = qint64(32) << 20;
    static constexpr qint64 elements = 100'000;
    // Elements open inside one another, the root among them: Qt's reader refuses an SVG that
    // nests deeper, without a reason.
    static constexpr int nesting = 2048;
    // Characters drawn as text: each is laid out and drawn as a path, far slower than a shape.
    static constexpr qint64 glyphs = 50'000;
    // SVGs held inside SVGs.
    static constexpr int depth = 8;
};

struct SvgReading {
    // The SVG as Qt's reader is given it, in UTF-8: its elements, attributes and text as they
    // were read (entities expanded), without processing instructions, a DTD or comments; an image
    // only as the bytes it holds (an SVG among them made safe the same way), any other reference
    // only to one of its own elements. Empty when it is refused or the read is abandoned.
    QByteArray svg;
    // The pictures it holds, as their headers tell (an SVG by the size it is drawn at): Qt's
    // reader decodes each beside the picture it makes.
    QList<Claim> held;
    // About the most memory Qt's reader takes holding it parsed.
    quint64 parsing = 0;
    // Why it is not read, as a sentence naming the file; empty when it is, or the read was
    // abandoned.
    QString refusal;
};

// The SVG's bytes (not compressed), from the file `fileName`.
SvgReading readSvg(const QByteArray &bytes, const QString &fileName, const Abandoned &abandoned = {});

}  // namespace quorl::Bitmap
