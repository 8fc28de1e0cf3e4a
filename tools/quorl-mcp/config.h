#pragma once

// The bridge's one setting, the agent server's port. It comes from the environment because MCP
// clients start their servers with a command line and environment variables only; a wrong value
// is refused by name before anything is sent, rather than quietly falling back to the default.

#include <optional>
#include <string>

namespace quorl {

// QUORL_MCP_PORT, or 4051 when it is not set; nothing, with `problem` said, when it is no port.
std::optional<std::string> portFromEnvironment(std::string *problem);

}  // namespace quorl
