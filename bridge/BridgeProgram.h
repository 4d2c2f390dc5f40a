#pragma once

#include <string>
#include <vector>

namespace velto {

// The whole VeltoAgentBridge program: parses the arguments after the program's name, checks
// and opens the library, then answers JSON-RPC lines from `input` on `output` until the input
// ends. Returns the exit status (0, 1 or 64). Writes only the fixed texts and reply lines.
int runBridge(const std::vector<std::string>& arguments, int input, int output, int errors);

}  // namespace velto
