#pragma once

// The timeline's arithmetic, free of widgets: its geometry, the ruler's steps and ticks, and
// every drag (clips, ramps, keyframes, artboard spans, the soundtrack, scrub fields), each
// computed afresh from the value at the drag's start and the total pointer travel, so a drag
// never drifts however many move events arrive. The lanes only forward their events here.

#include "model/animatable.h"
#include "model/artboard.h"
#include "model/layer.h"

#include <QList>
#include <QPointF>
#include <QString>

#include <cmath>

#include <optional>
#include <utility>

namespace quorl::TimelineMath {

// ---- geometry ---------------------------------------------------------------------------
inline constexpr double headerWidth = 300;
inline constexpr double rightMargin = 20;
inline constexpr double minTrackWidth = 100;
inline constexpr double headerRowHeight = 34;
inline constexpr double rowHeight = 26;
inline constexpr double minDuration = 0.1;

// Halves away from zero (std::round's rule), named so the rule is visible where it matters.
double roundAway(double v);

// max(100, width − 320); a width that is not a number gives 100.
double trackWidth(double timelineWidth);
// trackWidth / max(duration, 0.1); a duration that is not a number counts as 0.1 and an
// infinite one gives 0 (everything at the leading edge) rather than a division by infinity.
double pointsPerSecond(double trackWidth, double duration);

// ---- ruler --------------------------------------------------------------------------------
struct RulerScale {
    double label = 600;  // seconds between labels
    double minor = 150;  // seconds between ticks
};
RulerScale rulerScale(double pps, double fps);

struct RulerTick {
    double t = 0;
    double x = 0;
    bool major = false;
};
// Ticks from 0 up to the duration (+1e-6). The walk also stops past the visible width, when
// adding the step no longer moves the time on (huge times), and after one tick per point of
// width, so any duration, even 1e300 s, returns at once.
QList<RulerTick> rulerTicks(double pps, double fps, double duration, double width);
// "0.50" below a one-second label step, "2s" from one second up.
QString rulerLabel(double t, const RulerScale &scale);

// ---- clip row -------------------------------------------------------------------------------
enum class ClipDragMode { move, trimStart, trimEnd };
// Points of travel a clip, span or soundtrack drag needs before it starts; ramps need 1.
inline constexpr double dragThreshold = 2;
inline constexpr double rampDragThreshold = 1;

// The layer after a clip drag of `tx` points from `original`, in whole frames of the delta.
Layer clipDrag(const Layer &original, ClipDragMode mode, double tx, double pps, double fps);
// The new duration of the entry (or exit) transition after a ramp drag; none when that side
// has no transition.
std::optional<double> rampDrag(const Layer &original, bool entering, double tx, double pps, double fps);

struct ClipGeometry {
    double barX = 0, barWidth = 3;
    std::optional<double> rampInWidth, rampOutWidth;  // drawn widths, present with the transition
    std::optional<double> rampInHandle, rampOutHandle;  // centre x of each ramp's handle
    double trimStartX = 0, trimEndX = 0;  // left edges of the 8-point trim handles
};
ClipGeometry clipGeometry(const Layer &layer, double pps);

// ---- keyframe diamonds --------------------------------------------------------------------
inline constexpr double keyClickSlop = 2;  // |dx| up to this is still a click
// Whether a press that travelled dx has become a keyframe drag.
inline bool keyDragBegins(double dx) { return std::abs(dx) > keyClickSlop; }
// max(0, frame-rounded time + dx / pps); anything not a number gives 0.
double keyframeDragTime(double time, double dx, double pps, double fps);

struct KeyNeighbours {
    std::optional<double> previous, next;
    bool onKey = false;
};
// With a frame rate, previous and next leave out keys that round to the playhead's own frame:
// a seek to one of them would not move the playhead.
KeyNeighbours keyNeighbours(const QList<double> &times, double playhead, double fps = 0);

// ---- easing segments ----------------------------------------------------------------------
struct EaseSegmentGeometry {
    double x = 0;
    double width = 1;
};
EaseSegmentGeometry easeSegment(double from, double to, double pps);
// n + 1 points of the curve in a w × h box, n = max(8, floor(w / 2)).
QList<QPointF> easeCurvePoints(Easing easing, double w, double h);
QString easingName(Easing easing);

// ---- scrub fields ---------------------------------------------------------------------------
inline constexpr double scrubThreshold = 1;
// 0.1 with Alt (with or without Shift), else 10 with Shift, else 1.
double scrubFactor(bool alt, bool shift);
double scrubValue(double start, double dx, double step, int decimals, double factor,
                  const std::optional<std::pair<double, double>> &range);
// The number with exactly `decimals` digits after a point, whatever the locale.
QString scrubText(double value, int decimals);

// ---- artboard spans -------------------------------------------------------------------------
// The artboard after a span drag; the same artboard when it has no span. A move carries its
// layers' clip times and keyframes along.
Artboard spanDrag(const Artboard &original, ClipDragMode mode, double dx, double pps, double fps, double duration);
// How far a move shifts the span start … end: the travel in whole frames, never before 0, and a span
// that ended within the document stays within it.
double spanShift(double start, double end, double dx, double pps, double fps, double duration);

// ---- soundtrack -----------------------------------------------------------------------------
double soundtrackDragStart(double start, double dx, double pps, double fps);
inline constexpr double fadeChoices[] = {0, 0.5, 1, 2, 4};
QString fadeTitle(double seconds);
inline bool fadeChecked(double current, double choice) { return std::abs(current - choice) < 0.001; }

}  // namespace quorl::TimelineMath
