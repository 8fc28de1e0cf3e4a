/*
 * Checks keyframed values from four sides: the easing curves, evaluation at a time, editing of the
 * keyframe list, and the JSON form. Most tests build a small track by hand, run one operation and
 * compare either the whole value or its key times. An animated value takes what it shows from its
 * keyframes, and its base only shows without keyframes or at design time, so many tests check that
 * an edit landed on the right one of the two. The editing tests also fix where a value goes when
 * its last keyframe disappears.
 */
#include "model/animatable.h"

#include <QJsonDocument>

#include <cmath>
#include <functional>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

using namespace quorl;

namespace {

// Keys of 0 at time 0 and 10 at time 2, so time 1 is progress 0.5 and a linear first key gives 5
// there. Only `first` shapes the curve, as the last key starts no segment.
AnimatableDouble twoKeys(Easing first)
{
    AnimatableDouble a(0.0);
    a.keyframes = {{0, 0, first}, {2, 10, Easing::linear}};
    return a;
}

// Goes through JSON text, not just the object, so that the printing and parsing of numbers are
// part of what is compared.
template <class T>
Animatable<T> roundTrip(const Animatable<T> &a)
{
    const QByteArray text = QJsonDocument(JsonCodec<Animatable<T>>::encode(a).toObject()).toJson();
    const JsonPath root;
    return JsonCodec<Animatable<T>>::decode(QJsonDocument::fromJson(text).object(), root);
}

}  // namespace

TEST(AnimatableEasing, CurvesAtKnownPoints)
{
    struct Case {
        Easing e;
        double p;
        double expected;
    };
    // The cubic rows work out by hand: easeIn is 0.25³ = 0.015625, easeOut is 1 − 0.5³ = 0.875,
    // and easeInOut is 4 × 0.25³ = 0.0625 with its mirror 1 − 0.0625 = 0.9375. The bounce rows
    // fall on two different arcs: 0.2 is before 1/2.75 (about 0.364) and gives 0.3025, while 0.5
    // is past it and gives 0.765625. Hold stays at 0 until progress reaches 1.
    const Case cases[] = {
        {Easing::linear, 0.25, 0.25},
        {Easing::easeIn, 0.25, 0.015625},
        {Easing::easeOut, 0.5, 0.875},
        {Easing::easeInOut, 0.25, 0.0625},
        {Easing::easeInOut, 0.75, 0.9375},
        {Easing::bounce, 0.2, 7.5625 * 0.04},
        {Easing::bounce, 0.5, 7.5625 * (0.5 - 1.5 / 2.75) * (0.5 - 1.5 / 2.75) + 0.75},
        {Easing::hold, 0.999, 0},
        {Easing::hold, 1, 1},
    };
    for (const Case &c : cases)
        EXPECT_NEAR(applyEasing(c.e, c.p), c.expected, 1e-12) << rawValue(c.e).toStdString() << " at " << c.p;
}

TEST(AnimatableEasing, ProgressIsLimitedAndEndsAreFixed)
{
    for (std::size_t i = 0; i < enumCount<Easing>(); ++i) {
        // The cast needs the enumerators to run from 0 without gaps, and brings a newly added
        // easing under these checks by itself.
        const auto e = static_cast<Easing>(i);
        EXPECT_DOUBLE_EQ(applyEasing(e, -3), applyEasing(e, 0)) << i;
        EXPECT_DOUBLE_EQ(applyEasing(e, 7), applyEasing(e, 1)) << i;
        // The ends are compared with a tolerance, as a curve may reach them through rounded
        // arithmetic. An easing that missed them would make a value jump at its keyframes.
        EXPECT_NEAR(applyEasing(e, 1), 1, 1e-12) << i;
        EXPECT_NEAR(applyEasing(e, 0), 0, 1e-12) << i;
    }
}

TEST(AnimatableEasing, OvershootPassesAboveOne)
{
    double peak = 0;
    for (int i = 0; i <= 1000; ++i)
        peak = std::max(peak, applyEasing(Easing::overshoot, i / 1000.0));
    // The peak is read from 1001 samples, so it is bounded on both sides instead of compared
    // exactly: the curve passes its target by about a tenth.
    EXPECT_GT(peak, 1.09);
    EXPECT_LT(peak, 1.11);
}

