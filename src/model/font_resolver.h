#pragma once

// Font names as documents carry them (mostly PostScript names of macOS faces, sometimes family
// names) resolved to one installed face. macOS faces go through one alias table to their
// installed stand-ins (Helvetica → Nimbus Sans, Times → Nimbus Roman, Menlo → DejaVu Sans
// Mono, …); other names go to fontconfig by PostScript, full and family name. Fontconfig's own
// fallback is never used (it would turn every unknown name into DejaVu Sans): a name nobody
// knows gets the default family, Nimbus Sans, in the weight and slant its name asks for.

#include <QFont>
#include <QString>
#include <QStringList>

namespace quorl {

struct ResolvedFont {
    enum class Source {
        installed,  // a face with exactly that PostScript or full name is installed
        family,     // an installed family of that name, or the family part of "Family-Style"
        alias,      // a macOS face, through the alias table
        fallback,   // unknown: the default family
    };

    QString family;          // as fontconfig and Qt name it, e.g. "Nimbus Sans"
    QString styleName;       // e.g. "Bold"
    QString foundry;         // tells apart copies of one face (Type 1 and OpenType files)
    QString file;
    int index = 0;           // face index inside the file
    QString postScriptName;
    int weight = 400;        // OpenType scale, 100–900
    bool italic = false;     // italic or oblique
    Source source = Source::fallback;

    // A QFont that selects exactly this face, unhinted (layout must not depend on the pixel
    // grid), at an integer pixel size. Characters the face lacks still fall back to other
    // installed fonts when laid out.
    QFont font(int pixelSize) const;

    friend bool operator==(const ResolvedFont &, const ResolvedFont &) = default;
};

// One installed scalable face as fontconfig lists it.
struct InstalledFace {
    QString family;         // the first of `families`
    QStringList families;   // every family name the face gives (localised ones too)
    QString style, foundry, file, postScriptName;
    int index = 0;          // face index inside the file
    int weight = 400;       // OpenType scale
    bool italic = false;
    bool condensed = false;
    bool sfnt = false;      // OpenType or TrueType: Qt reads their kerning; Type 1 copies have none
};

namespace FontResolver {

inline constexpr const char *defaultFamily = "Nimbus Sans";

// The installed faces whose fontconfig `object` (FC_FAMILY, FC_FULLNAME, FC_POSTSCRIPT_NAME)
// is `value`, compared without case. A listing, never a match: fontconfig substitutes nothing.
QList<InstalledFace> listFaces(const char *object, const QString &value);
// Every installed scalable face, in fontconfig's order (the font menus' catalogue).
QList<InstalledFace> allFaces();
// listFaces, or every face when `all` is set (then `object` and `value` are not used).
QList<InstalledFace> listFaces(const char *object, const QString &value, bool all);

// Thread-safe; resolved names are remembered, since layout asks for them on every frame.
ResolvedFont resolve(const QString &name);

}  // namespace FontResolver

}  // namespace quorl
