// The access audit file: appends under the lock, the 2,048-event bound, refusal of unsafe or
// damaged files, and appends of several bridge processes at once.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "bridge/BridgeAudit.h"
#include "bridge/BridgeFailure.h"
#include "platform/FileLock.h"
#include "tests/bridge/BridgeTesting.h"

namespace velto::testing {
namespace bridge_audit_test {

const Uuid kGrant = fixtures::uuid(201);

class BridgeAuditTest : public ::testing::Test {
  protected:
    std::filesystem::path file() const { return folder_ / "agent-access.json"; }
    std::vector<BridgeAuditEvent> events() const {
        return decodeJson<std::vector<BridgeAuditEvent>>(readFile(file()));
    }
    void writeEvents(std::size_t count) {
        std::vector<BridgeAuditEvent> list;
        for (std::size_t i = 0; i < count; ++i) {
            list.push_back({Instant{double(i)}, kGrant, "list_classes", "allowed"});
        }
        writeFile(file(), encodeJson(list, JsonWriter::Options{.escapeSlashes = true}));
    }
    std::string failureOf(std::string_view tool = "list_classes") {
        try {
            BridgeAudit::record(folder_.path(), kGrant, tool, "allowed");
        } catch (const BridgeFailure& failure) {
            return failure.message();
        } catch (const std::exception&) {
            return "(other error)";
        }
        return "(none)";
    }

    // The audit lies in a library's folder: its version file is there.
    void SetUp() override { writeFile(folder_ / "schema-version.json", "1"); }

