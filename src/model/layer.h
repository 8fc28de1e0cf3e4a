#pragma once

// The node of an artboard's layer tree.
//
// A Layer is a copy-on-write handle: copying one (into an undo snapshot, a render job, a
// sibling array being edited) costs a pointer and a reference count, and writing through
// `layer->field` copies only that one layer's record. Children are handles too, so an edit
// deep in a 10,000-layer tree copies the arrays on the path to it and nothing else.

#include "animatable.h"
#include "effect.h"
#include "fresh_uuid.h"
#include "layer_content.h"
#include "material.h"
#include "shape_content.h"
#include "shared_list.h"
#include "shared_optional.h"
#include "transition.h"

#include <QRectF>
#include <QSharedData>
#include <QSharedDataPointer>
#include <QTransform>
#include <QUuid>

#include <functional>
#include <optional>

namespace quorl {

enum class LayerKind : quint8 { shape, text, raster, video, group };
template <>
struct EnumNames<LayerKind> {
    static constexpr std::array<std::string_view, 5> raw{"shape", "text", "raster", "video", "group"};
};

// Positions match the compositing numbering the renderer uses (normal 0 … luminosity 15).
enum class BlendMode : quint8 {
    normal, multiply, screen, overlay, darken, lighten, colorDodge, colorBurn, softLight,
    hardLight, difference, exclusion, hue, saturation, color, luminosity
};
template <>
struct EnumNames<BlendMode> {
    static constexpr std::array<std::string_view, 16> raw{
        "normal", "multiply", "screen", "overlay", "darken", "lighten", "colorDodge", "colorBurn",
        "softLight", "hardLight", "difference", "exclusion", "hue", "saturation", "color", "luminosity"};
};

enum class MaskMode : quint8 { alpha, luminance };
template <>
struct EnumNames<MaskMode> {
    static constexpr std::array<std::string_view, 2> raw{"alpha", "luminance"};
};

// The first values of the transform's parts held apart (as types, as shape_start's are).
namespace transform_start {
struct unscaled { static constexpr QSizeF value() { return QSizeF(1, 1); } };
struct unturned { static constexpr double value() { return 0.0; } };
}  // namespace transform_start

// Scale first, then rotate (degrees), then translate; there is no anchor point.
//
// The scale and rotation are held apart (RareAnimatable): a page imported as a layer per path
// places each path by its position alone, and each layer kept 40 bytes for the other two.
struct Transform2D {
    AnimatablePoint position{QPointF(0, 0)};
    RareAnimatable<QSizeF, transform_start::unscaled> scale;
    RareAnimatable<double, transform_start::unturned> rotation;

    QTransform at(double t) const;
    friend bool operator==(const Transform2D &, const Transform2D &) = default;
};
// The local transform for given position, scale and rotation (degrees).
QTransform localTransform(QPointF position, QSizeF scale, double rotationDegrees);

// What a layer's entry and exit transitions do to it at one time.
struct TransitionState {
    double opacity = 1;
    QPointF offset{0, 0};
    double scale = 1;
    double rotation = 0;  // degrees added to the layer's rotation
    double reveal = 1;    // fraction of a shape's or text's drawing shown (write-on)
};

// One animated track of a layer: its id, display name and keyframe times (never empty).
struct TrackInfo {
    QString id;
    QString name;
    QList<double> times;
    friend bool operator==(const TrackInfo &a, const TrackInfo &b) = default;
};

class Layer;
struct TimelineParam;

// The contents most layers lack (a text, a picture, a movie, transitions, a material) are held
// out of line (SharedOptional): a layer keeps room only for what it has, and a page of a few
// hundred thousand paths is not mostly empty room.
//
// The small fields sit where the alignment of their neighbours leaves room anyway (the kind,
// flags and blend mode beside the id, the mask and container beside the opacity), and their
// enumerations are a byte each: spread out, they took 24 bytes of every layer for 8 of values.
struct LayerData : QSharedData {
    QUuid id = freshUuid();
    LayerKind kind = LayerKind::shape;
    bool visible = true;
    bool locked = false;
    BlendMode blendMode = BlendMode::normal;
    QString name;
    Transform2D transform;
    AnimatableDouble opacity{1.0};
    std::optional<MaskMode> mask;
    std::optional<bool> container;
    double inTime = 0;
    double outTime = 0;
    SharedList<Effect> effects;
    std::optional<ShapeContent> shape;
    SharedOptional<TextContent> text;
    SharedOptional<RasterContent> raster;
    SharedOptional<VideoContent> video;
    SharedList<Layer> children;
    SharedOptional<Transition> transitionIn;
    SharedOptional<Transition> transitionOut;
    SharedOptional<Material> material;

