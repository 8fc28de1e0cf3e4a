#pragma once

// What the lanes of lanes.h share between their sources and nobody outside the timeline needs:
// the lanes' menus mark the current choice (an easing, a fade) with the same small check mark,
// drawn in ink at the menu's icon size, so the parameter and soundtrack rows look alike.

#include "widgets/icons.h"
#include "widgets/theme.h"

#include <QIcon>

namespace quorl {

inline QIcon checkmark() { return Icons::icon(u"checkmark", 10, Swiss::ink); }

}  // namespace quorl
