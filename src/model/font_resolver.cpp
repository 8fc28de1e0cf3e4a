#include "font_resolver.h"

#include <QHash>
#include <QMutex>
#include <QMutexLocker>

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <array>
#include <optional>
#include <tuple>

namespace quorl {

namespace {

// ---- the alias table ------------------------------------------------------------------------

struct Alias {
    const char *key;            // the macOS family, lower case, letters and digits only
    const char *family;         // the installed stand-in
    const char *narrowFamily;   // for condensed and narrow styles, when there is one
};

// One table for every macOS face we stand in for. Keys match the start of a name, longest key
// first, so "HelveticaNeue-CondensedBold", "Helvetica Neue" and "TimesNewRomanPS-BoldMT" all
// find their family and leave the style to be read from the rest. Metric-compatible clones
// where they exist (URW base 35 for the PostScript faces, Liberation for Arial, Times New
// Roman and Courier New; DejaVu Sans Mono is what Menlo was drawn from); otherwise the
// nearest design installed (Inter for the system face).
constexpr Alias kAliases[] = {
    {"helveticaneue", "Nimbus Sans", "Nimbus Sans Narrow"},
    {"helvetica", "Nimbus Sans", "Nimbus Sans Narrow"},
    {"arial", "Liberation Sans", "Nimbus Sans Narrow"},
    {"sfprodisplay", "Inter Display", nullptr},
    {"sfnsdisplay", "Inter Display", nullptr},
    {"sfuidisplay", "Inter Display", nullptr},
    {"sfprotext", "Inter", nullptr},
    {"sfpro", "Inter", nullptr},
    {"sfnstext", "Inter", nullptr},
    {"sfns", "Inter", nullptr},
    {"sfuitext", "Inter", nullptr},
    {"applesystemuifont", "Inter", nullptr},
    {"lucidagrande", "DejaVu Sans", nullptr},
    {"verdana", "DejaVu Sans", nullptr},
    {"timesnewroman", "Liberation Serif", nullptr},
    {"times", "Nimbus Roman", nullptr},
    {"georgia", "Nimbus Roman", nullptr},
    {"baskerville", "Nimbus Roman", nullptr},
    {"hoeflertext", "Nimbus Roman", nullptr},
    {"didot", "Nimbus Roman", nullptr},
    {"garamond", "Nimbus Roman", nullptr},
    {"palatino", "P052", nullptr},
    {"bookantiqua", "P052", nullptr},
    {"newcenturyschlbk", "C059", nullptr},
    {"newcenturyschoolbook", "C059", nullptr},
    {"centuryschoolbook", "C059", nullptr},
    {"itcbookman", "URW Bookman", nullptr},
    {"bookman", "URW Bookman", nullptr},
    {"itcavantgardegothic", "URW Gothic", nullptr},
    {"avantgarde", "URW Gothic", nullptr},
    {"centurygothic", "URW Gothic", nullptr},
    {"futura", "URW Gothic", nullptr},
    {"couriernew", "Liberation Mono", nullptr},
    {"courier", "Nimbus Mono PS", nullptr},
    {"sfmono", "DejaVu Sans Mono", nullptr},
    {"menlo", "DejaVu Sans Mono", nullptr},
    {"monaco", "DejaVu Sans Mono", nullptr},
    {"andalemono", "DejaVu Sans Mono", nullptr},
    {"zapfchancery", "Z003", nullptr},
    {"applechancery", "Z003", nullptr},
    {"itczapfdingbats", "D050000L", nullptr},
    {"zapfdingbats", "D050000L", nullptr},
    {"symbol", "Standard Symbols PS", nullptr},
};
constexpr const char *kDefaultNarrowFamily = "Nimbus Sans Narrow";

QString normalised(QStringView name)
{
    QString out;
    out.reserve(name.size());
    for (QChar c : name)
        if (c.isLetterOrNumber())
            out.append(c.toLower());
    return out;
}

const Alias *findAlias(const QString &key, QString *rest)
{
    const Alias *best = nullptr;
    qsizetype bestLength = 0;
    for (const Alias &a : kAliases) {
        const QLatin1StringView k(a.key);
        if (k.size() > bestLength && key.startsWith(k)) {
            best = &a;
            bestLength = k.size();
        }
    }
    if (best)
        *rest = key.mid(bestLength);
    return best;
}

// ---- what a style name asks for ---------------------------------------------------------------

struct Wish {
    int weight = 400;
    bool italic = false;
    bool condensed = false;
};

// From the style part of a name ("BoldItalic", "CondensedBlack", "Medium", "boldmt"), already
// normalised. Longer words are tested first so "semibold" is not read as "bold".
Wish parseStyle(const QString &style)
{
    static constexpr std::pair<const char *, int> weights[] = {
        {"extralight", 200}, {"ultralight", 200}, {"hairline", 100}, {"thin", 100},
        {"semibold", 600},   {"demibold", 600},   {"extrabold", 800}, {"ultrabold", 800},
        {"black", 900},      {"heavy", 900},      {"bold", 700},      {"demi", 600},
        {"medium", 500},     {"light", 300},
    };
    Wish w;
    for (const auto &[word, weight] : weights) {
        if (style.contains(QLatin1StringView(word))) {
            w.weight = weight;
            break;
        }
    }
    w.italic = style.contains(u"italic") || style.contains(u"oblique");
    w.condensed = style.contains(u"condensed") || style.contains(u"narrow") || style.contains(u"compressed");
    return w;
}

// ---- fontconfig ---------------------------------------------------------------------------------

QString patternString(FcPattern *p, const char *object)
{
    FcChar8 *s = nullptr;
    if (FcPatternGetString(p, object, 0, &s) != FcResultMatch || !s)
        return {};
    return QString::fromUtf8(reinterpret_cast<const char *>(s));
}

std::optional<double> patternNumber(FcPattern *p, const char *object)
{
    int i = 0;
    if (FcPatternGetInteger(p, object, 0, &i) == FcResultMatch)
        return i;
    double d = 0;
    if (FcPatternGetDouble(p, object, 0, &d) == FcResultMatch)
        return d;
    return std::nullopt;
}

}  // namespace

QList<InstalledFace> FontResolver::listFaces(const char *object, const QString &value)
{
    if (value.isEmpty())
        return {};
    return listFaces(object, value, false);
}

QList<InstalledFace> FontResolver::allFaces() { return listFaces(nullptr, QString(), true); }

QList<InstalledFace> FontResolver::listFaces(const char *object, const QString &value, bool all)
{
    QList<InstalledFace> faces;
    FcPattern *pattern = FcPatternCreate();
    const QByteArray utf8 = value.toUtf8();
    if (!all)
        FcPatternAddString(pattern, object, reinterpret_cast<const FcChar8 *>(utf8.constData()));
    FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
    FcObjectSet *objects = FcObjectSetBuild(FC_FAMILY, FC_STYLE, FC_FOUNDRY, FC_FILE, FC_INDEX, FC_WEIGHT, FC_SLANT,
                                            FC_WIDTH, FC_POSTSCRIPT_NAME, FC_FONTFORMAT, nullptr);
    FcFontSet *set = FcFontList(nullptr, pattern, objects);
    if (set) {
        for (int i = 0; i < set->nfont; ++i) {
            FcPattern *p = set->fonts[i];
            InstalledFace f;
            FcChar8 *family = nullptr;
            for (int k = 0; FcPatternGetString(p, FC_FAMILY, k, &family) == FcResultMatch; ++k)
                if (family)
                    f.families.append(QString::fromUtf8(reinterpret_cast<const char *>(family)));
            f.family = f.families.value(0);
            f.file = patternString(p, FC_FILE);
            if (f.family.isEmpty() || f.file.isEmpty())
                continue;
            f.style = patternString(p, FC_STYLE);
            f.foundry = patternString(p, FC_FOUNDRY);
            f.postScriptName = patternString(p, FC_POSTSCRIPT_NAME);
            f.index = int(patternNumber(p, FC_INDEX).value_or(0));
            // A variable font's master carries a weight range, not a number: its named
            // instances are listed on their own.
            const std::optional<double> weight = patternNumber(p, FC_WEIGHT);
            if (!weight)
                continue;
            f.weight = int(FcWeightToOpenTypeDouble(*weight) + 0.5);
            f.italic = patternNumber(p, FC_SLANT).value_or(FC_SLANT_ROMAN) != FC_SLANT_ROMAN;
            f.condensed = patternNumber(p, FC_WIDTH).value_or(FC_WIDTH_NORMAL) < FC_WIDTH_NORMAL;
            const QString format = patternString(p, FC_FONTFORMAT);
            f.sfnt = format == u"CFF" || format == u"TrueType";
            faces.append(f);
        }
        FcFontSetDestroy(set);
    }
    FcObjectSetDestroy(objects);
    FcPatternDestroy(pattern);
    return faces;
}

namespace {

// Nearest weight as CSS font matching chooses it: a wish of 400–500 looks up to 500 first,
// then lighter, then heavier; lighter wishes look lighter first, heavier ones heavier first.
int weightRank(int want, int have)
{
    if (want >= 400 && want <= 500) {
        if (have >= want && have <= 500)
            return have - want;
        return have < want ? 1000 + want - have : 2000 + have - want;
    }
    if (want < 400)
        return have <= want ? want - have : 1000 + have - want;
    return have >= want ? have - want : 1000 + want - have;
}

std::optional<InstalledFace> bestFace(const QList<InstalledFace> &faces, const Wish &wish)
{
    if (faces.isEmpty())
        return std::nullopt;
    auto key = [&](const InstalledFace &f) {
        return std::make_tuple(f.condensed != wish.condensed, f.italic != wish.italic,
                               weightRank(wish.weight, f.weight), !f.sfnt, f.file, f.index);
    };
    return *std::min_element(faces.cbegin(), faces.cend(), [&](const InstalledFace &a, const InstalledFace &b) { return key(a) < key(b); });
}

ResolvedFont toResolved(const InstalledFace &f, ResolvedFont::Source source)
{
    ResolvedFont r;
    r.family = f.family;
    r.styleName = f.style;
    r.foundry = f.foundry;
    r.file = f.file;
    r.index = f.index;
    r.postScriptName = f.postScriptName;
    r.weight = f.weight;
    r.italic = f.italic;
    r.source = source;
    return r;
}

std::optional<ResolvedFont> fromFamily(const QString &family, const Wish &wish, ResolvedFont::Source source)
{
    if (auto f = bestFace(FontResolver::listFaces(FC_FAMILY, family), wish))
        return toResolved(*f, source);
    return std::nullopt;
}

ResolvedFont resolveUncached(const QString &requested)
{
    const QString name = requested.trimmed();
    // Exactly the face named, when it is installed (also a real Helvetica, if a machine has one).
    if (auto f = bestFace(FontResolver::listFaces(FC_POSTSCRIPT_NAME, name), Wish{}))
        return toResolved(*f, ResolvedFont::Source::installed);
    if (auto f = bestFace(FontResolver::listFaces(FC_FULLNAME, name), Wish{}))
        return toResolved(*f, ResolvedFont::Source::installed);
    if (auto r = fromFamily(name, Wish{}, ResolvedFont::Source::family))
        return *r;

    const QString key = normalised(name);
    QString rest;
    if (const Alias *alias = findAlias(key, &rest)) {
        const Wish wish = parseStyle(rest);
        if (wish.condensed && alias->narrowFamily)
            if (auto r = fromFamily(QString::fromLatin1(alias->narrowFamily), wish, ResolvedFont::Source::alias))
                return *r;
        if (auto r = fromFamily(QString::fromLatin1(alias->family), wish, ResolvedFont::Source::alias))
            return *r;
    }

    // "Family-Style" of an installed family whose PostScript names differ ("Inter-Book").
    const qsizetype dash = name.indexOf(u'-');
    const QString stylePart = dash > 0 ? normalised(QStringView(name).mid(dash + 1)) : key;
    if (dash > 0)
        if (auto r = fromFamily(name.left(dash), parseStyle(stylePart), ResolvedFont::Source::family))
            return *r;

    const Wish wish = parseStyle(stylePart);
    if (wish.condensed)
        if (auto r = fromFamily(QString::fromLatin1(kDefaultNarrowFamily), wish, ResolvedFont::Source::fallback))
            return *r;
    if (auto r = fromFamily(QString::fromLatin1(FontResolver::defaultFamily), wish, ResolvedFont::Source::fallback))
        return *r;
    // Not even the default is installed: name it anyway and let Qt choose.
    ResolvedFont r;
    r.family = QString::fromLatin1(FontResolver::defaultFamily);
    r.weight = wish.weight;
    r.italic = wish.italic;
    return r;
}

}  // namespace

QFont ResolvedFont::font(int pixelSize) const
{
    // Built from nothing rather than from the application's font, whose other settings
    // (stretch, spacing) must not reach a document. "Family [foundry]" is Qt's way to pick
    // one file among faces of the same name.
    QFont f(QStringList{foundry.isEmpty() ? family : QStringLiteral("%1 [%2]").arg(family, foundry)});
    f.setKerning(true);
    if (!styleName.isEmpty())
        f.setStyleName(styleName);
    f.setWeight(QFont::Weight(std::clamp(weight, 1, 1000)));
    f.setItalic(italic);
    f.setHintingPreference(QFont::PreferNoHinting);
    f.setPixelSize(std::max(pixelSize, 1));
    return f;
}

ResolvedFont FontResolver::resolve(const QString &name)
{
    static QMutex mutex;
    static QHash<QString, ResolvedFont> cache;
    QMutexLocker lock(&mutex);
    if (auto it = cache.constFind(name); it != cache.cend())
        return *it;
    // Names come from documents and agents; a runaway set of distinct names must not grow
    // the cache without bound.
    if (cache.size() >= 4096)
        cache.clear();
    ResolvedFont r = resolveUncached(name);
    cache.insert(name, r);
    return r;
}

}  // namespace quorl
