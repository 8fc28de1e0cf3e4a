/*
 * Turns the model's state into what the inspector shows, as free functions that keep no state
 * between calls. routeFor() decides what is described, and headerFor() calls it again on the same
 * model, so header and route agree. The section functions return ordered lists, which the panel's
 * views use both to show widgets and to number them. The rest formats values as text, bounds typed
 * or dragged numbers before they become integers, and matches a stored font name to a family and
 * one of its faces.
 */
#include "panels/inspector/inspector_logic.h"

#include "editor/files/format_preset.h"

#include <QFileInfo>

#include <cmath>
#include <limits>

namespace quorl::inspector {

Routing routeFor(const EditorModel &model)
{
    // The order of the tests is the precedence. The soundtrack counts only while no layer is
    // selected and the document really has one; a sound selection without a soundtrack falls
    // through to the artboard.
    const QuorlDocument &doc = model.document();
    if (model.soundSelected() && model.selection().isEmpty() && doc.soundtrack)
        return {Route::sound, std::nullopt};
    if (model.selection().isEmpty())
        return {Route::artboard, std::nullopt};
    // Any other non-empty selection, for which selectedLayer() gives nothing, goes on to multi.
    if (const std::optional<Layer> layer = model.selectedLayer())
        return {Route::layer, (*layer)->id};
    return {Route::multi, std::nullopt};
}

QString kindWord(const Layer &layer)
{
    // There is no default case, so a compiler can warn when a new kind has no word; the empty
    // string after the switch serves only values outside the enum.
    switch (layer->kind) {
    case LayerKind::shape:
        return layer->shape ? shapeTypeLabel(layer->shape->type) : QStringLiteral("Vector");
    case LayerKind::text: return QStringLiteral("Type");
    case LayerKind::raster: return QStringLiteral("Image");
    case LayerKind::video: return QStringLiteral("Video");
    case LayerKind::group: return QStringLiteral("Group");
    }
    return {};
}

HeaderText headerFor(const EditorModel &model)
{
    const QuorlDocument &doc = model.document();
    const Routing r = routeFor(model);
    // Both dereferences below lean on routeFor(): it answers sound only after finding a
    // soundtrack, and gives an id only from a selected layer. Loosening those tests would make
    // them unsafe here.
    if (r.route == Route::sound)
        return {doc.soundtrack->name, QStringLiteral("Sound")};
    if (r.route == Route::multi)
        return {QStringLiteral("%1 Objects").arg(model.selection().size()), QString()};
    if (r.route == Route::layer) {
        const Layer layer = *doc.layer(r.layerId);
        return {layer->name, kindWord(layer)};
    }
    // The size is cut, not rounded: 1920.9 reads 1920. The model keeps both finite.
    const auto whole = [](double v) { return QString::number(qint64(std::trunc(v))); };
    return {doc.activeArtboard().name, whole(doc.width) + QStringLiteral(" \u00d7 ") + whole(doc.height)};
}

QList<LayerSection> layerSections(const Layer &layer, WorkspaceMode mode)
{
    // The order here is also the numbering: for a star in the motion workspace its own section is
    // sixth, elsewhere fifth. A new section also needs a widget in LayerView's map; without one,
    // its number is skipped.
    QList<LayerSection> out;
    if (mode == WorkspaceMode::motion)
        out.append(LayerSection::animate);
    out.append({LayerSection::align, LayerSection::transform});
    const LayerKind kind = layer->kind;
    if (kind == LayerKind::shape)
        out.append(LayerSection::fillStroke);
    if (kind == LayerKind::text)
        out.append(LayerSection::type);
    out.append(LayerSection::layer);
    // A shape layer may lack content, so the pointer is tested before its type. Such a layer still
    // gets fillStroke, but no polygon section.
    if (kind == LayerKind::shape && layer->shape
        && (layer->shape->type == ShapeType::star || layer->shape->type == ShapeType::polygon))
        out.append(LayerSection::polygon);
    if (kind == LayerKind::raster)
        out.append(LayerSection::image);
    if (kind == LayerKind::video)
        out.append(LayerSection::video);
    out.append({LayerSection::effects, LayerSection::material});
    return out;
}

QString sectionTitle(LayerSection section, const Layer &layer)
{
    switch (section) {
    case LayerSection::animate: return QStringLiteral("Animate");
    case LayerSection::align: return QStringLiteral("Align");
    case LayerSection::transform: return QStringLiteral("Transform");
    case LayerSection::fillStroke: return QStringLiteral("Fill & Stroke");
    case LayerSection::type: return QStringLiteral("Type");
    case LayerSection::layer: return QStringLiteral("Layer");
    case LayerSection::polygon:
        return layer->shape && layer->shape->type == ShapeType::star ? QStringLiteral("Star") : QStringLiteral("Polygon");
    case LayerSection::image: return QStringLiteral("Image");
    case LayerSection::video: return QStringLiteral("Video");
    case LayerSection::effects: return QStringLiteral("Effects");
    case LayerSection::material: return QStringLiteral("Material");
    }
    return {};
}

QList<MultiSection> multiSections(const QList<Layer> &topLevel, WorkspaceMode mode)
{
    QList<MultiSection> out;
    if (mode == WorkspaceMode::motion)
        out.append(MultiSection::animate);
    out.append({MultiSection::align, MultiSection::transform});
    // Only the kind of the layers passed in is counted, not what a group contains: one shape
    // beside a group of shapes gives 1, and no pathfinder.
    int shapes = 0;
    for (const Layer &l : topLevel)
        shapes += l->kind == LayerKind::shape ? 1 : 0;
    if (shapes >= 2)
        out.append(MultiSection::pathfinder);
    out.append(MultiSection::arrange);
    return out;
}

namespace {

// Half away from zero, for values that fit an integer; others as they are.
double roundAway(double v) { return std::round(v); }

QString wholeText(double v)
{
    // 9e15 lies just below 2^53, so within it each whole double is exact and the cast to qint64 is
    // defined. The cast also loses the sign of a negative zero: -0.4, cut or rounded, reads "0",
    // not "-0".
    if (!std::isfinite(v) || std::fabs(v) > 9e15)
        return QString();
    return QString::number(qint64(v));
}

}  // namespace

// Ties go away from zero on both sides: 0.125 gives 13% and -0.125 gives -13%.
QString roundedPercent(double fraction) { return wholeText(roundAway(fraction * 100)) + QLatin1Char('%'); }

// The cut acts on the binary product: 0.29 * 100 comes out slightly below 29, hence 28.
QString truncatedPercent(double fraction) { return wholeText(std::trunc(fraction * 100)) + QLatin1Char('%'); }

QString truncatedWhole(double v) { return wholeText(std::trunc(v)); }

QString effectAmountText(double v)
{
    // The format is chosen by the value before rounding: 9.996 still takes two decimals and reads
    // "10.00", while 10 reads "10".
    return QString::asprintf(std::fabs(v) < 10 ? "%.2f" : "%.0f", v);
}

QString capitalized(QStringView raw)
{
    if (raw.isEmpty())
        return QString();
    return raw.left(1).toString().toUpper() + raw.mid(1).toString();
}

QString blendModeTitle(BlendMode mode)
{
    switch (mode) {
    case BlendMode::colorDodge: return QStringLiteral("Color Dodge");
    case BlendMode::colorBurn: return QStringLiteral("Color Burn");
    case BlendMode::softLight: return QStringLiteral("Soft Light");
    case BlendMode::hardLight: return QStringLiteral("Hard Light");
    // capitalized() changes the first letter and inserts no space, so a mode whose title has two
    // words needs its own case above. One left out lands here without a warning.
    default: return capitalized(rawValue(mode));
    }
}

QString fpsTitle(double fps) { return QString::asprintf("%g fps", fps); }

QString presetTitle(const FormatPreset &preset)
{
    return QStringLiteral("%1   %2 \u00d7 %3").arg(preset.name).arg(qint64(preset.width)).arg(qint64(preset.height));
}

std::optional<qint64> polygonPoints(double v)
{
    // Tested first because std::clamp lets NaN through, and casting that to an integer is
    // undefined.
    if (std::isnan(v))
        return std::nullopt;
    // Clamped as a double first: converting a value past any integer is undefined.
    const double cut = std::trunc(std::clamp(v, double(polygonMinPoints), double(polygonMaxPoints)));
    return qint64(cut);
}

std::optional<qint64> gridColumns(double v)
{
    if (std::isnan(v))
        return std::nullopt;
    // These bounds lie just outside the accepted range; they only make the cast defined, and the
    // steps below settle the result. So -5 becomes -1 and then 1, 1.9 is cut to 1, and 1e300
    // becomes 49 and then 48.
    const double cut = std::trunc(std::clamp(v, -1.0, 49.0));
    if (cut < 2)
        return 1;
    return std::min<qint64>(qint64(cut), 48);
}

bool acceptableExtent(double v) { return std::isfinite(v) && v > 0; }

qint64 nextSeed(qint64 seed)
{
    // Wrapped by hand, since overflow of a signed integer is undefined.
    return seed == std::numeric_limits<qint64>::max() ? std::numeric_limits<qint64>::min() : seed + 1;
}

double fittedOutTime(double inTime, const VideoContent &video)
{
    // With an in time of 2, a 12 s source started at 2 and speed 2, the rest lasts 10 / 2 = 5 s
    // and the out time is 7. Speeds below 0.01, zero and negative ones included, count as 0.01,
    // which avoids dividing by zero.
    return inTime + (video.sourceDuration - video.sourceStart) / std::max(video.speed, 0.01);
}

QString videoInfoText(const VideoContent &video)
{
    QString text = QStringLiteral("%1 \u00d7 %2 \u00b7 %3 s")
                       .arg(wholeText(std::trunc(video.naturalSize.width())), wholeText(std::trunc(video.naturalSize.height())),
                            QString::asprintf("%.1f", video.sourceDuration));
    if (video.hasAudio)
        text += QStringLiteral(" \u00b7 Sound");
    return text;
}

DiamondState diamondState(const QList<double> &times, double t, bool motion)
{
    if (!motion)
        return DiamondState::none;
    // The distance must be strictly below the tolerance. Without a key that near, hollow means the
    // property has no keyframes at all, animated that they lie at other times.
    for (double k : times)
        if (std::fabs(k - t) < keyframeTolerance)
            return DiamondState::key;
    return times.isEmpty() ? DiamondState::hollow : DiamondState::animated;
}

}  // namespace quorl::inspector

