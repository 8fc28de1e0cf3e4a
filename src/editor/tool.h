#pragma once

// The editor's small fixed vocabularies: the editing tools, the two workspaces, the path
// boolean operations and the reference to one anchor of a path.

#include "model/json_io.h"

#include <QChar>
#include <QHashFunctions>
#include <QString>

#include <array>
#include <optional>
#include <string_view>

namespace quorl {

// Every case of an enumeration that declares EnumNames, in case order.
template <class E>
constexpr std::array<E, enumCount<E>()> enumCases()
{
    std::array<E, enumCount<E>()> cases{};
    for (std::size_t i = 0; i < cases.size(); ++i)
        cases[i] = static_cast<E>(i);
    return cases;
}

// ---- tools -------------------------------------------------------------------------------

enum class Tool {
    select,
    direct,
    pen,
    pencil,
    line,
    rectangle,
    ellipse,
    star,
    text,
    brush,
    eraser,
    bucket,
    eyedropper,
    hand,
    zoom,
};

template <>
struct EnumNames<Tool> {
    static constexpr std::array<std::string_view, 15> raw{
        "select", "direct", "pen", "pencil", "line", "rectangle", "ellipse", "star",
        "text", "brush", "eraser", "bucket", "eyedropper", "hand", "zoom",
    };
};

// Display name ("Fill" for bucket), shown in the tool column's help and the tool options.
QString toolName(Tool tool);
// Name of a symbol image; none for the tools whose glyph the tool column draws itself.
std::optional<QString> toolSymbol(Tool tool);
// The one lower-case character that selects the tool on the canvas.
QChar toolShortcut(Tool tool);
// The tool a typed character selects, compared in lower case ('V' and 'v' both give select).
std::optional<Tool> toolForShortcut(QChar typed);

inline size_t qHash(Tool tool, size_t seed = 0) noexcept { return ::qHash(int(tool), seed); }

// ---- workspaces --------------------------------------------------------------------------

enum class WorkspaceMode { design, motion };

template <>
struct EnumNames<WorkspaceMode> {
    static constexpr std::array<std::string_view, 2> raw{"design", "motion"};
};

inline size_t qHash(WorkspaceMode mode, size_t seed = 0) noexcept { return ::qHash(int(mode), seed); }

// ---- path boolean operations -------------------------------------------------------------

enum class PathfinderOp { unite, minusFront, intersect, exclude };

template <>
struct EnumNames<PathfinderOp> {
    static constexpr std::array<std::string_view, 4> raw{"unite", "minusFront", "intersect", "exclude"};
};

// The name the menu, the inspector's buttons and the resulting layer show ("Minus Front").
QString pathfinderOpName(PathfinderOp op);

inline size_t qHash(PathfinderOp op, size_t seed = 0) noexcept { return ::qHash(int(op), seed); }

// ---- anchors -----------------------------------------------------------------------------

// One node of a path shape: the index of its subpath and of the node within that subpath.
struct AnchorRef {
    qint64 sub = 0;
    qint64 node = 0;

    friend bool operator==(const AnchorRef &, const AnchorRef &) = default;
};

inline size_t qHash(const AnchorRef &a, size_t seed = 0) noexcept { return qHashMulti(seed, a.sub, a.node); }

} // namespace quorl
