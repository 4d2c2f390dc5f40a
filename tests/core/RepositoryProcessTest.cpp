#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <set>
#include <thread>

#include "core/ContextRepository.h"
#include "core/DocumentReferences.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/RepositoryTesting.h"

namespace velto {
namespace repository_process_test {

using namespace velto::testing;

const std::string kChild = velto::testing::builtPath(VELTO_REPOSITORY_CHILD).string();

class RepositoryProcessTest : public ::testing::Test {
  protected:
    TempDirectory temp;
    std::filesystem::path root = temp / "library";
};

TEST_F(RepositoryProcessTest, TwoProcessesUpdatingAtOnceLoseNoChange) {
    { ContextRepository created(root); }
    ChildProcess first = ChildProcess::start(kChild, {"updates", root.string(), "200", "1"});
    ChildProcess second = ChildProcess::start(kChild, {"updates", root.string(), "200", "2"});
    std::vector<std::string> firstLines = first.readAllLines();
    std::vector<std::string> secondLines = second.readAllLines();
    EXPECT_EQ(first.exitCode(), 0) << (firstLines.empty() ? "" : firstLines.back());
    EXPECT_EQ(second.exitCode(), 0) << (secondLines.empty() ? "" : secondLines.back());
    EXPECT_EQ(firstLines.size(), 200u);
    EXPECT_EQ(secondLines.size(), 200u);

    ContextRepository repository(root);
    EXPECT_EQ(repository.state().revision, 400u);
    std::set<Uuid> classIDs;
    for (const ClassEnrollment& enrollment : repository.state().classes) {
        classIDs.insert(enrollment.id);
    }
    EXPECT_EQ(repository.state().classes.size(), 400u);
    EXPECT_EQ(classIDs.size(), 400u);
}

TEST_F(RepositoryProcessTest, ARefreshWaitsWhileAnotherProcessHoldsTheExclusiveLock) {
    ContextRepository repository(root);
    ChildProcess child = ChildProcess::start(kChild, {"refresh-on-request", root.string()});
    ASSERT_EQ(child.readLine(), "opened");

    {
        LibraryLock held = repository.lock(LibraryLock::Mode::exclusive);
        child.writeLine("refresh");
        EXPECT_FALSE(child.hasOutputWithin(300)) << "the refresh did not wait for the lock";
        ContextState written;
        written.revision = 5;
        repository.snapshotStore().writeState(written);
    }
    EXPECT_EQ(child.readLine(), "refreshed 5");
    EXPECT_EQ(child.exitCode(), 0);
}

// The body of a writer that is killed at a random moment: until killed, it stores a
// material's two payloads and adds the material in one update, reporting "begin <i>" before
// the stores, "update <i>" before the update and "done <i>" once it returned.
int addMaterialsUntilKilled(const std::filesystem::path& root, std::uint64_t tag, int output) {
    auto report = [output](const std::string& line) {
        std::string text = line + "\n";
        return ::write(output, text.data(), text.size()) == ssize_t(text.size());
    };
    ContextRepository repository(root);
    for (std::uint64_t i = 0;; ++i) {
        std::string title = "Notes " + std::to_string(tag) + "-" + std::to_string(i);
        std::uint64_t id = tag * 1'000'000 + 2 * i;
        fixtures::MaterialWithRevision added = fixtures::material(
            fixtures::uuid(1), fixtures::uuid(id), fixtures::uuid(id + 1), title);
        report("begin " + std::to_string(i));
        repository.storePayload("%PDF-1.7 " + title, "application/pdf");
        repository.storePayload(R"({"text":")" + title + R"("})",
                                "application/vnd.velto.extracted+json");
        report("update " + std::to_string(i));
        repository.update([&](ContextState& state) {
            state.materials.push_back(added.material);
            state.materialRevisions.push_back(added.revision);
        });
        report("done " + std::to_string(i));
    }
}

ChildProcess startWriter(const std::filesystem::path& root, std::uint64_t tag) {
    return ChildProcess::fork(
        [&](int output) { return addMaterialsUntilKilled(root, tag, output); });
}

// Kills writers at random moments, hundreds of times. After every kill the library must open,
// hold every update that had returned (and at most the one in flight), and every payload it
// names must read back: no update is half-applied and no document outlives its bytes. The
// writers are forked, not started as programs, so that 200 of them fit in a few seconds.
TEST_F(RepositoryProcessTest, AWriterKilledAtAnyMomentLeavesAConsistentLibrary) {
    {
        ContextRepository repository(root);
        addClass(repository, fixtures::uuid(1));
    }
    // One undisturbed writer measures how long an iteration (two stores and one update) takes
    // on this machine; kills then fall anywhere within the first one and a half iterations.
    auto iteration = [&] {
        ChildProcess writer = startWriter(root, 1000);
        EXPECT_EQ(writer.readLine(), "begin 0");
        auto start = std::chrono::steady_clock::now();
        while (auto line = writer.readLine()) {
            if (*line == "done 2") break;
        }
        return (std::chrono::steady_clock::now() - start) / 3;
    }();
    auto iterationMicroseconds =
        std::chrono::duration_cast<std::chrono::microseconds>(iteration).count();
    std::mt19937 random(20250314);
    std::uniform_int_distribution<long> delayMicroseconds(0, 3 * iterationMicroseconds / 2);
    constexpr int kKills = 200;
    std::uint64_t returned = ContextRepository(root).state().revision;
    int killedInsideUpdate = 0;

    for (int round = 0; round < kKills; ++round) {
        ChildProcess writer = startWriter(root, std::uint64_t(round) + 1);
        // Wait for the first iteration to begin so the kill lands inside the writing loop.
        ASSERT_EQ(writer.readLine(), "begin 0");
        std::this_thread::sleep_for(std::chrono::microseconds(delayMicroseconds(random)));
        writer.kill(SIGKILL);
        int began = 0, done = 0;
        for (const std::string& line : writer.readAllLines()) {
            if (line.rfind("update ", 0) == 0) ++began;
            if (line.rfind("done ", 0) == 0) ++done;
        }
        ASSERT_EQ(writer.exitCode(), -SIGKILL) << "the writer failed in round " << round;
        if (began > done) ++killedInsideUpdate;

        ContextRepository reopened(root);
        std::uint64_t revision = reopened.state().revision;
        // The update in flight may have committed just before its report was cut off.
        ASSERT_GE(revision, returned + done) << "round " << round;
        ASSERT_LE(revision, returned + std::uint64_t(began)) << "round " << round;
        returned = revision;
        ASSERT_EQ(reopened.state().materials.size() + 1, revision);  // one class, then materials
        ASSERT_TRUE(reopened.unavailablePayloads().empty()) << "round " << round;
        for (const PayloadReference& reference : allPayloads(reopened.state())) {
            ASSERT_NO_THROW(reopened.payloadData(reference)) << "round " << round;
        }
    }
    RecordProperty("killsInsideUpdate", killedInsideUpdate);
    RecordProperty("committedUpdates", std::to_string(returned));
    // The delays are spread so that a good share of the kills land inside update() itself
    // (the rest hit the payload stores before it, or the gap between two updates).
    EXPECT_GT(killedInsideUpdate, kKills / 5);
}

}  // namespace repository_process_test
}  // namespace velto
