// undo, redo and list_fonts.

#include "agent/agent_tools.h"
#include "agent/tools/font_families.h"

#include "editor/editor_model.h"

#include <QFontDatabase>
#include <QRegularExpression>

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace quorl {

namespace {

// ---- history --------------------------------------------------------------------------------

// How many steps to take: the whole part of `steps`, at least one.
qint64 stepCount(const QJsonObject &args)
{
    return std::max<qint64>(1, AgentTools::optWhole(args, QStringLiteral("steps")).value_or(1));
}

ToolResult stepHistory(const ToolCall &call)
{
    EditorModel &model = *call.model;
    const bool undo = call.name == u"undo";
    // Steps beyond the history change nothing, so there is no need to count past its depth.
    const qint64 depth = undo ? model.undoStack().size() : model.redoStack().size();
    const qint64 n = std::min(stepCount(call.args), depth);
    for (qint64 i = 0; i < n; ++i) {
        if (undo)
            model.undo();
        else
            model.redo();
    }
    return QJsonObject{{QStringLiteral("layers"), qint64(model.document().allLayers().size())},
                       {QStringLiteral("can_undo"), model.canUndo()},
                       {QStringLiteral("can_redo"), model.canRedo()}};
}

// ---- fonts ----------------------------------------------------------------------------------

ToolResult listFonts(const ToolCall &call)
{
    const QJsonValue query = call.args.value(QStringLiteral("query"));
    const FontFamilies fonts = FontFamilies::installed();
    QJsonArray out;
    for (const QString &family : FontFamilies::pick(
             fonts.families(), query.isString() ? std::optional<QString>(query.toString()) : std::nullopt))
        out.append(fonts.describe(family));
    return out;
}

}  // namespace

// ---- font families --------------------------------------------------------------------------

FontFamilies FontFamilies::installed()
{
    FontFamilies result;

    // Every scalable face fontconfig knows, with each family name it answers to.
    FcPattern *pattern = FcPatternCreate();
    FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
    FcObjectSet *objects = FcObjectSetBuild(FC_FAMILY, FC_POSTSCRIPT_NAME, FC_WEIGHT, FC_SLANT, FC_WIDTH, nullptr);
    FcFontSet *set = FcFontList(nullptr, pattern, objects);
    if (set) {
        for (int i = 0; i < set->nfont; ++i) {
            FcPattern *p = set->fonts[i];
            FcChar8 *ps = nullptr;
            if (FcPatternGetString(p, FC_POSTSCRIPT_NAME, 0, &ps) != FcResultMatch || !ps || !*ps)
                continue;
            Face face;
            face.postScriptName = QString::fromUtf8(reinterpret_cast<const char *>(ps));
            double number = 0;
            int integer = 0;
            // A variable font's master carries a range instead of a weight; it sorts as regular.
            if (FcPatternGetDouble(p, FC_WEIGHT, 0, &number) == FcResultMatch)
                face.weight = number;
            else if (FcPatternGetInteger(p, FC_WEIGHT, 0, &integer) == FcResultMatch)
                face.weight = integer;
            if (FcPatternGetInteger(p, FC_SLANT, 0, &integer) == FcResultMatch)
                face.slant = integer;
            if (FcPatternGetInteger(p, FC_WIDTH, 0, &integer) == FcResultMatch)
                face.width = integer;
            FcChar8 *family = nullptr;
            for (int k = 0; FcPatternGetString(p, FC_FAMILY, k, &family) == FcResultMatch; ++k)
                if (family && *family)
                    result.faces_[QString::fromUtf8(reinterpret_cast<const char *>(family))].append(face);
        }
        FcFontSetDestroy(set);
    }
    FcObjectSetDestroy(objects);
    FcPatternDestroy(pattern);

    // The order the application's font database gives. It tells apart copies of one family
    // from several foundries ("Nimbus Sans [urw]"); agents name families without the foundry,
    // so each family is listed once. Names with no face behind them (the generic "Serif",
    // "Sans Serif", "Monospace") are no installed family.
    static const QRegularExpression foundry(QStringLiteral(R"(\s*\[[^\]]*\]$)"));
    QStringList source = QFontDatabase::families();
    if (source.isEmpty()) {  // no font database (no application): fontconfig's own names, sorted
        source = result.faces_.keys();
        source.sort(Qt::CaseInsensitive);
    }
    for (QString name : std::as_const(source)) {
        name.remove(foundry);
        if (result.faces_.contains(name) && !result.families_.contains(name))
            result.families_.append(name);
    }
    return result;
}

QStringList FontFamilies::pick(const QStringList &families, const std::optional<QString> &query)
{
    if (!query)
        return families.mid(0, 400);
    const QString q = query->toLower();
    // A name always contains the empty text, but an empty query is meant to name nothing.
    if (q.isEmpty())
        return {};
    return AgentTools::filterFontFamilies(families, q).mid(0, 60);
}

QJsonObject FontFamilies::describe(const QString &family) const
{
    QList<Face> faces = faces_.value(family);
    // Lightest first, upright before slanted, normal width before the others.
    std::stable_sort(faces.begin(), faces.end(), [](const Face &a, const Face &b) {
        if (a.weight != b.weight)
            return a.weight < b.weight;
        if (a.slant != b.slant)
            return a.slant < b.slant;
        if (std::abs(a.width - FC_WIDTH_NORMAL) != std::abs(b.width - FC_WIDTH_NORMAL))
            return std::abs(a.width - FC_WIDTH_NORMAL) < std::abs(b.width - FC_WIDTH_NORMAL);
        return a.postScriptName < b.postScriptName;
    });
    // The same face often comes in two files (OpenType and Type 1 copies).
    QStringList names;
    for (const Face &face : std::as_const(faces))
        if (!names.contains(face.postScriptName))
            names.append(face.postScriptName);
    return QJsonObject{{QStringLiteral("family"), family}, {QStringLiteral("fonts"), QJsonArray::fromStringList(names)}};
}

void addHistoryFontTools(ToolTable &table)
{
    table.insert(QStringLiteral("undo"), {&stepHistory, nullptr});
    table.insert(QStringLiteral("redo"), {&stepHistory, nullptr});
    table.insert(QStringLiteral("list_fonts"), {&listFonts, nullptr});
}

}  // namespace quorl
