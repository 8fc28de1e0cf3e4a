#pragma once

// What a panel control drives when it writes one value as it goes (a scrub, a slider's drag, a
// value typed and committed): one part of the document, such as a property of a layer, a
// parameter track or a setting of the soundtrack, carried across the others' edits like the
// canvas's gestures (gesture_drive.h). The gesture's own change is what its value makes of the
// part as it stood at its first step (a key at the press's time, a base value, a length); each
// step lays that change into the part as it stands then, so whatever another changed meanwhile,
// in the part (keys at other times, a transition's kind) or beside it, stays. Writing the start
// values takes back that change alone: the pieces the last step left as it wrote them go back
// to what they held without the gesture, and a piece another changed since is theirs.

#include "editor/gesture_drive.h"
#include "model/document.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <tuple>
#include <utility>
#include <variant>

namespace quorl {

// How a part splits into pieces that the gesture and another change apart. By default the part is
// one piece.
template <class Part>
struct PartPieces {
    // `now` without the gesture's own change: what its last step left as it wrote it (`written`)
    // goes back to the part as it was without the gesture then (`before`).
    static Part takeBack(const Part &before, const Part &written, const Part &now) { return now == written ? before : now; }
    // The gesture's own change, `result` over `pressed`, laid onto `clean`.
    static Part lay(const Part &clean, const Part &pressed, const Part &result) { return result == pressed ? clean : result; }
};

namespace part_pieces {

template <class T>
std::optional<Keyframe<T>> keyAt(const Animatable<T> &a, double t)
{
    const std::optional<qsizetype> i = a.keyframeIndex(t);
    return i ? std::optional(a.keyframes[*i]) : std::nullopt;
}

// Every key time the tracks hold, once (times within the keys' tolerance are one).
template <class T>
QList<double> keyTimes(std::initializer_list<const Animatable<T> *> tracks)
{
    QList<double> out;
    for (const Animatable<T> *a : tracks)
        for (const Keyframe<T> &k : a->keyframes)
            if (std::none_of(out.cbegin(), out.cend(), [&](double t) { return std::fabs(t - k.time) < keyframeTolerance; }))
                out.append(k.time);
    return out;
}

template <class T>
void sortKeys(Animatable<T> &a)
{
    std::stable_sort(a.keyframes.begin(), a.keyframes.end(), [](const Keyframe<T> &x, const Keyframe<T> &y) { return x.time < y.time; });
}

}  // namespace part_pieces

// A track's pieces are its base and its key at each time.
template <class T>
struct PartPieces<Animatable<T>> {
    static Animatable<T> takeBack(const Animatable<T> &before, const Animatable<T> &written, const Animatable<T> &now)
    {
        using namespace part_pieces;
        if (now == written)
            return before;
        if (written == before)
            return now;
        Animatable<T> out = now;
        out.base = exactlyEqual(now.base, written.base) ? before.base : now.base;
        out.keyframes.clear();
        for (double t : keyTimes<T>({&before, &written, &now})) {
            const std::optional<Keyframe<T>> n = keyAt(now, t);
            const std::optional<Keyframe<T>> kept = n == keyAt(written, t) ? keyAt(before, t) : n;
            if (kept)
                out.keyframes.append(*kept);
        }
        sortKeys(out);
        return out;
    }
    static Animatable<T> lay(const Animatable<T> &clean, const Animatable<T> &pressed, const Animatable<T> &result)
    {
        using namespace part_pieces;
        if (result == pressed)
            return clean;
        if (clean == pressed)
            return result;
        Animatable<T> out = clean;
        if (!exactlyEqual(result.base, pressed.base))
            out.base = result.base;
        QList<std::pair<double, std::optional<Keyframe<T>>>> changed;
        for (double t : keyTimes<T>({&pressed, &result}))
            if (const std::optional<Keyframe<T>> r = keyAt(result, t); r != keyAt(pressed, t))
                changed.append({t, r});
        if (changed.isEmpty())
            return out;
        // A still track whose animation the gesture began by auto-key, which another set to a
        // value of its own since: the animation begins from that value, as a press over it would
        // have begun it, the old value pinned where the press pinned its own.
        if (!out.isAnimated() && !pressed.isAnimated() && result.isAnimated() && !exactlyEqual(out.base, pressed.base)) {
            out.keyframes = result.keyframes;
            if (out.keyframes.size() == 2) {
                if (exactlyEqual(out.keyframes.constLast().value, out.base))
                    out.keyframes.removeFirst();  // nothing to pin: the value did not change
                else
                    out.keyframes.first().value = out.base;
            }
            return out;
        }
        // A track another cleared since (it holds no keys, where the press found keys or another
        // base) keeps none: the value the gesture shows goes to its base.
        if (!out.isAnimated() && (pressed.isAnimated() || !exactlyEqual(out.base, pressed.base))) {
            for (const auto &[t, key] : changed)
                if (key && !exactlyEqual(key->value, pressed.value(t)))
                    out.base = key->value;
            return out;
        }
        for (const auto &[t, key] : changed) {
            const std::optional<qsizetype> there = out.keyframeIndex(t);
            if (key && there) {
                // The gesture's own change of a key is its value: the easing another gave it stays.
                out.keyframes[*there].value = key->value;
                continue;
            }
            if (there)
                out.keyframes.removeAt(*there);
            if (key)
                out.keyframes.append(*key);
        }
        sortKeys(out);
        return out;
    }
};

// A transition's kind and length are pieces of their own: a length dragged keeps the kind another
// chose meanwhile.
template <>
struct PartPieces<Transition> {
    static Transition takeBack(const Transition &before, const Transition &written, const Transition &now)
    {
        return {PartPieces<TransitionKind>::takeBack(before.kind, written.kind, now.kind),
                PartPieces<double>::takeBack(before.duration, written.duration, now.duration)};
    }
    static Transition lay(const Transition &clean, const Transition &pressed, const Transition &result)
    {
        return {PartPieces<TransitionKind>::lay(clean.kind, pressed.kind, result.kind),
                PartPieces<double>::lay(clean.duration, pressed.duration, result.duration)};
    }
};

// Something another took away stays away.
template <class E>
struct PartPieces<std::optional<E>> {
    static std::optional<E> takeBack(const std::optional<E> &before, const std::optional<E> &written, const std::optional<E> &now)
    {
        if (now == written)
            return before;
        if (before && written && now)
            return PartPieces<E>::takeBack(*before, *written, *now);
        return now;
    }
    static std::optional<E> lay(const std::optional<E> &clean, const std::optional<E> &pressed, const std::optional<E> &result)
    {
        if (result == pressed || (!clean && pressed))
            return clean;
        if (clean && pressed && result)
            return PartPieces<E>::lay(*clean, *pressed, *result);
        return result;
    }
};

// A list whose length nobody changed goes piece by piece; one of another length is one piece.
template <class E>
struct PartPieces<QList<E>> {
    static QList<E> takeBack(const QList<E> &before, const QList<E> &written, const QList<E> &now)
    {
        if (now == written)
            return before;
        if (before.size() != written.size() || now.size() != written.size())
            return now;
        QList<E> out;
        for (qsizetype i = 0; i < now.size(); ++i)
            out.append(PartPieces<E>::takeBack(before[i], written[i], now[i]));
        return out;
    }
    static QList<E> lay(const QList<E> &clean, const QList<E> &pressed, const QList<E> &result)
    {
        if (result == pressed)
            return clean;
        if (clean.size() != pressed.size() || result.size() != pressed.size())
            return result;
        QList<E> out;
        for (qsizetype i = 0; i < clean.size(); ++i)
            out.append(PartPieces<E>::lay(clean[i], pressed[i], result[i]));
        return out;
    }
};

template <class... E>
struct PartPieces<std::tuple<E...>> {
    using Part = std::tuple<E...>;
    static Part takeBack(const Part &before, const Part &written, const Part &now)
    {
        return each([&]<std::size_t I>() { return PartPieces<std::tuple_element_t<I, Part>>::takeBack(std::get<I>(before), std::get<I>(written), std::get<I>(now)); });
    }
    static Part lay(const Part &clean, const Part &pressed, const Part &result)
    {
        return each([&]<std::size_t I>() { return PartPieces<std::tuple_element_t<I, Part>>::lay(std::get<I>(clean), std::get<I>(pressed), std::get<I>(result)); });
    }

private:
    template <class F>
    static Part each(F piece)
    {
        return [&]<std::size_t... I>(std::index_sequence<I...>) { return Part(piece.template operator()<I>()...); }(std::index_sequence_for<E...>());
    }
};

// A variant goes piece by piece while all three hold the same kind of value.
template <class... E>
struct PartPieces<std::variant<E...>> {
    using Part = std::variant<E...>;
    static Part takeBack(const Part &before, const Part &written, const Part &now)
    {
        if (now == written)
            return before;
        if (before.index() != now.index() || written.index() != now.index())
            return now;
        return std::visit([&](const auto &n) -> Part {
            using V = std::remove_cvref_t<decltype(n)>;
            return PartPieces<V>::takeBack(std::get<V>(before), std::get<V>(written), n);
        }, now);
    }
    static Part lay(const Part &clean, const Part &pressed, const Part &result)
    {
        if (result == pressed)
            return clean;
        if (clean.index() != result.index() || pressed.index() != result.index())
            return result;
        return std::visit([&](const auto &r) -> Part {
            using V = std::remove_cvref_t<decltype(r)>;
            return PartPieces<V>::lay(std::get<V>(clean), std::get<V>(pressed), r);
        }, result);
    }
};

template <class Part, class Value>
class PartDrive : public GestureDrive {
public:
    // The part as the document holds it, none once it is gone; and writing it back.
    using Take = std::function<std::optional<Part>(const QuorlDocument &)>;
    using Put = std::function<void(QuorlDocument &, const Part &)>;
    // Writes the value into a document holding the part as the gesture's first step found it.
    using Edit = std::function<void(QuorlDocument &, const Value &)>;
    // Whether a value is one to write at all (a number that is not finite, a size of 0…).
    using Accept = std::function<bool(const Value &)>;

