#pragma once

// The checkerboard shown behind translucent colours: 4-px squares from the top-left corner,
// the square in column c and row r filled with `Swiss::rule` when c + r is even.

#include <QList>
#include <QRectF>
#include <QWidget>

class QPainter;

namespace quorl {

// The filled squares of a board covering `size`, cut at its right and bottom edges.
QList<QRectF> checkerSquares(const QSizeF &size);
// Draws the board over `area` (its squares counted from the area's top-left).
void paintChecker(QPainter &painter, const QRectF &area);

class Checker : public QWidget {
    Q_OBJECT
public:
    explicit Checker(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *) override;
};

}  // namespace quorl