TEST(AnimatableValue, EvaluatesSegmentsWithTheStartingKeyframesEasing)
{
    struct Case {
        Easing first;
        double t;
        double expected;
    };
    // The segment is 2 long, so time 0.5 is progress 0.25: linear gives 2.5 and easeIn gives 10 ×
    // 0.25³ = 0.15625. Hold still shows 0 at 1.999 and takes the next key's value exactly at 2,
    // not after it.
    const Case cases[] = {
        {Easing::linear, 0.5, 2.5},
        {Easing::easeIn, 0.5, 10 * 0.25 * 0.25 * 0.25},
        {Easing::hold, 1.999, 0},
        {Easing::hold, 2, 10},
        {Easing::linear, -5, 0},   // held before the first key
        {Easing::linear, 99, 10},  // held after the last key
        {Easing::linear, 0, 0},
        {Easing::linear, 2, 10},
    };
    for (const Case &c : cases)
        EXPECT_DOUBLE_EQ(twoKeys(c.first).value(c.t), c.expected) << rawValue(c.first).toStdString() << " t=" << c.t;
}

TEST(AnimatableValue, BaseShowsOnlyWithoutKeyframesOrAtDesignTime)
{
    AnimatableDouble a(7.0);
    EXPECT_EQ(a.value(3), 7);
    // A single keyframe covers all of time, before and after itself. The base of 7 is still stored
    // behind it, which the design time line shows.
    a.keyframes = {{1, 4, Easing::linear}};
    EXPECT_EQ(a.value(-100), 4);
    EXPECT_EQ(a.value(100), 4);
    EXPECT_EQ(a.value(designTime), 7);
}

TEST(AnimatableValue, LastKeyframesEasingIsNeverUsed)
{
    AnimatableDouble a = twoKeys(Easing::linear);
    // Time 1 is halfway through the only segment. Were the last key's hold used there, the value
    // would be 0 and not 5.
    a.keyframes[1].easing = Easing::hold;
    EXPECT_DOUBLE_EQ(a.value(1), 5);
}

TEST(AnimatableValue, ColoursOvershootOutsideTheUnitRange)
{
    AnimatableColor c(RGBA(0, 0, 0, 1));
    c.keyframes = {{0, RGBA(0, 0, 0, 1), Easing::overshoot}, {1, RGBA(1, 1, 1, 1), Easing::linear}};
    // Interpolation doesn't clamp, so a channel may exceed 1 even though both keys are within the
    // unit range. Code that reads an animated colour can't count on 0 to 1.
    EXPECT_GT(c.value(0.6).r, 1.0);
}

TEST(AnimatableValue, PointsAndSizesInterpolatePerComponent)
{
    AnimatablePoint p(QPointF(0, 0));
    p.keyframes = {{0, QPointF(0, 10), Easing::linear}, {1, QPointF(10, 30), Easing::linear}};
    EXPECT_EQ(p.value(0.5), QPointF(5, 20));
    AnimatableSize s(QSizeF(1, 1));
    // A quarter of the way from 2 to 4 is 2.5 and from 4 to 8 is 5, each component taken by
    // itself.
    s.keyframes = {{0, QSizeF(2, 4), Easing::linear}, {1, QSizeF(4, 8), Easing::linear}};
    EXPECT_EQ(s.value(0.25), QSizeF(2.5, 5));
}

TEST(AnimatableKeyframes, SetKeyframeReplacesWithinToleranceAndSortsNewOnes)
{
    AnimatableDouble a(0.0);
    // The value comes first and the time second. Swapped arguments still compile, as both are
    // doubles.
    a.setKeyframe(1, 1.0, Easing::bounce);
    a.setKeyframe(2, 1.00005);  // within the tolerance: replaces, keeps time and easing
    ASSERT_EQ(a.keyframes.size(), 1);
    EXPECT_EQ(a.keyframes[0].time, 1.0);
    EXPECT_EQ(a.keyframes[0].value, 2);
    EXPECT_EQ(a.keyframes[0].easing, Easing::bounce);

    // 0.0002 away from the key at 1 is beyond the tolerance, so this adds a key. The next call
    // gives an earlier time last, and the list must still come out in time order.
    a.setKeyframe(3, 1.0002);
    a.setKeyframe(0, 0.5);
    ASSERT_EQ(a.keyframes.size(), 3);
    EXPECT_EQ(a.keyframeTimes(), (QList<double>{0.5, 1.0, 1.0002}));
    // A key set without an easing gets easeInOut.
    EXPECT_EQ(a.keyframes[0].easing, Easing::easeInOut);
    EXPECT_EQ(a.base, 0);
}

