#pragma once

// The host clock lives with the sound engine, which needs it below the editor.
#include "sound/host_clock.h"
