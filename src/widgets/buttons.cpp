/*
 * Draws two kinds of clickable control on a shared base that tracks whether the pointer is inside.
 * Enter and leave events flip the hover flag and schedule a repaint, and painting derives the
 * underline or the ground colour from that flag and the enabled state. Setters store a value and
 * request a repaint, so nothing is drawn outside the paint events.
 */
#include "buttons.h"

#include "icons.h"
#include "theme.h"

#include <QEnterEvent>
#include <QFontMetrics>
#include <QPainter>

namespace quorl {

namespace {
// Disabled buttons fade, as the panels' other disabled controls do.
constexpr double disabledOpacity = 0.35;
}

HoverButton::HoverButton(QWidget *parent) : QAbstractButton(parent)
{
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::ArrowCursor);
}

void HoverButton::enterEvent(QEnterEvent *e)
{
    hover_ = true;
    update();
    QAbstractButton::enterEvent(e);
}

void HoverButton::leaveEvent(QEvent *e)
{
    hover_ = false;
    update();
    QAbstractButton::leaveEvent(e);
}

// ---- TextButton -------------------------------------------------------------------------------

TextButton::TextButton(const QString &title, const QColor &color, QWidget *parent) : HoverButton(parent), color_(color)
{
    setText(title);
    setFont(Swiss::font(12));
    // Fixed in both directions, so a layout gives the button exactly its size hint and doesn't
    // stretch it.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void TextButton::setColor(const QColor &color)
{
    color_ = color;
    update();
}

QSize TextButton::sizeHint() const
{
    const QFontMetrics fm(font());
    return {fm.horizontalAdvance(text()), fm.height()};
}

void TextButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    if (!isEnabled())
        p.setOpacity(disabledOpacity);
    // The underline goes on a copy: calling setFont() on the widget here would trigger another
    // update from within painting.
    QFont f = font();
    f.setUnderline(isUnderlined());
    p.setFont(f);
    p.setPen(color_);
    p.drawText(rect(), int(Qt::AlignLeading | Qt::AlignVCenter), text());
}

// ---- IconButton -------------------------------------------------------------------------------

IconButton::IconButton(const QString &symbol, const QString &help, double size, QWidget *parent)
    : HoverButton(parent), symbol_(symbol), size_(size)
{
    setToolTip(help);
    setFixedSize(26, 24);
}

void IconButton::setSymbol(const QString &symbol)
{
    symbol_ = symbol;
    update();
}

void IconButton::setActive(bool active)
{
    if (active == active_)
        return;
    active_ = active;
    update();
}

void IconButton::setPlain(const QColor &glyph)
{
    plain_ = glyph;
    update();
}

// The order of the tests sets the precedence: plain beats active, and active beats hover. An
// active button under the pointer therefore stays ink rather than mist, and a disabled inactive
// one stays transparent.
QColor IconButton::groundColor() const
{
    if (plain_)
        return Qt::transparent;
    if (active_)
        return Swiss::ink;
    if (isHovered() && isEnabled())
        return Swiss::mist;
    return Qt::transparent;
}

QColor IconButton::glyphColor() const
{
    if (plain_)
        return *plain_;
    return active_ ? Swiss::paper : Swiss::ink;
}

void IconButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    if (!isEnabled())
        p.setOpacity(disabledOpacity);
    // The opacity set above covers both ground and glyph, so a disabled active button fades as a
    // whole.
    p.fillRect(rect(), groundColor());
    Icons::paint(p, symbol_, QRectF(rect()), size_, glyphColor());
}

}  // namespace quorl
