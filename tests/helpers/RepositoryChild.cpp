// A second process for the repository's cross-process tests. It works on a library folder
// through its own ContextRepository and reports each step on standard output, one line per
// step, flushed at once, so the test knows exactly which calls had returned when it killed it.
//
//   updates <root> <count> <tag>   adds <count> classes, one update each; "done <i>" after each
//   refresh-on-request <root>      opens, says "opened", waits for a line on standard input,
//                                  refreshes and says "refreshed <revision>"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <string>

#include "core/ContextRepository.h"
#include "tests/support/ModelFixtures.h"

using namespace velto;

namespace {

void report(const std::string& line) {
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

// Identifiers of one child never collide with another's: the tag fills the high digits.
Uuid idFor(std::uint64_t tag, std::uint64_t index) {
    return fixtures::uuid(tag * 1'000'000'000ULL + index);
}

int addClasses(const std::string& root, std::uint64_t count, std::uint64_t tag) {
    ContextRepository repository(root);
    for (std::uint64_t i = 0; i < count; ++i) {
        repository.update([&](ContextState& state) {
            state.classes.push_back(fixtures::enrollment(idFor(tag, i)));
        });
        report("done " + std::to_string(i));
    }
    return 0;
}

int refreshOnRequest(const std::string& root) {
    ContextRepository repository(root);
    report("opened");
    std::string line;
    std::getline(std::cin, line);
    repository.refresh();
    report("refreshed " + std::to_string(repository.state().revision));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        std::string command = argc > 1 ? argv[1] : "";
        if (command == "updates" && argc == 5) {
            return addClasses(argv[2], std::stoull(argv[3]), std::stoull(argv[4]));
        }
        if (command == "refresh-on-request" && argc == 3) return refreshOnRequest(argv[2]);
        std::fputs("usage: repository_child updates|refresh-on-request ...\n", stderr);
        return 64;
    } catch (const std::exception& error) {
        report(std::string("error ") + error.what());
        return 1;
    }
}
