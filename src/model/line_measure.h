#pragma once

// One line of type measured as the text layout's shaping measures it, without loading glyphs
// again and again: Qt's font engines keep no metrics for glyphs past 255 pixels, and the layout
// works at a reference size far above that, so every glyph of every line it shapes is loaded
// from the font afresh. Here HarfBuzz shapes the line against the same font tables (read from
// the face's file, once checked to be the file Qt reads), asking for advances that are taken
// from Qt's engine once per face, size and glyph and then kept for every thread; the overhang of
// the line's last glyph is taken from Qt the same way. The width is the layout's to the last
// bit: the same shaper, the same advances in the same fixed point, the same sums.
//
// Only lines whose laying out this can follow exactly are measured: one face holding every
// character, Latin and common characters that are each one cluster of their own or one of a
// ligature, no tabs, spaces other than U+0020, marks or format characters. The caller lays out
// any other line with Qt.
//
// Any thread may measure; each keeps its own HarfBuzz font and Qt engine for the face.

#include "font_resolver.h"

#include <QFont>
#include <QString>

#include <optional>

namespace quorl {

struct MeasuredLine {
    double width = 0;      // as QTextLine::naturalTextWidth gives it, pixels of the font
    qsizetype glyphs = 0;  // how many glyphs the line shapes to
};

// `line` in `font` (`face`'s QFont at a pixel size, with its letter spacing when absolute), as
// one unwrapped line of a QTextLayout with design metrics and trailing spaces included, laid out
// at the width the text layout gives it: room to spare for a line that ends in a word, none
// otherwise.
std::optional<MeasuredLine> measureLine(const ResolvedFont &face, const QFont &font, const QString &line);

}  // namespace quorl
