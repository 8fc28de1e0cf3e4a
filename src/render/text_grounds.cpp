// What the type of each text layer lies on: one walk of the artboard in drawing order keeps the
// fills laid down so far that might lie under type, and each text takes the topmost of them that
// covers all its ink.
//
// Only what the document says counts, never what a picture holds, so every way of drawing the
// same type (the page, a clear picture the canvas keeps, a group composited as one) weighs it
// alike. And only a fill that covers the ink decides: whatever changes it, or moves it away from
// under the type, makes stale all it covers, the type with it.

#include "model/text_layout.h"
#include "render/render_internal.h"
#include "render/renderer.h"

#include <array>
#include <vector>

namespace quorl::Renderer {

namespace {

using Corners = std::array<QPointF, 4>;

Corners corners(const QRectF &r, const QTransform &m)
{
    return {m.map(r.topLeft()), m.map(r.topRight()), m.map(r.bottomRight()), m.map(r.bottomLeft())};
}

// A fill in its layer's own space: a rectangle of half-sides `half` with corners rounded by
// `radius`, or an ellipse; with its colour when that is what shows there, nothing when what
// shows there is not known (a gradient, a picture, a see-through fill).
struct Cover {
    QTransform inside;  // artboard space → the layer's own space
    QRectF box;         // the fill's bounds in artboard space
    QSizeF half;
    double radius = 0;
    bool ellipse = false;
    std::optional<QRgb> colour;

    // Asked of every cover under every text: the bounds first, and inline.
    bool mayContain(QPointF p) const
    {
        return p.x() >= box.left() && p.x() <= box.right() && p.y() >= box.top() && p.y() <= box.bottom();
    }
    bool contains(QPointF artboard) const
    {
        const QPointF p = inside.map(artboard);
        const double x = std::abs(p.x()) / half.width(), y = std::abs(p.y()) / half.height();
        if (ellipse)
            return x * x + y * y <= 1;
        if (x > 1 || y > 1)
            return false;
        const double cx = std::abs(p.x()) - (half.width() - radius), cy = std::abs(p.y()) - (half.height() - radius);
        return cx <= 0 || cy <= 0 || cx * cx + cy * cy <= radius * radius;
    }
    // Both shapes are convex: they hold a quadrilateral when they hold its corners.
    bool containsAll(const Corners &quad) const
    {
        return std::all_of(quad.begin(), quad.end(), [&](QPointF p) { return contains(p); });
    }
};

// A glyph's ink box. FreeType loads the glyph for each one it is asked for, so they are kept;
// laid out at one reference size, the glyphs of texts are few.
QRectF glyphBox(const QRawFont &font, quint32 glyph)
{
    return keptForFont(font, glyph, 8192, [&] { return font.boundingRect(glyph); });
}

// The box of the ink of every glyph of the text, revealed or not, in layer space.
QRectF inkBox(const TextContent &text, double t)
{
    const TextLayout layout(text, t);
    QRectF ink;
    for (const TextLayout::Line &line : layout.lines()) {
        QRectF inLine;
        for (const QGlyphRun &run : line.glyphRuns) {
            const QRawFont font = run.rawFont();
            const QList<quint32> glyphs = run.glyphIndexes();
            const QList<QPointF> at = run.positions();
            for (qsizetype i = 0; i < glyphs.size() && i < at.size(); ++i)
                if (const QRectF g = glyphBox(font, glyphs[i]); !g.isEmpty())
                    inLine |= g.translated(at[i]);
        }
        if (!inLine.isEmpty())
            ink |= line.transform.mapRect(inLine);
    }
    return ink;
}

// Whether the layer's content lands on the picture as it is drawn: not composited at an alpha,
// with a blend mode, or through effects or a material.
bool drawnStraight(const Layer &layer, const Placed &placed)
{
    return placed.alpha >= 0.999 && layer->blendMode == BlendMode::normal && !layer->material
        && enabledEffects(layer).isEmpty();
}

struct Walk {
    const RenderOptions &options;
    double travel = 0;
    TextGrounds &grounds;
    std::vector<Cover> covers;  // what lies under the layer walked, bottom first
    // With `kept`, only the texts whose origin lies within `changed` are weighed. Under another
    // lies what lay there before: a changed fill that held its origin would reach outside, and
    // the text itself is as it was, its origin lying within what it draws.
    const TextGrounds *kept = nullptr;
    QList<QRectF> changed;

    // A mask clips the siblings after it up to the next mask: what they laid down is no ground
    // for what comes after.
    void siblings(const QList<Layer> &layers, const QTransform &parent)
    {
        std::optional<size_t> scope;
        for (const Layer &layer : layers) {
            if (!layer->mask) {
                walk(layer, parent);
                continue;
            }
            if (scope)
                covers.resize(*scope);
            scope = showsAt(layer, options) ? std::optional<size_t>(covers.size()) : std::nullopt;
        }
        if (scope)
            covers.resize(*scope);
    }

    void walk(const Layer &layer, const QTransform &parent)
    {
        const std::optional<Placed> placed = place(layer, parent, options, travel);
        if (!placed)
            return;
        switch (layer->kind) {
        case LayerKind::text:
            if (layer->text)
                weigh(layer, *placed);
            break;
        case LayerKind::group: {
            // Type within a group composited as one lies on what the group holds, and on what
            // lies under the group; the children are no ground for what lies over it.
            const size_t before = covers.size();
            siblings(layer->children, placed->combined);
            if (!drawnStraight(layer, *placed))
                covers.resize(before);
            break;
        }
        case LayerKind::shape:
            if (layer->shape)
                fill(layer, *placed);
            break;
        case LayerKind::raster:
        case LayerKind::video:
            // What a picture shows under the type is not known.
            if (const std::optional<QRectF> r = layer.localBounds(options.time); r && !r->isEmpty() && isFinite(*r))
                push(placed->combined, r->size() / 2, 0, false, std::nullopt);
            break;
        }
    }

