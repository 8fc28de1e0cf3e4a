#pragma once

// The installed font families as list_fonts shows them: the family names in the order of the
// application's font database, and for each family the PostScript names of its faces.

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QStringList>

#include <optional>

namespace quorl {

class FontFamilies {
public:
    // Reads what is installed now (fontconfig for the faces).
    static FontFamilies installed();

    // Family names, each once, without foundry tags.
    const QStringList &families() const { return families_; }
    // The families list_fonts shows: those whose lower-cased name contains the lower-cased
    // query (an empty query matches none), at most 60; without a query the first 400.
    static QStringList pick(const QStringList &families, const std::optional<QString> &query);
    // {"family": name, "fonts": PostScript names, lightest and upright first}; a family
    // nothing is known of has no fonts.
    QJsonObject describe(const QString &family) const;

private:
    struct Face {
        QString postScriptName;
        double weight = 80;  // fontconfig's scale; 80 is regular
        int slant = 0;
        int width = 100;
    };
    QStringList families_;
    QHash<QString, QList<Face>> faces_;
};

}  // namespace quorl
