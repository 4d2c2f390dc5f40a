// The real agent bridge proposing notes into a library of megabytes while a sync client replaces
// "Library.store" or writes over it, 0 to 100 ms after each propose_note was sent (the moments
// of the bridge's own refresh, build and commit, which a test cannot reach inside the child):
// a renamed copy, a sync client's file, a copy written in place, one cut to nothing and then
// written, a same-size twin whose header SQLite cannot tell from the file's.
//
// What happened in which order is read from the library folder's own notices (inotify): the
// bridge's commits make and remove the store's journal, and the test marks where each copy
// began and ended. After every round:
//  - A note the bridge said it proposed is in the file at the path, on top of the copy; or the
//    copy came after the bridge's last commit, and the file holds the copy alone.
//  - A note the bridge refused is not in the file, and the copy is there as it came.
//  - The bridge's next proposal keeps what the file holds.
// A copy written in place while a commit of the bridge's runs may be torn by the two writers:
// for those rounds only the last rule is checked.

#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bridge/BridgeServer.h"
#include "bridge/JSONValue.h"
#include "core/ContextRepository.h"
#include "tests/bridge/BridgeTesting.h"
#include "tests/support/BridgeProcess.h"
#include "tests/support/FaultRounds.h"
#include "tests/support/LargeLibrary.h"
#include "tests/support/RepositoryTesting.h"
#include "tests/support/SqliteIoMoments.h"

namespace velto {
namespace bridge_store_fault_test {

namespace fs = std::filesystem;
using namespace velto::testing;

const Uuid kConnectionID = fixtures::uuid(0x2C);
const Uuid kGrantID = fixtures::uuid(0x2D);

std::string copyMark(int round) {
    return "Copy " + fixedWidth(std::uint64_t(round));
}
std::string noteMark(int round, int which) {
    return "Note " + fixedWidth(std::uint64_t(round)) + "-" + std::to_string(which);
}

bool holds(const std::optional<std::string>& document, const std::string& mark) {
    return document && document->find(mark) != std::string::npos;
}

// The names of what was made, removed and renamed into the library folder, in order.
class FolderNotices {
  public:
    explicit FolderNotices(const fs::path& folder)
        : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        if (fd_ < 0 ||
            ::inotify_add_watch(fd_, folder.c_str(), IN_CREATE | IN_DELETE | IN_MOVED_TO) < 0) {
            throw std::runtime_error("inotify failed");
        }
    }
    FolderNotices(const FolderNotices&) = delete;
    FolderNotices& operator=(const FolderNotices&) = delete;
    ~FolderNotices() { ::close(fd_); }

    // Every notice since the last call, as "+name" (made), "-name" (removed), ">name" (renamed
    // into the folder).
    std::vector<std::string> take() {
        std::vector<std::string> notices;
        alignas(inotify_event) char buffer[65536];
        for (;;) {
            const ssize_t count = ::read(fd_, buffer, sizeof buffer);
            if (count <= 0) return notices;
            for (ssize_t at = 0; at < count;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                const char kind = (event->mask & IN_CREATE)   ? '+'
                                  : (event->mask & IN_DELETE) ? '-'
                                                              : '>';
                if (event->len > 0) notices.push_back(kind + std::string(event->name));
                at += ssize_t(sizeof(inotify_event) + event->len);
            }
        }
    }

