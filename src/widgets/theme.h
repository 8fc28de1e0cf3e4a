#pragma once

// The one look of the window: a white ground, greenish-grey rules and labels, near-black ink and
// one red accent, with text in the interface face. Sizes are in logical pixels, one pixel per
// point of the original design.

#include <QColor>
#include <QFont>
#include <QRectF>

class QApplication;
class QPainter;
class QStyle;
class QLayout;
class QString;
class QWidget;

namespace quorl::Swiss {

// Interface colours: opaque sRGB.
inline constexpr QColor paper{255, 255, 255};  // active icon glyph; ground of a swatch with no colour
inline constexpr QColor mist{245, 248, 244};   // hovered icon button
inline constexpr QColor rule{225, 227, 224};   // hairlines, unfocused field underline, checker cells
inline constexpr QColor rule2{195, 200, 193};  // slider track, swatch outline
inline constexpr QColor quiet{166, 172, 163};  // section numbers, units
inline constexpr QColor sub{136, 145, 132};    // captions, menu chevron
inline constexpr QColor ink70{85, 94, 81};     // a softer ink
inline constexpr QColor ink{20, 21, 19};       // text, values, slider, toggle, active ground
inline constexpr QColor red{229, 53, 43};      // the accent

// The canvas's colours. nsRule carries rule2's values, not rule's.
inline constexpr QColor nsCanvas{237, 239, 236};
inline constexpr QColor nsRule = rule2;
inline constexpr QColor nsSub = sub;
inline constexpr QColor nsInk = ink;
inline constexpr QColor nsRed = red;

// The interface face ("Helvetica Neue", through the model's font table) at a size in points
// and a weight. Medium and semibold ask for the medium face, bold for bold, light for light;
// every other weight for the regular face. The face's figures are tabular, so changing numbers
// do not jitter. Fonts are made once per size and weight and shared.
QFont font(double size, QFont::Weight weight = QFont::Normal);
// The same rule, under the name the canvas uses.
QFont nsFont(double size, QFont::Weight weight);

// Qt sets every font at a whole pixel size (its font database rounds point sizes too), so the
// fonts above stand at the nearest whole size, which is what a label or a text field shows.
// Painted text at a size between (9.5, 10.5, 11.5) keeps it through this: it is drawn and
// measured from the face at a whole multiple of the size under the matching scale. Whole sizes
// are drawn with the font as it is.
class SizedText {
public:
    explicit SizedText(double size, QFont::Weight weight = QFont::Normal);

    double size() const { return size_; }
    // The font that is drawn, at size ÷ scale pixels, and the scale it is drawn under.
    const QFont &face() const { return face_; }
    double scale() const { return scale_; }

    double advance(const QString &text) const;
    double ascent() const;
    double descent() const;
    double height() const;
    QString elided(const QString &text, Qt::TextElideMode mode, double width) const;

    // With the painter's pen, at a baseline point or in a box as QPainter::drawText places it.
    void draw(QPainter &painter, QPointF baseline, const QString &text) const;
    void draw(QPainter &painter, const QRectF &box, int flags, const QString &text) const;

private:
    double size_;
    double scale_ = 1;
    QFont face_;
};
// The face name a weight asks for: "HelveticaNeue-Medium", "HelveticaNeue-Bold",
// "HelveticaNeue-Light" or "HelveticaNeue".
QString faceName(QFont::Weight weight);
// Every editable number: 12 pt regular.
const QFont &number();

// The Fusion style, as the application wears it (a new one, the caller's own; none where Fusion is
// missing). The menu bar's overflow button takes its icon when it first shows.
QStyle *interfaceStyle();

// The light appearance for the whole application, whatever the desktop's setting: the Fusion
// style over a palette of these colours, and the 12-pt interface face.
void applyApplicationLook(QApplication &app);

// A caption and a control on one line: the caption (11 pt, sub, one line, truncated) in a box
// 64 wide, 10 px of space, the control, and a stretch that keeps the control at the leading side.
QWidget *row(const QString &label, QWidget *control, QWidget *parent = nullptr);
QWidget *row(const QString &label, QLayout *controls, QWidget *parent = nullptr);

inline constexpr int rowLabelWidth = 64;
inline constexpr int rowSpacing = 10;

}  // namespace quorl::Swiss
