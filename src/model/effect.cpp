#include "effect.h"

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
static_assert(std::size(effectTable) == enumCount<EffectKind>());

const EffectRow &row(EffectKind k) { return effectTable[static_cast<int>(k)]; }

}  // namespace

QString effectDisplayName(EffectKind kind) { return QString::fromLatin1(row(kind).displayName); }
double effectDefaultAmount(EffectKind kind) { return row(kind).defaultAmount; }
AmountRange effectRange(EffectKind kind) { return {row(kind).lower, row(kind).upper}; }

Effect::Effect(EffectKind k) : id(QUuid::createUuid()), kind(k), enabled(true), amount(effectDefaultAmount(k)) {}

QJsonValue JsonCodec<Effect>::encode(const Effect &e)
{
    QJsonObject o;
    o.insert(QLatin1String("id"), uuidText(e.id));
    o.insert(QLatin1String("kind"), rawValue(e.kind));
    o.insert(QLatin1String("enabled"), e.enabled);
    o.insert(QLatin1String("amount"), JsonCodec<AnimatableDouble>::encode(e.amount));
    return o;
}

Effect JsonCodec<Effect>::decode(const QJsonValue &v, const JsonPath &p)
{
    ObjectReader r(v, p);
    Effect e;
    e.id = r.uuid("id");
    e.kind = r.enumeration<EffectKind>("kind");
    e.enabled = r.boolean("enabled");
    e.amount = r.get<AnimatableDouble>("amount");
    return e;
}

}  // namespace quorl
