#include "soundtrack.h"

#include "json_fields.h"

#include <QFileInfo>
#include <QStringList>

#include <atomic>
#include <cmath>

namespace quorl {

// ---- AudioOp ---------------------------------------------------------------------------

double AudioOp::value(const QString &key) const
{
    const auto it = params.constFind(key);
    if (it != params.constEnd())
        return it.value();
    if (const AudioParam *p = spec(kind).param(key))
        return p->defaultValue;
    return 0;
}

QString AudioOp::summary() const
{
    QStringList parts;
    for (const AudioParam &p : spec(kind).params) {
        if (!p.hidden)
            parts.append(p.label + QLatin1Char(' ') + p.format(value(p.key)));
    }
    if (start && end)
        parts.append(AudioParam::fixed(*start, 2) + QChar(0x2013) + AudioParam::fixed(*end, 2)
                     + QStringLiteral(" s"));
    return parts.join(QStringLiteral(" \u00B7 "));
}

// ---- Soundtrack queries ----------------------------------------------------------------

QList<AudioOp> Soundtrack::activeOps() const
{
    QList<AudioOp> active;
    if (ops) {
        for (const AudioOp &op : *ops)
            if (op.enabled)
                active.append(op);
    }
    return active;
}

bool Soundtrack::hasActiveOps() const
{
    return ops && std::any_of(ops->cbegin(), ops->cend(), [](const AudioOp &op) { return op.enabled; });
}

double Soundtrack::effectiveDuration() const
{
    // A processed length left over from an earlier chain no longer applies once every
    // operation is disabled.
    return hasActiveOps() && processedDuration ? *processedDuration : sourceDuration;
}

double Soundtrack::end() const
{
    return start + effectiveDuration();
}

std::optional<AudioRange> Soundtrack::audibleRange(double documentDuration) const
{
    // Written so that NaN falls to the safe side of each comparison.
    const double lower = start >= 0 ? start : 0;
    const double soundEnd = start + effectiveDuration();
    if (std::isnan(soundEnd))
        return std::nullopt;
    const double upper = std::isnan(documentDuration) ? soundEnd : std::min(documentDuration, soundEnd);
    if (!(upper > lower))
        return std::nullopt;
    return AudioRange{lower, upper};
}

Soundtrack::Fades Soundtrack::fades(double documentDuration) const
{
    const auto range = audibleRange(documentDuration);
    if (!range)
        return {};
    const double length = range->length();
    double fi = fadeIn >= 0 ? fadeIn : 0;
    double fo = fadeOut >= 0 ? fadeOut : 0;
    if (std::isinf(fi) || std::isinf(fo)) {
        // The proportional shrink below would give inf × 0; its limit hands the whole range
        // to the infinite fades.
        const bool inInf = std::isinf(fi), outInf = std::isinf(fo);
        const double share = (inInf && outInf) ? length / 2 : length;
        return {inInf ? share : 0, outInf ? share : 0};
    }
    if (fi + fo > length) {
        // Two finite fades near the largest double add up to infinity, which would shrink both
        // to nothing; halved first, their sum stays finite and the shares stay the same.
        const double scale = std::isinf(fi + fo) ? (length / 2) / (fi / 2 + fo / 2) : length / (fi + fo);
        fi *= scale;
        fo *= scale;
    }
    return {fi, fo};
}

double Soundtrack::gain(double t, double documentDuration) const
{
    if (muted || std::isnan(t))
        return 0;
    const auto range = audibleRange(documentDuration);
    if (!range || !range->contains(t))
        return 0;
    const Fades f = fades(documentDuration);
    double g = volume;
    if (f.fadeIn > 0)
        g *= std::min((t - range->lower) / f.fadeIn, 1.0);
    if (f.fadeOut > 0)
        g *= std::min((range->upper - t) / f.fadeOut, 1.0);
    return g >= 0 ? g : 0;
}

namespace {
std::atomic<Soundtrack::CachePathLocator> cacheLocator{nullptr};
}

void Soundtrack::setCachePathLocator(CachePathLocator locator)
{
    cacheLocator.store(locator, std::memory_order_release);
}

Soundtrack::CachePathLocator Soundtrack::cachePathLocator()
{
    return cacheLocator.load(std::memory_order_acquire);
}

QString Soundtrack::playbackPath() const
{
    // Without an enabled operation there is no rendering to look for.
    if (!hasActiveOps())
        return path;
    if (const CachePathLocator locate = cachePathLocator()) {
        // A missing or deleted rendering only costs a new one; meanwhile the source plays.
        if (const std::optional<QString> cached = locate(*this); cached && QFileInfo(*cached).isFile())
            return *cached;
    }
    return path;
}

// ---- JSON ------------------------------------------------------------------------------

template <>
struct JsonFields<AudioOp> {
    static constexpr auto list = std::tuple{
        field("id", &AudioOp::id),
        field("kind", &AudioOp::kind),
        field("enabled", &AudioOp::enabled),
        field("start", &AudioOp::start),
        field("end", &AudioOp::end),
        field("params", &AudioOp::params),
    };
};
template struct JsonCodec<AudioOp>;

template <>
struct JsonFields<Soundtrack> {
    static constexpr auto list = std::tuple{
        field("path", &Soundtrack::path),
        field("name", &Soundtrack::name),
        field("sourceDuration", &Soundtrack::sourceDuration),
        field("start", &Soundtrack::start),
        field("volume", &Soundtrack::volume),
        field("fadeIn", &Soundtrack::fadeIn),
        field("fadeOut", &Soundtrack::fadeOut),
        field("muted", &Soundtrack::muted),
        field("ops", &Soundtrack::ops),
        field("processedDuration", &Soundtrack::processedDuration),
    };
};
template struct JsonCodec<Soundtrack>;

}  // namespace quorl
