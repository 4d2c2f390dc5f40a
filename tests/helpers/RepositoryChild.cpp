// A second process for the repository's cross-process tests. It works on a library folder
// through its own ContextRepository and reports each step on standard output, one line per
// step, flushed at once, so the test knows exactly which calls had returned when it killed it.
//
//   updates <root> <count> <tag>   adds <count> classes, one update each; "done <i>" after each
//   refresh-on-request <root>      opens, says "opened", waits for a line on standard input,
//                                  refreshes and says "refreshed <revision>"
//   unavailable <root>             opens and says "unavailable" followed by the digest of each
//                                  unavailable payload, then "costs <examined> <hashed>"
//   audit-blobs <root> <settle-ms> <first> <count>
//                                  audits blobs <first> to <first + count - 1> of "payloads"
//                                  (in name order) with a PayloadAudit of its own, as soon as a
//                                  line arrives on standard input; then says
//                                  "unavailable <number>"
//   reserve-drive-folder <root> <name> <parent> <proposed>
//                                  reserves a Drive folder identifier for the name under the
//                                  parent, proposing <proposed>, and says "reserved <id held>"
//   prepare-restore <root> <backup>
//                                  begins and prepares a restore of the backup, says
//                                  "prepared", and waits for a line on standard input before
//                                  it commits and says "restored <revision>"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <iostream>
#include <stop_token>
#include <string>
#include <vector>

#include "core/ContextRepository.h"
#include "core/PayloadAudit.h"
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

int listUnavailable(const std::string& root) {
    ContextRepository repository(root);
    std::string line = "unavailable";
    for (const PayloadReference& reference : repository.unavailablePayloads()) {
        line += " " + reference.sha256.str();
    }
    report(line);
    const PayloadAudit::Costs& costs = repository.payloadAudit().lastCosts();
    report("costs " + std::to_string(costs.examined) + " " + std::to_string(costs.hashed));
    return 0;
}

int auditBlobs(const std::string& root, std::int64_t settleMilliseconds, std::size_t first,
               std::size_t count) {
    std::vector<std::filesystem::path> blobs;
    for (const auto& entry :
         std::filesystem::directory_iterator(std::filesystem::path(root) / "payloads")) {
        blobs.push_back(entry.path());
    }
    std::sort(blobs.begin(), blobs.end());
    std::vector<PayloadReference> references;
    for (std::size_t i = first; i < first + count && i < blobs.size(); ++i) {
        references.push_back({.sha256 = Text(blobs[i].stem().string()),
                              .byteCount = std::filesystem::file_size(blobs[i]),
                              .mediaType = "text/plain"});
    }
    PayloadAudit audit(root, {.settleNanoseconds = settleMilliseconds * 1'000'000, .watch = true});
    audit.track(references);
    std::string line;
    std::getline(std::cin, line);
    report("unavailable " + std::to_string(audit.run().size()));
    return 0;
}

int reserveDriveFolder(const std::string& root, const std::string& name, const std::string& parent,
                       const std::string& proposed) {
    ContextRepository repository(root);
    std::string held;
    repository.update(
        [&](ContextState& state) { held = state.reserveDriveFolder(name, parent, proposed); });
    report("reserved " + held);
    return 0;
}

int prepareRestore(const std::string& root, const std::string& backup) {
    ContextRepository repository(root);
    RestoreJob job = RestoreJob::begin(repository, backup, repository.state().revision);
    job.prepare(std::stop_token());
    report("prepared");
    std::string line;
    std::getline(std::cin, line);
    job.commit(repository, nullptr);
    report("restored " + std::to_string(repository.state().revision));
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
        if (command == "unavailable" && argc == 3) return listUnavailable(argv[2]);
        if (command == "audit-blobs" && argc == 6) {
            return auditBlobs(argv[2], std::stoll(argv[3]), std::stoull(argv[4]),
                              std::stoull(argv[5]));
        }
        if (command == "reserve-drive-folder" && argc == 6)
            return reserveDriveFolder(argv[2], argv[3], argv[4], argv[5]);
        if (command == "prepare-restore" && argc == 4) return prepareRestore(argv[2], argv[3]);
        std::fputs(
            "usage: repository_child "
            "updates|refresh-on-request|unavailable|audit-blobs|reserve-drive-folder|"
            "prepare-restore ...\n",
            stderr);
        return 64;
    } catch (const std::exception& error) {
        report(std::string("error ") + error.what());
        return 1;
    }
}
