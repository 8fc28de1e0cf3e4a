#pragma once

// Keyframed values: a base value plus a time-ordered keyframe list, evaluated at a document
// time. Every animatable property of a layer (transform, opacity, content colours and sizes,
// effect and material amounts) is one of these.

#include "json_io.h"
#include "rgba.h"
#include "shared_list.h"

#include <QList>
#include <QSharedData>
#include <QSharedDataPointer>
#include <QPointF>
#include <QSizeF>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <optional>
#include <type_traits>
#include <variant>

namespace quorl {

// The evaluation time of the design workspace: every property shows its base, layers show
// regardless of their time range and no transition runs. Only exactly −∞ is design time.
inline constexpr double designTime = -std::numeric_limits<double>::infinity();
inline bool isDesignTime(double t) { return t == designTime; }

// Two keyframes count as being at the same time within this tolerance (strictly less).
inline constexpr double keyframeTolerance = 0.0001;

enum class Easing { linear, easeIn, easeOut, easeInOut, overshoot, bounce, hold };
template <>
struct EnumNames<Easing> {
    static constexpr std::array<std::string_view, 7> raw{"linear", "easeIn", "easeOut", "easeInOut",
                                                          "overshoot", "bounce", "hold"};
};
// Eased progress of p (first limited to 0–1). Shared with the layer transitions.
double applyEasing(Easing e, double p);

// ---- interpolation of the four animatable value types -----------------------------------

inline double interpolate(double a, double b, double p) { return a + (b - a) * p; }
inline QPointF interpolate(const QPointF &a, const QPointF &b, double p)
{
    return {a.x() + (b.x() - a.x()) * p, a.y() + (b.y() - a.y()) * p};
}
inline QSizeF interpolate(const QSizeF &a, const QSizeF &b, double p)
{
    return {a.width() + (b.width() - a.width()) * p, a.height() + (b.height() - a.height()) * p};
}
inline RGBA interpolate(const RGBA &a, const RGBA &b, double p) { return RGBA::interpolate(a, b, p); }

// Qt compares points and sizes fuzzily; keyframe equality is exact.
inline bool exactlyEqual(double a, double b) { return a == b; }
inline bool exactlyEqual(const QPointF &a, const QPointF &b) { return a.x() == b.x() && a.y() == b.y(); }
inline bool exactlyEqual(const QSizeF &a, const QSizeF &b) { return a.width() == b.width() && a.height() == b.height(); }
inline bool exactlyEqual(const RGBA &a, const RGBA &b) { return a == b; }

// ---- track operations -------------------------------------------------------------------

struct TrackOp {
    enum class Kind { shift, move, remove, setEasing, bake };
    Kind kind = Kind::shift;
    double time = 0;    // shift: the delta; move: the source; others: the keyframe's time
    double to = 0;      // move: the destination
    Easing easing = Easing::easeInOut;  // setEasing

    static TrackOp shift(double delta) { return {Kind::shift, delta, 0, Easing::easeInOut}; }
    static TrackOp move(double from, double to) { return {Kind::move, from, to, Easing::easeInOut}; }
    static TrackOp remove(double t) { return {Kind::remove, t, 0, Easing::easeInOut}; }
    static TrackOp setEasing(double t, Easing e) { return {Kind::setEasing, t, 0, e}; }
    static TrackOp bake(double t) { return {Kind::bake, t, 0, Easing::easeInOut}; }
};

// ---- keyframes --------------------------------------------------------------------------

template <class T>
struct Keyframe {
    double time = 0;
    T value{};
    Easing easing = Easing::easeInOut;

    friend bool operator==(const Keyframe &a, const Keyframe &b)
    {
        return a.time == b.time && exactlyEqual(a.value, b.value) && a.easing == b.easing;
    }
};

// The keyframes of one property. Most properties have none: a layer holds some fifteen of them,
// each an empty list that costs one pointer (SharedList).
template <class T>
using KeyframeList = SharedList<Keyframe<T>>;

template <class T>
class Animatable {
public:
    T base{};
    KeyframeList<T> keyframes;

    Animatable() = default;
    Animatable(const T &baseValue) : base(baseValue) {}  // NOLINT: a bare value is an un-animated property

    bool isAnimated() const { return !keyframes.isEmpty(); }

    T value(double t) const
    {
        if (isDesignTime(t) || keyframes.isEmpty())
            return base;
        const Keyframe<T> &first = keyframes.constFirst();
        if (t <= first.time)
            return first.value;
        const Keyframe<T> &last = keyframes.constLast();
        if (t >= last.time)
            return last.value;
        qsizetype j = 1;
        while (j < keyframes.size() && !(keyframes[j].time > t))
            ++j;
        if (j >= keyframes.size())  // a time that is not a number finds no segment
            return last.value;
        const Keyframe<T> &a = keyframes[j - 1];
        const Keyframe<T> &b = keyframes[j];
        const double span = b.time - a.time;
        if (!(span > 0))
            return b.value;
        return interpolate(a.value, b.value, applyEasing(a.easing, (t - a.time) / span));
    }