  private:
    int fd_;
};

bool writesInPlace(StoreWrite way) {
    return way != StoreWrite::rename && way != StoreWrite::syncClient;
}

// A copy written in place is marked in the folder's notices where it begins and ends; a copy
// renamed into place shows as its rename.
constexpr const char* kCopyBegins = ".copy-begins";
constexpr const char* kCopyEnds = ".copy-ends";

void mark(const fs::path& root, const char* name) {
    writeFile(root / name, "");
    fs::remove(root / name);
}

// How the copy fell among the bridge's commits, as the notices tell it.
struct Order {
    bool tornPossible = false;      // a commit's journal lived while the copy was written in place
    bool commitBegunAfter = false;  // a journal was made after the copy was whole
};

Order orderOf(const std::vector<std::string>& notices, StoreWrite way) {
    Order order;
    bool copying = false;
    bool copied = false;
    bool journal = false;
    for (const std::string& notice : notices) {
        if (notice == std::string("+") + kCopyBegins) copying = true;
        if (notice == std::string("+") + kCopyEnds) copying = false, copied = true;
        if (!writesInPlace(way) && notice == ">Library.store") copied = true;
        if (notice == "+Library.store-journal") {
            journal = true;
            if (copied) order.commitBegunAfter = true;
        }
        if (notice == "-Library.store-journal") journal = false;
        if (copying && journal) order.tornPossible = true;
    }
    return order;
}

class BridgeStoreFault {
  public:
    BridgeStoreFault(const fs::path& root, int materials) : root_(root) {
        buildLargeLibrary(root_, materials, [](ContextState& state) {
            state.classes.front().title = Text(copyMark(0));
            state.connections.push_back(fixtures::connection(kConnectionID));
            state.grants.push_back(
                fixtures::grant(kGrantID, kConnectionID, {kLargeLibraryClassID}));
        });
        base_ = readFile(root_ / "Library.store");
        // Blobs written in the last moments are hashed again by every audit until their times
        // settle.
        std::this_thread::sleep_for(std::chrono::milliseconds(2100));
        bridge_.emplace(
            std::vector<std::string>{"--root", root_.string(), "--grant", kGrantID.string()});
        request("initialize", {{"protocolVersion", "2025-06-18"}});
        reply();
    }