TEST(AnimatableKeyframes, LookupPrefersTheEarlierStoredKeyframe)
{
    AnimatableDouble a(0.0);
    // Both keys are 0.00004 away from 1.0 and stand out of time order, so index 0 can only come
    // from the order of storage. Time 1.0002 is at least 0.00016 from either, outside the
    // tolerance.
    a.keyframes = {{1.00004, 1, Easing::linear}, {0.99996, 2, Easing::linear}};
    EXPECT_EQ(a.keyframeIndex(1.0), 0);
    EXPECT_FALSE(a.keyframeIndex(1.0002).has_value());
}

TEST(AnimatableKeyframes, ToggleTwiceRestoresAndLastRemovalMovesValueToBase)
{
    AnimatableDouble a(3.0);
    const AnimatableDouble before = a;
    // Design time has no place on the track, so toggling there must change nothing.
    a.toggleKeyframe(designTime);
    EXPECT_EQ(a, before);
    // The new key takes the value shown at that time, here the base of 3. Removing it again hands
    // the 3 back to the base, so the whole value equals the one before.
    a.toggleKeyframe(2);
    ASSERT_EQ(a.keyframes.size(), 1);
    EXPECT_EQ(a.keyframes[0].value, 3);
    a.toggleKeyframe(2);
    EXPECT_EQ(a, before);

    AnimatableDouble b = twoKeys(Easing::linear);
    b.toggleKeyframe(1);  // adds a key that freezes the shown value
    EXPECT_DOUBLE_EQ(b.value(1), 5);
    EXPECT_EQ(b.keyframes.size(), 3);
    b.keyframes = {{4, 9, Easing::linear}};
    // The base was 0 until now, so 9 can only have come from the removed key. Without that step
    // the shown value would jump when the last key goes.
    b.toggleKeyframe(4);
    EXPECT_TRUE(b.keyframes.isEmpty());
    EXPECT_EQ(b.base, 9);
}

// Copies share one list until one of them writes; a write through any path (an index, a
// setter, a track operation, a clear) leaves the other copy as it was.
TEST(AnimatableKeyframes, CopiesKeepTheirOwnListOnceWritten)
{
    const AnimatableDouble original = twoKeys(Easing::easeIn);
    const std::vector<std::pair<const char *, std::function<void(AnimatableDouble &)>>> writes{
        {"index", [](AnimatableDouble &a) { a.keyframes[1].value = 99; }},
        {"setKeyframe", [](AnimatableDouble &a) { a.setKeyframe(5.0, 1); }},
        {"shift", [](AnimatableDouble &a) { a.apply(TrackOp::shift(3)); }},
        {"remove", [](AnimatableDouble &a) { a.apply(TrackOp::remove(0)); }},
        {"clear", [](AnimatableDouble &a) { a.keyframes.clear(); }},
        {"append", [](AnimatableDouble &a) { a.keyframes.append({7, 1, Easing::hold}); }},
    };
    for (const auto &[name, write] : writes) {
        SCOPED_TRACE(name);
        // Taken afresh for each write, so that every path starts from a list still shared with the
        // original.
        AnimatableDouble copy = original;
        write(copy);
        // Guards the checks below: a write that changed nothing would leave the original intact
        // without proving anything.
        EXPECT_FALSE(copy == original);
        EXPECT_EQ(original.keyframes.size(), 2);
        EXPECT_EQ(original.keyframes[1].value, 10);
        EXPECT_EQ(original.keyframes[0].time, 0);
        EXPECT_EQ(original, twoKeys(Easing::easeIn));
    }

    // An emptied list equals one that never had keyframes, and walking an empty list changes
    // nothing.
    AnimatableDouble emptied = original;
    // Clearing the list directly leaves the base at 0. It doesn't move a key's value there, as
    // removing the last key by toggle or track operation does.
    emptied.keyframes.clear();
    AnimatableDouble never(0.0);
    // The loop variable is a non-const reference, so this walks the list through its writable
    // access even though no key is there to write.
    for (Keyframe<double> &k : never.keyframes)
        k.value = 1;
    EXPECT_EQ(emptied, never);
    EXPECT_FALSE(emptied.isAnimated());
    EXPECT_EQ(roundTrip(emptied), never);
    EXPECT_EQ(roundTrip(original), original);
}

