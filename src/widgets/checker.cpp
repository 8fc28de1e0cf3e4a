/*
 * Computes the filled squares as plain geometry, then paints them at an area's position, for the
 * widget or another painter.
 */
#include "checker.h"

#include "theme.h"

#include <QPainter>

namespace quorl {

namespace {
constexpr double cell = 4;
}

QList<QRectF> checkerSquares(const QSizeF &size)
{
    QList<QRectF> out;
    // Written as negated comparisons so that NaN sizes also give an empty list.
    if (!(size.width() > 0) || !(size.height() > 0))
        return out;
    const QRectF bounds(QPointF(0, 0), size);
    int r = 0;
    // For a 10 × 6 size, row 0 fills x = 0 and x = 8, the latter cut to 2 wide; row 1 fills x = 4,
    // cut to 2 high.
    for (double y = 0; y < size.height(); y += cell, ++r) {
        int c = 0;
        for (double x = 0; x < size.width(); x += cell, ++c)
            if ((c + r) % 2 == 0)
                out.append(QRectF(x, y, cell, cell).intersected(bounds));
    }
    return out;
}

void paintChecker(QPainter &painter, const QRectF &area)
{
    for (const QRectF &square : checkerSquares(area.size()))
        painter.fillRect(square.translated(area.topLeft()), Swiss::rule);
}

Checker::Checker(QWidget *parent) : QWidget(parent)
{
    // Not opaque: the odd squares show what lies behind.
    setAttribute(Qt::WA_NoSystemBackground);
}

void Checker::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    paintChecker(p, QRectF(rect()));
}

}  // namespace quorl