    QList<double> keyframeTimes() const
    {
        QList<double> times;
        times.reserve(keyframes.size());
        for (const auto &k : keyframes)
            times.append(k.time);
        return times;
    }

    std::optional<qsizetype> keyframeIndex(double t) const
    {
        for (qsizetype i = 0; i < keyframes.size(); ++i)
            if (std::fabs(keyframes[i].time - t) < keyframeTolerance)
                return i;
        return std::nullopt;
    }
    bool hasKeyframe(double t) const { return keyframeIndex(t).has_value(); }

    // Replaces the value of a keyframe within the tolerance (keeping its time), or adds one.
    void setKeyframe(const T &v, double t, std::optional<Easing> easing = std::nullopt)
    {
        if (auto i = keyframeIndex(t)) {
            Keyframe<T> &k = keyframes[*i];
            k.value = v;
            if (easing)
                k.easing = *easing;
            return;
        }
        keyframes.append(Keyframe<T>{t, v, easing.value_or(Easing::easeInOut)});
        sortByTime();
    }

    // Removes the keyframe at t, or adds one that freezes what is shown there.
    void toggleKeyframe(double t)
    {
        if (isDesignTime(t))
            return;
        if (auto i = keyframeIndex(t)) {
            removeKeyframe(*i);
            return;
        }
        setKeyframe(value(t), t);
    }

    // Takes the keyframe within the tolerance of t out of the list, leaving the base alone: it is
    // about to go back in elsewhere.
    std::optional<Keyframe<T>> takeKeyframe(double t)
    {
        const auto i = keyframeIndex(t);
        if (!i)
            return std::nullopt;
        return keyframes.takeAt(*i);
    }
    // Puts a keyframe in, in place of one within the tolerance of its time.
    void putKeyframe(const Keyframe<T> &k)
    {
        keyframes.removeIf([&](const Keyframe<T> &o) { return std::fabs(o.time - k.time) < keyframeTolerance; });
        keyframes.append(k);
        sortByTime();
    }

    // Removing the last keyframe moves its value into the base so nothing visibly changes.
    void removeKeyframe(qsizetype index)
    {
        const T v = keyframes[index].value;
        keyframes.removeAt(index);
        if (keyframes.isEmpty())
            base = v;
    }

    void apply(const TrackOp &op)
    {
        switch (op.kind) {
        case TrackOp::Kind::shift:
            for (auto &k : keyframes)
                k.time += op.time;
            break;
        case TrackOp::Kind::move: {
            const auto i = keyframeIndex(op.time);
            if (!i)
                break;
            Keyframe<T> moved = keyframes.takeAt(*i);
            keyframes.removeIf([&](const Keyframe<T> &k) { return std::fabs(k.time - op.to) < keyframeTolerance; });
            moved.time = op.to;
            keyframes.append(moved);
            sortByTime();
            break;
        }
        case TrackOp::Kind::remove:
            if (auto i = keyframeIndex(op.time))
                removeKeyframe(*i);
            break;
        case TrackOp::Kind::setEasing:
            if (auto i = keyframeIndex(op.time))
                keyframes[*i].easing = op.easing;
            break;
        case TrackOp::Kind::bake:
            base = value(op.time);
            keyframes.clear();
            break;
        }
    }

    friend bool operator==(const Animatable &a, const Animatable &b)
    {
        return exactlyEqual(a.base, b.base) && a.keyframes == b.keyframes;
    }

private:
    void sortByTime()
    {
        std::stable_sort(keyframes.begin(), keyframes.end(),
                         [](const Keyframe<T> &a, const Keyframe<T> &b) { return a.time < b.time; });
    }
};

using AnimatableDouble = Animatable<double>;
using AnimatablePoint = Animatable<QPointF>;
using AnimatableSize = Animatable<QSizeF>;
using AnimatableColor = Animatable<RGBA>;

// A property most layers leave at its first value (a scale, a rotation): held inline, each of a
// page's few hundred thousand paths would keep room for it (16 or 24 bytes). Held here, one left
// at `Base::value()` with no keyframes costs a pointer, and one set is copied only when one of its
// holders writes to it. Setting it back to that value gives the room back, so one never set and
// one set back compare, write and read alike.
//
// Reading goes through `*`, `->` or the conversion (never a copy, never a record made); writing
// goes through `edit()` or assignment.
template <class T, class Base>
class RareAnimatable {
public:
    using Value = Animatable<T>;

    RareAnimatable() = default;
    RareAnimatable(const Value &v) { *this = v; }  // NOLINT: stands in for the property
    RareAnimatable(const T &v) { *this = Value(v); }  // NOLINT: a bare value, as the property takes
    RareAnimatable &operator=(const Value &v)
    {
        if (v == unset())
            d.reset();
        else if (d)
            d->value = v;
        else
            d = new Box(v);
        return *this;
    }
    RareAnimatable &operator=(const T &v) { return *this = Value(v); }

    bool isSet() const { return d; }
    const Value &get() const { return d ? d.constData()->value : unset(); }
    const Value &operator*() const { return get(); }
    const Value *operator->() const { return &get(); }
    operator const Value &() const { return get(); }  // NOLINT: stands in for the property

