// The real agent bridge killed (SIGKILL, as an agent client that gives up on it does) at random
// moments of a propose_note into a library of megabytes: its commit may be cut anywhere, leaving
// a half-written store beside its journal. Every following start of the bridge opens the
// library and answers, with the note in it or not, never refused as damaged. VELTO_FAULT_ROUNDS
// sets the kills (a few in CI), VELTO_FAULT_SEED replays a run.

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <thread>

#include "bridge/JSONValue.h"
#include "core/ContextRepository.h"
#include "tests/support/BridgeProcess.h"
#include "tests/support/FaultRounds.h"
#include "tests/support/LargeLibrary.h"
#include "tests/support/RepositoryTesting.h"

namespace velto {
namespace bridge_killed_test {

namespace fs = std::filesystem;
using namespace velto::testing;

const Uuid kConnectionID = fixtures::uuid(0x2C);
const Uuid kGrantID = fixtures::uuid(0x2D);

class Bridge {
  public:
    explicit Bridge(const fs::path& root)
        : process_(
              std::vector<std::string>{"--root", root.string(), "--grant", kGrantID.string()}) {}

    // The bridge's answer to `method`; none when it stopped instead.
    std::optional<JSONValue> call(const std::string& method, const JSONValue& params) {
        send(method, params);
        return answer();
    }
    void send(const std::string& method, const JSONValue& params) {
        process_.write(
            encodeJSONValue(
                {{"jsonrpc", "2.0"}, {"id", nextID_++}, {"method", method}, {"params", params}}) +
            "\n");
    }
    std::optional<JSONValue> answer() {
        const std::string line = process_.readLine();
        if (line.empty()) return std::nullopt;
        return decodeJSONValue(line);
    }
    void kill() {
        ::kill(process_.pid(), SIGKILL);
        process_.wait();
    }
    std::string errors() {
        process_.closeInput();
        return process_.readAllErrors();
    }

  private:
    BridgeProcess process_;
    int nextID_ = 1;
};

JSONValue proposal(const std::string& title) {
    return {{"name", "propose_note"},
            {"arguments",
             {{"class_id", kLargeLibraryClassID.string()},
              {"title", title},
              {"body", "Proposed by a bridge that may not live to see it stored."},
              {"idempotency_key", title}}}};
}

bool succeeded(const std::optional<JSONValue>& reply) {
    return reply && reply->contains("result") && !reply->at("result").at("isError").get<bool>();
}

TEST(BridgeKilledTest, EveryStartAfterABridgeKilledDuringProposeNoteAnswers) {
    TempDirectory temp;
    const fs::path root = temp / "library";
    buildLargeLibrary(root, 3'000, [](ContextState& state) {
        state.connections.push_back(fixtures::connection(kConnectionID));
        state.grants.push_back(fixtures::grant(kGrantID, kConnectionID, {kLargeLibraryClassID}));
    });
    const std::string base = readFile(root / "Library.store");
    const JSONValue initialize = {{"protocolVersion", "2025-06-18"}};

    // How long an undisturbed proposal takes, from its request to its answer: kills fall within
    // one and a half of it.
    const auto proposalTakes = [&] {
        Bridge bridge(root);
        EXPECT_TRUE(bridge.call("initialize", initialize));
        const auto began = std::chrono::steady_clock::now();
        EXPECT_TRUE(succeeded(bridge.call("tools/call", proposal("Measured"))));
        return std::chrono::duration_cast<std::chrono::microseconds>(
            std::chrono::steady_clock::now() - began);
    }();

    const FaultRounds rounds = faultRounds(12);
    std::mt19937_64 random(rounds.seed);
    std::map<std::string, int> tally;
    for (int round = 1; round <= rounds.rounds; ++round) {
        // Each round begins from the library as built, so proposals never reach the grant's
        // limits.
        writeStoreNow(root, base, StoreWrite::rename);
        const std::string title = "Killed " + std::to_string(round);
        const auto delay =
            std::chrono::microseconds(random() % std::uint64_t(proposalTakes.count() * 3 / 2 + 1));
        SCOPED_TRACE("seed " + std::to_string(rounds.seed) + ", round " + std::to_string(round) +
                     ", killed " + std::to_string(delay.count()) + " µs after propose_note");
        {
            Bridge doomed(root);
            ASSERT_TRUE(doomed.call("initialize", initialize));
            doomed.send("tools/call", proposal(title));
            std::this_thread::sleep_for(delay);
            doomed.kill();
        }
        const fs::path journal = root / "Library.store-journal";
        const bool leftAJournal =
            fs::exists(journal) && fs::file_size(journal) > 0 && readFile(journal).front() != '\0';

        Bridge next(root);
        const std::optional<JSONValue> initialized = next.call("initialize", initialize);
        ASSERT_TRUE(initialized) << "the next start stopped: " << next.errors();
        ASSERT_TRUE(succeeded(next.call("tools/call", proposal("After " + std::to_string(round)))))
            << "the next start could not propose";
        const ContextState stored = ContextRepository(root).state();
        const bool kept = std::any_of(stored.proposals.begin(), stored.proposals.end(),
                                      [&](const auto& p) { return p.title.str() == title; });
        ++tally[std::string(leftAJournal ? "a journal left, " : "no journal left, ") +
                (kept ? "the note stored" : "no note")];
    }
    for (const auto& [what, count] : tally) std::cout << "  " << count << " x " << what << "\n";
}

}  // namespace bridge_killed_test
}  // namespace velto
