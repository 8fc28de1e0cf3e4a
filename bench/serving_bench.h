#pragma once

// Benchmarks of the agent server: the server hands every message to the main thread, so the
// main thread serves (the Qt event loop) while the benchmarks run as the client on a thread of
// their own.

#include "agent/mcp_server.h"
#include "bench_support.h"

#include "../tests/agent/http_test_support.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <cstdio>
#include <thread>

namespace quorl::bench {

// Starts the server on a free port, tells `port` where, runs the registered benchmarks and
// ends the event loop; the process's status.
inline int serveWhileBenchmarking(quint16 &port)
{
    MCPServer server;
    server.start(test::freePort());
    if (!server.listening()) {
        std::fprintf(stderr, "agent server did not start: %s\n", qPrintable(server.lastError().value_or(QString())));
        return 1;
    }
    port = server.port();
    runBesideEventLoop();
    return 0;
}

}  // namespace quorl::bench
