#pragma once

// The fixed table of document formats a new document starts from, and the layout grid and
// workspace a new document of each format gets.

#include "editor/tool.h"

#include "model/document.h"

#include <QList>
#include <QString>
#include <QStringView>

#include <optional>

namespace quorl {

struct FormatPreset {
    QString name;
    double width = 0;
    double height = 0;
    QString note;

    const QString &id() const { return name; }
    // A square counts as portrait.
    bool isLandscape() const { return width > height; }

    friend bool operator==(const FormatPreset &, const FormatPreset &) = default;
};

// The table in the order the start screen and the artboard properties list it.
const QList<FormatPreset> &formatPresets();
// Exact (case-sensitive) lookup by name.
std::optional<FormatPreset> formatPresetNamed(QStringView name);

// What a new document of a format gets besides its size.
struct PresetLayout {
    qint64 columns = 6;
    double gutter = 0;
    double margin = 0;
    WorkspaceMode workspace = WorkspaceMode::design;

    // Sets the grid's columns, gutter and margin; its other settings stay as they are.
    void applyTo(LayoutGrid &grid) const
    {
        grid.columns = columns;
        grid.gutter = gutter;
        grid.margin = margin;
    }

    friend bool operator==(const PresetLayout &, const PresetLayout &) = default;
};

// Gutter and margin scale with the shorter side (2 % and 6 %, whole numbers); landscape gets
// 12 columns. Only landscape formats whose note says "Motion" open in the motion workspace.
PresetLayout presetLayout(const FormatPreset &preset);

} // namespace quorl
