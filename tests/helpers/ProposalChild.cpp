// A second process for the proposal service's cross-process tests. It opens the library,
// says "ready", and waits for a line on standard input before it starts, so that every child
// of a test holds a library read before any of them wrote. Then it proposes <count> notes for
// the class under the grant, with the retry keys "<tag>-1" ... "<tag>-<count>", reporting
// "proposed <proposal UUID>" after each.
//
//   propose <root> <class UUID> <grant UUID> <tag> <count>
//
// For the review page's tests it also decides one proposal, as the app open in another
// session would, reporting "accepted <entry UUID>" or "rejected", or "error <sentence>" when
// the service refuses:
//
//   decide <root> <proposal UUID> accept|reject

#include <cstdio>
#include <exception>
#include <iostream>
#include <string>

#include "core/ContextRepository.h"
#include "services/library/ProposalService.h"

using namespace velto;

namespace {

void report(const std::string& line) {
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

int propose(char** argv) {
    ContextRepository repository(argv[2]);
    ProposalService service(repository);
    const Uuid classID = Uuid::parse(argv[3]).value();
    const Uuid grantID = Uuid::parse(argv[4]).value();
    const std::string tag = argv[5];
    const int count = std::stoi(argv[6]);
    report("ready");
    std::string go;
    std::getline(std::cin, go);
    for (int i = 1; i <= count; ++i) {
        const std::string key = tag + "-" + std::to_string(i);
        AgentProposal proposal = service.propose(ProposalRequest{
            .classID = classID,
            .agentIdentity = Text(tag),
            .title = Text("Note " + key),
            .body = Text("Proposed by " + tag),
            .kind = ProposalKind::note,
            .idempotencyKey = Text(key),
            .grantID = grantID,
        });
        report("proposed " + proposal.id.string());
    }
    return 0;
}

int decide(char** argv) {
    ContextRepository repository(argv[2]);
    ProposalService service(repository);
    const Uuid proposalID = Uuid::parse(argv[3]).value();
    const std::string decision = argv[4];
    if (decision == "accept") {
        report("accepted " + service.accept(proposalID).id.string());
    } else {
        service.reject(proposalID);
        report("rejected");
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        std::string command = argc > 1 ? argv[1] : "";
        if (command == "propose" && argc == 7) return propose(argv);
        if (command == "decide" && argc == 5 &&
            (std::string(argv[4]) == "accept" || std::string(argv[4]) == "reject")) {
            return decide(argv);
        }
        std::fputs(
            "usage: proposal_child propose <root> <class UUID> <grant UUID> <tag> <count>\n"
            "       proposal_child decide <root> <proposal UUID> accept|reject\n",
            stderr);
        return 64;
    } catch (const std::exception& error) {
        report(std::string("error ") + error.what());
        return 1;
    }
}
