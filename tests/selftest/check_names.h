/*
 * Holds the expected report of the self-test as data, with the rule for comparing a reported name
 * to a listed one. Tests walk the report and checkNames() side by side, strip the six-character
 * PASS or FAIL prefix from each line and hand the rest to nameMatches(). A name's position
 * therefore matters as much as its text: adding, removing or moving one shifts the 0-based places
 * that the tests state for their failing checks.
 */
#pragma once

// The 54 check names in run order, as peers read them. Three carry pixel counts measured in the
// run; those are matched with the counts as numbers.

#include <QRegularExpression>
#include <QStringList>

namespace quorltest {

inline const QStringList &checkNames()
{
    // A static local of an inline function is a single object for the whole program, built at the
    // first call, so the returned reference stays valid and callers need not copy the list. Names
    // with characters outside ASCII go through fromUtf8, which decodes their UTF-8 bytes.
    static const QStringList names{
        QStringLiteral("parse hex"),
        QStringLiteral("parse hex alpha"),
        QStringLiteral("parse rgb"),
        QStringLiteral("parse rgba"),
        QStringLiteral("parse hsb"),
        QStringLiteral("parse rejects bad input"),
        QStringLiteral("hsb round trip"),
        QStringLiteral("agent colors"),
        QStringLiteral("hex string"),
        QStringLiteral("minus front -> one path layer"),
        QStringLiteral("minus front keeps area"),
        QStringLiteral("unite"),
        QStringLiteral("outlines stay in place"),
        QStringLiteral("create outlines"),
        QStringLiteral("group"),
        QStringLiteral("ungroup keeps position"),
        QStringLiteral("align right to artboard"),
        QStringLiteral("resize bakes size"),
        QStringLiteral("delete anchor"),
        QStringLiteral("paste"),
        QStringLiteral("undo"),
        QStringLiteral("redo"),
        QStringLiteral("record keys In point and playhead"),
        QStringLiteral("record interpolates"),
        QStringLiteral("fade in"),
        QStringLiteral("slide out to left"),
        QStringLiteral("stagger"),
        QStringLiteral("clear animation"),
        QStringLiteral("timeline drag keys and eases"),
        QStringLiteral("segment easing"),
        QStringLiteral("design shows pre-motion values"),
        QStringLiteral("design edits the base, keeps keys"),
        QStringLiteral("write on reveals progressively"),
        QString::fromUtf8("distress wears ink (# \u2192 #)"),
        QStringLiteral("loaded texture applies"),
        QString::fromUtf8("alpha mask shows only its shape (# \u2192 #)"),
        QStringLiteral("masked group bounds"),
        QStringLiteral("black luminance mask hides all"),
        QStringLiteral("white luminance mask shows its shape (#)"),
        QStringLiteral("hidden mask masks nothing"),
        QStringLiteral("new layer is an empty container on top"),
        QStringLiteral("new object goes into the active layer"),
        QString::fromUtf8("\u2026where it was drawn"),
        QStringLiteral("Select All picks objects inside layers"),
        QStringLiteral("moving out of a layer keeps the canvas position"),
        QString::fromUtf8("sound gain \u22126 dB halves the peak"),
        QStringLiteral("sound trim keeps the range"),
        QStringLiteral("sound cut removes the range"),
        QString::fromUtf8("sound speed 2\u00d7 halves the length"),
        QString::fromUtf8("sound time stretch 2\u00d7 halves the length"),
        QStringLiteral("sound loudness reaches its target"),
        QStringLiteral("sound noise reduction quiets the hiss"),
        QStringLiteral("sound ranged gain leaves the rest"),
        QStringLiteral("save/load roundtrip"),
    };
    return names;
}

// A reported name against a listed one, where "#" stands for a whole number (maybe negative).
inline bool nameMatches(const QString &reported, const QString &listed)
{
    // Escaping comes first, so that parentheses, "+" or "." in a listed name match themselves.
    // Done after the replacements, it would also escape the number pattern.
    QString pattern = QRegularExpression::escape(listed);
    // escape() puts a backslash before "#", and both characters must go together; a backslash left
    // behind would change the meaning of the "-" that follows.
    pattern.replace(QStringLiteral("\\#"), QStringLiteral("-?[0-9]+"));
    // Covers a "#" that escape() left bare. The inserted pattern holds no "#", so nothing is
    // replaced twice.
    pattern.replace(u'#', QStringLiteral("-?[0-9]+"));
    // Anchored at both ends: "unite" does not match "unites", while "shape (#)" takes "shape
    // (1200)" but not "shape ()".
    return QRegularExpression(QRegularExpression::anchoredPattern(pattern)).match(reported).hasMatch();
}

}  // namespace quorltest
