// The document, artboard and layer views agents read. They only read the editor state.

#include "agent/agent_tools.h"
#include "agent/view_numbers.h"

#include "editor/editor_model.h"

namespace quorl::AgentTools {

namespace {

QJsonValue idOrNull(const std::optional<QUuid> &id)
{
    return id ? QJsonValue(uuidText(*id)) : QJsonValue(QJsonValue::Null);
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

QJsonObject transitionInfo(const Transition &transition)
{
    return QJsonObject{{QStringLiteral("kind"), transitionKinds().value(int(transition.kind))},
                       {QStringLiteral("duration"), finiteNumber(transition.duration)}};
}

void addShapeKeys(QJsonObject &out, const ShapeContent &s, double t)
{
    out.insert(QStringLiteral("fill"),
               s.fillType == PaintType::none ? QJsonValue(QJsonValue::Null) : QJsonValue(hex(s.fill.value(t))));
    if (s.fillType == PaintType::linear || s.fillType == PaintType::radial)
        out.insert(QStringLiteral("gradient"),
                   QJsonObject{{QStringLiteral("type"), rawValue(s.fillType)},
                               {QStringLiteral("from"), hex(s.fill.value(t))},
                               {QStringLiteral("to"), hex(s.fill2.value(t))},
                               {QStringLiteral("angle"), finiteNumber(s.gradientAngle.value(t))}});
    if (s.strokeEnabled) {
        out.insert(QStringLiteral("stroke"), hex(s.stroke.value(t)));
        out.insert(QStringLiteral("stroke_width"), finiteNumber(s.strokeWidth.value(t)));
    } else {
        out.insert(QStringLiteral("stroke"), QJsonValue::Null);
    }
    if (s.type != ShapeType::path) {
        const QSizeF size = s.size.value(t);
        out.insert(QStringLiteral("size"), QJsonArray{finiteNumber(size.width()), finiteNumber(size.height())});
    }
    if (s.type == ShapeType::star || s.type == ShapeType::polygon)
        out.insert(QStringLiteral("points"), s.points);
    if (s.type == ShapeType::rectangle) {
        const double radius = s.cornerRadius.value(t);
        if (radius > 0)
            out.insert(QStringLiteral("corner_radius"), finiteNumber(radius));
    }
}

QJsonObject materialInfo(const Material &m, const QuorlDocument &doc, double t)
{
    return QJsonObject{{QStringLiteral("texture"), m.texture},
                       {QStringLiteral("texture_name"), doc.textureName(m.texture)},
                       {QStringLiteral("mode"), rawValue(m.mode)},
                       {QStringLiteral("amount"), finiteNumber(m.amount.value(t))},
                       {QStringLiteral("scale"), finiteNumber(m.scale)},
                       {QStringLiteral("threshold"), finiteNumber(m.threshold)},
                       {QStringLiteral("softness"), finiteNumber(m.softness)},
                       {QStringLiteral("invert"), m.invert},
                       {QStringLiteral("seed"), m.seed}};
}

QJsonObject summaryIn(const Layer &layer, const EditorModel &model, bool deep, bool keyframes,
                      const std::optional<QTransform> &parentWorld);

}  // namespace

QJsonObject documentInfo(const EditorModel &model, bool keyframes)
{
    const QuorlDocument &doc = model.document();

    QJsonArray artboards;
    for (qsizetype i = 0; i < doc.artboards.size(); ++i)
        artboards.append(artboardInfo(i, model));
    QJsonArray textures;
    for (const TextureAsset &texture : doc.textures())
        textures.append(textureInfo(texture));
    const QJsonObject grid{{QStringLiteral("visible"), doc.grid.visible},
                           {QStringLiteral("columns"), doc.grid.columns},
                           {QStringLiteral("gutter"), finiteNumber(doc.grid.gutter)},
                           {QStringLiteral("margin"), finiteNumber(doc.grid.margin)},
                           {QStringLiteral("baseline"), finiteNumber(doc.grid.baseline)}};
    const QJsonObject document{
        {QStringLiteral("name"), model.documentName()},
        {QStringLiteral("path"), model.fileURL() ? QJsonValue(*model.fileURL()) : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("width"), finiteNumber(doc.width)},
        {QStringLiteral("height"), finiteNumber(doc.height)},
        {QStringLiteral("fps"), finiteNumber(doc.fps)},
        {QStringLiteral("duration"), finiteNumber(doc.duration)},
        {QStringLiteral("background"), hex(doc.background())},
        {QStringLiteral("grid"), grid},
        {QStringLiteral("artboards"), artboards},
        {QStringLiteral("textures"), textures},
        {QStringLiteral("soundtrack"), soundtrackInfo(doc.soundtrack)}};

    QJsonArray selection;
    for (const QUuid &id : model.selection())
        selection.append(uuidText(id));
    QJsonArray layers;
    for (const Layer &layer : doc.layers())
        layers.append(summaryIn(layer, model, true, keyframes, QTransform()));

    return QJsonObject{{QStringLiteral("document"), document},
                       {QStringLiteral("mode"), rawValue(model.mode())},
                       {QStringLiteral("time"), finiteNumber(model.playhead())},
                       {QStringLiteral("selection"), selection},
                       {QStringLiteral("active_layer"), idOrNull(model.activeContainer())},
                       {QStringLiteral("layers"), layers}};
}

QJsonObject artboardInfo(qsizetype index, const EditorModel &model)
{
    const QuorlDocument &doc = model.document();
    const Artboard &artboard = doc.artboards.at(index);
    QJsonValue span(QJsonValue::Null);
    if (artboard.span)
        span = QJsonObject{{QStringLiteral("start"), finiteNumber(artboard.span->start)},
                           {QStringLiteral("end"), finiteNumber(artboard.span->end)}};
    return QJsonObject{{QStringLiteral("id"), uuidText(artboard.id)},
                       {QStringLiteral("name"), artboard.name},
                       {QStringLiteral("index"), qint64(index)},
                       {QStringLiteral("active"), index == doc.activeIndex},
                       {QStringLiteral("background"), hex(artboard.background)},
                       {QStringLiteral("layers"), qint64(artboard.layers.size())},
                       {QStringLiteral("span"), span}};
}

namespace {

// The summary with the parent's world transform handed down the tree, so a whole document costs
// one pass instead of a search from the top for every layer. No parent transform: the layer is
// not in the active artboard and has no bounds there.
QJsonObject summaryIn(const Layer &layer, const EditorModel &model, bool deep, bool keyframes,
                      const std::optional<QTransform> &parentWorld)
{
    const QuorlDocument &doc = model.document();
    const double t = model.currentTime();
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
    const QPointF position = l.transform.position.value(t);
    const QSizeF scale = l.transform.scale.value(t);
    QJsonObject out{{QStringLiteral("id"), uuidText(l.id)},
                    {QStringLiteral("name"), l.name},
                    {QStringLiteral("kind"), kindName(layer)},
                    {QStringLiteral("visible"), l.visible},
                    {QStringLiteral("locked"), l.locked},
                    {QStringLiteral("bounds"), bounds ? rect(*bounds) : nullRect()},
                    {QStringLiteral("position"), QJsonArray{round2(position.x()), round2(position.y())}},
                    {QStringLiteral("rotation"), finiteNumber(l.transform.rotation.value(t))},
                    {QStringLiteral("scale"), QJsonArray{finiteNumber(scale.width()), finiteNumber(scale.height())}},
                    {QStringLiteral("opacity"), finiteNumber(l.opacity.value(t))},
                    {QStringLiteral("in"), finiteNumber(l.inTime)},
                    {QStringLiteral("out"), finiteNumber(l.outTime)}};

    if (l.blendMode != BlendMode::normal)
        out.insert(QStringLiteral("blend_mode"), rawValue(l.blendMode));
    if (l.mask)
        out.insert(QStringLiteral("mask"), rawValue(*l.mask));
    if (!l.effects.isEmpty()) {
        QJsonArray effectIds;
        QJsonArray effects;
        for (const Effect &e : l.effects) {
            effectIds.append(uuidText(e.id));
            effects.append(QJsonObject{{QStringLiteral("kind"), rawValue(e.kind)},
                                       {QStringLiteral("amount"), finiteNumber(e.amount.value(t))},
                                       {QStringLiteral("enabled"), e.enabled}});
        }
        out.insert(QStringLiteral("effect_ids"), effectIds);
        out.insert(QStringLiteral("effects"), effects);
    }
    if (l.shape)
        addShapeKeys(out, *l.shape, t);
    if (l.text) {
        const TextContent &text = *l.text;
        out.insert(QStringLiteral("text"), text.string);
        out.insert(QStringLiteral("font"), text.fontName);
        out.insert(QStringLiteral("font_size"), finiteNumber(text.fontSize.value(t)));
        out.insert(QStringLiteral("fill"), hex(text.color.value(t)));
        out.insert(QStringLiteral("align"), rawValue(text.alignment));
    }
    if (l.video) {
        out.insert(QStringLiteral("media"), l.video->path);
        out.insert(QStringLiteral("media_duration"), finiteNumber(l.video->sourceDuration));
    }
    if (l.material)
        out.insert(QStringLiteral("material"), materialInfo(*l.material, doc, t));
    if (l.transitionIn)
        out.insert(QStringLiteral("transition_in"), transitionInfo(*l.transitionIn));
    if (l.transitionOut)
        out.insert(QStringLiteral("transition_out"), transitionInfo(*l.transitionOut));

    const QList<TrackInfo> tracks = layer.animatedTracks();
    if (!tracks.isEmpty()) {
        if (keyframes) {
            QJsonObject animation;
            for (const TrackInfo &track : tracks)
                animation.insert(trackName(track.id), keyframeValues(layer, track.id));
            out.insert(QStringLiteral("animation"), animation);
        } else {
            QJsonArray animated;
            for (const TrackInfo &track : tracks)
                animated.append(trackName(track.id));
            out.insert(QStringLiteral("animated"), animated);
        }
    }

    if (deep && l.kind == LayerKind::group) {
        QJsonArray children;
        for (const Layer &child : l.children)
            children.append(summaryIn(child, model, true, keyframes, world));
        out.insert(QStringLiteral("children"), children);
    }
    return out;
}

}  // namespace

QJsonObject summary(const Layer &layer, const EditorModel &model, bool deep, bool keyframes)
{
    const QuorlDocument &doc = model.document();
    std::optional<QTransform> parentWorld;
    if (doc.layer(layer->id))
        parentWorld = doc.parentTransform(layer->id, model.currentTime());
    return summaryIn(layer, model, deep, keyframes, parentWorld);
}

}  // namespace quorl::AgentTools
