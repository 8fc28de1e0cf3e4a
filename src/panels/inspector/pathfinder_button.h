#pragma once

// One path operation as a drawn button: two overlapping squares showing what the operation
// keeps, and its name under them, in a 52 × 48 area that turns mist under the pointer.

#include "editor/tool.h"
#include "widgets/buttons.h"

class QPainter;

namespace quorl {

// The icon of an operation in a 25 × 25 box at the painter's origin.
void paintPathfinderIcon(QPainter &painter, PathfinderOp op);

class PathfinderButton : public HoverButton {
    Q_OBJECT
public:
    PathfinderButton(PathfinderOp op, QWidget *parent = nullptr);
    PathfinderOp op() const { return op_; }
    QSize sizeHint() const override { return {52, 48}; }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    PathfinderOp op_;
};

}  // namespace quorl
