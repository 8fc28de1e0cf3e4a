#include "panels/timeline/timeline_math.h"

#include "editor/sound/timecode.h"
#include "panels/timeline/sync_link_panel.h"
#include "widgets/theme.h"

#include <QLocale>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace quorl;
using namespace quorl::TimelineMath;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

Layer clip(double in, double out)
{
    Layer layer(LayerKind::shape, QStringLiteral("Clip"));
    layer->inTime = in;
    layer->outTime = out;
    return layer;
}

Layer video(double in, double out, double sourceStart, double speed, double sourceDuration)
{
    Layer layer = clip(in, out);
    layer->kind = LayerKind::video;
    VideoContent v;
    v.sourceStart = sourceStart;
    v.speed = speed;
    v.sourceDuration = sourceDuration;
    layer->video = v;
    return layer;
}

}  // namespace

TEST(TimelineGeometry, TrackWidthAndScale)
{
    struct Case {
        double width, duration, track, pps;
    } cases[] = {
        {420, 10, 100, 10},     // the narrowest timeline with a full track
        {300, 10, 100, 10},     // narrower still: the track keeps 100 points
        {1320, 10, 1000, 100},
        {420, 0, 100, 1000},    // no duration counts as a tenth of a second
        {420, 0.05, 100, 1000},
        {420, kNaN, 100, 1000},
        {kNaN, 10, 100, 10},
        {420, kInf, 100, 0},
    };
    for (const Case &c : cases) {
        const double track = trackWidth(c.width);
        EXPECT_EQ(track, c.track) << c.width;
        EXPECT_DOUBLE_EQ(pointsPerSecond(track, c.duration), c.pps) << c.width << " " << c.duration;
    }
}

TEST(TimelineRuler, StepsFollowTheScale)
{
    struct Case {
        double pps, fps, label, minor;
    } cases[] = {
        {100, 30, 1, 0.25},       // 0.5 s would be 50 points apart; one frame under 6 points
        {640, 30, 0.1, 1 / 30.0}, // 64 points exactly qualifies
        {300, 30, 0.25, 1 / 30.0},
        {0.1, 30, 600, 150},      // nothing reaches 64 points
        {0, 30, 600, 150},
    };
    for (const Case &c : cases) {
        const RulerScale s = rulerScale(c.pps, c.fps);
        EXPECT_DOUBLE_EQ(s.label, c.label) << c.pps;
        EXPECT_DOUBLE_EQ(s.minor, c.minor) << c.pps;
    }
}

TEST(TimelineRuler, TicksAndLabels)
{
    // pps 100 at 30 fps over 10 s: a tick every 0.25 s, every fourth one major, up to 10s.
    const QList<RulerTick> ticks = rulerTicks(100, 30, 10, 1000);
    ASSERT_EQ(ticks.size(), 41);
    EXPECT_TRUE(ticks[0].major);
    EXPECT_FALSE(ticks[1].major);
    EXPECT_TRUE(ticks[4].major);
    EXPECT_TRUE(ticks.last().major);
    EXPECT_EQ(rulerLabel(ticks.last().t, rulerScale(100, 30)), QStringLiteral("10s"));

    // pps 300: the label step 0.25 s is no whole frame, so labels stand every 0.5 s only.
    QStringList labels;
    const RulerScale fine = rulerScale(300, 30);
    for (const RulerTick &t : rulerTicks(300, 30, 1.2, 400))
        if (t.major)
            labels.append(rulerLabel(t.t, fine));
    EXPECT_EQ(labels, (QStringList{QStringLiteral("0.00"), QStringLiteral("0.50"), QStringLiteral("1.00")}));

    // Ticks past the visible width are not made.
    for (const RulerTick &t : rulerTicks(100, 30, 60, 250))
        EXPECT_LE(t.x, 250.5);
}

// A typed or stored duration of 1e300 used to walk the tick loop for ever: the scale puts
// every tick at the leading edge and the step stops moving the time at such magnitudes.
TEST(TimelineRuler, HugeOrBrokenDurationsReturnAtOnce)
{
    for (const double duration : {1e300, kInf, 1e18}) {
        const double pps = pointsPerSecond(1000, duration);
        const QList<RulerTick> ticks = rulerTicks(pps, 30, duration, 1000);
        EXPECT_LE(ticks.size(), 1002) << duration;
    }
    EXPECT_TRUE(rulerTicks(100, 30, kNaN, 1000).isEmpty());
    EXPECT_LE(rulerTicks(1e-300, 1e-9, 1e300, 1000).size(), 1002);
}

