#pragma once

// The bridge itself: MCP over stdio is one JSON-RPC message per line both ways, so each input
// line is sent to the server as it is and each reply goes back compacted onto one line. A client
// waiting on a request must always get an answer, so when Quorl cannot be reached even after
// starting it, a request with an id is answered with an error in its place.

namespace quorl {

class Endpoint;

// Carries messages until standard input ends; ends the process when standard output is closed.
void runStdioLoop(Endpoint &endpoint);

}  // namespace quorl
