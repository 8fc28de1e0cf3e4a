/*
 * Looks up the fixed facts about each editing tool in one constant table: its display name,
 * optional symbol image and shortcut character. The public functions read it through info(), and
 * toolForShortcut goes the other way by trying each tool's shortcut in turn. Names for the path
 * boolean operations come from a separate switch.
 */
#include "editor/tool.h"

namespace quorl {

namespace {

struct ToolInfo {
    const char *name;
    const char *symbol;  // null: the tool column draws its own glyph
    char shortcut;
};

// In case order, so a tool's index is its row.
constexpr std::array<ToolInfo, enumCount<Tool>()> toolTable{{
    {"Selection", nullptr, 'v'},
    {"Direct Selection", nullptr, 'a'},
    {"Pen", "pencil.tip", 'p'},
    {"Pencil", "pencil", 'n'},
    {"Line", "line.diagonal", '\\'},
    {"Rectangle", "square", 'm'},
    {"Ellipse", "circle", 'l'},
    {"Star", "star", 's'},
    {"Type", nullptr, 't'},
    {"Brush", "paintbrush.pointed", 'b'},
    {"Eraser", "eraser", 'e'},
    {"Fill", "drop", 'g'},
    {"Eyedropper", "eyedropper", 'i'},
    {"Hand", "hand.raised", 'h'},
    {"Zoom", "magnifyingglass", 'z'},
}};

// There is no bounds check: the tool must be a declared case.
const ToolInfo &info(Tool tool) { return toolTable[std::size_t(tool)]; }

} // namespace

QString toolName(Tool tool) { return QString::fromLatin1(info(tool).name); }

std::optional<QString> toolSymbol(Tool tool)
{
    if (const char *symbol = info(tool).symbol)
        return QString::fromLatin1(symbol);
    return std::nullopt;
}

QChar toolShortcut(Tool tool) { return QLatin1Char(info(tool).shortcut); }

std::optional<Tool> toolForShortcut(QChar typed)
{
    // Only the typed side is lowered, so an upper-case letter in the table would never match.
    const QChar lower = typed.toLower();
    // The first match in case order wins, so shortcuts must stay distinct.
    for (Tool tool : enumCases<Tool>()) {
        if (toolShortcut(tool) == lower)
            return tool;
    }
    return std::nullopt;
}

QString pathfinderOpName(PathfinderOp op)
{
    switch (op) {
    case PathfinderOp::unite: return QStringLiteral("Unite");
    case PathfinderOp::minusFront: return QStringLiteral("Minus Front");
    case PathfinderOp::intersect: return QStringLiteral("Intersect");
    case PathfinderOp::exclude: return QStringLiteral("Exclude");
    }
    return QString();
}

} // namespace quorl
