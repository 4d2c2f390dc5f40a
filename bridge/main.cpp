#include <unistd.h>

#include <string>
#include <vector>

#include "bridge/BridgeProgram.h"

// The bridge allocates through jemalloc, backed by transparent huge pages where the system
// offers them. Opening a large library builds a few hundred megabytes of records and copies
// of the stored document in a process that lives for one agent session; with 4 KiB pages the
// first touch of that memory (one page fault per page) cost more than reading and checking
// the document itself. The setting is read by jemalloc before the first allocation. A
// sanitizer build links no jemalloc (bridge/CMakeLists.txt) and leaves the setting out.
#ifdef VELTO_BRIDGE_JEMALLOC
extern "C" {
const char* malloc_conf = "thp:always,metadata_thp:auto";
}
#endif

int main(int argc, char** argv) {
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    return velto::runBridge(arguments, STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO);
}
