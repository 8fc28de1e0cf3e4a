#pragma once

// Helpers shared by the renderer's source files.

#include "model/document.h"
#include "model/shape_content.h"
#include "render/render_options.h"

#include <QHash>
#include <QRawFont>
#include <QRectF>
#include <QTransform>

#include <algorithm>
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

// What a font gives for one value (a pixel size, a glyph): made by `make` when missing and kept,
// per thread as font engines belong to one; all dropped at once past `limit` entries.
template <class T>
struct FontAnd {
    QRawFont font;
    T value;
    friend bool operator==(const FontAnd &a, const FontAnd &b) { return a.value == b.value && a.font == b.font; }
    friend size_t qHash(const FontAnd &k, size_t seed = 0) { return qHashMulti(seed, k.font, k.value); }
};
template <class T, class Make>
auto keptForFont(const QRawFont &font, T value, qsizetype limit, Make &&make) -> decltype(make())
{
    thread_local QHash<FontAnd<T>, decltype(make())> kept;
    const FontAnd<T> key{font, value};
    if (const auto it = kept.constFind(key); it != kept.cend())
        return *it;
    if (kept.size() >= limit)
        kept.clear();
    return *kept.insert(key, make());
}

// The artboard drawn: the one at the active index, kept within the list (which is not empty).
inline const Artboard &activeArtboard(const QuorlDocument &doc)
{
    return doc.artboards[std::clamp<qint64>(doc.activeIndex, 0, doc.artboards.size() - 1)];
}

// Whether the shape's stroke draws at t: enabled and a positive, finite width.
bool strokeVisible(const ShapeContent &shape, double t);

// How far moving transitions travel: 14 % of the artboard's shorter side.
double transitionTravel(const QuorlDocument &doc);

// Whether the layer shows at the options' time: visible, not hidden and within its time window.
bool showsAt(const Layer &layer, const RenderOptions &options);

// How a layer shows at the options' time: its transition, its alpha and its transform to
// artboard space (its parent's being `parent`). Nothing when it draws nothing.
struct Placed {
    TransitionState state;
    double alpha = 0;
    QTransform combined;
};
std::optional<Placed> place(const Layer &layer, const QTransform &parent, const RenderOptions &options, double travel);

// The layer's effects that are switched on, in order.
QList<Effect> enabledEffects(const Layer &layer);

// The layer's transform to artboard space as `render` draws it (its parent's being `parent`);
// nothing when the layer draws nothing at the options' time.
std::optional<QTransform> placedTransform(const QuorlDocument &doc, const Layer &layer, const QTransform &parent,
                                          const RenderOptions &options);

// renderFrame drawn in `bands` horizontal bands at once where each band draws its rows exactly as
// the whole frame would (0: as many bands as pay, where they pay; 1: whole). `banded`, when
// given, tells whether it was.
std::optional<QImage> renderFrameInBands(const QuorlDocument &doc, double time, VideoFrameProvider *frames, double scale,
                                         int bands, bool *banded = nullptr);

}  // namespace quorl::Renderer
