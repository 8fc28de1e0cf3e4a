// Path construction, painted paths as path layers, and clipping as clip containers.

#include "pdf_interpreter.h"

#include "model/layer_memory.h"

#include <QHashFunctions>

#include <cmath>

namespace quorl {

namespace {

// Coordinates beyond this are damage, not drawing; keeping them out keeps the path operations
// and every later bounds computation finite.
constexpr double maxCoordinate = 1e9;


QPainterPath rectPath(const QRectF &r)
{
    QPainterPath p;
    p.addRect(r);
    return p;
}

QRectF grown(const QRectF &r, double d) { return r.adjusted(-d, -d, d, d); }

}  // namespace

std::optional<QPointF> PDFInterpreter::toDocument(double x, double y) const
{
    const QPointF p = (state.ctm * pageToDoc).map(QPointF(x, y));
    if (!(std::fabs(p.x()) <= maxCoordinate && std::fabs(p.y()) <= maxCoordinate))
        return std::nullopt;
    return p;
}

std::optional<std::pair<Layer, ShapeContent>> PDFInterpreter::shapeLayer(const QString &base,
                                                                         const QList<Subpath> &subpaths,
                                                                         const QPainterPath &drawn)
{
    if (drawn.elementCount() == 0)
        return std::nullopt;
    return shapeLayer(base, subpaths, drawn.boundingRect());
}

std::optional<std::pair<Layer, ShapeContent>> PDFInterpreter::shapeLayer(const QString &base, QList<Subpath> subpaths,
                                                                         const QRectF &b)
{
    if (!std::isfinite(b.width()) || !std::isfinite(b.height()))
        return std::nullopt;
    const QPointF centre = b.center();
    const QString name = nextName(base);
    if (subpaths.isEmpty())
        return std::nullopt;

    ShapeContent content;
    content.type = ShapeType::path;
    content.setSize(AnimatableSize(QSizeF(200, 200)));
    // Moved to the centre in place: the outline is ours alone here.
    for (Subpath &s : subpaths)
        for (PathNode &node : s.nodes) {
            node.point -= centre;
            node.inHandle -= centre;
            node.outHandle -= centre;
        }
    content.subpaths = std::move(subpaths);
    content.evenOdd = false;
    content.fillType = PaintType::none;

    Layer layer(LayerKind::shape, name);
    layer->transform.position.base = centre;
    layer->inTime = 0;
    layer->outTime = duration;
    return std::make_pair(layer, content);
}

PDFInterpreter::PathLook PDFInterpreter::pathLook(bool fill, bool stroke, bool evenOdd) const
{
    PathLook look;
    ShapeContent &content = look.content;
    content.type = ShapeType::path;
    content.setSize(AnimatableSize(QSizeF(200, 200)));
    content.fillType = PaintType::none;
    content.evenOdd = evenOdd;
    if (fill)
        state.fill.applyFill(content);
    if (stroke) {
        content.strokeEnabled = true;
        content.stroke = AnimatableColor(state.stroke.solidColor());
        const QTransform m = state.ctm * pageToDoc;
        const double s = std::sqrt(std::fabs(m.m11() * m.m22() - m.m12() * m.m21()));
        double width = state.lineWidth == 0 ? 1 : state.lineWidth * s;
        // A width the model cannot keep becomes the hairline a zero width asks for.
        if (!std::isfinite(width) || width < 0)
            width = 1;
        content.strokeWidth = AnimatableDouble(width);
        content.cap = state.cap;
        content.join = state.join;
        if (!state.dash.isEmpty() && state.dash[0] > 0) {
            const double dash = state.dash[0] * s;
            const double gap = (state.dash.size() > 1 ? state.dash[1] : state.dash[0]) * s;
            if (std::isfinite(dash) && std::isfinite(gap) && gap >= 0) {
                content.setDash(dash);
                content.setGap(gap);
            }
        }
    }
    look.opacity = state.groupAlpha * (fill ? state.fillAlpha : state.strokeAlpha);
    look.blend = state.blend != BlendMode::normal ? state.blend : state.groupBlend;
    return look;
}

namespace {

// Strokes that may share a layer: drawn once as one outline they cover what each did alone.
// Translucent paint, other blend modes and fills would show where they overlap; a dash
// pattern starts again on every outline.
bool joinable(const ShapeContent &content, double opacity, BlendMode blend)
{
    return content.strokeEnabled && content.fillType == PaintType::none && content.dash() == 0 && opacity == 1
        && blend == BlendMode::normal && content.stroke.base.a == 1 && content.stroke.keyframes.isEmpty();
}

size_t outlineHash(const Subpath &s)
{
    return qHashBits(s.nodes.constData(), size_t(s.nodes.size()) * sizeof(PathNode), s.closed ? 1 : 0);
}

}  // namespace

PDFInterpreter::Joined PDFInterpreter::joinStrokes(const PathLook &look)
{
    if (!strokeRun_ || !(strokeRun_->look == look))
        return Joined::no;
    StrokeRun &run = *strokeRun_;
    if (run.container + 1 != containers.size())
        return Joined::no;
    QList<Layer> &layers = containers.back().layers;
    if (layers.size() != run.index + 1 || layers.constLast()->id != run.id)
        return Joined::no;
    // The coordinates as the page placed them: the same outline painted again adds nothing.
    QList<Subpath> subpaths = path.subpaths();
    QSet<size_t> fresh;
    qsizetype nodes = 0;
    subpaths.removeIf([&](const Subpath &s) {
        const size_t h = outlineHash(s);
        if (run.held.contains(h) || fresh.contains(h))
            return true;
        fresh.insert(h);
        nodes += s.nodes.size();
        return false;
    });
    if (run.nodes + nodes > maxJoinedNodes)
        return Joined::full;
    if (!takeLayerBytes(LayerMemory::outline(subpaths.size(), nodes)))
        return Joined::outOfMemory;
    run.held.unite(fresh);
    // Unless it also clips, the path is not read again: let go of it, so that its outlines are
    // this layer's alone and are moved in place rather than copied first.
    if (!pendingClip)
        path = Bezier::PathBuilder();
    Layer &layer = layers.last();
    const QPointF at = layer->transform.position.base;
    QList<Subpath> &held = layer->shape->subpaths;
    for (Subpath &s : subpaths) {
        for (PathNode &node : s.nodes) {
            node.point -= at;
            node.inHandle -= at;
            node.outHandle -= at;
        }
        s.nodes.squeeze();
        run.nodes += s.nodes.size();
        held.append(std::move(s));
    }
    joined_.insert(run.id);
    return Joined::yes;
}

void PDFInterpreter::centreJoinedStrokes(QList<Layer> &layers) const
{
    if (joined_.isEmpty())
        return;
    for (Layer &layer : layers) {
        const LayerData &data = std::as_const(layer).data();
        if (!data.children.isEmpty())
            centreJoinedStrokes(layer->children);
        if (!joined_.contains(data.id))
            continue;
        const std::optional<QRectF> bounds = layer.localBounds(0);
        if (!bounds)
            continue;
        const QPointF centre = bounds->center();
        for (Subpath &s : layer->shape->subpaths)
            for (PathNode &node : s.nodes) {
                node.point -= centre;
                node.inHandle -= centre;
                node.outHandle -= centre;
            }
        layer->transform.position.base += centre;
    }
}

void PDFInterpreter::paintPath(bool fill, bool stroke, bool evenOdd, bool close)
{
    if (close && !pathIsEmpty())
        path.close();
    const bool paints = (fill || stroke) && !pathIsEmpty() && spend(path.painterPath().elementCount() / 4);
    // Text shown before the path lies below it; should that text end the page, the path goes too.
    if (paints)
        flushText();
    if (paints && !budgetSpent()) {
        PathLook look = pathLook(fill, stroke, evenOdd);
        // Within its bound the page makes a layer for each path; past it, strokes are joined, as
        // they are within it once its layers hold their share of the memory.
        const bool pastBound = layersMade_ >= layerBound();
        const bool forMemory = !pastBound && joinsForMemory();
        const Joined joined = pastBound || forMemory ? joinStrokes(look) : Joined::no;
        if (joined == Joined::yes) {
            StrokeRun &run = *strokeRun_;
            ++strokesJoined_;
            if (!run.counted) {
                run.counted = true;
                ++strokesJoined_;
                ++layersJoinedInto_;
                if (!joinedForMemoryPast_)
                    joinedForMemoryPast_ = run.madeBefore;
            }
        }
        // Past the bound a layer is begun for strokes to share: the first, or one more of the
        // same look once that one is full. Anything else ends the page there. For the memory,
        // every stroke not joined begins one, and any other path has a layer of its own.
        const bool shares = joinable(look.content, look.opacity, look.blend);
        const bool begins = pastBound ? shares && (layersJoinedInto_ == 0 || joined == Joined::full)
                                      : forMemory && shares && joined != Joined::yes && joined != Joined::outOfMemory;
        if (pastBound && joined != Joined::yes && joined != Joined::outOfMemory && !begins)
            tooManyLayers_ = true;
        if (joined != Joined::yes && joined != Joined::outOfMemory && (!pastBound || begins)) {
            std::optional<StrokeRun> run;
            if (begins) {
                // Strokes of this look go into the layer made here next. Right after a full layer
                // of the same look, what that one holds is drawn already.
                run = StrokeRun{};
                if (joined == Joined::full)
                    run->held = std::move(strokeRun_->held);
                run->look = look;
                run->counted = pastBound;
                run->madeBefore = layersMade_;
                for (const Subpath &s : path.subpaths()) {
                    run->held.insert(outlineHash(s));
                    run->nodes += s.nodes.size();
                }
            }
            strokeRun_.reset();
            if (auto made = shapeLayer(QStringLiteral("Path"), path.subpaths(), path.painterPath())) {
                auto &[layer, content] = *made;
                look.content.subpaths = std::move(content.subpaths);
                layer->opacity.base = look.opacity;
                layer->blendMode = look.blend;
                layer->shape = std::move(look.content);
                QList<Layer> &layers = containers.back().layers;
                const qsizetype before = layers.size();
                emit(layer, begins);
                if (run && layers.size() > before) {
                    run->container = containers.size() - 1;
                    run->index = before;
                    run->id = layer->id;
                    const bool counted = run->counted;
                    strokeRun_ = std::move(run);
                    if (counted) {
                        ++strokesJoined_;
                        ++layersJoinedInto_;
                    }
                }
            }
        }
    }
    if (pendingClip) {
        const Qt::FillRule rule = *pendingClip;
        pendingClip.reset();
        QPainterPath clip = path.painterPath();
        clip.setFillRule(rule);
        applyClip(clip, rule);
    }
    // A fresh path has no elements; Qt would add a move-to (0, 0) on any change.
    path = Bezier::PathBuilder();
}

void PDFInterpreter::applyClip(const QPainterPath &clip, Qt::FillRule rule)
{
    if (clip.elementCount() == 0)
        return;
    const QPainterPath region = state.clip ? *state.clip : rectPath(QRectF(QPointF(0, 0), size));
    const QRectF clipBox = clip.boundingRect();
    // Path booleans cost about their element count; they are charged to the page, and skipped
    // (the new outline stands alone) when too large or when the budget is spent.
    const qint64 booleanCost = (clip.elementCount() + region.elementCount()) * booleanCostPerElement;
    const bool complex = clip.elementCount() > maxExactElements || region.elementCount() > maxExactElements;
    if (grown(clipBox, 0.5).contains(region.boundingRect())) {
        if (fillsItsBox(clip))
            return;
        if (!complex && spend(booleanCost)) {
            const QRectF cut = region.subtracted(clip).boundingRect();
            if (cut.isNull() || cut.width() * cut.height() < 1)
                return;
        }
    }
    // Clips nested past the limit are dropped: the content shows unclipped rather than the
    // layer tree growing deeper than anything downstream can walk.
    if (qsizetype(containers.size()) >= maxContainers)
        return;
    if (!state.clip || state.clip->boundingRect().contains(clipBox) || complex || !spend(booleanCost)) {
        state.clip = clip;
    } else {
        QPainterPath narrowed = clip.intersected(*state.clip);
        narrowed.setFillRule(rule);
        state.clip = narrowed;
    }
    flushText();
    Container c;
    c.kind = Container::Clip{clip, rule};
    c.depth = qsizetype(saved.size());
    containers.push_back(std::move(c));
}

}  // namespace quorl