    bool operator==(const LayerData &o) const;
};

class Layer {
public:
    // A fresh layer: new id, identity transform, everything else as LayerData declares.
    Layer();
    Layer(LayerKind kind, QString name);

    // Reading through a const layer never copies; writing detaches this layer only.
    const LayerData *operator->() const { return d.constData(); }
    LayerData *operator->() { return d.data(); }
    const LayerData &data() const { return *d; }

    // Whether two handles share one record (no copy was made between them).
    bool sharesDataWith(const Layer &o) const { return d.constData() == o.d.constData(); }

    bool isContainer() const;

    // Content getters never fail: an absent content reads as the default content. Setters
    // replace a content only when the layer has one; they never add it.
    ShapeContent shapeContent() const;
    void setShapeContent(const ShapeContent &c);
    TextContent textContent() const;
    void setTextContent(const TextContent &c);
    VideoContent videoContent() const;
    void setVideoContent(const VideoContent &c);
    Material materialContent() const;
    void setMaterialContent(const Material &m);

    // The first effect with that id, or a detached new Gaussian Blur when none has it.
    Effect effect(const QUuid &id) const;
    // Replaces the first effect with that id; does nothing when none has it.
    void setEffect(const QUuid &id, const Effect &e);

    // A copy with fresh ids for itself, every descendant and every effect.
    Layer withNewIDs() const;
    // Re-expresses the position, base and keyframes, from the parent space `from` in the parent
    // space `to`, so that the layer stays where it was on the artboard. A space squashed flat has
    // no inverse; the position is then left as it was rather than filled with infinities.
    void keepPlace(const QTransform &from, const QTransform &to);

    // Bounds in the layer's own coordinates before its transform; nothing (the null rectangle)
    // only for a path shape without outline. Text comes from the shared text layout cache.
    std::optional<QRectF> localBounds(double t) const;

    // ---- tracks -------------------------------------------------------------------------
    using TrackVisitor = std::function<void(const QString &id, const QString &name, TrackRef track)>;
    // Every animatable property as a track, in a fixed order; the visitor may change it.
    void visitTracks(const TrackVisitor &visit);
    // The same walk, read-only.
    void visitTracks(const std::function<void(const QString &id, const QString &name, const TrackRef &track)> &visit) const;
    QList<TrackInfo> animatedTracks() const;
    // Whether any of the layer's own tracks has a keyframe.
    bool isAnimated() const;
    // The keyframe times of all the layer's own tracks, sorted, merged within the tolerance.
    QList<double> allKeyframeTimes() const;
    // Applies to every track; a shift also moves every descendant's clip times and tracks.
    void applyToAllTracks(const TrackOp &op);
    void apply(const TrackOp &op, const QString &trackId);
    std::optional<Easing> easing(double t, const std::optional<QString> &trackId = std::nullopt) const;
    // The timeline's parameter rows, in display order (timeline_param.h).
    QList<TimelineParam> timelineParams() const;

    // ---- transitions --------------------------------------------------------------------
    TransitionState transitionState(double t, double travel) const;
    QTransform renderTransform(double t, const TransitionState &state) const;

    friend bool operator==(const Layer &a, const Layer &b)
    {
        return a.d.constData() == b.d.constData() || *a.d == *b.d;
    }

private:
    QSharedDataPointer<LayerData> d;
};

// The midpoint of a rectangle.
inline QPointF center(const QRectF &r) { return r.center(); }
// Axis-aligned box of a rectangle mapped through a transform.
QRectF mapBounds(const QTransform &m, const QRectF &r);
// Rectangle algebra where "no rectangle" (nullopt) differs from a zero-sized one.
QRectF uniteRects(const QRectF &a, const QRectF &b);
std::optional<QRectF> intersectRects(const std::optional<QRectF> &a, const std::optional<QRectF> &b);

// Their fields are described in layer.cpp.
extern template struct JsonCodec<Transform2D>;
extern template struct JsonCodec<Layer>;

}  // namespace quorl