    void fill(const Layer &layer, const Placed &placed)
    {
        const ShapeContent &s = *layer->shape;
        const double t = options.time;
        const bool ellipse = s.type == ShapeType::ellipse;
        if (s.fillType == PaintType::none || (s.type != ShapeType::rectangle && !ellipse))
            return;
        // The fill is trimmed with the outline, and fades in as a stroke writes on.
        if (!(s.trimStart.value(t) <= 0) || !(s.trimEnd.value(t) >= 1) || !(placed.state.reveal >= 1))
            return;
        const QSizeF size = s.size.value(t);
        double w = std::abs(size.width()) / 2, h = std::abs(size.height()) / 2;
        double radius = ellipse ? 0 : std::max(0.0, std::min({w, h, s.cornerRadius.value(t)}));
        // Half the stroke lies within the outline: what is left is the rectangle drawn in by it,
        // or an ellipse shrunk until the stroke's width fits between the two everywhere.
        if (strokeVisible(s, t)) {
            const double d = s.strokeWidth.value(t) / 2;
            if (ellipse) {
                const double k = 1 - d / std::min(w, h);
                w *= k;
                h *= k;
            } else {
                w -= d;
                h -= d;
                radius = std::max(0.0, radius - d);
            }
        }
        if (!(w > 0) || !(h > 0) || !std::isfinite(w) || !std::isfinite(h))
            return;
        const QColor colour = s.fill.value(t).toColor();
        std::optional<QRgb> ground;
        if (s.fillType == PaintType::solid && colour.alpha() == 255 && drawnStraight(layer, placed))
            ground = colour.rgb();
        push(placed.combined, QSizeF(w, h), radius, ellipse, ground);
    }

    void push(const QTransform &combined, QSizeF half, double radius, bool ellipse, std::optional<QRgb> colour)
    {
        bool invertible = false;
        const QTransform inside = combined.inverted(&invertible);
        if (!invertible)
            return;
        const QRectF own(-half.width(), -half.height(), 2 * half.width(), 2 * half.height());
        covers.push_back({inside, combined.mapRect(own), half, radius, ellipse, colour});
    }

    void weigh(const Layer &layer, const Placed &placed)
    {
        // The block is centred on the layer's origin: covers that do not hold that are passed
        // over before the block is measured.
        const QPointF centre = placed.combined.map(QPointF(0, 0));
        if (kept && std::none_of(changed.cbegin(), changed.cend(), [&](const QRectF &r) { return r.contains(centre); })) {
            if (const auto it = kept->constFind(layer->id); it != kept->cend())
                grounds.insert(layer->id, *it);
            return;
        }
        const auto holdsCentre = [&](const Cover &c) { return c.mayContain(centre) && c.contains(centre); };
        auto c = std::find_if(covers.crbegin(), covers.crend(), holdsCentre);
        if (c == covers.crend())
            return;
        const double t = options.time;
        const std::optional<QRectF> block = layer.localBounds(t);
        if (!block || !isFinite(*block))
            return;
        // The renderer bounds the ink by the block grown by half the font size. The ink itself is
        // measured only for a cover that holds less than that but the block's width across its
        // middle, less the glyphs' side bearings: type set close in a box that fits it.
        const double size = std::max(layer->text->fontSize.value(t), 1.0), m = 0.5 * size, bearing = 0.1 * size;
        const Corners generous = corners(block->adjusted(-m, -m, m, m), placed.combined);
        const QPointF left = placed.combined.map(QPointF(block->left() + bearing, block->center().y()));
        const QPointF right = placed.combined.map(QPointF(block->right() - bearing, block->center().y()));
        std::optional<Corners> ink;
        for (; c != covers.crend(); c = std::find_if(std::next(c), covers.crend(), holdsCentre)) {
            if (!c->containsAll(generous)) {
                if (!c->contains(left) || !c->contains(right))
                    continue;
                if (!ink) {
                    const QRectF box = inkBox(*layer->text, t);
                    if (box.isEmpty() || !isFinite(box))
                        return;
                    ink = corners(box, placed.combined);
                }
                if (!c->containsAll(*ink))
                    continue;
            }
            grounds.insert(layer->id, c->colour.value_or(qRgba(0, 0, 0, 0)));
            return;
        }
    }
};

std::shared_ptr<const TextGrounds> walked(const QuorlDocument &doc, const RenderOptions &options, const TextGrounds *kept,
                                          const QList<QRectF> &changed)
{
    auto grounds = std::make_shared<TextGrounds>();
    if (doc.artboards.isEmpty())
        return grounds;
    Walk walk{options, transitionTravel(doc), *grounds, {}, kept, changed};
    walk.siblings(activeArtboard(doc).layers, QTransform());
    return grounds;
}

}  // namespace

std::shared_ptr<const TextGrounds> textGrounds(const QuorlDocument &doc, const RenderOptions &options)
{
    return walked(doc, options, nullptr, {});
}

std::shared_ptr<const TextGrounds> textGrounds(const QuorlDocument &doc, const RenderOptions &options,
                                              const TextGrounds &before, const QList<QRectF> &changed)
{
    return walked(doc, options, &before, changed);
}

}  // namespace quorl::Renderer
