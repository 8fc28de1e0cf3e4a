#pragma once

// The example poster: New Demo loads it and the headless run renders it when no file is named.
// Four concentric stroked arcs around a red disc, a rule, a large title and three small
// two-line texts, building up over the first three seconds, with exit transitions for the end.

#include "model/document.h"

namespace quorl::DemoScene {

// A new poster each call: only the ids differ between calls. Lays out its four texts to place
// them, so it needs a QGuiApplication.
QuorlDocument make();

}  // namespace quorl::DemoScene
