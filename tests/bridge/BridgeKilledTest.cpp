// The real agent bridge killed (SIGKILL, as an agent client that gives up on it does) at random
// moments of a propose_note into a library of megabytes: its commit may be cut anywhere, leaving
// a half-written store beside its journal. Every following start of the bridge opens the
// library and answers, with the note in it or not, never refused as damaged. VELTO_FAULT_ROUNDS
// sets the kills (a few in CI), VELTO_FAULT_SEED replays a run.

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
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
#include "tests/support/StracedBridge.h"

namespace velto {
namespace bridge_killed_test {

namespace fs = std::filesystem;
using namespace velto::testing;

const Uuid kConnectionID = fixtures::uuid(0x2C);
const Uuid kGrantID = fixtures::uuid(0x2D);

// The bridge's arguments, after `before` (a program the bridge runs under, and its own).
std::vector<std::string> bridgeArguments(const fs::path& root, std::vector<std::string> before) {
    if (!before.empty()) before.push_back(defaultBridgeProgram());
    for (const std::string& argument :
         {std::string("--root"), root.string(), std::string("--grant"), kGrantID.string()})
        before.push_back(argument);
    return before;
}

// strace, which stops or slows the bridge at chosen system calls: its own output is dropped.
std::vector<std::string> underStrace(const std::string& injection) {
    return straceArguments("/dev/null", "inject=" + injection);
}

class Bridge {
  public:
    explicit Bridge(const fs::path& root) : process_(bridgeArguments(root, {})) {}
    Bridge(const fs::path& root, const std::string& straceInjection)
        : process_(bridgeArguments(root, underStrace(straceInjection)), kStraceProgram) {}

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

// A small library with the bridge's grant, its store, and the store of a copy of it that
// another machine changed (the title of its first class).
struct SmallLibrary {
    fs::path root;
    std::string copy;
    std::string copyDocument;
};

SmallLibrary smallLibrary(const fs::path& folder) {
    SmallLibrary library{.root = folder / "base", .copy = {}, .copyDocument = {}};
    buildLargeLibrary(library.root, 300, [](ContextState& state) {
        state.connections.push_back(fixtures::connection(kConnectionID));
        state.grants.push_back(fixtures::grant(kGrantID, kConnectionID, {kLargeLibraryClassID}));
    });
    library.copy = editedStoreCopy(library.root, "other-machine", [](ContextState& state) {
        state.classes.front().title = Text("Changed elsewhere");
    });
    fs::create_directories(folder / "copy");
    writeFile(folder / "copy" / "Library.store", library.copy);
    library.copyDocument = *documentAtThePath(folder / "copy");
    return library;
}

fs::path freshCopyOf(const fs::path& base, const fs::path& root) {
    fs::remove_all(root);
    fs::copy(base, root, fs::copy_options::recursive);
    return root;
}

// How many pwrite64 calls a bridge makes from its start through one propose_note.
int pwritesOfOneProposal(const fs::path& root) {
    const fs::path trace = root.parent_path() / "pwrites.trace";
    {
        BridgeProcess process(
            bridgeArguments(root, straceArguments(trace.string(), "trace=pwrite64")),
            kStraceProgram);
        process.communicate(encodeJSONValue({{"jsonrpc", "2.0"},
                                             {"id", 1},
                                             {"method", "initialize"},
                                             {"params", {{"protocolVersion", "2025-06-18"}}}}) +
                            "\n" +
                            encodeJSONValue({{"jsonrpc", "2.0"},
                                             {"id", 2},
                                             {"method", "tools/call"},
                                             {"params", proposal("Counted")}}) +
                            "\n");
    }
    const std::string lines = readFile(trace);
    return int(std::count(lines.begin(), lines.end(), '\n'));
}

// The real bridge stopped by SIGKILL at each of its pwrite64 calls in turn (strace counts them;
// CI meets a sample), from its start through one propose_note: every later start answers and
// proposes, and a copy renamed into place beside what the dead commit left is kept byte for
// byte.
TEST(BridgeKilledTest, ABridgeKilledAtEachOfItsWritesLeavesALibraryEveryStartOpens) {
    TempDirectory temp;
    const SmallLibrary library = smallLibrary(temp.path());
    const int pwrites = pwritesOfOneProposal(freshCopyOf(library.root, temp / "counted"));
    ASSERT_GT(pwrites, 4);
    const JSONValue initialize = {{"protocolVersion", "2025-06-18"}};
    std::map<std::string, int> tally;
    // CI meets a sample of the points, VELTO_DEAD_COMMIT_EVERY_POINT=1 every one.
    const char* every = std::getenv("VELTO_DEAD_COMMIT_EVERY_POINT");
    const bool everyPoint = every && *every && std::string(every) != "0";
    for (int killAt = 1; killAt <= pwrites; ++killAt) {
        if (!everyPoint && killAt != 1 && killAt != pwrites && killAt % 3 != 0) continue;
        for (const bool copyPutBack : {false, true}) {
            SCOPED_TRACE("killed at pwrite " + std::to_string(killAt) + " of " +
                         std::to_string(pwrites) + (copyPutBack ? ", a copy put back" : ""));
            const fs::path root = freshCopyOf(library.root, temp / "library");
            {
                Bridge doomed(root, "pwrite64:signal=KILL:when=" + std::to_string(killAt));
                doomed.send("initialize", initialize);
                doomed.send("tools/call", proposal("Killed"));
                while (doomed.answer()) {
                }
            }
            if (copyPutBack) replaceStoreByRename(root, library.copy);

            Bridge next(root);
            ASSERT_TRUE(next.call("initialize", initialize)) << "the next start stopped";
            ASSERT_TRUE(succeeded(next.call("tools/call", proposal("After"))))
                << "the next start could not propose";
            const ContextState stored = ContextRepository(root).state();
            if (copyPutBack) {
                EXPECT_EQ(stored.classes.front().title.str(), "Changed elsewhere")
                    << "the copy was changed by the dead commit's journal";
            }
            const bool killedNoteStored =
                std::any_of(stored.proposals.begin(), stored.proposals.end(),
                            [](const auto& p) { return p.title.str() == "Killed"; });
            ++tally[std::string(copyPutBack ? "copy put back, " : "") +
                    (killedNoteStored ? "the note stored" : "no note")];
        }
    }
    for (const auto& [what, count] : tally) std::cout << "  " << count << " x " << what << "\n";
}

// The bridge's syncs held for 300 ms each (a slow drive), and a copy written in place once its
// commit's journal is whole, while the journal's sync is held: the commit's last look comes after
// the sync, so the copy keeps its bytes and the note is made on it, or told as failed.
TEST(BridgeKilledTest, ACopyWrittenInPlaceWhileTheJournalSyncIsHeldIsKept) {
    TempDirectory temp;
    const SmallLibrary library = smallLibrary(temp.path());
    const fs::path root = freshCopyOf(library.root, temp / "library");
    const fs::path journal = root / "Library.store-journal";
    Bridge slow(root, "fdatasync,fsync:delay_enter=300000");
    ASSERT_TRUE(slow.call("initialize", {{"protocolVersion", "2025-06-18"}}));
    slow.send("tools/call", proposal("Held"));
    // The journal is whole once it stops growing; its sync is then held.
    std::uintmax_t lastSize = 0;
    int steady = 0;
    for (int waited = 0; waited < 3000 && steady < 5; waited += 10) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::error_code error;
        const std::uintmax_t size = fs::file_size(journal, error);
        if (error || size == 0) continue;
        steady = size == lastSize ? steady + 1 : 0;
        lastSize = size;
    }
    ASSERT_EQ(steady, 5) << "the commit's journal never appeared";
    writeStoreNow(root, library.copy, StoreWrite::copyInPlace);
    const bool proposed = succeeded(slow.answer());
    const ContextState stored = ContextRepository(root).state();
    EXPECT_EQ(stored.classes.front().title.str(), "Changed elsewhere")
        << "the copy was written over";
    const bool hasNote = std::any_of(stored.proposals.begin(), stored.proposals.end(),
                                     [](const auto& p) { return p.title.str() == "Held"; });
    EXPECT_EQ(hasNote, proposed);
}

}  // namespace bridge_killed_test
}  // namespace velto
