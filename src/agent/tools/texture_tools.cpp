// What lies over the artwork: the document's texture library and the materials that print a
// texture into layers' ink.

#include "agent/tools/edit_tool_support.h"

#include "model/json_io.h"
#include "model/material.h"

#include <QFileInfo>

#include <cmath>
#include <limits>

namespace quorl {

namespace {

// Counts from 0 to enumCount, so the enum's values must run from 0 without gaps. The strings are
// the raw values that textureReference accepts as built-in names.
QStringList builtinNames()
{
    QStringList names;
    for (std::size_t i = 0; i < enumCount<BuiltinTexture>(); ++i)
        names.append(rawValue(static_cast<BuiltinTexture>(i)));
    return names;
}

// Built the same way as builtinNames; used only to list the choices when set_material is given an
// unknown mode.
QStringList modeNames()
{
    QStringList names;
    for (std::size_t i = 0; i < enumCount<MaterialMode>(); ++i)
        names.append(rawValue(static_cast<MaterialMode>(i)));
    return names;
}

// The path as a local file: "No file at <path>" when nothing is there.
QString existingFile(const QString &path)
{
    // A relative path is resolved against the process's working directory, and the error names the
    // resulting absolute path, so the caller sees where the lookup really went.
    const QString local = QFileInfo(path).absoluteFilePath();
    if (!QFileInfo::exists(local))
        throw ToolError(QStringLiteral("No file at ") + local);
    return local;
}

ToolResult loadTextureTool(const ToolCall &c)
{
    const QString path = existingFile(AgentTools::str(c.args, QStringLiteral("path")));
    // A name that is absent, null or not a string is passed on as nullopt, not as an error.
    const QJsonValue name = c.args.value(QStringLiteral("name"));
    const TextureAsset asset =
        c.model->loadTexture(path, name.isString() ? std::optional<QString>(name.toString()) : std::nullopt);
    return QJsonValue(AgentTools::textureInfo(asset));
}

ToolResult listTexturesTool(const ToolCall &c)
{
    QJsonArray loaded;
    for (const TextureAsset &t : c.model->document().textures())
        loaded.append(AgentTools::textureInfo(t));
    // The two lists differ in shape: built-in textures are bare names, loaded ones are the
    // textureInfo entries that load_texture also returns.
    return QJsonValue(QJsonObject{{QStringLiteral("builtin"), QJsonArray::fromStringList(builtinNames())},
                                  {QStringLiteral("loaded"), loaded}});
}

// The texture reference a `texture` argument names: a built-in name, an asset's id (any case;
// stored upper-case) or an asset's name; nothing for null.
std::optional<QString> textureReference(const QJsonValue &value, const QuorlDocument &doc)
{
    // Only an explicit null gives nothing. A missing key reads as undefined, which would fail the
    // string check below, so setMaterialTool tests for the key first.
    if (value.isNull())
        return std::nullopt;
    if (!value.isString())
        throw ToolError(QStringLiteral("texture must be a string or null."));
    const QString text = value.toString();
    // Built-in names are tried first, so a loaded asset with the same name as a built-in can be
    // reached only by its id.
    if (enumFromRaw<BuiltinTexture>(text))
        return text;
    // Text that parses as an id but matches no asset does not fail here; it is still tried as a
    // name below.
    if (const std::optional<QUuid> id = parseUuid(text); id && doc.texture(*id))
        return uuidText(*id);
    // The comparison is exact, case included. When several assets share a name, the first in
    // library order is taken.
    for (const TextureAsset &t : doc.textures())
        if (t.name == text)
            return uuidText(t.id);
    throw ToolError(QStringLiteral("Unknown texture ") + text + QStringLiteral("; see list_textures."));
}

// What set_material changes on every listed layer.
struct MaterialEdit {
    // Empty here means "remove the material", whereas an empty value in the fields below means
    // "leave that setting as it is".
    std::optional<QString> texture;
    std::optional<MaterialMode> mode;
    std::optional<double> amount, scale, threshold, softness;
    std::optional<bool> invert;
    std::optional<qint64> seed;

