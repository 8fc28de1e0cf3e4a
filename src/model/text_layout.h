#pragma once

// The laid-out, measured text of a text layer at one time: one line per line feed, never
// wrapped, the block centred on the layer's origin (y down) with each line placed by the
// alignment. Used for layer bounds, drawing, agent views and conversion to outlines.
//
// Layout happens at one fixed reference pixel size and is scaled to the font size: Qt only
// lays out at whole pixel sizes, and an animated font size must grow smoothly. Unhinted
// design metrics make that scaling exact.
//
// Shaping is the costly part, so the shaped lines are kept in a cache per thread, keyed by
// everything shaping reads: the string, the font name, and the font size and tracking when
// they change the shaping (letter spacing and tab stops are set in reference units). An edit
// to any of them looks up another entry, so a cached layout is never stale; entries unused
// longest leave first once the cache passes its byte budget. Placement (alignment, line
// pitch), colour and reveal are cheap and worked out on every construction.
//
// Drawing needs no second layout: for each line, concatenate `transform` and draw each of
// `visibleGlyphRuns` at the origin with a pen of `color()` (the renderer redraws the runs at
// the device's pixel size rather than scaling the reference glyphs).
//
// A layout holds Qt font engines: use it on the thread that built it (any thread, in a
// process with a QGuiApplication).

#include "font_resolver.h"
#include "layer_content.h"

#include <QGlyphRun>
#include <QList>
#include <QPainterPath>
#include <QSizeF>
#include <QTransform>

#include <memory>
#include <optional>

namespace quorl {

struct ShapedText;

class TextLayout {
public:
    // Qt's font size for laying out; glyph runs are at this size.
    static constexpr int referencePixelSize = 1000;

    struct Line {
        // Every glyph of the line, in the line's own space: the reference pixel size, the base
        // line at y = 0 and the line's start at x = 0. Runs come from more than one font when
        // a character the font lacks falls back to another installed font.
        QList<QGlyphRun> glyphRuns;
        // The glyphs of the characters the reveal shows (all of them at reveal 1).
        QList<QGlyphRun> visibleGlyphRuns;
        // Line space → layer space: the scale to the font size and the line's place.
        QTransform transform;
        QPointF origin;          // start of the base line, in layer space
        double width = 0;        // typographic width (advances and tracking), layer units
        qsizetype characters = 0;         // user-perceived characters (an empty line has none)
        qsizetype visibleCharacters = 0;  // how many of them the reveal shows
    };

    // `reveal` below 1 hides the characters after the first round(total × reveal) of the whole
    // text; they keep their place, so the block never reflows while it writes on.
    TextLayout(const TextContent &text, double t, double reveal = 1.0);

    // The same measures (sizes, widths, places, the size with other tracking) without glyph
    // runs to draw: lines a face's kept glyph metrics can measure are not laid out by Qt.
    static TextLayout measure(const TextContent &text, double t);

    // Width: the widest line, at least 0.2 × the font size. Height: ascent + descent +
    // (lines − 1) × line pitch.
    QSizeF size() const { return m_size; }
    // The same without a layout: only the shaped text, from the cache when it is there, and the
    // values at t.
    static QSizeF sizeOf(const TextContent &text, double t);
    double fontSize() const { return m_fontSize; }  // max(1, fontSize at t)
    double ascent() const { return m_ascent; }
    double descent() const { return m_descent; }
    double lineHeight() const { return m_lineHeight; }  // base line to base line
    TextAlign alignment() const { return m_alignment; }
    RGBA color() const { return m_color; }              // at t
    const ResolvedFont &font() const { return m_font; }
    const QList<Line> &lines() const { return m_lines; }

    // The size the same text takes with `tracking` instead of the layout's own, when the layout
    // has none (nothing otherwise), as laying it out again would give it but without shaping it
    // all again: shaping with letter spacing only adds the spacing after every glyph of a line
    // that is one face's glyphs, one per character (no ligature, mark or tab), so such a line's
    // width follows from this layout; only the other lines are shaped again.
    std::optional<QSizeF> sizeWithTracking(double tracking) const;

    // The outline of every glyph (revealed or not) in layer space, non-zero winding; what text
    // becomes when converted to paths. Glyphs without an outline (spaces) add nothing.
    QPainterPath outlinePath() const;

    // How many texts and lines this thread has shaped so far (cache misses, and lines shaped
    // again for their tracking); lets tests see that an unchanged text is not laid out again.
    static quint64 shapedOnThisThread();

    // Call first thing in a long-lived thread that writes views of whole documents (the agent
    // server's): it meets the same texts call after call, as the main thread does, and so keeps
    // as many shaped texts as the main thread.
    static void keepShapesAsTheMainThread();

private:
    TextLayout() = default;
    void place(const TextContent &text, double t, double reveal, bool measureOnly);

    QList<Line> m_lines;
    QSizeF m_size;
    double m_fontSize = 1;
    double m_ascent = 0;
    double m_descent = 0;
    double m_lineHeight = 0;
    TextAlign m_alignment = TextAlign::left;
    RGBA m_color;
    ResolvedFont m_font;
    std::shared_ptr<const ShapedText> m_shaped;
    double m_tracking = 0;  // at t
};

}  // namespace quorl