    TempDirectory folder_{"velto-audit"};
};

TEST_F(BridgeAuditTest, TheFirstRecordCreatesBothFilesPrivately) {
    const Instant before = Instant::now();
    BridgeAudit::record(folder_.path(), kGrant, "resources/read", "allowed");
    const std::vector<BridgeAuditEvent> recorded = events();
    ASSERT_EQ(recorded.size(), 1u);
    EXPECT_EQ(recorded[0].grant, kGrant);
    EXPECT_EQ(recorded[0].tool, "resources/read");
    EXPECT_EQ(recorded[0].outcome, "allowed");
    EXPECT_GE(recorded[0].at.secondsSinceReferenceDate, before.secondsSinceReferenceDate);
    EXPECT_EQ(modeOf(file()), 0600u);
    EXPECT_EQ(modeOf(folder_ / ".agent-audit.lock"), 0600u);
    // The platform's defaults: seconds since 2001, escaped slashes, upper-case grant.
    const std::string text = readFile(file());
    EXPECT_NE(text.find(R"("tool":"resources\/read")"), std::string::npos);
    EXPECT_NE(text.find(kGrant.string()), std::string::npos);
}

// A folder with neither the library's store nor its version file (the empty mount point of a
// drive that is away) is given neither the audit nor its lock. Events that waited for the
// library to be back are placed by their time among those other bridges appended meanwhile.
TEST_F(BridgeAuditTest, AFolderWithoutALibraryIsGivenNothingAndEventsThatWaitedLandInOrder) {
    TempDirectory empty("velto-audit-empty");
    EXPECT_THROW(BridgeAudit::record(empty.path(), kGrant, "list_classes", "denied"),
                 BridgeFailure);
    EXPECT_TRUE(std::filesystem::is_empty(empty.path()));

    writeEvents(3);  // at 0, 1 and 2
    BridgeAudit::append(folder_.path(), {{Instant{1.5}, kGrant, "propose_note", "denied"},
                                         {Instant{5}, kGrant, "list_materials", "denied"}});
    std::vector<std::string> order;
    for (const BridgeAuditEvent& event : events()) {
        order.push_back(std::to_string(int(event.at.secondsSinceReferenceDate * 2)) + " " +
                        event.tool);
    }
    EXPECT_EQ(order, (std::vector<std::string>{"0 list_classes", "2 list_classes", "3 propose_note",
                                               "4 list_classes", "10 list_materials"}));
}

// Events a bridge kept after a write that landed but failed at its last step (the folder's sync)
// come again with its next write: each is in the file once.
TEST_F(BridgeAuditTest, AnEventThatLandedAlreadyIsNotWrittenTwice) {
    const BridgeAuditEvent landed = BridgeAudit::event(kGrant, "list_classes", "denied");
    BridgeAudit::append(folder_.path(), {landed});
    const BridgeAuditEvent next = BridgeAudit::event(kGrant, "propose_note", "allowed");
    BridgeAudit::append(folder_.path(), {landed, next});
    EXPECT_EQ(events(), (std::vector<BridgeAuditEvent>{landed, next}));
}

TEST_F(BridgeAuditTest, NamesOutsideTheCatalogueAreRecordedAsUnknown) {
    for (std::string_view name :
         {"list_classes", "resources/list", "tools/list", "LIST_CLASSES", "rm -rf /", ""}) {
        BridgeAudit::record(folder_.path(), kGrant, name, "denied");
    }
    std::vector<std::string> tools;
    for (const BridgeAuditEvent& event : events()) tools.push_back(event.tool);
    EXPECT_EQ(tools, (std::vector<std::string>{"list_classes", "resources/list", "unknown",
                                               "unknown", "unknown", "unknown"}));
}

TEST_F(BridgeAuditTest, AppendsKeepTheNewest2048Events) {
    // 2,049 appends: the first one is gone and the last one is last. The first two and the
    // last two are real appends; the 2,045 between them are written as the appends would have
    // written them (an fsync'd rewrite each made this test a minute long).
    BridgeAudit::record(folder_.path(), kGrant, "propose_note", "allowed");
    BridgeAudit::record(folder_.path(), kGrant, "list_classes", "allowed");
    std::vector<BridgeAuditEvent> prepared = events();
    ASSERT_EQ(prepared.size(), 2u);
    prepared.resize(2'047, prepared.back());
    writeFile(file(), encodeJson(prepared, JsonWriter::Options{.escapeSlashes = true}));

    BridgeAudit::record(folder_.path(), kGrant, "list_classes", "allowed");
    ASSERT_EQ(events().size(), 2'048u) << "a file just full keeps its oldest event";
    EXPECT_EQ(events().front().tool, "propose_note");
    BridgeAudit::record(folder_.path(), kGrant, "list_classes", "denied");

    std::vector<BridgeAuditEvent> recorded = events();
    ASSERT_EQ(recorded.size(), 2'048u);
    EXPECT_EQ(recorded.front().tool, "list_classes");
    EXPECT_EQ(recorded.front().outcome, "allowed");
    EXPECT_EQ(recorded.back().outcome, "denied");
    EXPECT_EQ(std::count_if(recorded.begin(), recorded.end(),
                            [](const BridgeAuditEvent& e) { return e.outcome == "denied"; }),
              1);
}

TEST_F(BridgeAuditTest, AFullFileDropsItsOldestEvent) {
    writeEvents(2'048);
    BridgeAudit::record(folder_.path(), kGrant, "propose_note", "denied");
    const std::vector<BridgeAuditEvent> recorded = events();
    ASSERT_EQ(recorded.size(), 2'048u);
    EXPECT_EQ(recorded.front().at.secondsSinceReferenceDate, 1.0);
    EXPECT_EQ(recorded.back().tool, "propose_note");
}

TEST_F(BridgeAuditTest, AFileAtTheSizeBoundIsReadAndOneByteMoreIsInvalid) {
    writeEvents(1);
    std::string text = readFile(file());
    text.insert(text.size() - 1, BridgeAudit::kMaximumFileBytes - text.size(), ' ');
    ASSERT_EQ(text.size(), BridgeAudit::kMaximumFileBytes);
    writeFile(file(), text);
    EXPECT_EQ(failureOf(), "(none)");
    EXPECT_EQ(events().size(), 2u);

    text = readFile(file());
    text.insert(text.size() - 1, BridgeAudit::kMaximumFileBytes + 1 - text.size(), ' ');
    writeFile(file(), text);
    EXPECT_EQ(failureOf(), "The local access audit is invalid.");
    EXPECT_EQ(readFile(file()), text);
}

TEST_F(BridgeAuditTest, UnsafeOrDamagedFilesAreRefusedAndLeftAlone) {
    // A link at the audit file's name, even to a valid audit elsewhere.
    TempDirectory elsewhere("velto-audit-target");
    writeFile(elsewhere / "real.json", "[]");
    std::filesystem::create_symlink(elsewhere / "real.json", file());
    EXPECT_EQ(failureOf(), "The local access audit is invalid.");
    EXPECT_TRUE(std::filesystem::is_symlink(file()));
    EXPECT_EQ(readFile(elsewhere / "real.json"), "[]");
    std::filesystem::remove(file());

    std::filesystem::create_directory(file());
    EXPECT_EQ(failureOf(), "The local access audit is invalid.");
    EXPECT_TRUE(std::filesystem::is_directory(file()));
    std::filesystem::remove(file());

    for (std::string_view damaged : {"{}", "[{\"at\":1}]", "not json", ""}) {
        writeFile(file(), damaged);
        EXPECT_EQ(failureOf(), "(other error)") << damaged;
        EXPECT_EQ(readFile(file()), damaged);
    }
    std::filesystem::remove(file());

    // A link at the lock file's name: the audit is unavailable and nothing is written.
    std::filesystem::remove(folder_ / ".agent-audit.lock");
    std::filesystem::create_symlink(elsewhere / "lock", folder_ / ".agent-audit.lock");
    EXPECT_EQ(failureOf(), "The local access audit is unavailable.");
    EXPECT_FALSE(std::filesystem::exists(elsewhere / "lock"));
    EXPECT_FALSE(std::filesystem::exists(file()));
}

// A bridge killed while it wrote the audit leaves the atomic write's temporary file; the next
// append removes such files, and nothing else that merely looks like one.
TEST_F(BridgeAuditTest, TemporaryFilesOfKilledWritersAreRemovedAndNothingElse) {
    const std::string leftover = ".agent-access.json.tmp-";
    const std::vector<std::string> removed = {leftover + Uuid::random().string(),
                                              leftover + Uuid::random().string()};
    for (const std::string& name : removed) writeFile(folder_ / name, "[{\"at\":");
    const std::string uuid = Uuid::random().string();
    const std::vector<std::string> kept = {leftover + "not-a-uuid", leftover + uuid + "x",
                                           ".window-context.json.tmp-" + uuid,
                                           "agent-access.json.tmp-" + uuid};
    for (const std::string& name : kept) writeFile(folder_ / name, "someone else's");
    const std::string folderName = leftover + Uuid::random().string();
    const std::string linkName = leftover + Uuid::random().string();
    std::filesystem::create_directory(folder_ / folderName);
    std::filesystem::create_symlink(folder_ / kept.front(), folder_ / linkName);

    BridgeAudit::record(folder_.path(), kGrant, "list_classes", "allowed");
    EXPECT_EQ(events().size(), 1u);
    for (const std::string& name : removed) {
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(folder_ / name)))
            << name;
    }
    for (const std::string& name : kept) EXPECT_EQ(readFile(folder_ / name), "someone else's");
    EXPECT_TRUE(std::filesystem::is_directory(folder_ / folderName));
    EXPECT_TRUE(std::filesystem::is_symlink(folder_ / linkName));
}

// Whether some process or thread waits for a flock on the file at `path` (a line "->" of
// /proc/locks names its inode).
bool someoneWaitsToLock(const std::filesystem::path& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) return false;
    const std::string inode = ":" + std::to_string(status.st_ino) + " ";
    std::ifstream locks("/proc/locks");
    for (std::string line; std::getline(locks, line);) {
        if (line.find("->") != std::string::npos && line.find(inode) != std::string::npos)
            return true;
    }
    return false;
}

// Another bridge writing at this moment holds the audit lock while its temporary file exists:
// an append waits for the lock before it looks for leftovers, so that file is never taken.
TEST_F(BridgeAuditTest, ALiveWritersTemporaryFileIsLeftAlone) {
    // Declared first, so that whatever happens the writer's lock goes before the append is
    // waited for.
    std::jthread append;
    FileLock writer = FileLock::open(Folder::open(folder_.path()), ".agent-audit.lock");
    writer.lock(FileLock::Mode::exclusive);
    const std::filesystem::path writing =
        folder_ / (".agent-access.json.tmp-" + Uuid::random().string());
    writeFile(writing, "[]");

    append = std::jthread(
        [&] { BridgeAudit::record(folder_.path(), kGrant, "list_classes", "allowed"); });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!someoneWaitsToLock(folder_ / ".agent-audit.lock") &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(someoneWaitsToLock(folder_ / ".agent-audit.lock"));
    ASSERT_TRUE(std::filesystem::exists(writing));

    // The live writer finishes as writers do: its file becomes the audit, then the lock goes.
    std::filesystem::rename(writing, file());
    writer.unlock();
    append.join();
    EXPECT_EQ(events().size(), 1u);
}

TEST(BridgeAuditProcesses, TwoBridgesAppendingAtOnceLoseNothing) {
    BridgeLibrary library;
    constexpr int kCallsPerBridge = 60;
    std::string input = kInitializeLine;
    for (int i = 0; i < kCallsPerBridge; ++i) {
        input += R"({"jsonrpc":"2.0","id":)" + std::to_string(i + 2) +
                 R"(,"method":"resources/list"})"
                 "\n";
    }
    BridgeProcess first(library.arguments());
    BridgeProcess second(library.arguments());
    BridgeRun firstRun, secondRun;
    std::thread other([&] { secondRun = second.communicate(input); });
    firstRun = first.communicate(input);
    other.join();
    EXPECT_EQ(firstRun.status, 0);
    EXPECT_EQ(secondRun.status, 0);
    EXPECT_EQ(firstRun.lines().size(), std::size_t(kCallsPerBridge + 1));
    EXPECT_EQ(secondRun.lines().size(), std::size_t(kCallsPerBridge + 1));
    const auto recorded =
        decodeJson<std::vector<BridgeAuditEvent>>(readFile(library.root() / "agent-access.json"));
    EXPECT_EQ(recorded.size(), std::size_t(2 * kCallsPerBridge));
}

}  // namespace bridge_audit_test
}  // namespace velto::testing
