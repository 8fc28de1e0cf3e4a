#pragma once

// Entry and exit transitions of a layer.

#include "json_io.h"

#include <QPointF>

namespace quorl {

enum class TransitionKind { fade, left, right, below, above, scale, pop, spin, writeOn };
template <>
struct EnumNames<TransitionKind> {
    static constexpr std::array<std::string_view, 9> raw{"fade", "left", "right", "below", "above",
                                                          "scale", "pop", "spin", "writeOn"};
};

// "Slide from Left" / "Slide to Left", "Write On" / "Write Off", …
QString transitionName(TransitionKind kind, bool entering);
// Unit direction of a slide, y down; (0, 0) for the kinds that do not slide.
QPointF transitionDirection(TransitionKind kind);

struct Transition {
    TransitionKind kind = TransitionKind::fade;
    double duration = 0;  // 0 or less: no effect

    friend bool operator==(const Transition &, const Transition &) = default;
};

// Its fields are described in transition.cpp.
extern template struct JsonCodec<Transition>;

}  // namespace quorl
