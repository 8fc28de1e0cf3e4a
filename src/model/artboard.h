#pragma once

// An artboard: paper colour, its own layer tree, and optionally a span of the motion.

#include "fresh_uuid.h"
#include "layer.h"

namespace quorl {

// start ≤ t < end; a span whose end is not after its start covers no time.
struct TimeSpan {
    double start = 0;
    double end = 0;
    bool contains(double t) const { return start <= t && t < end; }
    friend bool operator==(const TimeSpan &, const TimeSpan &) = default;
};

struct Artboard {
    QUuid id = freshUuid();
    QString name;
    RGBA background{1, 1, 1, 1};
    QList<Layer> layers;  // index 0 is drawn first
    std::optional<TimeSpan> span;

    friend bool operator==(const Artboard &, const Artboard &) = default;
};

// Their fields are described in document_file.cpp.
extern template struct JsonCodec<TimeSpan>;
extern template struct JsonCodec<Artboard>;

}  // namespace quorl
