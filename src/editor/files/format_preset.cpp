/*
 * Keeps the document formats in one table built on first use, finds a format there by name, and
 * works out a new document's grid and workspace from a format's size and note alone.
 */
#include "editor/files/format_preset.h"

#include <algorithm>
#include <cmath>

namespace quorl {

const QList<FormatPreset> &formatPresets()
{
    // Built once, on the first call; callers share this list by reference until the program ends.
    // Names serve as lookup keys, so a repeated name would hide the later entry.
    static const QList<FormatPreset> all{
        {QStringLiteral("Poster 4:5"), 1080, 1350, QStringLiteral("Print, social")},
        {QStringLiteral("A4 Portrait"), 595, 842, QStringLiteral("Print, pt")},
        {QStringLiteral("A3 Portrait"), 842, 1191, QStringLiteral("Print, pt")},
        {QStringLiteral("Letter"), 612, 792, QStringLiteral("Print, pt")},
        {QStringLiteral("Square"), 1080, 1080, QStringLiteral("Social")},
        {QStringLiteral("Story"), 1080, 1920, QStringLiteral("Social, motion")},
        {QStringLiteral("Desktop"), 1440, 1024, QStringLiteral("Interface")},
        {QStringLiteral("Mobile"), 390, 844, QStringLiteral("Interface")},
        {QStringLiteral("HD Video"), 1920, 1080, QStringLiteral("Motion")},
        {QStringLiteral("4K Video"), 3840, 2160, QStringLiteral("Motion")},
    };
    return all;
}

std::optional<FormatPreset> formatPresetNamed(QStringView name)
{
    // The first match is returned as a copy; an unknown or empty name falls through to nullopt.
    for (const FormatPreset &preset : formatPresets()) {
        if (preset.name == name)
            return preset;
    }
    return std::nullopt;
}

PresetLayout presetLayout(const FormatPreset &preset)
{
    const double shorter = std::min(preset.width, preset.height);
    PresetLayout layout;
    // std::round rounds halves away from zero.
    layout.gutter = std::round(shorter * 0.02);
    // A4 Portrait: the shorter side is 595, so the gutter is 11.9, rounded to 12, and the margin
    // 35.7, rounded to 36.
    layout.margin = std::round(shorter * 0.06);
    layout.columns = preset.isLandscape() ? 12 : 6;
    // "Social, motion" (Story) stays in design: the match is case-sensitive on purpose.
    const bool motion = preset.isLandscape() && preset.note.contains(QLatin1String("Motion"), Qt::CaseSensitive);
    // HD Video opens in motion; Desktop, also landscape but noted "Interface", opens in design.
    layout.workspace = motion ? WorkspaceMode::motion : WorkspaceMode::design;
    return layout;
}

} // namespace quorl
