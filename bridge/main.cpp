#include <unistd.h>

#include <string>
#include <vector>

#include "bridge/BridgeProgram.h"

int main(int argc, char** argv) {
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    return velto::runBridge(arguments, STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO);
}
