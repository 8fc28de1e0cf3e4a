#pragma once

// The installed families and their faces as the font menus offer them: read once from
// fontconfig (the listing the text layout resolves names against), sorted so that every run
// lists them in the same order. A face is named by its PostScript name, which is what a text
// layer stores.

#include <QList>
#include <QString>
#include <QStringList>

namespace quorl {

struct FontFace {
    QString postScriptName;
    QString style;
    int weight = 400;
    bool italic = false;
    friend bool operator==(const FontFace &, const FontFace &) = default;
};

namespace FontCatalogue {
// Family names, sorted without regard to case (then exactly), each once.
QStringList families();
// The faces of a family: upright before italic, light to heavy, then by style and name; one
// entry per PostScript name. Empty for a family that is not installed.
QList<FontFace> faces(const QString &family);
}  // namespace FontCatalogue

}  // namespace quorl
