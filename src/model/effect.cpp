/*
 * Keeps the per-kind facts in one table, which the name, default amount and range lookups share,
 * and lists the fields by which an effect is stored in a document.
 */
#include "effect.h"

#include "fresh_uuid.h"
#include "json_fields.h"

namespace quorl {

namespace {

struct EffectRow {
    const char *displayName;
    double defaultAmount;
    double lower;
    double upper;
};

// In case order.
constexpr EffectRow effectTable[] = {
    {"Drop Shadow", 20, 0, 80},
    {"Gaussian Blur", 10, 0, 100},
    {"Motion Blur", 20, 0, 100},
    {"Brightness", 0.2, -1, 1},
    {"Contrast", 1.5, 0.25, 4},
    {"Saturation", 0, 0, 3},
    {"Hue Shift", 90, -180, 180},
    {"Exposure", 1, -3, 3},
    {"Sepia", 1, 0, 1},
    {"Invert", 1, 0, 1},
    {"Pixellate", 20, 1, 100},
    {"Sharpen", 0.8, 0, 2},
    {"Vignette", 1, 0, 3},
    {"Posterize", 6, 2, 30},
    {"Bloom", 1, 0, 2},
};
// A kind added without its row stops the build here. Two swapped rows would still compile, so the
// order must be kept by hand.
static_assert(std::size(effectTable) == enumCount<EffectKind>());

// The enum value is the index, unchecked: brightness is 3 and finds the row {0.2, -1, 1}.
const EffectRow &row(EffectKind k) { return effectTable[static_cast<int>(k)]; }

}  // namespace

QString effectDisplayName(EffectKind kind) { return QString::fromLatin1(row(kind).displayName); }
double effectDefaultAmount(EffectKind kind) { return row(kind).defaultAmount; }
AmountRange effectRange(EffectKind kind) { return {row(kind).lower, row(kind).upper}; }

Effect::Effect(EffectKind k) : id(freshUuid()), kind(k), enabled(true), amount(effectDefaultAmount(k)) {}

template <>
struct JsonFields<Effect> {
    static constexpr auto list = std::tuple{
        field("id", &Effect::id),
        field("kind", &Effect::kind),
        field("enabled", &Effect::enabled),
        field("amount", &Effect::amount),
    };
};
// The instantiation that effect.h declares extern; it must come after the field list.
template struct JsonCodec<Effect>;

}  // namespace quorl
