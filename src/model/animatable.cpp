/*
 * Maps linear progress to eased progress and lists the JSON fields of keyframes and animatable
 * values. The codecs for the four value types are instantiated here, after the field lists they
 * use; the header declares them extern, so another value type needs a line in both places.
 */
#include "animatable.h"

#include "json_fields.h"

namespace quorl {

double applyEasing(Easing e, double p)
{
    if (p <= 0)
        p = 0;
    if (p > 1)
        p = 1;
    switch (e) {
    case Easing::linear:
        return p;
    case Easing::easeIn:
        return p * p * p;
    case Easing::easeOut: {
        const double q = 1 - p;
        return 1 - q * q * q;
    }
    case Easing::easeInOut: {
        if (p < 0.5)
            return 4 * p * p * p;
        const double q = 2 - 2 * p;
        return q * q * q * -0.5 + 1;
    }
    // Passes 1 and settles back: p = 0.5 gives about 1.088, so interpolated values can go beyond
    // the next keyframe's.
    case Easing::overshoot: {
        const double q = p - 1;
        return q * q * 1.70158 + (q * q * q * 2.70158 + 1);
    }
    // Four parabolas that meet at 1, at p = 1/2.75, 2/2.75 and 2.5/2.75; changing one constant
    // alone would make the curve jump.
    case Easing::bounce: {
        constexpr double n = 7.5625;
        if (p < 1 / 2.75)
            return n * p * p;
        if (p < 2 / 2.75) {
            const double q = p - 1.5 / 2.75;
            return n * q * q + 0.75;
        }
        if (p < 2.5 / 2.75) {
            const double q = p - 2.25 / 2.75;
            return n * q * q + 0.9375;
        }
        const double q = p - 2.625 / 2.75;
        return n * q * q + 0.984375;
    }
    case Easing::hold:
        // Stays at the starting value for the whole segment, then jumps.
        return p >= 1 ? 1 : 0;
    }
    return p;
}

// ---- JSON -------------------------------------------------------------------------------

template <class T>
struct JsonFields<Keyframe<T>> {
    static constexpr auto list = std::tuple{
        field("time", &Keyframe<T>::time),
        field("value", &Keyframe<T>::value),
        field("easing", &Keyframe<T>::easing),
    };
};

template <class T>
struct JsonFields<Animatable<T>> {
    static constexpr auto list = std::tuple{
        field("base", &Animatable<T>::base),
        field("keyframes", &Animatable<T>::keyframes),
    };
};

template struct JsonCodec<AnimatableDouble>;
template struct JsonCodec<AnimatablePoint>;
template struct JsonCodec<AnimatableSize>;
template struct JsonCodec<AnimatableColor>;

}  // namespace quorl
