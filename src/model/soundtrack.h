#pragma once

// The document's soundtrack: one sound file laid under the motion, placed, levelled and
// faded, with a chain of non-destructive operations that the sound engine renders.

#include "audio_op_kind.h"
#include "fresh_uuid.h"
#include "json_io.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QUuid>

#include <optional>

namespace quorl {

// One operation of the chain. A new one gets a fresh random id.
struct AudioOp {
    QUuid id = freshUuid();
    AudioOpKind kind = AudioOpKind::trim;
    bool enabled = true;
    // Seconds into the sound as it reaches this operation; both absent means the whole sound.
    std::optional<double> start;
    std::optional<double> end;
    // Only the values that were set; the others take the table's defaults.
    QMap<QString, double> params;

    AudioOp() = default;
    explicit AudioOp(AudioOpKind kind, bool enabled = true, std::optional<double> start = std::nullopt,
                     std::optional<double> end = std::nullopt, QMap<QString, double> params = {})
        : kind(kind), enabled(enabled), start(start), end(end), params(std::move(params)) {}

    // The stored value, else the kind's default for the key, else 0.
    double value(const QString &key) const;
    // "Gain 6.0 dB · 1.00–2.50 s": the visible parameters and the range, if any.
    QString summary() const;

    bool operator==(const AudioOp &) const = default;
};

struct Soundtrack {
    QString path;               // the source sound file
    QString name;               // shown name
    double sourceDuration = 0;  // seconds of the source file
    double start = 0;           // document time of the sound's first moment; may be negative
    double volume = 1;          // linear gain
    double fadeIn = 0;          // seconds
    double fadeOut = 0;         // seconds
    bool muted = false;
    std::optional<QList<AudioOp>> ops;  // applied in order; absent means none
    // Length after the enabled operations, set by the sound engine when it renders them.
    std::optional<double> processedDuration;

    struct Fades {
        double fadeIn = 0;
        double fadeOut = 0;
        bool operator==(const Fades &) const = default;
    };

    // The enabled operations in chain order.
    QList<AudioOp> activeOps() const;
    bool hasActiveOps() const;
    // processedDuration while some operation is enabled and it is known, else sourceDuration.
    double effectiveDuration() const;
    // Document time at which the sound ends.
    double end() const;
    // Document time in which the sound is heard, or none.
    std::optional<AudioRange> audibleRange(double documentDuration) const;
    // The fades in effect, shrunk together to fit the audible range.
    Fades fades(double documentDuration) const;
    // Linear gain at document time t, 0 or more.
    double gain(double t, double documentDuration) const;
    // The rendered chain's cache file when it is on disk, else the source file.
    QString playbackPath() const;

    // Where the sound engine keeps the rendering of a soundtrack's enabled chain, whether or
    // not that file exists yet. The engine sits above this library, so it installs its
    // answer here at start-up; until then the source file is always played. The function
    // must be callable from any thread.
    using CachePathLocator = std::optional<QString> (*)(const Soundtrack &);
    static void setCachePathLocator(CachePathLocator locator);
    static CachePathLocator cachePathLocator();

    bool operator==(const Soundtrack &) const = default;
};

// Their fields are described in soundtrack.cpp.
extern template struct JsonCodec<AudioOp>;
extern template struct JsonCodec<Soundtrack>;

}  // namespace quorl
