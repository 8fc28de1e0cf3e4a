#pragma once

// The symbols of the interface, drawn for this project: each is a small figure on a 16-unit
// grid, stroked in one line weight (and filled where its name ends in ".fill" or its design
// asks), so every icon of the window shares one hand. Names are the symbol names the panels
// use ("chevron.down", "eye.slash", "pencil.tip"…); an unknown name draws nothing.

#include <QColor>
#include <QStringList>

class QIcon;
class QPainter;
class QRectF;

namespace quorl::Icons {

// Stroke width in pixels, whatever the icon's size.
inline constexpr double lineWidth = 1.0;

bool has(QStringView symbol);
QStringList names();

// Draws `symbol` centred in `box` at a glyph size of `size` points (about the height of the
// figure), in `color`. A heavier `weight` than lineWidth is for marks the design sets in bold.
void paint(QPainter &painter, QStringView symbol, const QRectF &box, double size, const QColor &color,
           double weight = lineWidth);

// For menus and actions: a square icon of the glyph's size, sharp on high-density screens.
QIcon icon(QStringView symbol, double size, const QColor &color, double weight = lineWidth);

}  // namespace quorl::Icons
