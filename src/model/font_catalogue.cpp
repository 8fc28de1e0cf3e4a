/*
 * Builds the catalogue from the resolver's listing on the first request and answers both queries
 * from that one kept result, so fonts installed later do not appear until a restart.
 */
#include "font_catalogue.h"

#include "font_resolver.h"

#include <QHash>
#include <QMutex>
#include <QMutexLocker>

#include <algorithm>
#include <optional>
#include <tuple>

namespace quorl {

namespace {

struct Catalogue {
    QStringList families;
    QHash<QString, QList<FontFace>> faces;
};

Catalogue build()
{
    Catalogue c;
    for (const InstalledFace &f : FontResolver::allFaces()) {
        // A face without a PostScript name cannot be stored in a document.
        if (f.postScriptName.isEmpty() || f.family.isEmpty())
            continue;
        QList<FontFace> &list = c.faces[f.family];
        // When several files carry the same PostScript name, the first one listed keeps the entry.
        const bool known = std::any_of(list.cbegin(), list.cend(), [&](const FontFace &g) { return g.postScriptName == f.postScriptName; });
        if (!known)
            list.append({f.postScriptName, f.style, f.weight, f.italic});
    }
    for (auto it = c.faces.begin(); it != c.faces.end(); ++it) {
        // False sorts before true, so an upright 700 comes before an italic 400.
        std::sort(it->begin(), it->end(), [](const FontFace &a, const FontFace &b) {
            return std::tie(a.italic, a.weight, a.style, a.postScriptName) < std::tie(b.italic, b.weight, b.style, b.postScriptName);
        });
        c.families.append(it.key());
    }
    // The hash yields its keys in no fixed order, so this sort is what makes the list repeatable.
    std::sort(c.families.begin(), c.families.end(), [](const QString &a, const QString &b) {
        const int folded = a.compare(b, Qt::CaseInsensitive);
        return folded != 0 ? folded < 0 : a < b;
    });
    return c;
}

const Catalogue &catalogue()
{
    static QMutex mutex;
    static std::optional<Catalogue> made;
    // Held through the build, so simultaneous first callers build once. The returned reference
    // outlives the lock because the catalogue is never changed afterwards.
    QMutexLocker lock(&mutex);
    if (!made)
        made = build();
    return *made;
}

}  // namespace

QStringList FontCatalogue::families() { return catalogue().families; }

QList<FontFace> FontCatalogue::faces(const QString &family) { return catalogue().faces.value(family); }

}  // namespace quorl
