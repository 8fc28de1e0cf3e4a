#pragma once

// Helpers shared by the renderer's source files.

#include "model/document.h"
#include "model/shape_content.h"
#include "render/render_options.h"

#include <QRectF>
#include <QTransform>

#include <cmath>
#include <optional>

namespace quorl::Renderer {

inline bool isFinite(const QRectF &r)
{
    return std::isfinite(r.x()) && std::isfinite(r.y()) && std::isfinite(r.width()) && std::isfinite(r.height());
}

inline bool isFinite(const QTransform &m)
{
    return std::isfinite(m.m11()) && std::isfinite(m.m12()) && std::isfinite(m.m13()) && std::isfinite(m.m21())
        && std::isfinite(m.m22()) && std::isfinite(m.m23()) && std::isfinite(m.m31()) && std::isfinite(m.m32())
        && std::isfinite(m.m33());
}

// A transform that can be drawn through: finite and not collapsing the plane.
inline bool isUsable(const QTransform &m)
{
    if (!isFinite(m))
        return false;
    const double det = m.determinant();
    return det != 0 && std::isfinite(det);
}

// Whether the shape's stroke draws at t: enabled and a positive, finite width.
bool strokeVisible(const ShapeContent &shape, double t);

// How far moving transitions travel: 14 % of the artboard's shorter side.
double transitionTravel(const QuorlDocument &doc);

// Whether the layer shows at the options' time: visible, not hidden and within its time window.
bool showsAt(const Layer &layer, const RenderOptions &options);

// The layer's effects that are switched on, in order.
QList<Effect> enabledEffects(const Layer &layer);

// The layer's transform to artboard space as `render` draws it (its parent's being `parent`);
// nothing when the layer draws nothing at the options' time.
std::optional<QTransform> placedTransform(const QuorlDocument &doc, const Layer &layer, const QTransform &parent,
                                          const RenderOptions &options);

}  // namespace quorl::Renderer