TEST(TimelineTransport, TimecodeCountsWholeFramesAndNeverOverflows)
{
    struct Case {
        double t, fps;
        const char *text;
    } cases[] = {
        {75.5, 30, "01:15:15"},
        {0, 30, "00:00:00"},
        {1 / 29.97, 29.97, "00:00:01"},  // 29.97 counts 30 a second
        {1e300, 30, nullptr},
        {-1e300, 30, nullptr},
        {kNaN, 30, "00:00:00"},
    };
    for (const Case &c : cases) {
        const QString text = Timecode::string(c.t, c.fps);
        if (c.text)
            EXPECT_EQ(text, QString::fromLatin1(c.text)) << c.t;
        else
            EXPECT_FALSE(text.isEmpty()) << c.t;  // reaching here without undefined behaviour is the point
    }
}

TEST(TimelineClipDrag, MoveAndTrimInWholeFrames)
{
    // 30 fps and 60 points per second: one frame is 2 points.
    struct Case {
        ClipDragMode mode;
        double tx, in, out;
    } cases[] = {
        {ClipDragMode::move, 2.9, 1 + 1 / 30.0, 3 + 1 / 30.0},  // 1.45 frames round to 1
        {ClipDragMode::move, 3.0, 1 + 2 / 30.0, 3 + 2 / 30.0},
        {ClipDragMode::move, -3.0, 1 - 2 / 30.0, 3 - 2 / 30.0},
        {ClipDragMode::move, -300, -4, -2},                     // nothing keeps it at or after 0
        {ClipDragMode::move, 0.5, 1, 3},
        {ClipDragMode::trimStart, 1000, 3 - 1 / 30.0, 3},       // stops a frame before the end
        {ClipDragMode::trimStart, -30, 0.5, 3},
        {ClipDragMode::trimEnd, -1000, 1, 1 + 1 / 30.0},        // stops a frame after the start
        {ClipDragMode::trimEnd, 30, 1, 3.5},
    };
    for (const Case &c : cases) {
        const Layer n = clipDrag(clip(1, 3), c.mode, c.tx, 60, 30);
        EXPECT_NEAR(n->inTime, c.in, 1e-9) << int(c.mode) << " " << c.tx;
        EXPECT_NEAR(n->outTime, c.out, 1e-9) << int(c.mode) << " " << c.tx;
    }
    // An off-grid in time stays off the grid by the same amount.
    EXPECT_NEAR(clipDrag(clip(0.01, 2), ClipDragMode::move, 2, 60, 30)->inTime, 0.01 + 1 / 30.0, 1e-12);
}

TEST(TimelineClipDrag, MoveCarriesKeyframesAndChildren)
{
    Layer group = clip(0, 4);
    group->kind = LayerKind::group;
    group->opacity.setKeyframe(0.5, 1);
    Layer child = clip(1, 2);
    child->transform.rotation.edit().setKeyframe(45, 1.5);
    group->children = {child};
    const Layer moved = clipDrag(group, ClipDragMode::move, 30, 60, 30);  // 15 frames: 0.5 s
    EXPECT_DOUBLE_EQ(moved->opacity.keyframes[0].time, 1.5);
    EXPECT_DOUBLE_EQ(moved->children[0]->inTime, 1.5);
    EXPECT_DOUBLE_EQ(moved->children[0]->transform.rotation->keyframes[0].time, 2.0);
}

TEST(TimelineClipDrag, VideoTrimsKeepToTheSource)
{
    // sourceStart 1 s at speed 2: the start can reach back 0.5 s, no further.
    Layer v = video(2, 6, 1, 2, 10);
    Layer n = clipDrag(v, ClipDragMode::trimStart, -60, 60, 30);
    EXPECT_DOUBLE_EQ(n->inTime, 1.5);
    EXPECT_DOUBLE_EQ(n->video->sourceStart, 0);
    n = clipDrag(v, ClipDragMode::trimStart, 20, 60, 30);  // ten frames on
    EXPECT_NEAR(n->video->sourceStart, 1 + 10 / 30.0 * 2, 1e-9);

    // The end stops where the source runs out, even under a frame after the in point.
    n = clipDrag(video(2, 6, 1, 2, 10), ClipDragMode::trimEnd, 600, 60, 30);
    EXPECT_DOUBLE_EQ(n->outTime, 2 + (10 - 1) / 2.0);
    n = clipDrag(video(2, 2.01, 0, 1, 0.01), ClipDragMode::trimEnd, -100, 60, 30);
    EXPECT_DOUBLE_EQ(n->outTime, 2.01);
}

