// The name lists shared by the catalog, the readers and the dispatcher.

#include "agent/agent_tools.h"

namespace quorl::AgentTools {

// Supplies the fixed vocabularies for animatable properties, easings and transitions as string
// lists. Each function builds its list once, on the first call, in a function-local static and
// then returns a const reference to that same object, so callers can keep the reference for the
// life of the program and cannot change the list. The functions share no state and can be called
// in any order.
const QStringList &keyframeProperties()
{
    static const QStringList names{
        QStringLiteral("position"),     QStringLiteral("scale"),          QStringLiteral("rotation"),
        QStringLiteral("opacity"),      QStringLiteral("size"),           QStringLiteral("corner_radius"),
        QStringLiteral("inner_ratio"),  QStringLiteral("fill"),           QStringLiteral("fill2"),
        QStringLiteral("gradient_angle"), QStringLiteral("stroke"),       QStringLiteral("stroke_width"),
        QStringLiteral("trim_start"),   QStringLiteral("trim_end"),       QStringLiteral("font_size"),
        QStringLiteral("tracking"),     QStringLiteral("text_color"),     QStringLiteral("material_amount")};
    return names;
}

// Seven names, kept in the order written here; a caller that walks the list sees linear first and
// hold last.
const QStringList &easings()
{
    static const QStringList names{QStringLiteral("linear"),      QStringLiteral("ease_in"),
                                   QStringLiteral("ease_out"),    QStringLiteral("ease_in_out"),
                                   QStringLiteral("overshoot"),   QStringLiteral("bounce"),
                                   QStringLiteral("hold")};
    return names;
}

// The name scale is also in keyframeProperties, so a string alone does not tell which list it came
// from.
const QStringList &transitionKinds()
{
    static const QStringList names{QStringLiteral("fade"),        QStringLiteral("slide_left"),
                                   QStringLiteral("slide_right"), QStringLiteral("slide_below"),
                                   QStringLiteral("slide_above"), QStringLiteral("scale"),
                                   QStringLiteral("pop"),         QStringLiteral("spin"),
                                   QStringLiteral("write_on")};
    return names;
}

}  // namespace quorl::AgentTools