    PartDrive(DriveKind kind, Take take, Put put, Edit edit, Accept accept = {})
        : kind_(kind), take_(std::move(take)), put_(std::move(put)), edit_(std::move(edit)), accept_(std::move(accept))
    {
    }

    // The value the next step writes; false, keeping the one before, for a value refused.
    bool aim(const Value &value)
    {
        if (accept_ && !accept_(value))
            return false;
        value_ = value;
        return true;
    }

    void write(QuorlDocument &document, Values values) override
    {
        const std::optional<Part> now = take_(document);
        if (!now)
            return;
        if (values == Values::start) {
            if (!written_)
                return;
            const Part back = PartPieces<Part>::takeBack(*clean_, *written_, *now);
            if (!(back == *now))
                put_(document, back);
            return;
        }
        if (!value_)
            return;
        clean_ = written_ ? PartPieces<Part>::takeBack(*clean_, *written_, *now) : *now;
        if (!pressed_)
            pressed_ = *now;
        QuorlDocument edited = document;
        put_(edited, *pressed_);
        edit_(edited, *value_);
        const std::optional<Part> result = take_(edited);
        if (!result)
            return;
        written_ = PartPieces<Part>::lay(*clean_, *pressed_, *result);
        if (!(*written_ == *now))
            put_(document, *written_);
    }
    bool present(const QuorlDocument &document) const override { return take_(document).has_value(); }
    DriveKind kind() const override { return kind_; }
    // The document holds the part without the gesture, as another left it.
    void lifted() override { written_.reset(); }
    // A pause ended its step there: the part as the document holds it now is the part without it,
    // onto which the next step lays the change from the press.
    void rebased() { written_.reset(); }

private:
    DriveKind kind_;
    Take take_;
    Put put_;
    Edit edit_;
    Accept accept_;
    std::optional<Value> value_;
    std::optional<Part> pressed_;  // as the gesture's first step found it
    std::optional<Part> clean_;    // as it stood without the gesture at the last step
    std::optional<Part> written_;  // what the last step left in the document
};

}  // namespace quorl