    // The property to write in place: made (at its first value) when there is none, copied first while
    // another holder shares it.
    Value &edit()
    {
        if (!d)
            d = new Box(unset());
        return d->value;
    }

    T value(double t) const { return get().value(t); }
    bool isAnimated() const { return get().isAnimated(); }

    friend bool operator==(const RareAnimatable &a, const RareAnimatable &b)
    {
        return a.d.constData() == b.d.constData() || a.get() == b.get();
    }

    static const Value &unset()
    {
        static const Value at(Base::value());
        return at;
    }

private:
    struct Box : QSharedData {
        explicit Box(const Value &v) : value(v) {}
        Value value;
    };
    QSharedDataPointer<Box> d;
};

// The property a path reaches, as the holder lets it be reached: read where it is held const,
// written (made when there is none) where it is not.
template <class T, class Base>
const Animatable<T> *propertyOf(const RareAnimatable<T, Base> &r) { return &*r; }
template <class T, class Base>
Animatable<T> *propertyOf(RareAnimatable<T, Base> &r) { return &r.edit(); }

// ---- writing a value under the keying rules -----------------------------------------------

inline bool isFiniteValue(double v) { return std::isfinite(v); }
inline bool isFiniteValue(const QPointF &p) { return std::isfinite(p.x()) && std::isfinite(p.y()); }
inline bool isFiniteValue(const QSizeF &s) { return std::isfinite(s.width()) && std::isfinite(s.height()); }
inline bool isFiniteValue(const RGBA &c)
{
    return std::isfinite(c.r) && std::isfinite(c.g) && std::isfinite(c.b) && std::isfinite(c.a);
}

// The one rule for writing a new value into an animatable property at time t: design time
// edits the base, an animated property gets a keyframe, auto-key starts an animation (pinning
// the old value at the layer's In time when the value changes later than that), and otherwise
// the base changes. A value that is not finite never lands.
template <class T>
void writeKeyed(Animatable<T> &property, const T &v, double t, double inTime, bool autoKey)
{
    if (!isFiniteValue(v))
        return;
    if (isDesignTime(t)) {
        property.base = v;
    } else if (property.isAnimated()) {
        property.setKeyframe(v, t);
    } else if (autoKey) {
        if (!exactlyEqual(v, property.base) && t > inTime + keyframeTolerance)
            property.setKeyframe(property.base, inTime);
        property.setKeyframe(v, t);
    } else {
        property.base = v;
    }
}

// A mutable view of one track of any of the four value types, for the track walks.
class TrackRef {
public:
    using Pointer = std::variant<AnimatableDouble *, AnimatablePoint *, AnimatableSize *, AnimatableColor *>;
    explicit TrackRef(Pointer p) : ptr_(p) {}

    QList<double> keyframeTimes() const
    {
        return std::visit([](auto *a) { return a->keyframeTimes(); }, ptr_);
    }
    bool isKeyed() const
    {
        return std::visit([](auto *a) { return !a->keyframes.isEmpty(); }, ptr_);
    }
    std::optional<Easing> easingAt(double t) const
    {
        return std::visit([t](auto *a) -> std::optional<Easing> {
            if (auto i = a->keyframeIndex(t))
                return a->keyframes[*i].easing;
            return std::nullopt;
        }, ptr_);
    }
    void apply(const TrackOp &op)
    {
        std::visit([&op](auto *a) { a->apply(op); }, ptr_);
    }
    // One keyframe of any of the four value types, taken out of a track to be put back in one of
    // the same type.
    using AnyKeyframe = std::variant<Keyframe<double>, Keyframe<QPointF>, Keyframe<QSizeF>, Keyframe<RGBA>>;
    std::optional<AnyKeyframe> takeKeyframe(double t)
    {
        return std::visit([t](auto *a) -> std::optional<AnyKeyframe> {
            if (auto k = a->takeKeyframe(t))
                return AnyKeyframe(*k);
            return std::nullopt;
        }, ptr_);
    }
    // At `time`; a keyframe of another type is left out.
    void putKeyframe(const AnyKeyframe &k, double time)
    {
        std::visit([&](auto *a) {
            using K = typename std::remove_reference_t<decltype(a->keyframes)>::value_type;
            if (const K *same = std::get_if<K>(&k)) {
                K moved = *same;
                moved.time = time;
                a->putKeyframe(moved);
            }
        }, ptr_);
    }
    bool hasKeyframe(double t) const
    {
        return std::visit([t](auto *a) { return a->hasKeyframe(t); }, ptr_);
    }
    template <class T>
    Animatable<T> *as() const
    {
        auto *p = std::get_if<Animatable<T> *>(&ptr_);
        return p ? *p : nullptr;
    }

private:
    Pointer ptr_;
};

// ---- JSON -------------------------------------------------------------------------------

// {"base", "keyframes": [{"time", "value", "easing"}]}; the fields are described in
// animatable.cpp, for the four value types.
extern template struct JsonCodec<AnimatableDouble>;
extern template struct JsonCodec<AnimatablePoint>;
extern template struct JsonCodec<AnimatableSize>;
extern template struct JsonCodec<AnimatableColor>;

}  // namespace quorl
