// A second process for the material service's cross-process tests. It opens the library,
// says "ready", and waits for a line on standard input before it starts, so that every child
// of a test holds a library read before any of them wrote. Then it adds one revision per
// file, in the order given, reporting "revised <sequence> <revision UUID>" after each.
//
//   revise <root> <material UUID> <file>...

#include <cstdio>
#include <exception>
#include <iostream>
#include <string>

#include "core/ContextRepository.h"
#include "services/library/MaterialService.h"

using namespace velto;

namespace {

void report(const std::string& line) {
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

int revise(int argc, char** argv) {
    ContextRepository repository(argv[2]);
    MaterialService service(repository);
    const Uuid materialID = Uuid::parse(argv[3]).value();
    report("ready");
    std::string go;
    std::getline(std::cin, go);
    for (int i = 4; i < argc; ++i) {
        MaterialRevision revision = service.reviseMaterial(materialID, argv[i]);
        report("revised " + std::to_string(revision.sequence) + " " + revision.id.string());
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        std::string command = argc > 1 ? argv[1] : "";
        if (command == "revise" && argc >= 5) return revise(argc, argv);
        std::fputs("usage: material_child revise <root> <material UUID> <file>...\n", stderr);
        return 64;
    } catch (const std::exception& error) {
        report(std::string("error ") + error.what());
        return 1;
    }
}