    void run(const FaultRounds& rounds) {
        std::mt19937_64 random(rounds.seed);
        std::map<std::string, int> tally;
        FolderNotices notices(root_);
        for (int number = 1; number <= rounds.rounds; ++number) {
            StoreWrite way = kEveryStoreWrite[random() % std::size(kEveryStoreWrite)];
            const auto delay = std::chrono::microseconds(random() % 100'000);
            SCOPED_TRACE("seed " + std::to_string(rounds.seed) + ", round " +
                         std::to_string(number) + ": " + nameOf(way) + " " +
                         std::to_string(delay.count() / 1000) + " ms after propose_note");
            const std::string outcome = play(number, way, delay, notices);
            ++tally[nameOf(way) + ": " + outcome];
            if (::testing::Test::HasFailure()) break;
        }
        for (const auto& [what, count] : tally) std::cout << "  " << count << " x " << what << "\n";
        std::cout << std::flush;
    }

  private:
    void request(const std::string& method, const JSONValue& params) {
        bridge_->write(
            encodeJSONValue(
                {{"jsonrpc", "2.0"}, {"id", nextID_++}, {"method", method}, {"params", params}}) +
            "\n");
    }
    JSONValue reply() {
        const std::string line = bridge_->readLine();
        if (line.empty()) throw std::runtime_error("the bridge stopped answering");
        return decodeJSONValue(line);
    }
    void proposeNote(const std::string& title) {
        request("tools/call", {{"name", "propose_note"},
                               {"arguments",
                                {{"class_id", kLargeLibraryClassID.string()},
                                 {"title", title},
                                 {"body", "Written while the library was being replaced."},
                                 {"idempotency_key", title}}}});
    }
    // Whether the tool call answered by reply() succeeded.
    bool succeeded() { return !reply().at("result").at("isError").get<bool>(); }

    // Plays one round; says how it ended. `way` becomes the way the copy was written.
    std::string play(int number, StoreWrite& way, std::chrono::microseconds delay,
                     FolderNotices& notices) {
        // Each round begins from the library as built, so that proposals never pile up to the
        // grant's limits; the bridge follows the file put at the path.
        writeStoreNow(root_, base_, StoreWrite::rename);
        const std::string copy = sameSizeTwin(base_, copyMark(0), copyMark(number));
        const std::optional<std::string> copyDocument = [&] {
            writeFile(root_.parent_path() / "copy.store", copy);
            SqliteDatabase look = SqliteDatabase::openLook(root_.parent_path() / "copy.store");
            SqliteStatement payload = look.prepare("SELECT payload FROM Snapshot");
            std::optional<std::string> document;
            if (payload.step()) document = payload.columnBlob(0);
            fs::remove(root_.parent_path() / "copy.store");
            return document;
        }();
        notices.take();

        proposeNote(noteMark(number, 1));
        std::this_thread::sleep_for(delay);
        // A commit that came first has grown the file (SQLite writes a new document's pages
        // before it frees the old ones): bytes of another size are written over it and cut.
        if (way == StoreWrite::sameSizeRewrite &&
            fs::file_size(root_ / "Library.store") != copy.size())
            way = StoreWrite::rsyncInPlace;
        if (writesInPlace(way)) mark(root_, kCopyBegins);
        writeStoreNow(root_, copy, way);
        if (writesInPlace(way)) mark(root_, kCopyEnds);
        const bool proposed = succeeded();
        const Order order = orderOf(notices.take(), way);
        const std::optional<std::string> after = documentAtThePath(root_);
        const bool hasNote = holds(after, noteMark(number, 1));

        if (!order.tornPossible) {
            EXPECT_TRUE(holds(after, copyMark(number))) << "the copy was written over";
            if (!proposed) {
                EXPECT_FALSE(hasNote) << "a note the bridge refused is in the file";
                EXPECT_TRUE(after == copyDocument) << "the copy was changed";
            } else if (!hasNote) {
                EXPECT_TRUE(after == copyDocument)
                    << "the file holds neither the note nor the copy";
                EXPECT_FALSE(order.commitBegunAfter)
                    << "a note the bridge said it proposed is not in the file, and its commit "
                       "began after the copy came";
            }
        }

        // The next proposal keeps what the file holds.
        if (!after) writeStoreNow(root_, base_, StoreWrite::rename);
        const std::optional<std::string> looked = documentAtThePath(root_);
        proposeNote(noteMark(number, 2));
        EXPECT_TRUE(succeeded()) << "the next proposal failed";
        const std::optional<std::string> next = documentAtThePath(root_);
        EXPECT_TRUE(holds(next, noteMark(number, 2)));
        EXPECT_EQ(holds(next, copyMark(number)), holds(looked, copyMark(number)))
            << "the next proposal did not keep what the file held";
        EXPECT_EQ(holds(next, noteMark(number, 1)), holds(looked, noteMark(number, 1)))
            << "the next proposal did not keep what the file held";

        const std::string when = order.tornPossible ? "while a commit ran, " : "";
        if (!after) return when + "torn beyond reading";
        if (!proposed) return when + "told as failed";
        return when + (hasNote ? "the copy with the note" : "the copy alone");
    }

    fs::path root_;
    std::string base_;
    std::optional<BridgeProcess> bridge_;
    int nextID_ = 1;
};

TEST(BridgeStoreFaultTest, ACopyArrivingWhileTheBridgeProposesIsNeverWrittenOver) {
    TempDirectory temp;
    BridgeStoreFault fault(temp / "library", 3'000);
    fault.run(faultRounds(64));
}

// A document of 7.8 MB, whose commit the copy meets more often.
TEST(BridgeStoreFaultTest, ACopyArrivingWhileTheBridgeProposesIntoALargeLibraryIsNeverWrittenOver) {
    TempDirectory temp;
    BridgeStoreFault fault(temp / "library", 10'000);
    fault.run(faultRounds(16));
}

// A proposal whose every commit finds a new copy at the path (the bridge's server in this
// process, where its moments can be reached): the agent is told of a failure, in the one
// sentence it is shown for the library's own errors, and nothing is stored.
TEST(BridgeStoreFaultTest, AProposalThatNeverLandsIsAToolErrorAndStoresNothing) {
    IoMoments::install();
    BridgeLibrary library;
    const fs::path root = library.root();
    const std::string copy = editedStoreCopy(
        root, "retitled", [](ContextState& state) { state.classes.front().title = "Copy"; });
    BridgeServer server(root, kBridgeGrantID);
    server.handle(decodeJSONValue(kInitializeLine));
    const std::string store = (root / "Library.store").string();
    std::optional<JSONValue> reply;
    {
        IoMoments watch([&](const IoMoment& moment) {
            if (moment.journal && moment.call == IoCall::open && moment.path.starts_with(store))
                replaceStoreByRename(root, copy);
        });
        reply = server.handle({{"jsonrpc", "2.0"},
                               {"id", 2},
                               {"method", "tools/call"},
                               {"params",
                                {{"name", "propose_note"},
                                 {"arguments",
                                  {{"class_id", kBridgeClassID.string()},
                                   {"title", "A title"},
                                   {"body", "A body"},
                                   {"idempotency_key", "never-lands"}}}}}});
    }
    ASSERT_TRUE(reply.has_value());
    const JSONValue& result = reply->at("result");
    EXPECT_TRUE(result.at("isError").get<bool>());
    EXPECT_EQ(result.at("content").at(0).at("text").get<std::string>(),
              "The requested context is unavailable or invalid. Review Velto for the current "
              "proposal state.");
    EXPECT_TRUE(readFile(root / "Library.store") == copy) << "the copy was written to";
}

}  // namespace bridge_store_fault_test
}  // namespace velto