TEST(TimelineClipDrag, RampsInWholeFramesWithinTheSpan)
{
    Layer layer = clip(1, 3);
    layer->transitionIn = Transition{TransitionKind::fade, 0.5};
    layer->transitionOut = Transition{TransitionKind::fade, 0.5};
    struct Case {
        bool entering;
        double tx, duration;
    } cases[] = {
        {true, 6, 0.6},           // 60 points a second: 6 points is 0.1 s
        {true, -1000, 1 / 30.0},  // at least a frame
        {true, 1000, 2},          // at most the span
        {false, -6, 0.6},         // the exit ramp lengthens to the left
        {false, 6, 0.4},
    };
    for (const Case &c : cases)
        EXPECT_NEAR(*rampDrag(layer, c.entering, c.tx, 60, 30), c.duration, 1e-9) << c.entering << " " << c.tx;
    EXPECT_FALSE(rampDrag(clip(1, 3), true, 6, 60, 30));

    // Drawn widths: a transition longer than the clip is as wide as the clip; the minimums hold.
    layer->transitionIn->duration = 5;
    const ClipGeometry g = clipGeometry(layer, 60);
    EXPECT_DOUBLE_EQ(*g.rampInWidth, 120);
    EXPECT_DOUBLE_EQ(clipGeometry(clip(1, 1.01), 60).barWidth, 3);
    layer->transitionOut->duration = 0.001;
    EXPECT_DOUBLE_EQ(*clipGeometry(layer, 60).rampOutWidth, 2);
}

TEST(TimelineKeyframes, DragTimeAndClickSlop)
{
    EXPECT_FALSE(keyDragBegins(2.0));
    EXPECT_FALSE(keyDragBegins(-2.0));
    EXPECT_TRUE(keyDragBegins(2.5));
    struct Case {
        double time, dx, to;
    } cases[] = {
        {1.0, 16, 35 / 30.0},  // pps 100 at 30 fps: frame 35
        {1.0, 1.6, 1.0},
        {0.2, -1000, 0},       // never before 0
        {1.0, 100000, 1001},   // no upper bound
    };
    for (const Case &c : cases)
        EXPECT_NEAR(keyframeDragTime(c.time, c.dx, 100, 30), c.to, 1e-9) << c.dx;
    EXPECT_EQ(keyframeDragTime(1, kNaN, 100, 30), 0);
}

TEST(TimelineKeyframes, NeighboursAreStrictlyBeyondTheTolerance)
{
    const QList<double> times{1, 2, 3};
    struct Case {
        double playhead;
        std::optional<double> previous, next;
        bool onKey;
    } cases[] = {
        {2, 1, 3, true},  // the key at the playhead is neither previous nor next
        {0.5, std::nullopt, 1, false},
        {3.5, 3, std::nullopt, false},
        {2 + 1e-4, 1, 3, false},  // exactly the tolerance away counts as neither
        {2.5, 2, 3, false},
    };
    for (const Case &c : cases) {
        const KeyNeighbours n = keyNeighbours(times, c.playhead);
        EXPECT_EQ(n.previous, c.previous) << c.playhead;
        EXPECT_EQ(n.next, c.next) << c.playhead;
        EXPECT_EQ(n.onKey, c.onKey) << c.playhead;
    }
    EXPECT_FALSE(keyNeighbours({}, 1).previous);
}

