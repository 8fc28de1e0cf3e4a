/*
 * Gives each transition kind its user-visible name and its slide direction, and lists the fields
 * that JsonCodec handles for a Transition.
 */
#include "transition.h"

#include "json_fields.h"

namespace quorl {

QString transitionName(TransitionKind kind, bool entering)
{
    // There is no default case, so a compiler that checks enum switches can point out a kind added
    // without a name. Fade, scale, pop and spin read the same in both directions.
    switch (kind) {
    case TransitionKind::fade: return QStringLiteral("Fade");
    case TransitionKind::left: return entering ? QStringLiteral("Slide from Left") : QStringLiteral("Slide to Left");
    case TransitionKind::right: return entering ? QStringLiteral("Slide from Right") : QStringLiteral("Slide to Right");
    case TransitionKind::below: return entering ? QStringLiteral("Slide from Below") : QStringLiteral("Slide Down");
    case TransitionKind::above: return entering ? QStringLiteral("Slide from Above") : QStringLiteral("Slide Up");
    case TransitionKind::scale: return QStringLiteral("Scale");
    case TransitionKind::pop: return QStringLiteral("Pop");
    case TransitionKind::spin: return QStringLiteral("Spin");
    case TransitionKind::writeOn: return entering ? QStringLiteral("Write On") : QStringLiteral("Write Off");
    }
    return {};
}

QPointF transitionDirection(TransitionKind kind)
{
    switch (kind) {
    case TransitionKind::left: return {-1, 0};
    case TransitionKind::right: return {1, 0};
    case TransitionKind::below: return {0, 1};
    case TransitionKind::above: return {0, -1};
    default: return {0, 0};
    }
}

// This specialization has to stand before the instantiation below, which is the one definition
// behind the header's extern template.
template <>
struct JsonFields<Transition> {
    static constexpr auto list = std::tuple{
        field("kind", &Transition::kind),
        field("duration", &Transition::duration),
    };
};
template struct JsonCodec<Transition>;

}  // namespace quorl
