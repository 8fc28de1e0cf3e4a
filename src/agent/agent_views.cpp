// The document, artboard and layer views agents read. They only read the editor state.

#include "agent/agent_tools.h"
#include "agent/view_numbers.h"

#include "editor/editor_model.h"
#include "model/json_writer.h"

#include <QPointer>

namespace quorl::AgentTools {

namespace {

// Writers of the small values the views are made of. A number that is not finite is null.
void num(JsonOut &out, double v) { out.number(v); }
void rounded(JsonOut &out, double v) { out.number(round2Value(v)); }
void pair(JsonOut &out, double a, double b, void (*write)(JsonOut &, double))
{
    out.beginArray();
    write(out, a);
    write(out, b);
    out.endArray();
}

void idOrNull(JsonOut &out, const std::optional<QUuid> &id)
{
    if (id)
        out.string(uuidText(*id));
    else
        out.null();
}

void writeRect(JsonOut &out, const std::optional<QRectF> &r)
{
    out.beginObject();
    if (r) {
        const QRectF n = r->normalized();
        rounded(out.key("height"), n.height());
        rounded(out.key("width"), n.width());
        rounded(out.key("x"), n.x());
        rounded(out.key("y"), n.y());
    } else {
        // The form of "no rectangle": no origin and no extent.
        out.key("height").integer(0);
        out.key("width").integer(0);
        out.key("x").null();
        out.key("y").null();
    }
    out.endObject();
}

// Track ids named by the property keys that set_keyframes and update_layer accept; ids the
// table does not know (effect tracks) keep their own text.
QString trackName(const QString &trackId)
{
    static const QHash<QString, QString> names = [] {
        QHash<QString, QString> byTrack;
        for (const QString &key : keyframeProperties()) {
            const QString track = trackIDs().value(key, key);
            if (!byTrack.contains(track))
                byTrack.insert(track, key);
        }
        return byTrack;
    }();
    return names.value(trackId, trackId);
}

QString kindName(const Layer &layer)
{
    switch (layer->kind) {
    case LayerKind::shape:
        return layer->shape ? rawValue(layer->shape->type) : QStringLiteral("path");
    case LayerKind::text:
        return QStringLiteral("type");
    case LayerKind::raster:
        return QStringLiteral("image");
    case LayerKind::video:
        return QStringLiteral("video");
    case LayerKind::group:
        return layer.isContainer() ? QStringLiteral("layer") : QStringLiteral("group");
    }
    return QStringLiteral("path");
}

void writeTransition(JsonOut &out, const Transition &transition)
{
    out.beginObject();
    num(out.key("duration"), transition.duration);
    out.key("kind").string(transitionKinds().value(int(transition.kind)));
    out.endObject();
}

void writeMaterial(JsonOut &out, const Material &m, const QuorlDocument &doc, double t)
{
    out.beginObject();
    num(out.key("amount"), m.amount.value(t));
    out.key("invert").boolean(m.invert);
    out.key("mode").string(rawValue(m.mode));
    num(out.key("scale"), m.scale);
    out.key("seed").integer(m.seed);
    num(out.key("softness"), m.softness);
    out.key("texture").string(m.texture);
    out.key("texture_name").string(doc.textureName(m.texture));
    num(out.key("threshold"), m.threshold);
    out.endObject();
}

void writeSummary(JsonOut &out, const Layer &layer, const QuorlDocument &doc, double t, bool deep, bool keyframes,
                  const std::optional<QTransform> &parentWorld);

// What the document view reads of the editor, taken at once on the main thread as values (the
// document's copy costs reference counts), so that the view can be written later, elsewhere.
struct EditorSeen {
    QuorlDocument document;
    double time = 0;  // every animated value is taken at it
    double playhead = 0;
    WorkspaceMode mode = WorkspaceMode::design;
    QString name;
    std::optional<QString> path;
    std::optional<QUuid> activeLayer;
    QSet<QUuid> selection;

