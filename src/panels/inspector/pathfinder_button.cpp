/*
 * Draws path operations as icons by running the boolean operation itself on two sample squares,
 * and sets an icon above its name in a button. paintEvent centres the two as one block and moves
 * the painter to the icon's corner, because paintPathfinderIcon draws from the painter's origin.
 */
#include "panels/inspector/pathfinder_button.h"

#include "widgets/theme.h"

#include <QPainter>
#include <QPainterPath>

namespace quorl {

void paintPathfinderIcon(QPainter &p, PathfinderOp op)
{
    // The squares span 2 to 16 and 9 to 23 on both axes, so they share a 7 × 7 overlap from 9 to
    // 16.
    QPainterPath back, front;
    back.addRect(2, 2, 14, 14);
    front.addRect(9, 9, 14, 14);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const QPen outline(Swiss::quiet, 0.5);
    const auto fill = [&p](const QPainterPath &path) {
        QPainterPath filled = path;
        filled.setFillRule(Qt::WindingFill);
        p.fillPath(filled, Swiss::ink);
    };
    const auto stroke = [&p, &outline](const QPainterPath &path) { p.strokePath(path, outline); };
    switch (op) {
    case PathfinderOp::unite: fill(back.united(front)); break;
    case PathfinderOp::minusFront:
        fill(back.subtracted(front));
        stroke(front);
        break;
    case PathfinderOp::intersect:
        // Outlines go down first, so the filled overlap covers the parts of them that it touches.
        stroke(back);
        stroke(front);
        fill(back.intersected(front));
        break;
    case PathfinderOp::exclude: fill(back.subtracted(front).united(front.subtracted(back))); break;
    }
    p.restore();
}

PathfinderButton::PathfinderButton(PathfinderOp op, QWidget *parent) : HoverButton(parent), op_(op)
{
    setFixedSize(52, 48);
    setFocusPolicy(Qt::NoFocus);
}

void PathfinderButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    if (isHovered())
        p.fillRect(rect(), Swiss::mist);
    const QFont font = Swiss::font(9);
    const QFontMetricsF fm(font);
    const double textH = fm.height();
    // With text 11 high in a button 48 high, the block is 25 + 4 + 11 = 40, the icon starts at 4
    // and the name at 33.
    const double top = (height() - (25 + 4 + textH)) / 2;
    p.save();
    p.translate((width() - 25) / 2.0, top);
    paintPathfinderIcon(p, op_);
    p.restore();
    p.setFont(font);
    p.setPen(Swiss::sub);
    p.drawText(QRectF(0, top + 29, width(), textH), Qt::AlignHCenter | Qt::AlignTop, pathfinderOpName(op_));
}

}  // namespace quorl
