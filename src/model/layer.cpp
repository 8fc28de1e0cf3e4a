/*
 * Gives layer handles their behaviour: comparing and copying records, changing contents, measuring
 * bounds, and placing a layer at a given time. Bounds climb the tree, as a group asks its children
 * for local rectangles, maps them through the children's transforms, clips them by masks and
 * unites them. Placement under transitions takes two steps: transitionState works out offset,
 * scale, turn, opacity and reveal, and renderTransform folds the first three into a matrix. The
 * methods share the copy-on-write record behind d, which non-const access detaches. The closing
 * tables tie record fields to their JSON names.
 */
#include "layer.h"

#include "json_fields.h"
#include "memory_reuse.h"

#include "shape_path.h"
#include "text_layout.h"

#include <QtMath>

namespace quorl {

// The id takes part, so a copy from withNewIDs differs from its source even when it looks the
// same. A new field of LayerData has to be added here by hand.
bool LayerData::operator==(const LayerData &o) const
{
    return id == o.id && name == o.name && kind == o.kind && visible == o.visible && locked == o.locked
        && transform == o.transform && opacity == o.opacity && blendMode == o.blendMode && mask == o.mask
        && container == o.container && inTime == o.inTime && outTime == o.outTime && effects == o.effects
        && shape == o.shape && text == o.text && raster == o.raster && video == o.video
        && children == o.children && transitionIn == o.transitionIn && transitionOut == o.transitionOut
        && material == o.material;
}

QTransform localTransform(QPointF position, QSizeF scale, double rotationDegrees)
{
    // Degrees become radians for the matrix. With scale (2, 1) and 90 degrees, c is 0 and s is 1,
    // so the point (1, 0) lands at (0, 2) plus the position.
    const double th = rotationDegrees * M_PI / 180.0;
    const double c = std::cos(th);
    const double s = std::sin(th);
    // QTransform(m11, m12, m21, m22, dx, dy) maps x' = m11·x + m21·y + dx, y' = m12·x + m22·y + dy.
    return QTransform(scale.width() * c, scale.width() * s, -scale.height() * s, scale.height() * c,
                      position.x(), position.y());
}

QTransform Transform2D::at(double t) const
{
    return localTransform(position.value(t), scale.value(t), rotation.value(t));
}

QRectF mapBounds(const QTransform &m, const QRectF &r)
{
    // The box grows when the mapping turns the rectangle: a 10 by 10 square at 45 degrees gives a
    // box about 14.1 wide.
    return m.mapRect(r);
}

// Layers are made by the hundred thousand on the threads that read large pages and documents:
// their heaps take huge pages, or each 4 KiB of them costs a fault.
Layer::Layer() : d(new LayerData) { MemoryReuse::adviseHeapOf(d.constData()); }

Layer::Layer(LayerKind kind, QString name) : d(new LayerData)
{
    MemoryReuse::adviseHeapOf(d.constData());
    d->kind = kind;
    d->name = std::move(name);
}

bool Layer::isContainer() const
{
    // The flag counts for groups alone; one set on another kind of layer is ignored, and an unset
    // one reads as false.
    return d->kind == LayerKind::group && d->container.value_or(false);
}

ShapeContent Layer::shapeContent() const { return d->shape.value_or(ShapeContent()); }
void Layer::setShapeContent(const ShapeContent &c)
{
    if (d->shape)
        d->shape = c;
}
TextContent Layer::textContent() const { return d->text.value_or(TextContent()); }
void Layer::setTextContent(const TextContent &c)
{
    if (d->text)
        d->text = c;
}
VideoContent Layer::videoContent() const { return d->video.value_or(VideoContent()); }
void Layer::setVideoContent(const VideoContent &c)
{
    if (d->video)
        d->video = c;
}
Material Layer::materialContent() const
{
    // The fallback is built anew for each call and is not stored, so reading it does not give the
    // layer a material.
    return d->material ? *d->material : Material(rawValue(BuiltinTexture::grain), MaterialMode::distress);
}
void Layer::setMaterialContent(const Material &m)
{
    if (d->material)
        d->material = m;
}

Effect Layer::effect(const QUuid &id) const
{
    for (const Effect &e : d->effects)
        if (e.id == id)
            return e;
    return Effect(EffectKind::gaussianBlur);
}

void Layer::setEffect(const QUuid &id, const Effect &e)
{
    // Searching through a const view keeps a shared record from being copied when no effect
    // matches.
    const auto &effects = std::as_const(d)->effects;
    for (qsizetype i = 0; i < effects.size(); ++i) {
        if (effects[i].id == id) {
            // This write may detach the record, after which the reference above still points into
            // the former one; the loop therefore ends here.
            d->effects[i] = e;
            return;
        }
    }
}

void Layer::keepPlace(const QTransform &from, const QTransform &to)
{
    bool invertible = false;
    const QTransform back = to.inverted(&invertible);
    // Leaving before the first non-const use of d also spares a shared record from being copied.
    if (!invertible)
        return;
    // With `from` shifted by 100 and `to` by 30 along x, a position of 10 is 110 on the artboard
    // and becomes 80. Scale and rotation are not re-expressed.
    const QTransform m = from * back;  // `from` applies first
    AnimatablePoint &position = d->transform.position;
    position.base = m.map(position.base);
    for (Keyframe<QPointF> &k : position.keyframes)
        k.value = m.map(k.value);
}

Layer Layer::withNewIDs() const
{
    Layer copy = *this;
    // The copy still shares its record with this layer; non-const access detaches it, so the new
    // ids never reach the original.
    LayerData *c = copy.operator->();
    c->id = freshUuid();
    // Each child is replaced by its own renewed copy, which carries the renewal down to the
    // leaves.
    for (Layer &child : c->children)
        child = child.withNewIDs();
    for (Effect &e : c->effects)
        e.id = freshUuid();
    return copy;
}

// Zero-sized rectangles still count in a union (a point extends it); only "no rectangle" is
// ignored, which QRectF::united does not distinguish.
QRectF uniteRects(const QRectF &a, const QRectF &b)
{
    // Taking the edges apart lets a point count: (0, 0, 10, 10) with an empty rectangle at (20, 5)
    // gives (0, 0, 20, 10).
    const double x1 = std::min(a.left(), b.left()), y1 = std::min(a.top(), b.top());
    const double x2 = std::max(a.right(), b.right()), y2 = std::max(a.bottom(), b.bottom());
    return {x1, y1, x2 - x1, y2 - y1};
}

std::optional<QRectF> intersectRects(const std::optional<QRectF> &a, const std::optional<QRectF> &b)
{
    if (!a || !b)
        return std::nullopt;
    const double x1 = std::max(a->left(), b->left()), y1 = std::max(a->top(), b->top());
    const double x2 = std::min(a->right(), b->right()), y2 = std::min(a->bottom(), b->bottom());
    // The comparison is strict, so rectangles that merely touch meet in one of zero width: 0 to 10
    // and 10 to 20 give a rectangle at 10, while 0 to 10 and 11 to 20 give none.
    if (x2 < x1 || y2 < y1)
        return std::nullopt;
    return QRectF(x1, y1, x2 - x1, y2 - y1);
}

static QRectF centred(double w, double h)
{
    // The origin lies in the middle, so scale and rotation act about the content's centre: 100 by
    // 40 gives (-50, -20, 100, 40).
    return {-w / 2, -h / 2, w, h};
}

std::optional<QRectF> Layer::localBounds(double t) const
{
    switch (d->kind) {
    case LayerKind::shape: {
        if (!d->shape)
            return QRectF(0, 0, 0, 0);
        const ShapeContent &s = *d->shape;
        if (s.type == ShapeType::path) {
            // A path keeps the coordinates of its outline and is not centred, unlike the other
            // contents.
            const QPainterPath path = shapePath(s, t);
            if (path.elementCount() == 0)
                return std::nullopt;
            return path.boundingRect();
        }
        const QSizeF size = s.size().value(t);
        // An animated size may pass below zero; the absolute value keeps the rectangle's edges in
        // order.
        return centred(std::fabs(size.width()), std::fabs(size.height()));
    }
    case LayerKind::text: {
        if (!d->text)
            return QRectF(0, 0, 0, 0);
        const QSizeF size = TextLayout::sizeOf(*d->text, t);
        return centred(size.width(), size.height());
    }
    case LayerKind::raster:
        if (!d->raster)
            return centred(0, 0);
        return centred(d->raster->image.width(), d->raster->image.height());
    case LayerKind::video:
        if (!d->video)
            return centred(0, 0);
        return centred(d->video->naturalSize.width(), d->video->naturalSize.height());
    case LayerKind::group: {
        std::optional<QRectF> unionRect;
        std::optional<QRectF> maskRect;
        bool masking = false;  // a visible mask is active (its rectangle may be null)
        // Order matters: a mask clips the siblings after it until the next mask child, and adds no
        // area of its own.
        for (const Layer &child : d->children) {
            // Hidden masks must get past this test, because they end the clipping begun by an
            // earlier mask.
            if (!child->mask && !child->visible)
                continue;
            std::optional<QRectF> r = child.localBounds(t);
            // Children are placed by their plain transform, so transition offsets and scales do
            // not enter a group's bounds.
            if (r)
                r = mapBounds(child->transform.at(t), *r);
            if (child->mask) {
                masking = child->visible;
                maskRect = masking ? r : std::nullopt;
                continue;
            }
            // A mask spanning 0 to 50 cuts a sibling at 30 to 100 down to 30 to 50. A visible mask
            // without a rectangle leaves nothing of the siblings it covers.
            if (masking)
                r = intersectRects(r, maskRect);
            if (r)
                unionRect = unionRect ? uniteRects(*unionRect, *r) : *r;
        }
        // A group with nothing to show still answers with an empty rectangle at its origin, so its
        // parent counts that point.
        return unionRect.value_or(QRectF(0, 0, 0, 0));
    }
    }
    return QRectF(0, 0, 0, 0);
}

// ---- transitions ------------------------------------------------------------------------

TransitionState Layer::transitionState(double t, double travel) const
{
    TransitionState s;
    // Design time gets the neutral state, so the layer is shown without its transitions.
    if (isDesignTime(t))
        return s;
    const bool reveals = d->kind == LayerKind::shape || d->kind == LayerKind::text;
    auto progress = [](double x) {
        // NaN has to be caught by name, since it fails the comparison with zero and would
        // otherwise reach the easing.
        if (std::isnan(x) || x < 0)
            return 0.0;
        return std::min(x, 1.0);
    };

    // The duration test also keeps the division below from dividing by zero.
    if (d->transitionIn && d->transitionIn->duration > 0) {
        const Transition &tr = *d->transitionIn;
        // With an in time of 2 and a duration of 0.5, t = 2.25 gives a progress of 0.5.
        const double p = progress((t - d->inTime) / tr.duration);
        const Easing curve = tr.kind == TransitionKind::pop ? Easing::overshoot
            : tr.kind == TransitionKind::writeOn            ? Easing::easeInOut
                                                            : Easing::easeOut;
        // What remains of the entrance: 1 is its full effect, 0 the settled layer.
        const double r = 1 - applyEasing(curve, p);
        if (r > 0) {
            switch (tr.kind) {
            case TransitionKind::fade:
                s.opacity = 1 - r;
                break;
            case TransitionKind::left:
            case TransitionKind::right:
            case TransitionKind::below:
            case TransitionKind::above:
                // With travel 400 and r = 0.25 the layer stands 100 times the direction from its
                // place, at opacity 0.65. The factor 1.4 keeps it fully transparent until r falls
                // below about 0.71.
                s.offset = transitionDirection(tr.kind) * (travel * r);
                s.opacity = 1 - std::min(1.4 * r, 1.0);
                break;
            case TransitionKind::scale:
                s.scale = 1 - 0.35 * r;
                s.opacity = 1 - r;
                break;
            case TransitionKind::pop:
                s.scale = 1 - r;
                break;
            case TransitionKind::spin:
                s.rotation = -120 * r;
                s.scale = 1 - 0.6 * r;
                s.opacity = 1 - std::min(1.2 * r, 1.0);
                break;
            case TransitionKind::writeOn:
                // Shapes and text are drawn on through reveal; the other kinds fade instead.
                if (reveals)
                    s.reveal = 1 - r;
                else
                    s.opacity = 1 - r;
                break;
            }
        }
    }

    if (d->transitionOut && d->transitionOut->duration > 0) {
        const Transition &tr = *d->transitionOut;
        // The exit is timed backwards from the out time: with an out time of 10 and a duration of
        // 2 it starts at 8, and t = 9 gives 0.5.
        const double p = progress((t - (d->outTime - tr.duration)) / tr.duration);
        const double o = applyEasing(tr.kind == TransitionKind::writeOn ? Easing::easeInOut : Easing::easeIn, p);
        if (o > 0) {
            switch (tr.kind) {
            case TransitionKind::fade:
                // The exit multiplies or adds to what the entrance left, so the two combine when
                // they overlap: two fades at half strength give 0.25.
                s.opacity *= 1 - o;
                break;
            case TransitionKind::left:
            case TransitionKind::right:
            case TransitionKind::below:
            case TransitionKind::above:
                s.offset += transitionDirection(tr.kind) * (travel * o);
                s.opacity *= 1 - std::min(1.4 * o, 1.0);
                break;
            case TransitionKind::scale:
                s.scale *= 1 - 0.35 * o;
                s.opacity *= 1 - o;
                break;
            case TransitionKind::pop:
                s.scale *= 1 - o;
                break;
            case TransitionKind::spin:
                // The entrance turns from -120 up to 0 and the exit goes on to 120, so the layer
                // keeps turning the same way.
                s.rotation += 120 * o;
                s.scale *= 1 - 0.6 * o;
                s.opacity *= 1 - std::min(1.2 * o, 1.0);
                break;
            case TransitionKind::writeOn:
                if (reveals)
                    s.reveal *= 1 - o;
                else
                    s.opacity *= 1 - o;
                break;
            }
        }
    }
    return s;
}

QTransform Layer::renderTransform(double t, const TransitionState &state) const
{
    // The offset joins the position, outside the layer's own scale and rotation, so travel is
    // neither stretched nor turned by them. Opacity and reveal are not part of the matrix; a
    // caller takes them from the state.
    const QSizeF scale = d->transform.scale.value(t);
    return localTransform(d->transform.position.value(t) + state.offset,
                          QSizeF(scale.width() * state.scale, scale.height() * state.scale),
                          d->transform.rotation.value(t) + state.rotation);
}

// ---- JSON -------------------------------------------------------------------------------

template <>
struct JsonFields<Transform2D> {
    static constexpr auto list = std::tuple{
        field("position", &Transform2D::position),
        field("scale", &Transform2D::scale),
        field("rotation", &Transform2D::rotation),
    };
};
// This instantiation answers the extern declaration in the header and has to follow the field list
// it uses.
template struct JsonCodec<Transform2D>;

template <>
struct JsonFields<Layer> {
    // The pointers name members of LayerData, not of the handle; members() below leads from one to
    // the other.
    static constexpr auto list = std::tuple{
        field("id", &LayerData::id),
        field("name", &LayerData::name),
        field("kind", &LayerData::kind),
        field("visible", &LayerData::visible),
        field("locked", &LayerData::locked),
        field("transform", &LayerData::transform),
        field("opacity", &LayerData::opacity),
        field("blendMode", &LayerData::blendMode),
        field("mask", &LayerData::mask),
        field("container", &LayerData::container),
        field("inTime", &LayerData::inTime),
        field("outTime", &LayerData::outTime),
        field("effects", &LayerData::effects),
        field("shape", &LayerData::shape),
        field("text", &LayerData::text),
        field("raster", &LayerData::raster),
        field("video", &LayerData::video),
        field("children", &LayerData::children),
        field("transitionIn", &LayerData::transitionIn),
        field("transitionOut", &LayerData::transitionOut),
        field("material", &LayerData::material),
    };

    // Non-const access detaches, so filling a layer cannot alter another handle's record; the
    // const overload reads without copying.
    static LayerData &members(Layer &l) { return *l.operator->(); }
    static const LayerData &members(const Layer &l) { return l.data(); }

    static EncodeError placed(const Layer &l, const char *, const EncodeError &e)
    {
        // Name the innermost layer only: a child's error already carries its own name.
        if (e.message().startsWith(QStringLiteral("layer ")))
            return e;
        // The opening word must keep matching the prefix tested above, or enclosing groups would
        // add their names too.
        return e.within(QStringLiteral("layer \u201c%1\u201d").arg(l->name));
    }
};
template struct JsonCodec<Layer>;

}  // namespace quorl
