// Vector editing through the editor's commands, as one chain on one document: booleans,
// outlines, group and ungroup, align, resize, anchors, clipboard, undo and redo.

#include "check_run.h"

#include <cmath>
#include <exception>

namespace quorl {

namespace {

// The IDs come in document order, which lets a caller pick the newest layers from the end of the
// list.
QList<QUuid> topLevelIDs(const QuorlDocument &doc)
{
    QList<QUuid> ids;
    for (const Layer &layer : doc.layers())
        ids.append(layer->id);
    return ids;
}

qsizetype layerCount(const CheckRun &run) { return run.doc().layers().size(); }

// Commands that cannot do what is asked may throw; the check that follows then fails.
template <class Command>
void attempt(Command &&command)
{
    try {
        command();
    } catch (const std::exception &) {
    }
}

// Nodes of the first subpath of a layer's shape; nothing without layer, shape or subpath.
std::optional<qsizetype> firstSubpathNodes(const QuorlDocument &doc, const QUuid &id)
{
    const std::optional<Layer> layer = doc.layer(id);
    if (!layer || !(*layer)->shape || (*layer)->shape->subpaths.isEmpty())
        return std::nullopt;
    return (*layer)->shape->subpaths.constFirst().nodes.size();
}

}  // namespace

// Maps the layer's own bounds at time 0 into the document. A missing layer or one without bounds
// gives a null rectangle, which callers test with isNull before comparing positions.
QRectF CheckRun::worldBox(const QUuid &id) const
{
    const std::optional<Layer> layer = doc().layer(id);
    if (!layer)
        return {};
    const std::optional<QRectF> local = layer->localBounds(0);
    if (!local)
        return {};
    return mapBounds(doc().worldTransform(id, 0), *local);
}

// The checks share one document that must start without layers, so their order matters. The layer
// count runs 1 after minus front, 2 after unite, 3 with the text, 4 with the star, 3 while
// grouped, 4 after ungrouping and 5 after the paste. A step added in between shifts the later
// counts.
void vectorEditingChecks(CheckRun &run)
{
    EditorModel &m = run.model;
    const RGBA dark(20 / 255.0, 21 / 255.0, 19 / 255.0, 1);

    m.addShape(ShapeType::rectangle, QRectF(80, 80, 420, 420));
    m.addShape(ShapeType::ellipse, QRectF(280, 280, 420, 420));
    m.select(topLevelIDs(run.doc()), false);
    attempt([&] { m.pathfinder(PathfinderOp::minusFront); });
    const std::optional<Layer> minusFront = m.selectedLayer();
    run.check(QStringLiteral("minus front -> one path layer"),
              layerCount(run) == 1 && minusFront && (*minusFront)->shape && (*minusFront)->shape->type == ShapeType::path);

    // The ellipse spans 280 to 700 both ways, so it misses the top edge of the rectangle, which
    // runs from 80 to 500. The result therefore keeps the full width of 420.
    const std::optional<QRectF> frontBounds = minusFront ? run.doc().worldBounds((*minusFront)->id, 0, false) : std::nullopt;
    run.check(QStringLiteral("minus front keeps area"), frontBounds && frontBounds->width() > 400);

    m.setFillColor(RGBA(229 / 255.0, 53 / 255.0, 43 / 255.0, 1));
    m.addShape(ShapeType::ellipse, QRectF(600, 120, 260, 260));
    m.addShape(ShapeType::ellipse, QRectF(760, 120, 260, 260));
    // The two new ellipses are the last two IDs. They overlap between x 760 and 860. The lower
    // bound of 0 keeps the offset from going negative when an earlier step left fewer than two
    // layers.
    m.select(topLevelIDs(run.doc()).mid(std::max<qsizetype>(0, layerCount(run) - 2)), false);
    attempt([&] { m.pathfinder(PathfinderOp::unite); });
    run.check(QStringLiteral("unite"), layerCount(run) == 2);

    m.setFillColor(dark);
    const QUuid text = m.addText(QPointF(80, 900), QStringLiteral("Quorl"));
    m.updateLayer(text, std::nullopt, true, [](Layer &layer) {
        if (!layer->text)
            return;
        layer->text->fontName = QStringLiteral("HelveticaNeue-Bold");
        layer->text->fontSize.base = 200;
    });
    m.select(text, false);
    // Measured before outlining, and again afterwards under the same ID, so the check also needs
    // the outlined layer to keep the text layer's ID. The tolerances are wide because the box of a
    // text and that of its glyph shapes need not match.
    QRectF before = run.worldBox(text);
    m.outlineSelection();
    QRectF after = run.worldBox(text);
    run.check(QStringLiteral("outlines stay in place"), !before.isNull() && !after.isNull()
                                                            && std::fabs(before.left() - after.left()) < 24
                                                            && std::fabs(before.center().y() - after.center().y()) < 40);

    // Five letters give at least one subpath each, and letters with a hole, such as the "o", add
    // more.
    const std::optional<Layer> outlined = run.doc().layer(text);
    run.check(QStringLiteral("create outlines"), outlined && (*outlined)->kind == LayerKind::shape && (*outlined)->shape
                                                     && (*outlined)->shape->subpaths.size() >= 5);

    m.addShape(ShapeType::star, QRectF(700, 600, 200, 200));
    // Without a primary layer this is a null ID. Lookups by it then find nothing, and the checks
    // on the star fail without a crash.
    run.star = m.primaryID().value_or(QUuid());
    const QUuid star = run.star;
    m.select(QList<QUuid>{star, text}, false);
    m.groupSelection();
    const QUuid group = m.primaryID().value_or(QUuid());
    const std::optional<Layer> grouped = run.doc().layer(group);
    run.check(QStringLiteral("group"), grouped && (*grouped)->kind == LayerKind::group && (*grouped)->children.size() == 2);

    // Taken before the group's rotation is set, so the star must stay in place through that edit
    // as well as through the ungrouping.
    before = run.worldBox(star);
    m.updateLayer(group, std::nullopt, true, [](Layer &layer) { layer->transform.rotation.edit().base = 0; });
    // Works on the selection, which is still the group made above.
    m.ungroupSelection();
    after = run.worldBox(star);
    run.check(QStringLiteral("ungroup keeps position"), !before.isNull() && !after.isNull()
                                                            && std::fabs(before.center().x() - after.center().x()) < 0.5
                                                            && std::fabs(before.center().y() - after.center().y()) < 0.5);

    // Ungrouping may leave several layers selected, so the star is selected alone before it is
    // aligned. The check expects its right edge at x 1080.
    m.select(star, false);
    m.align(EditorModel::AlignEdge::right, false);
    const std::optional<QRectF> aligned = run.doc().worldBounds(star, 0, true);
    run.check(QStringLiteral("align right to artboard"), aligned && std::fabs(aligned->right() - 1080) < 0.5);

    m.setFrameSize(300, std::nullopt);
    const std::optional<Layer> resized = run.doc().layer(star);
    // The star was drawn 200 wide, so a resize through the transform would show as a scale of 1.5.
    // The new width must be in the shape itself, with the scale exactly 1.
    run.check(QStringLiteral("resize bakes size"),
              resized && (*resized)->shape && std::fabs((*resized)->shape->size().base.width() - 300) < 0.5
                  && (*resized)->transform.scale->base.width() == 1 && (*resized)->transform.scale->base.height() == 1);

    m.convertToPath(star, true);
    // Without a path this is 0 - 1 = -1, while the same lookup after the deletion gives 0, so a
    // failed conversion cannot pass as a deleted anchor.
    const qsizetype expected = firstSubpathNodes(run.doc(), star).value_or(0) - 1;
    m.setSelectedAnchors({AnchorRef{0, 0}});
    m.deleteSelectedAnchors();
    run.check(QStringLiteral("delete anchor"), firstSubpathNodes(run.doc(), star).value_or(0) == expected);

    m.select(star, false);
    m.copySelection();
    m.paste(false);
    run.check(QStringLiteral("paste"), layerCount(run) == 5);
    // One undo must take back the whole paste and nothing before it, and one redo must bring it
    // back.
    m.undo();
    run.check(QStringLiteral("undo"), layerCount(run) == 4);
    m.redo();
    run.check(QStringLiteral("redo"), layerCount(run) == 5);
}

}  // namespace quorl
