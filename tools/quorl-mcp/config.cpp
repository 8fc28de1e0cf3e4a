/*
 * Checks the port setting and returns it as text; a variable that is set but empty is refused, not
 * replaced by the default.
 */
#include "config.h"

#include <cstdlib>

namespace quorl {

std::optional<std::string> portFromEnvironment(std::string *problem)
{
    const char *value = std::getenv("QUORL_MCP_PORT");
    if (!value)
        return std::string("4051");
    const std::string text(value);
    // Five characters at most keep strtol far from overflow; "70000" passes here and fails the
    // range check.
    bool digits = !text.empty() && text.size() <= 5;
    for (const char c : text)
        digits = digits && c >= '0' && c <= '9';
    const long number = digits ? std::strtol(text.c_str(), nullptr, 10) : 0;
    if (!digits || number < 1 || number > 65535) {
        *problem = "QUORL_MCP_PORT must be a port number from 1 to 65535, not \"" + text + "\".";
        return std::nullopt;
    }
    return std::to_string(number);
}

}  // namespace quorl
