// Installed-font matching for PDF fonts: a face counts only when its PostScript or family name
// is exactly the name asked for. Fontconfig is asked for listings, never for a match, so the
// default it substitutes for unknown names is never taken for the font.

#include "pdf_font.h"

#include "model/font_resolver.h"

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <tuple>

namespace quorl {

namespace {

using Face = InstalledFace;

QList<Face> listFaces(const char *object, const QString &value)
{
    QList<Face> faces = FontResolver::listFaces(object, value);
    // A face without a PostScript name could not be named by a text layer.
    faces.removeIf([](const Face &f) { return f.postScriptName.isEmpty(); });
    return faces;
}

// The face a family name alone stands for: upright, normal width, regular weight; among copies
// of one face the OpenType one, as the text layout chooses it.
std::optional<Face> preferred(const QList<Face> &faces, int weight, bool italic)
{
    if (faces.isEmpty())
        return std::nullopt;
    auto key = [&](const Face &f) {
        return std::make_tuple(f.condensed, f.italic != italic, std::abs(f.weight - weight), f.weight < weight, !f.sfnt,
                               f.file, f.index);
    };
    return *std::min_element(faces.cbegin(), faces.cend(), [&](const Face &a, const Face &b) { return key(a) < key(b); });
}

std::optional<Face> byPostScriptName(const QString &name)
{
    QList<Face> faces = listFaces(FC_POSTSCRIPT_NAME, name);
    faces.removeIf([&](const Face &f) { return f.postScriptName != name; });
    return preferred(faces, 400, false);
}

QList<Face> familyFaces(const QString &family)
{
    QList<Face> faces = listFaces(FC_FAMILY, family);
    faces.removeIf([&](const Face &f) { return !f.families.contains(family); });
    return faces;
}

// The standard faces a PDF may name without embedding them, and the common faces of office
// files, drawn by their installed metric-compatible clones: the same widths keep imported text
// set where the page set it.
constexpr std::pair<const char *, const char *> kCloneFaces[] = {
    {"Helvetica", "NimbusSans-Regular"},
    {"Helvetica-Bold", "NimbusSans-Bold"},
    {"Helvetica-Oblique", "NimbusSans-Italic"},
    {"Helvetica-BoldOblique", "NimbusSans-BoldItalic"},
    {"Times-Roman", "NimbusRoman-Regular"},
    {"Times-Bold", "NimbusRoman-Bold"},
    {"Times-Italic", "NimbusRoman-Italic"},
    {"Times-BoldItalic", "NimbusRoman-BoldItalic"},
    {"Courier", "NimbusMonoPS-Regular"},
    {"Courier-Bold", "NimbusMonoPS-Bold"},
    {"Courier-Oblique", "NimbusMonoPS-Italic"},
    {"Courier-BoldOblique", "NimbusMonoPS-BoldItalic"},
    {"Symbol", "StandardSymbolsPS"},
    {"ZapfDingbats", "D050000L"},
    {"ArialMT", "LiberationSans"},
    {"Arial-BoldMT", "LiberationSans-Bold"},
    {"Arial-ItalicMT", "LiberationSans-Italic"},
    {"Arial-BoldItalicMT", "LiberationSans-BoldItalic"},
    {"TimesNewRomanPSMT", "LiberationSerif"},
    {"TimesNewRomanPS-BoldMT", "LiberationSerif-Bold"},
    {"TimesNewRomanPS-ItalicMT", "LiberationSerif-Italic"},
    {"TimesNewRomanPS-BoldItalicMT", "LiberationSerif-BoldItalic"},
    {"CourierNewPSMT", "LiberationMono"},
    {"CourierNewPS-BoldMT", "LiberationMono-Bold"},
    {"CourierNewPS-ItalicMT", "LiberationMono-Italic"},
    {"CourierNewPS-BoldItalicMT", "LiberationMono-BoldItalic"},
};

constexpr std::pair<const char *, const char *> kCloneFamilies[] = {
    {"Helvetica", "Nimbus Sans"},
    {"Times", "Nimbus Roman"},
    {"Courier", "Nimbus Mono PS"},
    {"Symbol", "Standard Symbols PS"},
    {"ZapfDingbats", "D050000L"},
    {"Arial", "Liberation Sans"},
    {"Times New Roman", "Liberation Serif"},
    {"TimesNewRoman", "Liberation Serif"},
    {"Courier New", "Liberation Mono"},
    {"CourierNew", "Liberation Mono"},
};

template <size_t N>
std::optional<QString> lookup(const std::pair<const char *, const char *> (&table)[N], const QString &name)
{
    for (const auto &[from, to] : table)
        if (name == QLatin1StringView(from))
            return QString::fromLatin1(to);
    return std::nullopt;
}

// The face named exactly `n`, with the family it belongs to; the installed face first, then
// the clone of a standard face of that name.
std::optional<std::pair<Face, QList<Face>>> named(const QString &n)
{
    if (auto f = byPostScriptName(n))
        return std::make_pair(*f, familyFaces(f->family));
    if (QList<Face> faces = familyFaces(n); !faces.isEmpty())
        return std::make_pair(*preferred(faces, 400, false), faces);
    if (const auto clone = lookup(kCloneFaces, n))
        if (auto f = byPostScriptName(*clone))
            return std::make_pair(*f, familyFaces(f->family));
    if (const auto clone = lookup(kCloneFamilies, n))
        if (QList<Face> faces = familyFaces(*clone); !faces.isEmpty())
            return std::make_pair(*preferred(faces, 400, false), faces);
    return std::nullopt;
}

}  // namespace

void PDFFont::loadInstalledFonts() { FcInit(); }

std::optional<InstalledFace> PDFFont::installedFont(const QString &name)
{
    if (name.isEmpty())
        return std::nullopt;
    if (auto f = named(name))
        return f->first;
    if (name == u"Arial")
        if (auto f = named(QStringLiteral("ArialMT")))
            return f->first;

    const qsizetype comma = name.indexOf(u',');
    const qsizetype dash = name.indexOf(u'-');
    qsizetype split = comma;
    if (split < 0 || (dash >= 0 && dash < split))
        split = dash;
    if (split < 0)
        return std::nullopt;
    QString family = name.left(split);
    family.remove(QStringLiteral("MT"));
    const QString style = name.mid(split + 1).toLower();

    const auto base = named(family);
    if (!base)
        return std::nullopt;
    const bool bold = style.contains(u"bold") || style.contains(u"black") || style.contains(u"heavy");
    const bool italic = style.contains(u"italic") || style.contains(u"oblique");
    if (!bold && !italic) {
        // A light, medium, condensed or other named weight is not approximated.
        if (style == u"regular" || style == u"roman")
            return base->first;
        return std::nullopt;
    }
    // The family's face with exactly the asked-for traits; a family without one gives nothing,
    // never its regular face.
    QList<Face> faces = base->second;
    faces.removeIf([&](const Face &f) { return (f.weight >= 600) != bold || f.italic != italic; });
    return preferred(faces, bold ? 700 : 400, italic);
}

}  // namespace quorl
