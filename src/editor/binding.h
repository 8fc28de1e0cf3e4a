#pragma once

// A two-way binding: how a control reads the value it shows and writes the value it is given.
// It lives below the widgets because the editor makes them for its layers (layer_bindings.h).
// The owner decides what a write means (one undo step for a whole drag, a keyframe, a setting).
//
// A control that writes as it goes (a scrub, a slider's drag, a value being typed) calls
// `beginGesture` when it begins, before its first write, and `endGesture` after its last, so the
// owner can carry those writes as one gesture; either may be empty. Writes outside a gesture
// stand alone. A control that writes a value being typed as it goes (a text box) begins with
// `beginTyping` instead, where the owner has it: what it writes goes on to the commit whatever is
// shown meanwhile, as a typed value does. One that writes a number as it is typed (a colour's
// channel) begins with `beginNumber`: typed so, and the whole number is one step whatever pauses
// lie between its keys.
//
// A scrub writes the value its press showed plus the pointer's travel. When another changes the
// document during it (an agent's edit, undo or redo), it goes on from what they left, as if
// pressed there: `onRetake(f)`, once it has begun, has `f` told the value as the document holds it
// without the scrub as the scrub is laid again over it, and what `f` gives is the value it sets
// from then on (none: the one it set last).

#include <functional>
#include <optional>
#include <utility>

namespace quorl {

template <class T>
struct Binding {
    std::function<T()> get;
    std::function<void(const T &)> set;
    std::function<void()> beginGesture = {};
    std::function<void()> endGesture = {};
    std::function<void()> beginTyping = {};
    std::function<void()> beginNumber = {};
    using Retake = std::function<std::optional<T>(const T &)>;
    std::function<void(Retake)> onRetake = {};

    explicit operator bool() const { return bool(get) && bool(set); }

    // Reads the source multiplied by `factor`; a write stores the value divided by it. Shows a
    // stored fraction as a percentage (factor 100). The factor must not be zero.
    Binding<double> scaled(double factor) const
        requires std::is_same_v<T, double>
    {
        return {[get = get, factor] { return get() * factor; },
                [set = set, factor](const double &v) { set(v / factor); },
                beginGesture,
                endGesture,
                beginTyping,
                beginNumber,
                [onRetake = onRetake, factor](Retake f) {
                    if (!onRetake)
                        return;
                    if (!f) {
                        onRetake(nullptr);
                        return;
                    }
                    onRetake([f = std::move(f), factor](const double &u) -> std::optional<double> {
                        const std::optional<double> v = f(u * factor);
                        return v ? std::optional(*v / factor) : std::nullopt;
                    });
                }};
    }

    // For a value that can never be absent, handed to a control that accepts none: reading
    // always gives a value; writing none is ignored.
    Binding<std::optional<T>> optional() const
    {
        return {[get = get] { return std::optional<T>(get()); },
                [set = set](const std::optional<T> &v) {
                    if (v)
                        set(*v);
                },
                beginGesture, endGesture, beginTyping, beginNumber};
    }
};

// A binding over a plain variable the caller keeps alive (tests, scratch state).
template <class T>
Binding<T> bindingTo(T &variable)
{
    return {[&variable] { return variable; }, [&variable](const T &v) { variable = v; }};
}

}  // namespace quorl
