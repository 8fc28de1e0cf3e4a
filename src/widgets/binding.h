#pragma once

// The controls take the editor's two-way binding; this name is kept for their includes.
#include "editor/binding.h"
