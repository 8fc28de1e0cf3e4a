#pragma once

// The error of a command refused as asked (a bad move, a bad argument from an agent tool).
// Whoever catches it shows message() unchanged, so it must read as a whole sentence for the
// user.

#include "json_io.h"

namespace quorl {

class ToolError : public ModelError {
public:
    using ModelError::ModelError;
};

} // namespace quorl