TEST(TimelineEasing, SegmentsAndCurves)
{
    EaseSegmentGeometry g = easeSegment(1, 1.5, 100);
    EXPECT_DOUBLE_EQ(g.x, 105);
    EXPECT_DOUBLE_EQ(g.width, 40);
    EXPECT_EQ(easeCurvePoints(Easing::linear, g.width, 16).size(), 21);
    g = easeSegment(1, 1.05, 100);
    EXPECT_DOUBLE_EQ(g.width, 1);
    EXPECT_EQ(easeCurvePoints(Easing::linear, g.width, 16).size(), 9);

    // Hold stays on the 80 % line until the last sample, which is on the 20 % line.
    const QList<QPointF> hold = easeCurvePoints(Easing::hold, 40, 10);
    EXPECT_DOUBLE_EQ(hold[19].y(), 8);
    EXPECT_DOUBLE_EQ(hold[20].y(), 2);
    EXPECT_DOUBLE_EQ(hold[20].x(), 40);
    // The overshoot rises above the 20 % line.
    double top = 10;
    for (const QPointF &p : easeCurvePoints(Easing::overshoot, 40, 10))
        top = std::min(top, p.y());
    EXPECT_LT(top, 2);
    EXPECT_EQ(easingName(Easing::easeInOut), QStringLiteral("Ease In/Out"));
}

TEST(TimelineScrub, FactorsClampingAndRounding)
{
    EXPECT_EQ(scrubFactor(false, false), 1);
    EXPECT_EQ(scrubFactor(false, true), 10);
    EXPECT_EQ(scrubFactor(true, false), 0.1);
    EXPECT_EQ(scrubFactor(true, true), 0.1);
    const std::optional<std::pair<double, double>> unit = std::pair(0.0, 1.0);
    struct Case {
        double start, dx, step;
        int decimals;
        double factor;
        std::optional<std::pair<double, double>> range;
        double result;
    } cases[] = {
        {0, 12, 1, 0, 1, {}, 12},
        {0, 12, 1, 0, 10, {}, 120},
        {0, 12, 1, 0, 0.1, {}, 1},  // 1.2 rounds to 1
        {0.5, 1000, 0.01, 2, 1, unit, 1},
        {0.5, -1000, 0.01, 2, 1, unit, 0},
        {0.12, 0.5, 0.01, 2, 1, {}, 0.13},    // 0.125 rounds away from zero
        {-0.12, -0.5, 0.01, 2, 1, {}, -0.13},
        {3, 0, 1, 0, 1, {}, 3},  // a drag back to the start still writes the start value
    };
    for (const Case &c : cases)
        EXPECT_NEAR(scrubValue(c.start, c.dx, c.step, c.decimals, c.factor, c.range), c.result, 1e-12)
            << c.start << " " << c.dx;
    EXPECT_EQ(scrubText(0.5, 2), QStringLiteral("0.50"));
    EXPECT_EQ(scrubText(12, 0), QStringLiteral("12"));
}

TEST(TimelineArtboardSpans, DragsAndClamps)
{
    Artboard board;
    board.span = TimeSpan{2, 4};
    Layer layer = clip(0, 2);
    layer->opacity.setKeyframe(0.5, 1);
    board.layers = {layer};
    // 30 fps, 100 points a second, a 10-second document.
    struct Case {
        ClipDragMode mode;
        double dx, start, end;
    } cases[] = {
        {ClipDragMode::move, 50, 2.5, 4.5},
        {ClipDragMode::move, 1.6, 2, 4},  // under half a frame
        {ClipDragMode::move, 1.7, 2 + 1 / 30.0, 4 + 1 / 30.0},
        {ClipDragMode::move, -1000, 0, 2},
        {ClipDragMode::move, 1000, 8, 10},
        {ClipDragMode::trimStart, 1000, 4 - 1 / 30.0, 4},
        {ClipDragMode::trimStart, -1000, 0, 4},
        {ClipDragMode::trimEnd, -1000, 2, 2 + 1 / 30.0},
        {ClipDragMode::trimEnd, 1000, 2, 10},
    };
    for (const Case &c : cases) {
        const Artboard a = spanDrag(board, c.mode, c.dx, 100, 30, 10);
        EXPECT_NEAR(a.span->start, c.start, 1e-9) << int(c.mode) << " " << c.dx;
        EXPECT_NEAR(a.span->end, c.end, 1e-9) << int(c.mode) << " " << c.dx;
    }
    // A move takes the animation along; a trim leaves it.
    Artboard moved = spanDrag(board, ClipDragMode::move, 50, 100, 30, 10);
    EXPECT_DOUBLE_EQ(moved.layers[0]->inTime, 0.5);
    EXPECT_DOUBLE_EQ(moved.layers[0]->opacity.keyframes[0].time, 1.5);
    EXPECT_EQ(spanDrag(board, ClipDragMode::trimStart, 50, 100, 30, 10).layers, board.layers);

    // A span already past the document's end can still move right and keeps its end on a trim.
    board.span = TimeSpan{9, 12};
    EXPECT_NEAR(spanDrag(board, ClipDragMode::move, 100, 100, 30, 10).span->start, 10, 1e-9);
    EXPECT_NEAR(spanDrag(board, ClipDragMode::trimEnd, 100, 100, 30, 10).span->end, 12, 1e-9);
    board.span.reset();
    EXPECT_EQ(spanDrag(board, ClipDragMode::move, 100, 100, 30, 10), board);
}