TEST(AnimatableTrackOps, EachOperation)
{
    auto keys = [] {
        AnimatableDouble a(0.0);
        a.keyframes = {{1, 0, Easing::linear}, {2, 10, Easing::bounce}, {3, 20, Easing::linear}};
        return a;
    };
    {
        AnimatableDouble a = keys();
        // The target time is taken: the moved key replaces the one there and brings its own value
        // and easing, so 0 and linear remain, not 10 and bounce.
        a.apply(TrackOp::move(1, 2));
        ASSERT_EQ(a.keyframes.size(), 2);
        EXPECT_EQ(a.keyframes[0], (Keyframe<double>{2, 0, Easing::linear}));
        EXPECT_EQ(a.keyframes[1].time, 3);
    }
    {
        AnimatableDouble a = keys();
        a.apply(TrackOp::move(1.5, 2));  // no source keyframe: nothing happens
        EXPECT_EQ(a, keys());
    }
    {
        AnimatableDouble a = keys();
        // Moving past the other keys must put the list back in time order.
        a.apply(TrackOp::move(1, 5));
        EXPECT_EQ(a.keyframeTimes(), (QList<double>{2, 3, 5}));
    }
    {
        AnimatableDouble a = keys();
        // Times may become negative; a shift doesn't stop at 0 or drop keys.
        a.apply(TrackOp::shift(-2));
        EXPECT_EQ(a.keyframeTimes(), (QList<double>{-1, 0, 1}));
        EXPECT_EQ(a.base, 0);
    }
    {
        AnimatableDouble a = keys();
        a.apply(TrackOp::setEasing(3, Easing::hold));
        EXPECT_EQ(a.keyframes[2].easing, Easing::hold);
    }
    {
        AnimatableDouble a = keys();
        // Time 1.5 is halfway along the linear segment from 0 to 10, so 5 is frozen into the base
        // before the keys go.
        a.apply(TrackOp::bake(1.5));
        EXPECT_TRUE(a.keyframes.isEmpty());
        EXPECT_DOUBLE_EQ(a.base, 5);
    }
    {
        AnimatableDouble a = keys();
        a.base = 42;
        // At design time the shown value is the base itself, so baking drops the keys and keeps
        // 42.
        a.apply(TrackOp::bake(designTime));
        EXPECT_TRUE(a.keyframes.isEmpty());
        EXPECT_EQ(a.base, 42);
    }
    {
        AnimatableDouble a(0.0);
        a.keyframes = {{1, 8, Easing::linear}};
        a.apply(TrackOp::remove(1));
        EXPECT_FALSE(a.isAnimated());
        EXPECT_EQ(a.base, 8);
    }
}

TEST(AnimatableJson, RoundTripsExactly)
{
    AnimatableColor c(RGBA(0.1, 0.2, 0.3, 0.4));
    // 0.1 + 0.2 is not the double nearest to 0.3, so it survives only if numbers are written with
    // full precision. The times are deliberately out of order.
    c.keyframes = {{0.1 + 0.2, RGBA(1, 0, 0, 1), Easing::overshoot}, {1e-7, RGBA(0, 1, 0, 0.5), Easing::hold}};
    EXPECT_EQ(roundTrip(c), c);  // stored order is kept, not re-sorted
    AnimatablePoint p(QPointF(1.0 / 3, -2));
    EXPECT_EQ(roundTrip(p), p);
    AnimatableSize s(QSizeF(200, 200));
    s.setKeyframe(QSizeF(3, 4), 2.5, Easing::bounce);
    EXPECT_EQ(roundTrip(s), s);
}