#include "model/font_resolver.h"

namespace quorl::inspector {

FontChoice fontChoice(const QString &fontName)
{
    // Three outcomes in order: a face of the family with exactly the stored name, then the style
    // an alias resolved to, then "Regular" with the stored name as title. The exact match must
    // come first, as it returns the face's own style.
    const ResolvedFont resolved = FontResolver::resolve(fontName);
    FontChoice c;
    c.family = resolved.family.isEmpty() ? QString::fromLatin1(FontResolver::defaultFamily) : resolved.family;
    c.faces = FontCatalogue::faces(c.family);
    for (const FontFace &f : c.faces)
        if (f.postScriptName == fontName) {
            c.style = f.style;
            c.faceTitle = f.style;
            return c;
        }
    // A name stored on another system (a macOS face) reads as the face it resolves to.
    if (resolved.source == ResolvedFont::Source::alias && !resolved.styleName.isEmpty()) {
        c.style = resolved.styleName;
        c.faceTitle = resolved.styleName;
        return c;
    }
    c.style = QStringLiteral("Regular");
    c.faceTitle = fontName;
    return c;
}

std::optional<QString> faceForFamily(const QList<FontFace> &faces, const QString &style)
{
    if (faces.isEmpty())
        return std::nullopt;
    // Styles are compared exactly, case included, so "SemiBold" does not find "Semibold" and the
    // family's first face is taken. The test for an empty list above keeps first() valid.
    for (const FontFace &f : faces)
        if (f.style == style)
            return f.postScriptName;
    return faces.first().postScriptName;
}

QString textureMenuLabel(const QuorlDocument &doc, const std::optional<QString> &current, const std::optional<QString> &title)
{
    // Presence decides, not content: a title that is set but empty still wins over the texture's
    // name.
    if (title)
        return *title;
    if (current)
        return doc.textureName(*current);
    return QStringLiteral("Texture");
}

}  // namespace quorl::inspector
