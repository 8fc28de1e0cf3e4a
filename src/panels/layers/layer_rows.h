#pragma once

// The rules behind the layers panel, free of widgets: what a row says about its layer, which
// move a drop in the list asks for, which containers a layer can move to, and the texts of the
// compositing strip. The panel and its tests share them.

#include "model/document.h"

#include <QString>
#include <QUuid>

#include <optional>

namespace quorl {

// What a row shows at rest on its right: "Mask", "Layer" (a container group), "Rectangle",
// "Ellipse", "Star", "Polygon", "Path", "Vector" (a shape without content), "Type", "Image",
// "Video" or "Group"; the first that applies.
QString layerKindWord(const Layer &layer);

// Every layer of the active artboard at every depth, counted without copying the tree.
qsizetype layerCount(const QuorlDocument &doc);

// A reorder asked by a drop: the dragged layer goes directly above `above`, or to the bottom
// of the artboard's top level without one.
struct LayerDrop {
    QUuid source;
    std::optional<QUuid> above;
    friend bool operator==(const LayerDrop &, const LayerDrop &) = default;
};

// The drop of the layer `source` in front of row `destination` (the row count: below the last
// row) of the rows as they were shown. The layer need not have a row: it may have gone into a
// closed group while it was dragged.
LayerDrop layerDrop(const QList<DisplayRow> &rows, const QUuid &source, int destination);

// Whether the move would change the tree at all: not when the layer would land where it
// already is, or when it cannot move there (onto itself, into its own contents, not found).
bool dropChangesTree(const QuorlDocument &doc, const LayerDrop &drop);

// The container groups a layer may be moved into, in pre-order from the bottom: every
// container of the active artboard but the layer itself and the container that holds it.
QList<Layer> moveToLayerTargets(const QuorlDocument &doc, const QUuid &id);

// "Normal" … "Luminosity"; "Color Dodge", "Color Burn", "Soft Light" and "Hard Light" in two words.
QString blendModeTitle(BlendMode mode);

// An opacity as the strip shows it: a whole percentage, halves away from zero ("50%"); a value
// that is not a number shows as "0%".
QString opacityPercent(double opacity);

}  // namespace quorl