TEST(AnimatableJson, StrictReading)
{
    // In turn: no keyframes, no base, no easing, an easing in the wrong case, text for a number,
    // and a pair for a single number. Nothing is filled in by default or converted.
    const char *bad[] = {
        R"({"base": 1})",
        R"({"keyframes": []})",
        R"({"base": 1, "keyframes": [{"time": 0, "value": 1}]})",
        R"({"base": 1, "keyframes": [{"time": 0, "value": 1, "easing": "EaseIn"}]})",
        R"({"base": "1", "keyframes": []})",
        R"({"base": 1, "keyframes": [{"time": 0, "value": [1, 2], "easing": "linear"}]})",
    };
    const JsonPath root;
    for (const char *text : bad) {
        // Keep the texts well-formed: one that fails to parse becomes an empty object, which
        // throws for its missing fields and hides what the row is meant to test.
        const QJsonObject o = QJsonDocument::fromJson(text).object();
        EXPECT_THROW(JsonCodec<AnimatableDouble>::decode(o, root), DecodeError) << text;
    }
    // A bare value in place of the object is an error too.
    EXPECT_THROW(JsonCodec<AnimatableDouble>::decode(QJsonValue(3.0), root), DecodeError);
    const AnimatableDouble ok = JsonCodec<AnimatableDouble>::decode(
        QJsonDocument::fromJson(R"({"base": 4, "keyframes": []})").object(), root);
    EXPECT_EQ(ok.base, 4);
    EXPECT_FALSE(ok.isAnimated());
}

TEST(AnimatableJson, ErrorNamesTheField)
{
    const JsonPath root;
    const JsonPath opacity = root.child("opacity");
    try {
        JsonCodec<AnimatableDouble>::decode(
            QJsonDocument::fromJson(R"({"base": 1, "keyframes": [{"time": 0, "value": true, "easing": "linear"}]})").object(),
            opacity);
        FAIL();
    } catch (const DecodeError &e) {
        // The path is built up while decoding, from the caller's `opacity` through the list index
        // to the field. The value `true` is refused, not read as 1.
        EXPECT_EQ(e.message(), QStringLiteral("opacity.keyframes[0].value: expected a number"));
    }
}

// The keying rule every edit of an animatable value goes through (In time 1 below).
TEST(AnimatableWriteKeyed, DesignBaseKeysAutoKeyAndNonFiniteValues)
{
    // `animated` starts the track with a key of value 5 at time 3; `base` and `times` are what
    // must be there after the write. The base starts at 0.
    struct Case {
        const char *what;
        bool animated;
        double t;
        bool autoKey;
        double value;
        double base;
        QList<double> times;
    };
    const double nan = std::nan("");
    // When auto-key starts a track at time 2, a lone key would change the value for all time, so
    // the old 0 is keyed at the In time 1 as well. That extra key is left out when the write is at
    // the In time itself or the value is unchanged.
    const Case cases[] = {
        {"design time edits the base, keys stay", true, designTime, true, 9, 9, {3}},
        {"an animated value gets a key", true, 2, false, 9, 0, {2, 3}},
        {"auto-key pins the old value at the In time", false, 2, true, 9, 0, {1, 2}},
        {"auto-key at the In time: one key", false, 1, true, 9, 0, {1}},
        {"auto-key, unchanged value: one key", false, 2, true, 0, 0, {2}},
        {"without auto-key the base changes", false, 2, false, 9, 9, {}},
        {"a value that is not finite never lands", true, 2, true, nan, 0, {3}},
    };
    for (const Case &c : cases) {
        AnimatableDouble a(0.0);
        if (c.animated)
            a.setKeyframe(5, 3);
        writeKeyed(a, c.value, c.t, 1.0, c.autoKey);
        EXPECT_EQ(a.base, c.base) << c.what;
        EXPECT_EQ(a.keyframeTimes(), c.times) << c.what;
    }
}
