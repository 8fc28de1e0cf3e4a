// Container layers: a new one receives what is drawn next, where it was drawn; Select All
// reaches inside; moving out keeps the canvas position.

#include "check_run.h"

#include <cmath>
#include <exception>

namespace quorl {

void containerChecks(CheckRun &run)
{
    EditorModel &m = run.model;
    // Compared as a difference, so the check does not depend on how many layers earlier groups
    // left.
    const qsizetype count0 = run.doc().layers().size();

    const QUuid container = m.addContainerLayer(QStringLiteral("Ink"));
    const QList<Layer> &top = run.doc().layers();
    run.check(QStringLiteral("new layer is an empty container on top"),
              top.size() == count0 + 1 && top.constLast()->id == container && top.constLast().isContainer()
                  && m.activeContainer() == container);

    // With the container off the origin, a square that kept its canvas coordinates unchanged
    // inside it would be drawn in the wrong place.
    m.updateLayer(container, std::nullopt, true, [](Layer &layer) { layer->transform.position.base = QPointF(50, 30); });
    m.addShape(ShapeType::rectangle, QRectF(100, 100, 40, 40));
    const QUuid square = m.primaryID().value_or(QUuid());
    run.check(QStringLiteral("new object goes into the active layer"), run.doc().parentID(square) == container);

    const std::optional<QRectF> drawn = run.doc().worldBounds(square, m.currentTime(), false);
    // One unit of slack on each side absorbs rounding, far less than the container's offset of 50
    // and 30.
    run.check(QStringLiteral("\u2026where it was drawn"),
              drawn && drawn->adjusted(-1, -1, 1, 1).contains(QRectF(100, 100, 40, 40)));

    m.selectAll();
    run.check(QStringLiteral("Select All picks objects inside layers"),
              m.selection().contains(square) && !m.selection().contains(container));

    // An exception is swallowed here because the check below then fails: the square still has its
    // parent.
    try {
        m.moveLayers({square}, std::nullopt, std::nullopt);
    } catch (const std::exception &) {
    }
    const std::optional<QRectF> moved = run.doc().worldBounds(square, m.currentTime(), false);
    // A position carried out unconverted would lose the container's offset and put the left edge
    // near 50 instead of 100.
    run.check(QStringLiteral("moving out of a layer keeps the canvas position"),
              !run.doc().parentID(square) && moved && std::fabs(moved->left() - 100) < 1);

    // The square now lies outside the container, so deleting the container does not remove it and
    // it needs its own deletion.
    m.select(container, false);
    m.deleteSelection();
    m.select(square, false);
    m.deleteSelection();
}

}  // namespace quorl
