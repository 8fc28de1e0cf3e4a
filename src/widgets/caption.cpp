/*
 * Paints a single line of text and reports to layouts how much room it wants. Changes to text,
 * font or box width call updateGeometry() so the layout asks for the hints again, while colour and
 * alignment only repaint. The ellipsis is worked out from the current width at each paint, and the
 * stored text stays whole.
 */
#include "caption.h"

#include <QFontMetrics>
#include <QPainter>

#include <cmath>

namespace quorl {

Caption::Caption(const QString &text, const QFont &font, const QColor &color, QWidget *parent)
    : QWidget(parent), text_(text), font_(font), color_(color)
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void Caption::setText(const QString &text)
{
    if (text == text_)
        return;
    text_ = text;
    updateGeometry();
    update();
}

void Caption::setColor(const QColor &color)
{
    if (color == color_)
        return;
    color_ = color;
    update();
}

void Caption::setFont(const QFont &font)
{
    font_ = font;
    updateGeometry();
    update();
}

void Caption::setAlignment(Qt::Alignment alignment)
{
    alignment_ = alignment;
    update();
}

void Caption::setBoxWidth(int width)
{
    boxWidth_ = width;
    if (width > 0) {
        setFixedWidth(width);
    } else {
        // Undoes setFixedWidth(), which pins both minimum and maximum; resetting just one would
        // leave the width limited.
        setMinimumWidth(0);
        setMaximumWidth(QWIDGETSIZE_MAX);
    }
    updateGeometry();
}

// The advance with its fraction: the whole-pixel advance can be a pixel short of what the
// text needs, and a box that size would cut its last letters off.
static int fullWidth(const QFont &font, const QString &text) { return int(std::ceil(QFontMetricsF(font).horizontalAdvance(text))); }

QString Caption::shownText() const
{
    // Uses the same rounding up as sizeHint(), so a caption at its hinted width is never elided.
    // An advance of 40.2 needs 41 pixels: a width of 41 shows everything, 40 goes to elision.
    if (fullWidth(font_, text_) <= width())
        return text_;
    return QFontMetrics(font_).elidedText(text_, Qt::ElideRight, width());
}

QSize Caption::sizeHint() const
{
    const QFontMetrics fm(font_);
    const int w = boxWidth_ > 0 ? boxWidth_ : fullWidth(font_, text_);
    return {w, fm.height()};
}

QSize Caption::minimumSizeHint() const
{
    const QFontMetrics fm(font_);
    // A zero minimum lets a layout squeeze the caption below its text width.
    return {boxWidth_ > 0 ? boxWidth_ : 0, fm.height()};
}

void Caption::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setFont(font_);
    p.setPen(color_);
    // Only the horizontal flags are kept, since the text is always centred vertically.
    const Qt::Alignment h = alignment_ & Qt::AlignHorizontal_Mask;
    p.drawText(rect(), int((h ? h : Qt::AlignLeading) | Qt::AlignVCenter), shownText());
}

}  // namespace quorl
