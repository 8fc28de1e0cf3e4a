#include "soundtrack.h"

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
        const double scale = length / (fi + fo);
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

QJsonValue JsonCodec<AudioOp>::encode(const AudioOp &op)
{
    QJsonObject o;
    o.insert(QLatin1String("id"), JsonCodec<QUuid>::encode(op.id));
    o.insert(QLatin1String("kind"), JsonCodec<AudioOpKind>::encode(op.kind));
    o.insert(QLatin1String("enabled"), op.enabled);
    putOptional(o, "start", op.start);
    putOptional(o, "end", op.end);
    QJsonObject params;
    for (auto it = op.params.cbegin(); it != op.params.cend(); ++it)
        params.insert(it.key(), encodeNumber(it.value()));
    o.insert(QLatin1String("params"), params);
    return o;
}

AudioOp JsonCodec<AudioOp>::decode(const QJsonValue &v, const JsonPath &path)
{
    const ObjectReader r(v, path);
    AudioOp op;
    op.id = r.uuid("id");
    op.kind = r.enumeration<AudioOpKind>("kind");
    op.enabled = r.boolean("enabled");
    op.start = r.optional<double>("start");
    op.end = r.optional<double>("end");
    const JsonPath paramsPath = path.child("params");
    const QJsonObject params = decodeObject(r.require("params"), paramsPath);
    for (auto it = params.constBegin(); it != params.constEnd(); ++it) {
        // The path keeps a pointer to the key, so the bytes must outlive the read.
        const QByteArray key = it.key().toUtf8();
        op.params.insert(it.key(), decodeNumber(it.value(), paramsPath.child(key.constData())));
    }
    return op;
}

QJsonValue JsonCodec<Soundtrack>::encode(const Soundtrack &s)
{
    QJsonObject o;
    o.insert(QLatin1String("path"), s.path);
    o.insert(QLatin1String("name"), s.name);
    o.insert(QLatin1String("sourceDuration"), encodeNumber(s.sourceDuration));
    o.insert(QLatin1String("start"), encodeNumber(s.start));
    o.insert(QLatin1String("volume"), encodeNumber(s.volume));
    o.insert(QLatin1String("fadeIn"), encodeNumber(s.fadeIn));
    o.insert(QLatin1String("fadeOut"), encodeNumber(s.fadeOut));
    o.insert(QLatin1String("muted"), s.muted);
    if (s.ops)
        o.insert(QLatin1String("ops"), encodeList(*s.ops));
    putOptional(o, "processedDuration", s.processedDuration);
    return o;
}

Soundtrack JsonCodec<Soundtrack>::decode(const QJsonValue &v, const JsonPath &path)
{
    const ObjectReader r(v, path);
    Soundtrack s;
    s.path = r.string("path");
    s.name = r.string("name");
    s.sourceDuration = r.number("sourceDuration");
    s.start = r.number("start");
    s.volume = r.number("volume");
    s.fadeIn = r.number("fadeIn");
    s.fadeOut = r.number("fadeOut");
    s.muted = r.boolean("muted");
    if (const QJsonValue ops = r.object().value(QLatin1String("ops")); !ops.isUndefined() && !ops.isNull())
        s.ops = decodeList<AudioOp>(ops, path.child("ops"));
    s.processedDuration = r.optional<double>("processedDuration");
    return s;
}

}  // namespace quorl
