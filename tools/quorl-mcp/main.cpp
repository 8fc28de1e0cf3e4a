// quorl-mcp: carries MCP between standard input and output and the agent server of a running
// Quorl. One JSON-RPC message per input line is POSTed to http://127.0.0.1:PORT/mcp; each reply
// is written back as one line. When nothing answers, the Quorl beside this program is started
// once and the request is retried for about 20 seconds.
//
// It shares nothing with the application but the endpoint and the "Mcp-Session-Id" header, so
// it links libcurl and the standard library only, with just enough JSON handling of its own to
// compact replies and to answer a request by its id.

#include "config.h"
#include "http_exchange.h"
#include "stdio_loop.h"

#include <curl/curl.h>

#include <csignal>
#include <cstdio>
#include <optional>
#include <string>

using namespace quorl;

int main()
{
    std::string problem;
    const std::optional<std::string> port = portFromEnvironment(&problem);
    if (!port) {
        std::fprintf(stderr, "quorl-mcp: %s\n", problem.c_str());
        return 2;
    }
    // A closed standard output must end the bridge through a failed write, not a signal.
    std::signal(SIGPIPE, SIG_IGN);
    curl_global_init(CURL_GLOBAL_DEFAULT);
    Endpoint endpoint(*port);
    runStdioLoop(endpoint);
    curl_global_cleanup();
    return 0;
}