    static EditorSeen of(const EditorModel &m)
    {
        return EditorSeen{m.document(), m.currentTime(), m.playhead(), m.mode(), m.documentName(),
                          m.fileURL(), m.activeContainer(), m.selection()};
    }
};

void writeArtboard(JsonOut &out, qsizetype index, const QuorlDocument &doc);

// With a notice, what an import left out beside the document it opened.
void writeDocument(JsonOut &out, const EditorSeen &seen, bool keyframes, const std::optional<QString> &notice = {})
{
    const QuorlDocument &doc = seen.document;
    // Keys in the order QJsonObject keeps them (sorted), as the writer needs them.
    out.beginObject();
    idOrNull(out.key("active_layer"), seen.activeLayer);

    out.key("document").beginObject();
    out.key("artboards").beginArray();
    for (qsizetype i = 0; i < doc.artboards.size(); ++i)
        writeArtboard(out, i, doc);
    out.endArray();
    out.key("background").string(hex(doc.background()));
    num(out.key("duration"), doc.duration);
    num(out.key("fps"), doc.fps);
    out.key("grid").beginObject();
    num(out.key("baseline"), doc.grid.baseline);
    out.key("columns").integer(doc.grid.columns);
    num(out.key("gutter"), doc.grid.gutter);
    num(out.key("margin"), doc.grid.margin);
    out.key("visible").boolean(doc.grid.visible);
    out.endObject();
    num(out.key("height"), doc.height);
    out.key("name").string(seen.name);
    if (seen.path)
        out.key("path").string(*seen.path);
    else
        out.key("path").null();
    out.key("soundtrack").value(soundtrackInfo(doc.soundtrack));
    out.key("textures").beginArray();
    for (const TextureAsset &texture : doc.textures())
        out.value(textureInfo(texture));
    out.endArray();
    num(out.key("width"), doc.width);
    out.endObject();

    out.key("layers").beginArray();
    for (const Layer &layer : doc.layers())
        writeSummary(out, layer, doc, seen.time, true, keyframes, QTransform());
    out.endArray();
    out.key("mode").string(rawValue(seen.mode));
    if (notice)
        out.key("notice").string(*notice);
    out.key("selection").beginArray();
    for (const QUuid &id : seen.selection)
        out.string(uuidText(id));
    out.endArray();
    num(out.key("time"), seen.playhead);
    out.endObject();
}

void writeArtboard(JsonOut &out, qsizetype index, const QuorlDocument &doc)
{
    const Artboard &artboard = doc.artboards.at(index);
    out.beginObject();
    out.key("active").boolean(index == doc.activeIndex);
    out.key("background").string(hex(artboard.background));
    out.key("id").string(uuidText(artboard.id));
    out.key("index").integer(index);
    out.key("layers").integer(artboard.layers.size());
    out.key("name").string(artboard.name);
    if (artboard.span) {
        out.key("span").beginObject();
        num(out.key("end"), artboard.span->end);
        num(out.key("start"), artboard.span->start);
        out.endObject();
    } else {
        out.key("span").null();
    }
    out.endObject();
}

// The summary with the parent's world transform handed down the tree, so a whole document costs
// one pass instead of a search from the top for every layer. No parent transform: the layer is
// not in the active artboard and has no bounds there.
void writeSummary(JsonOut &out, const Layer &layer, const QuorlDocument &doc, double t, bool deep, bool keyframes,
                  const std::optional<QTransform> &parentWorld)
{
    const LayerData &l = layer.data();

    std::optional<QRectF> bounds;
    std::optional<QTransform> world;
    if (parentWorld) {
        world = l.transform.at(t) * *parentWorld;
        bounds = layer.localBounds(t);
        if (bounds && l.shape && l.shape->strokeEnabled) {
            const double w = l.shape->strokeWidth.value(t);
            bounds = QRectF(bounds->x() - w / 2, bounds->y() - w / 2, bounds->width() + w, bounds->height() + w);
        }
        if (bounds)
            bounds = mapBounds(*world, *bounds);
    }
    const QList<TrackInfo> tracks = layer.animatedTracks();
    const ShapeContent *shape = l.shape ? &*l.shape : nullptr;
    const TextContent *text = l.text ? &*l.text : nullptr;

    // Keys in sorted order; the comments name the part of the layer each comes from.
    out.beginObject();
    if (text)
        out.key("align").string(rawValue(text->alignment));
    if (!tracks.isEmpty() && !keyframes) {
        out.key("animated").beginArray();
        for (const TrackInfo &track : tracks)
            out.string(trackName(track.id));
        out.endArray();
    }
    if (!tracks.isEmpty() && keyframes) {
        // Two tracks of one name would share one key; the later one is what an object keeps.
        QList<std::pair<QString, QString>> named;
        for (const TrackInfo &track : tracks)
            named.append({trackName(track.id), track.id});
        std::stable_sort(named.begin(), named.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
        out.key("animation").beginObject();
        for (qsizetype i = 0; i < named.size(); ++i) {
            if (i + 1 < named.size() && named[i + 1].first == named[i].first)
                continue;
            out.key(named[i].first).value(keyframeValues(layer, named[i].second));
        }
        out.endObject();
    }
    if (l.blendMode != BlendMode::normal)
        out.key("blend_mode").string(rawValue(l.blendMode));
    writeRect(out.key("bounds"), bounds);
    if (deep && l.kind == LayerKind::group) {
        out.key("children").beginArray();
        for (const Layer &child : l.children)
            writeSummary(out, child, doc, t, true, keyframes, world);
        out.endArray();
    }
    if (shape && shape->type == ShapeType::rectangle) {
        const double radius = shape->cornerRadius().value(t);
        if (radius > 0)
            num(out.key("corner_radius"), radius);
    }
    if (!l.effects.isEmpty()) {
        out.key("effect_ids").beginArray();
        for (const Effect &e : l.effects)
            out.string(uuidText(e.id));
        out.endArray();
        out.key("effects").beginArray();
        for (const Effect &e : l.effects) {
            out.beginObject();
            num(out.key("amount"), e.amount.value(t));
            out.key("enabled").boolean(e.enabled);
            out.key("kind").string(rawValue(e.kind));
            out.endObject();
        }
        out.endArray();
    }
    // A text's colour is its fill (and wins over a shape's, should a layer carry both).
    if (text)
        out.key("fill").string(hex(text->color.value(t)));
    else if (shape && shape->fillType == PaintType::none)
        out.key("fill").null();
    else if (shape)
        out.key("fill").string(hex(shape->fill.value(t)));
    if (text) {
        out.key("font").string(text->fontName);
        num(out.key("font_size"), text->fontSize.value(t));
    }
    if (shape && (shape->fillType == PaintType::linear || shape->fillType == PaintType::radial)) {
        out.key("gradient").beginObject();
        num(out.key("angle"), shape->gradientAngle().value(t));
        out.key("from").string(hex(shape->fill.value(t)));
        out.key("to").string(hex(shape->fill2().value(t)));
        out.key("type").string(rawValue(shape->fillType));
        out.endObject();
    }
    out.key("id").string(uuidText(l.id));
    num(out.key("in"), l.inTime);
    out.key("kind").string(kindName(layer));
    out.key("locked").boolean(l.locked);
    if (l.mask)
        out.key("mask").string(rawValue(*l.mask));
    if (l.material)
        writeMaterial(out.key("material"), *l.material, doc, t);
    if (l.video) {
        out.key("media").string(l.video->path);
        num(out.key("media_duration"), l.video->sourceDuration);
    }
    out.key("name").string(l.name);
    num(out.key("opacity"), l.opacity.value(t));
    num(out.key("out"), l.outTime);
    if (shape && (shape->type == ShapeType::star || shape->type == ShapeType::polygon))
        out.key("points").integer(shape->points());
    const QPointF position = l.transform.position.value(t);
    pair(out.key("position"), position.x(), position.y(), rounded);
    num(out.key("rotation"), l.transform.rotation.value(t));
    const QSizeF scale = l.transform.scale.value(t);
    pair(out.key("scale"), scale.width(), scale.height(), num);
    if (shape && shape->type != ShapeType::path) {
        const QSizeF size = shape->size().value(t);
        pair(out.key("size"), size.width(), size.height(), num);
    }
    if (shape && shape->strokeEnabled) {
        out.key("stroke").string(hex(shape->stroke.value(t)));
        num(out.key("stroke_width"), shape->strokeWidth.value(t));
    } else if (shape) {
        out.key("stroke").null();
    }
    if (text)
        out.key("text").string(text->string);
    if (l.transitionIn)
        writeTransition(out.key("transition_in"), *l.transitionIn);
    if (l.transitionOut)
        writeTransition(out.key("transition_out"), *l.transitionOut);
    out.key("visible").boolean(l.visible);
    out.endObject();
}

// A layer summary on its own: its place in the active artboard gives its ancestors' transform.
void writeSummary(JsonOut &out, const Layer &layer, const QuorlDocument &doc, double t, bool deep, bool keyframes)
{
    std::optional<QTransform> parentWorld;
    if (const std::optional<IndexPath> path = doc.find(layer->id))
        parentWorld = doc.parentTransform(*path, t);
    writeSummary(out, layer, doc, t, deep, keyframes, parentWorld);
}

// Whether the layers, their children included, are at least `count`: looks at no more of them.
bool atLeast(const QList<Layer> &layers, qsizetype &count)
{
    for (const Layer &l : layers)
        if (--count <= 0 || atLeast(l->children, count))
            return true;
    return false;
}

// Views of this many layers or more are written off the main thread. A smaller one costs the
// main thread a few milliseconds at most, less than its writing costs another thread, which
// lays out its texts again and waits for a core beside the window.
bool large(const QList<Layer> &layers)
{
    qsizetype count = 2048;
    return atLeast(layers, count);
}

// A view's writer once its editor is gone.
ViewWriter writesNull()
{
    return [](JsonOut &out) { out.null(); };
}

}  // namespace

void writeDocumentInfo(JsonOut &out, const EditorModel &model, bool keyframes)
{
    writeDocument(out, EditorSeen::of(model), keyframes);
}

void writeArtboardInfo(JsonOut &out, qsizetype index, const EditorModel &model)
{
    writeArtboard(out, index, model.document());
}

void writeSummary(JsonOut &out, const Layer &layer, const EditorModel &model, bool deep, bool keyframes)
{
    writeSummary(out, layer, model.document(), model.currentTime(), deep, keyframes);
}

ViewResult summaryView(const Layer &layer, const EditorModel &model, bool deep, bool keyframes)
{
    ViewResult view;
    view.take = [layer, m = QPointer<const EditorModel>(&model), deep, keyframes]() -> ViewWriter {
        if (!m)
            return writesNull();
        return [layer, doc = m->document(), t = m->currentTime(), deep, keyframes](JsonOut &out) {
            writeSummary(out, layer, doc, t, deep, keyframes);
        };
    };
    view.large = deep && large(layer->children);
    return view;
}

ViewResult documentView(const EditorModel &model, bool keyframes, std::optional<QString> notice)
{
    ViewResult view;
    view.take = [m = QPointer<const EditorModel>(&model), keyframes, notice = std::move(notice)]() -> ViewWriter {
        if (!m)
            return writesNull();
        return [seen = EditorSeen::of(*m), keyframes, notice](JsonOut &out) { writeDocument(out, seen, keyframes, notice); };
    };
    view.large = large(model.document().layers());
    return view;
}

namespace {

QJsonObject tree(const std::function<void(JsonOut &)> &write)
{
    JsonTree out;
    write(out);
    return out.result().toObject();
}

}  // namespace

QJsonObject documentInfo(const EditorModel &model, bool keyframes)
{
    return tree([&](JsonOut &out) { writeDocumentInfo(out, model, keyframes); });
}

QJsonObject artboardInfo(qsizetype index, const EditorModel &model)
{
    return tree([&](JsonOut &out) { writeArtboardInfo(out, index, model); });
}

QJsonObject summary(const Layer &layer, const EditorModel &model, bool deep, bool keyframes)
{
    return tree([&](JsonOut &out) { writeSummary(out, layer, model, deep, keyframes); });
}

}  // namespace quorl::AgentTools
