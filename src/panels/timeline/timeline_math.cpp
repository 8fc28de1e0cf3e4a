/*
 * Converts between timeline points, seconds and frames, and works out what a drag or scrub results
 * in. The functions keep no state: a drag takes the values from its press and the total travel
 * since then, and returns a new value, so repeated steps don't accumulate rounding. Travel is
 * divided by points per second, snapped to whole frames and then bounded. Non-finite results, such
 * as from a zero scale, are mostly replaced by a neutral value before they can reach the document.
 */
#include "panels/timeline/timeline_math.h"

#include "editor/editor_model.h"

#include <algorithm>
#include <cmath>

namespace quorl::TimelineMath {

// Halves go away from zero: 2.5 gives 3 and -2.5 gives -3.
double roundAway(double v) { return std::round(v); }

double trackWidth(double timelineWidth)
{
    const double w = timelineWidth - headerWidth - rightMargin;
    return std::isnan(w) ? minTrackWidth : std::max(minTrackWidth, w);
}

// Durations below minDuration, and NaN, count as minDuration, which keeps the divisor from
// shrinking to zero. An infinite duration gives a scale of 0, which callers must check before
// dividing by it.
double pointsPerSecond(double trackWidth, double duration)
{
    const double d = std::isnan(duration) ? minDuration : std::max(duration, minDuration);
    return std::isinf(d) ? 0.0 : trackWidth / d;
}

// Picks the smallest step whose labels stand at least 64 points apart, or 600 s if none does. At
// 50 points per second 1 s is too tight, so labels come every 2 s. Minor ticks are single frames
// once a frame is 6 points wide, otherwise quarters of the label step: at 50 and 30 fps a frame is
// 1.67 points, so they fall every 0.5 s.
RulerScale rulerScale(double pps, double fps)
{
    static constexpr double steps[] = {0.1, 0.25, 0.5, 1, 2, 5, 10, 15, 30, 60, 120, 300};
    RulerScale scale;
    scale.label = 600;
    for (double s : steps)
        if (s * pps >= 64) {
            scale.label = s;
            break;
        }
    scale.minor = fps > 0 && pps / fps >= 6 ? 1 / fps : scale.label / 4;
    return scale;
}

QList<RulerTick> rulerTicks(double pps, double fps, double duration, double width)
{
    QList<RulerTick> ticks;
    const RulerScale scale = rulerScale(pps, fps);
    const double m = scale.minor;
    const double s = scale.label;
    if (!(m > 0) || !std::isfinite(width))
        return ticks;
    // Ticks are at least 6 points apart at every real scale; a tick per point is a generous cap
    // that only the degenerate ones reach.
    const qsizetype cap = qsizetype(std::max(0.0, width)) + 2;
    // The small slack keeps the tick at the very end, which repeated addition may put slightly
    // past the duration.
    for (double t = 0; t <= duration + 1e-6;) {
        const double x = pps * t;
        if (x > width + 0.5 || ticks.size() >= cap)
            break;
        // A tick is major when it lies on a multiple of the label step, with a tolerance because t
        // is a running sum.
        ticks.append({t, x, std::abs(roundAway(t / s) * s - t) < 1e-6});
        const double next = t + m;
        // Stops when the step is too small to change t, which would otherwise repeat the same
        // tick.
        if (!(next > t))
            break;
        t = next;
    }
    return ticks;
}

QString rulerLabel(double t, const RulerScale &scale)
{
    // Steps below a second need the decimals: 0.25 s steps read "0.25", while whole steps read
    // "2s".
    return scale.label < 1 ? QString::asprintf("%.2f", t) : QString::asprintf("%.0fs", t);
}

// ---- clip row ---------------------------------------------------------------------------------

Layer clipDrag(const Layer &original, ClipDragMode mode, double tx, double pps, double fps)
{
    // Travel is snapped to whole frames: 60 points at 50 per second and 30 fps is 36 frames, or
    // 1.2 s. A travel that isn't finite counts as none.
    const double frames = roundAway(tx / pps * fps);
    const double delta = std::isfinite(frames) ? frames / fps : 0.0;
    const double frame = 1 / fps;
    Layer n = original;
    const LayerData &o = original.data();
    switch (mode) {
    case ClipDragMode::move:
        // Both ends and every track shift by the same amount, so the length and the keys' places
        // within the clip stay.
        n->inTime = o.inTime + delta;
        n->outTime = o.outTime + delta;
        n.applyToAllTracks(TrackOp::shift(delta));
        break;
    case ClipDragMode::trimStart:
        // The clip keeps at least one frame before its end.
        n->inTime = std::min(o.inTime + delta, o.outTime - frame);
        if (o.video) {
            const VideoContent &v = *o.video;
            // The start can't go back beyond the beginning of the source. With 1 s of source
            // skipped at speed 2, it can move at most 0.5 s earlier.
            n->inTime = std::max(n->inTime, o.inTime - v.sourceStart / v.speed);
            // The source start follows the trimmed edge, so the remaining part shows the same
            // picture at the same time. Trimming 0.3 s at speed 2 skips 0.6 s more of the source.
            n->video->sourceStart = std::max(0.0, (n->inTime - o.inTime) * v.speed + v.sourceStart);
        }
        break;
    case ClipDragMode::trimEnd:
        n->outTime = std::max(o.outTime + delta, o.inTime + frame);
        if (o.video) {
            const VideoContent &v = *o.video;
            // The end stops where the source runs out: 10 s of source starting at 1 s lasts 4.5 s
            // at speed 2.
            n->outTime = std::min(n->outTime, o.inTime + (v.sourceDuration - v.sourceStart) / v.speed);
        }
        break;
    }
    return n;
}

// The new length of a transition, or nothing if the clip has none on that side. Pulling right
// lengthens an entry and shortens an exit. The result is snapped to frames and is at least one
// frame, but the clip's own length is the final limit. A 0.5 s exit pulled 10 points left at 50
// per second becomes 0.7 s.
std::optional<double> rampDrag(const Layer &original, bool entering, double tx, double pps, double fps)
{
    const auto &t = entering ? original->transitionIn : original->transitionOut;
    if (!t)
        return std::nullopt;
    double d = entering ? t->duration + tx / pps : t->duration - tx / pps;
    d = roundAway(d * fps) / fps;
    d = std::isnan(d) ? 1 / fps : std::max(d, 1 / fps);
    return std::min(original->outTime - original->inTime, d);
}

// A clip from 2 s to 6 s at 50 points per second has its bar at 100, 200 wide; a 0.5 s entry puts
// its handle at 125. Transitions longer than the clip are cut to its span, and the minimum widths
// keep very short bars and ramps visible.
ClipGeometry clipGeometry(const Layer &layer, double pps)
{
    ClipGeometry g;
    const double in = layer->inTime, out = layer->outTime;
    const double span = out - in;
    g.barX = in * pps;
    g.barWidth = std::max(3.0, span * pps);
    if (layer->transitionIn) {
        const double reach = std::min(span, layer->transitionIn->duration) * pps;
        g.rampInWidth = std::max(2.0, reach);
        g.rampInHandle = in * pps + reach;
    }
    if (layer->transitionOut) {
        g.rampOutWidth = std::max(2.0, std::min(span, layer->transitionOut->duration) * pps);
        g.rampOutHandle = out * pps - *g.rampOutWidth;
    }
    g.trimStartX = in * pps - 3;
    g.trimEndX = out * pps - 5;
    return g;
}

// ---- keyframes ------------------------------------------------------------------------------

double keyframeDragTime(double time, double dx, double pps, double fps)
{
    // The resulting time is snapped, not the travel, so a key between frames lands on one: 1.01 s
    // moved by 10 points at 50 per second and 30 fps gives 1.2 s.
    const double t = roundAway((dx / pps + time) * fps) / fps;
    return std::isnan(t) ? 0.0 : std::max(0.0, t);
}

// Expects times in ascending order, as it takes the last match before the playhead and the first
// after it. A neighbour must lie beyond the tolerance both as stored and rounded to its frame.
// With a key at 1.01 s, 30 fps and the playhead at 1 s, the key rounds to the playhead's own frame
// and is not offered as next.
KeyNeighbours keyNeighbours(const QList<double> &times, double playhead, double fps)
{
    const auto frame = [fps](double t) { return fps > 0 ? roundAway(t * fps) / fps : t; };
    KeyNeighbours n;
    for (auto it = times.crbegin(); it != times.crend(); ++it)
        if (*it < playhead - keyframeTolerance && frame(*it) < playhead - keyframeTolerance) {
            n.previous = *it;
            break;
        }
    for (double t : times) {
        if (!n.next && t > playhead + keyframeTolerance && frame(t) > playhead + keyframeTolerance)
            n.next = t;
        if (std::abs(t - playhead) < keyframeTolerance)
            n.onKey = true;
    }
    return n;
}

// ---- easing -----------------------------------------------------------------------------------

EaseSegmentGeometry easeSegment(double from, double to, double pps)
{
    // Leaves 5 points free at each end: from 1 s to 2 s at 50 points per second it starts at 55
    // and is 40 wide.
    return {from * pps + 5, std::max((to - from) * pps - 10, 1.0)};
}

QList<QPointF> easeCurvePoints(Easing easing, double w, double h)
{
    // One segment per two points of width, but at least 8; the upper clamp bounds the list and
    // keeps the conversion to int in range.
    const int k = int(std::clamp(w * 0.5, 0.0, 100000.0));
    const int n = k < 9 ? 8 : k;
    QList<QPointF> points;
    points.reserve(n + 1);
    for (int i = 0; i <= n; ++i) {
        const double p = std::clamp(double(i) / n, 0.0, 1.0);
        const double e = applyEasing(easing, p);
        // Progress 0 lies at 0.8 of the height and 1 at 0.2, which leaves room above and below for
        // curves that go beyond that range.
        points.append({p * w, (0.8 - 0.6 * e) * h});
    }
    return points;
}

QString easingName(Easing easing)
{
    switch (easing) {
    case Easing::linear: return QStringLiteral("Linear");
    case Easing::easeIn: return QStringLiteral("Ease In");
    case Easing::easeOut: return QStringLiteral("Ease Out");
    case Easing::easeInOut: return QStringLiteral("Ease In/Out");
    case Easing::overshoot: return QStringLiteral("Overshoot");
    case Easing::bounce: return QStringLiteral("Bounce");
    case Easing::hold: return QStringLiteral("Hold");
    }
    return {};
}

// ---- scrub ------------------------------------------------------------------------------------

double scrubFactor(bool alt, bool shift) { return alt ? 0.1 : shift ? 10.0 : 1.0; }

double scrubValue(double start, double dx, double step, int decimals, double factor,
                  const std::optional<std::pair<double, double>> &range)
{
    // Seven points at step 0.1 with the fine factor 0.1 move 1 to 1.07. The range is applied
    // before rounding.
    double v = start + factor * (dx * step);
    if (range) {
        if (v < range->first)
            v = range->first;
        if (v > range->second)
            v = range->second;
    }
    const double p = std::pow(10.0, std::max(0, decimals));
    const double r = roundAway(v * p) / p;
    // Scaling by a power of ten can overflow for huge values; the unrounded value is then kept.
    return std::isfinite(r) ? r : v;
}

QString scrubText(double value, int decimals)
{
    // asprintf always uses the C locale's point.
    return QString::asprintf("%.*f", std::clamp(decimals, 0, 12), value);
}

// ---- artboard spans -----------------------------------------------------------------------------

Artboard spanDrag(const Artboard &original, ClipDragMode mode, double dx, double pps, double fps, double duration)
{
    if (!original.span)
        return original;
    const double s0 = original.span->start, e0 = original.span->end;
    const double f = 1 / fps;
    double delta = roundAway(dx / pps * fps) / fps;
    if (!std::isfinite(delta))
        delta = 0;
    Artboard result = original;
    switch (mode) {
    case ClipDragMode::trimStart:
        // The start stays at or after 0 and a frame before the end.
        result.span->start = std::min(std::max(s0 + delta, 0.0), e0 - f);
        break;
    case ClipDragMode::trimEnd:
        // A span that already ends past the timeline may keep that end, but can't be pulled
        // further out.
        result.span->end = std::min(std::max(duration, e0), std::max(e0 + delta, s0 + f));
        break;
    case ClipDragMode::move: {
        const double k = spanShift(s0, e0, dx, pps, fps, duration);
        result = EditorModel::placed(original, TimeSpan{s0 + k, e0 + k});
        break;
    }
    }
    return result;
}

// The frame-snapped shift for both ends of a span, so its length stays. A span from 2 to 5 on a 10
// s timeline can shift between -2 and 5. One that already ends past the duration has no upper
// limit.
double spanShift(double start, double end, double dx, double pps, double fps, double duration)
{
    double k = roundAway(dx / pps * fps) / fps;
    if (!std::isfinite(k))
        k = 0;
    k = std::max(k, -start);
    if (end <= duration && duration - end < k)
        k = duration - end;
    return k;
}

// ---- soundtrack -----------------------------------------------------------------------------------

double soundtrackDragStart(double start, double dx, double pps, double fps)
{
    // Unlike a key's time, the start isn't held at 0 and can become negative. A result that isn't
    // finite leaves the start as it was.
    const double t = roundAway((start + dx / pps) * fps) / fps;
    return std::isfinite(t) ? t : start;
}

QString fadeTitle(double seconds)
{
    return seconds == 0 ? QStringLiteral("None") : QString::asprintf("%g s", seconds);
}

}  // namespace quorl::TimelineMath