    void apply(Layer &layer) const
    {
        // Removal wins over everything else: a mode, amount or seed sent along with a null texture
        // has no effect.
        if (!texture) {
            layer->material.reset();
            return;
        }
        Material m;
        if (!layer->material) {
            m = Material(*texture, MaterialMode::distress);
        } else {
            // Works on a copy of the layer's material, so settings the call does not mention keep
            // their values. The threshold is reset only when the texture really changes; naming
            // the current texture again keeps a tuned one.
            m = *layer->material;
            if (m.texture != *texture) {
                m.texture = *texture;
                // A built-in texture brings its own threshold; a loaded one keeps the old.
                if (const auto builtin = enumFromRaw<BuiltinTexture>(*texture); builtin && !threshold)
                    m.threshold = builtinTextureThreshold(*builtin);
            }
        }
        if (mode)
            m.mode = *mode;
        // Replaces the whole animatable value with one built from a single number. Out-of-range
        // input is clamped, not refused: 1.7 becomes 1.0.
        if (amount)
            m.amount = AnimatableDouble(std::clamp(*amount, 0.0, 1.0));
        // The lower bound is above zero, so a scale of 0 or less is stored as 0.05.
        if (scale)
            m.scale = std::clamp(*scale, 0.05, 50.0);
        if (threshold)
            m.threshold = std::clamp(*threshold, 0.0, 1.0);
        // Softness also stays above zero: 0 is stored as 0.01.
        if (softness)
            m.softness = std::clamp(*softness, 0.01, 1.0);
        if (invert)
            m.invert = *invert;
        if (seed)
            m.seed = *seed;
        layer->material = m;
    }
};

// Whole, and kept inside the 64-bit range a seed is stored in.
qint64 seedValue(double v)
{
    // 2^63 itself does not fit a qint64, and converting a double outside the range is undefined,
    // so the clamp must come before the cast.
    constexpr double limit = 9223372036854774784.0;  // the largest double below 2^63
    // Truncates toward zero: -2.7 gives -2, and 1e19 gives 9223372036854774784.
    return qint64(std::clamp(std::trunc(v), -limit, limit));
}

ToolResult setMaterialTool(const ToolCall &c)
{
    EditorModel &model = *c.model;
    const QList<Layer> layers = AgentTools::layers(c.args, model);
    // Tells a forgotten argument from a deliberate null, which would otherwise strip the material
    // from the layers by accident.
    if (!c.args.contains(QStringLiteral("texture")))
        throw ToolError(QStringLiteral("texture is required (a name, an id, or null to remove)."));
    MaterialEdit edit;
    edit.texture = textureReference(c.args.value(QStringLiteral("texture")), model.document());
    // A mode that is not a string is ignored, while a string that names no mode is an error.
    if (const QJsonValue mode = c.args.value(QStringLiteral("mode")); mode.isString()) {
        edit.mode = enumFromRaw<MaterialMode>(mode.toString());
        if (!edit.mode)
            throw ToolError(QStringLiteral("mode must be one of ") + modeNames().join(QStringLiteral(", ")) + u'.');
    }
    edit.amount = AgentTools::optNum(c.args, QStringLiteral("amount"));
    edit.scale = AgentTools::optNum(c.args, QStringLiteral("scale"));
    edit.threshold = AgentTools::optNum(c.args, QStringLiteral("threshold"));
    edit.softness = AgentTools::optNum(c.args, QStringLiteral("softness"));
    if (const std::optional<double> seed = AgentTools::optNum(c.args, QStringLiteral("seed")))
        edit.seed = seedValue(*seed);
    if (const QJsonValue invert = c.args.value(QStringLiteral("invert")); invert.isBool())
        edit.invert = invert.toBool();

    // The argument checks above throw before this point, so a refused call leaves the document
    // untouched and sets no checkpoint.
    model.checkpoint();
    // A single checkpoint and a single mutation cover all the listed layers. Each is looked up by
    // id in the document being changed, not edited through the list resolved earlier.
    model.mutateDocument([&](QuorlDocument &d) {
        for (const Layer &l : layers)
            d.update(l->id, [&](Layer &layer) { edit.apply(layer); });
    });
    return QJsonValue(EditTools::summaries(layers, model));
}

ToolResult deleteTextureTool(const ToolCall &c)
{
    const QString text = AgentTools::str(c.args, QStringLiteral("id"));
    // Only ids are accepted here, not asset names as in set_material. The reply echoes the id as
    // the caller wrote it.
    const std::optional<QUuid> id = parseUuid(text);
    if (!id || !c.model->document().texture(*id))
        throw ToolError(QStringLiteral("No texture with id ") + text + u'.');
    c.model->deleteTexture(*id);
    return QJsonValue(QJsonObject{{QStringLiteral("deleted"), text}});
}

}  // namespace

// The error text of textureReference points callers to list_textures, so renaming that key means
// changing the message too.
void addTextureTools(ToolTable &table)
{
    table.insert(QStringLiteral("load_texture"), {&loadTextureTool, nullptr});
    table.insert(QStringLiteral("list_textures"), {&listTexturesTool, nullptr});
    table.insert(QStringLiteral("set_material"), {&setMaterialTool, nullptr});
    table.insert(QStringLiteral("delete_texture"), {&deleteTextureTool, nullptr});
}

}  // namespace quorl
