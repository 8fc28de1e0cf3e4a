/*
 * Handles one message at a time: a line is read, posted and answered or dropped before the next is
 * read, so replies keep the order of the requests. A post without a result leads to at most one
 * launch in the life of the loop, then to retries. What comes back is passed on or replaced by an
 * error carrying the request's id, and written as one line.
 */
#include "stdio_loop.h"

#include "http_exchange.h"
#include "json_compactor.h"
#include "launcher.h"

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>

#include <unistd.h>

namespace quorl {

namespace {

constexpr const char *notRunningMessage =
    "Quorl isn't running and couldn't be started. Open Quorl and enable View \xE2\x96\xB8 Agent Server.";
// 40 pauses of 500000 microseconds make 20 seconds for each message, plus the time the posts take.
constexpr int retryCount = 40;
constexpr useconds_t retryPause = 500000;

void writeLine(const std::string &bytes)
{
    std::string line = bytes;
    line += '\n';
    // Flushed each time because output to a pipe is buffered in blocks, and the client would not
    // see the reply.
    if (std::fwrite(line.data(), 1, line.size(), stdout) != line.size() || std::fflush(stdout) != 0)
        std::exit(0);  // the client has gone away: nothing left to answer
}

}  // namespace

void runStdioLoop(Endpoint &endpoint)
{
    bool launched = false;

    // getline allocates and grows this buffer and reuses it for each line, so it is freed once,
    // after the loop.
    char *buffer = nullptr;
    size_t capacity = 0;
    ssize_t length;
    while ((length = getline(&buffer, &capacity, stdin)) >= 0) {
        std::string line(buffer, static_cast<size_t>(length));
        // The order matters: "{}\r\n" loses '\n' first, which brings '\r' to the end. The last
        // line may have neither.
        if (!line.empty() && line.back() == '\n')
            line.pop_back();
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.find_first_not_of(" \t") == std::string::npos)
            continue;

        std::optional<PostResult> result = endpoint.post(line);
        if (!result) {
            if (!launched) {
                std::fputs("quorl-mcp: starting Quorl\xE2\x80\xA6\n", stderr);
                launchQuorl();
                launched = true;
            }
            for (int attempt = 0; attempt < retryCount && !result; ++attempt) {
                usleep(retryPause);
                result = endpoint.post(line);
            }
        }

        std::optional<std::string> output;
        if (!result) {
            // Stays empty for a notification, which is then dropped below.
            output = errorReply(line, notRunningMessage);
        } else if (result->body.empty()) {
            continue;  // 202 for notifications: nothing to answer
        } else if (result->ok) {
            output = std::move(result->body);
        } else if (JsonCompactor reply(result->body); !reply.run()) {
            output = errorReply(line, "HTTP error");
        } else if (reply.errorText()) {
            // The server turned the request away in its own words (too large, too busy): no
            // JSON-RPC reply, so a client waiting for this id would wait for ever.
            output = errorReply(line, "HTTP error: " + *reply.errorText());
        } else {
            // A JSON body without an "error" string, such as a JSON-RPC error object, goes through
            // despite the HTTP status.
            output = std::move(result->body);
        }
        if (!output)
            continue;
        // Joins a reply spread over several lines, so "{\n \"id\": 1\n}" goes out as {"id":1}.
        const std::optional<std::string> compact = JsonCompactor(*output).run();
        writeLine(compact ? *compact : *output);
    }
    std::free(buffer);
}

}  // namespace quorl