TEST(TimelineSoundtrack, DragStartAndFadeChecks)
{
    EXPECT_NEAR(soundtrackDragStart(1, 57, 100, 30), 47 / 30.0, 1e-12);
    EXPECT_NEAR(soundtrackDragStart(1, -150, 100, 30), -0.5, 1e-12);
    EXPECT_EQ(fadeTitle(0), QStringLiteral("None"));
    EXPECT_EQ(fadeTitle(0.5), QStringLiteral("0.5 s"));
    EXPECT_EQ(fadeTitle(4), QStringLiteral("4 s"));
    struct Case {
        double current;
        int checked;  // index into the choices, −1 for none
    } cases[] = {{2, 3}, {0, 0}, {0.0005, 0}, {0.3, -1}};
    for (const Case &c : cases)
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(fadeChecked(c.current, fadeChoices[i]), i == c.checked) << c.current << " " << i;
}

TEST(TimelineSyncLink, StatusAndFields)
{
    using State = OrvaneLink::State;
    OrvaneClockReading clock{true, 7.9, 119.5, 4};
    EXPECT_EQ(SyncLink::statusText(State::off, {}, clock), QStringLiteral("Off."));
    EXPECT_EQ(SyncLink::statusText(State::connecting, {}, std::nullopt), QStringLiteral("Looking for Orvane…"));
    EXPECT_EQ(SyncLink::statusText(State::unreachable, QStringLiteral("No answer."), std::nullopt), QStringLiteral("No answer."));
    EXPECT_EQ(SyncLink::statusText(State::connected, {}, std::nullopt), QStringLiteral("Connected."));
    EXPECT_EQ(SyncLink::statusText(State::connected, {}, clock), QStringLiteral("Connected · 120 BPM · playing at bar 2"));
    clock = {false, -1, 90, 0};  // a reported 0 beats per bar divides by 1
    EXPECT_EQ(SyncLink::statusText(State::connected, {}, clock), QStringLiteral("Connected · 90 BPM · stopped at bar 0"));
    EXPECT_EQ(SyncLink::buttonColor(State::unreachable), Swiss::red);

    // The bar field: 4 beats a bar without a clock, and never fewer than one.
    EXPECT_EQ(SyncLink::beatsPerBar(std::nullopt), 4);
    EXPECT_EQ(SyncLink::beatsPerBar(clock), 1);
    EXPECT_EQ(*SyncLink::beatForBar(5, 4), 16);
    EXPECT_EQ(*SyncLink::beatForBar(0.5, 4), 0);
    EXPECT_EQ(SyncLink::barForBeat(0, 4), 1);
    EXPECT_EQ(SyncLink::barForBeat(6, 0), 7);
    EXPECT_FALSE(SyncLink::beatForBar(kNaN, 4));
    // Shown with no more than two decimals, in the locale's digits.
    const QLocale english(QLocale::English), german(QLocale::German);
    for (const auto &[bar, locale, shown] : {std::tuple{1.0, english, "1"}, {1.5, english, "1.5"}, {4.0 / 3, english, "1.33"},
                                             {2.999, english, "3"}, {10.25, german, "10,25"}, {1.5, german, "1,5"}})
        EXPECT_EQ(SyncLink::barText(bar, locale), QLatin1String(shown)) << bar;

    EXPECT_EQ(*SyncLink::nudgeFor(2500), 1000);
    EXPECT_EQ(*SyncLink::nudgeFor(-1500), -1000);
    EXPECT_FALSE(SyncLink::nudgeFor(kInf));
    struct Port {
        double value;
        std::optional<int> port;
    } ports[] = {{0, 0}, {65535, 65535}, {65536, std::nullopt}, {-1, std::nullopt}, {80.5, std::nullopt}, {kNaN, std::nullopt}};
    for (const Port &p : ports)
        EXPECT_EQ(SyncLink::portFor(p.value), p.port) << p.value;
}
