#pragma once

// One POST to the agent server per message. The server keeps a session by the "Mcp-Session-Id"
// header, so the endpoint remembers the last one it was given and sends it back; a transport
// failure is told apart from an HTTP error status, because only the first means nothing is
// listening and Quorl may have to be started.

#include <cstddef>
#include <optional>
#include <string>

namespace quorl {

struct PostResult {
    std::string body;
    bool ok = false;  // status 200–299
};

class Endpoint {
public:
    explicit Endpoint(const std::string &port) : url_("http://127.0.0.1:" + port + "/mcp") {}

    // The reply to `body` with its status, or nothing when no server answered.
    std::optional<PostResult> post(const std::string &body);

private:
    std::string url_;
    std::optional<std::string> sessionID_;

    static size_t collectBody(char *data, size_t size, size_t count, void *user);
    static size_t collectHeader(char *data, size_t size, size_t count, void *user);
};

}  // namespace quorl
