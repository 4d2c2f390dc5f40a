// The library's store replaced or written over at random moments of the repository's own reads
// and commits, hundreds of times, as a sync client does it: a copy renamed over
// "Library.store", a sync client's file renamed over it, a copy written in place (cp, rsync
// --inplace, cut to nothing and then written), or a twin of the same size whose header SQLite
// cannot tell from the file's. The moments are SQLite's own calls on the store's files
// (tests/support/SqliteIoMoments.h) and the change's own run, chosen at random among those of an
// update or a refresh of a library whose document takes 2.3 MB, done by one of the two objects
// the desktop app keeps over the library (its main thread's and its worker's).
//
// After every round:
//  - A change told as made is in the file at the path, on top of the copy; or the copy came
//    after the change had landed, and the file holds the copy alone.
//  - A change told as failed is not in the file, and the copy is there as it came.
//  - The next look of both objects sees what the file holds, and the next change keeps it.
// A copy written in place while SQLite writes its own pages can be torn by the two writers,
// which no program can undo, and one written in place while the commit's last look reads the
// store (just before the first page) can be half read by it: for those rounds only the last rule
// is checked.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/ContextRepository.h"
#include "core/model/ContextState.h"
#include "platform/FileTimes.h"
#include "tests/support/FaultRounds.h"
#include "tests/support/LargeLibrary.h"
#include "tests/support/OwnMounts.h"
#include "tests/support/RepositoryTesting.h"
#include "tests/support/SqliteIoMoments.h"
#include "tests/support/WholeSecondTimesDrive.h"

namespace velto {
namespace store_fault_injection_test {

namespace fs = std::filesystem;
using namespace velto::testing;

constexpr int kMaterials = 3'000;

// The marks a round leaves in the library's first class: the copy's title, the change's course
// code and the probe's instructor, each of one width, so that every copy is a same-size twin.
std::string copyMark(int round) {
    return "Copy " + fixedWidth(std::uint64_t(round));
}
std::string changeMark(int round) {
    return "Change " + fixedWidth(std::uint64_t(round));
}
std::string probeMark(int round) {
    return "Probe " + fixedWidth(std::uint64_t(round));
}

// The mark of `kind` ("Copy ", ...) a document holds.
std::string markIn(const std::string& document, const std::string& kind) {
    const std::size_t at = document.find(kind);
    return at == std::string::npos ? std::string() : document.substr(at, kind.size() + 5);
}

// `document` as a change of the probe mark alone makes it: the mark and the revision one up.
std::string probed(std::string document, const std::string& mark) {
    document = sameSizeTwin(std::move(document), markIn(document, "Probe "), mark);
    const std::string key = "\"revision\":";
    const std::size_t at = document.find(key);
    if (at == std::string::npos) return document;
    const std::size_t digits = at + key.size();
    const std::size_t end = document.find_first_not_of("0123456789", digits);
    const std::uint64_t revision = std::stoull(document.substr(digits, end - digits));
    return document.replace(digits, end - digits, std::to_string(revision + 1));
}

bool writesInPlace(StoreWrite way) {
    return way != StoreWrite::rename && way != StoreWrite::syncClient;
}

enum class Operation { update, refresh };

// What one round chose.
struct Round {
    int number = 0;
    StoreWrite way = StoreWrite::rename;
    Operation operation = Operation::update;
    bool byWorker = false;
    // The moment the copy arrives at: its index among the operation's moments, one past the
    // last for a copy that arrives once the operation is done.
    int moment = 0;

    std::string describe(std::uint64_t seed) const {
        return "seed " + std::to_string(seed) + ", round " + std::to_string(number) + ": " +
               nameOf(way) + " during " +
               (operation == Operation::update ? "an update" : "a refresh") + " by the " +
               (byWorker ? "worker's" : "main") + " object, at moment " + std::to_string(moment);
    }
};

// What the round's operation did, as its moments showed it.
struct Watched {
    int moments = 0;
    bool arrived = false;
    bool arrivedInOperation = false;
    // The copy arrived once SQLite had begun writing the store's pages: an in-place copy may
    // then be torn.
    bool arrivedWhileSqliteWrote = false;
    // The copy arrived while SQLite held its write lock but had not yet written a page (it
    // wrote and synced the journal): the commit's last look is still to come.
    bool arrivedBeforeThePages = false;
    // A commit began (its journal was made) after the copy arrived.
    bool commitBegunAfter = false;
    // The moment the first write transaction ended, committed or not.
    std::optional<int> firstCommitEndedAt;
    std::optional<std::string> failure;
    bool failedAsReplaced = false;
};

class StoreFaultInjection {
  public:
    explicit StoreFaultInjection(fs::path root) : root_(std::move(root)) {
        IoMoments::install();
        buildLargeLibrary(root_, kMaterials, [](ContextState& state) {
            ClassEnrollment& first = state.classes.front();
            first.title = Text(copyMark(0));
            first.courseCode = Text(changeMark(0));
            first.instructor = Text(probeMark(0));
        });
        // Blobs written in the last moments are hashed again by every audit until their times
        // settle.
        std::this_thread::sleep_for(std::chrono::milliseconds(2100));
        main_.emplace(root_);
        worker_.emplace(root_, main_->heldDocument());
        lastGood_ = readFile(root_ / "Library.store");
    }

    // Runs the rounds; stops at the first round that fails.
    void run(const FaultRounds& rounds) {
        std::mt19937_64 random(rounds.seed);
        // How many moments an operation shows undisturbed, from the last ones of its kind (on a
        // file system of whole seconds, say, a look reads the file again, with more moments):
        // a refresh's that the copy came after; an update's up to the end of its first commit,
        // and a quarter more for reading it back (one that met the copy makes more tries).
        std::map<Operation, std::deque<int>> shown{
            {Operation::update, {countMoments(Operation::update)}},
            {Operation::refresh, {countMoments(Operation::refresh)}}};
        const auto expected = [&](Operation operation) {
            std::vector<int> last(shown[operation].begin(), shown[operation].end());
            std::nth_element(last.begin(), last.begin() + last.size() / 2, last.end());
            return last[last.size() / 2];
        };
        std::map<std::string, int> tally;
        for (int number = 1; number <= rounds.rounds; ++number) {
            Round round{.number = number,
                        .way = kEveryStoreWrite[random() % std::size(kEveryStoreWrite)],
                        .operation = random() % 5 == 0 ? Operation::refresh : Operation::update,
                        .byWorker = random() % 2 == 0};
            round.moment = int(random() % std::uint64_t(expected(round.operation) + 2));
            SCOPED_TRACE(round.describe(rounds.seed));
            Watched watched;
            const std::string outcome = play(round, watched);
            if (round.operation == Operation::update && watched.firstCommitEndedAt) {
                shown[round.operation].push_back(*watched.firstCommitEndedAt * 5 / 4);
            } else if (round.operation == Operation::refresh && !watched.arrivedInOperation) {
                shown[round.operation].push_back(watched.moments);
            }
            if (shown[round.operation].size() > 8) shown[round.operation].pop_front();
            ++tally[nameOf(round.way) + ": " + outcome];
            if (::testing::Test::HasFailure()) break;
        }
        for (const auto& [what, count] : tally) std::cout << "  " << count << " x " << what << "\n";
        std::cout << std::flush;
    }

  private:
    ContextRepository& doer(const Round& round) { return round.byWorker ? *worker_ : *main_; }
    ContextRepository& other(const Round& round) { return round.byWorker ? *main_ : *worker_; }

    bool isTheLibrarys(const IoMoment& moment) const {
        return std::string_view(moment.path).starts_with(root_.string() + "/");
    }

    // The moments an undisturbed operation shows, from the library as it is.
    int countMoments(Operation operation) {
        int count = 0;
        IoMoments watch([&](const IoMoment& moment) { count += isTheLibrarys(moment); });
        if (operation == Operation::update) {
            main_->update([&](ContextState&) { ++count; });
        } else {
            worker_->update([](ContextState&) {});
            count = 0;
            main_->refresh();
        }
        return count;
    }

    // Plays one round; says how it ended, and what its moments showed in `watched`.
    std::string play(const Round& round, Watched& watched) {
        const std::optional<std::string> before = documentAtThePath(root_);
        EXPECT_TRUE(before.has_value()) << "the round began on a library that cannot be read";
        if (!before) return "no library";
        const std::string copyDocument =
            sameSizeTwin(*before, markIn(*before, "Copy "), copyMark(round.number));
        const std::string copy = sameSizeTwin(readFile(root_ / "Library.store"),
                                              markIn(*before, "Copy "), copyMark(round.number));

        bool writing = false;
        bool pagesBegun = false;
        bool lookReading = false;
        const auto arrive = [&] {
            watched.arrived = true;
            watched.arrivedWhileSqliteWrote = pagesBegun || lookReading;
            watched.arrivedBeforeThePages = writing && !pagesBegun;
            // A commit that came first may have grown the file (SQLite writes a new document's
            // pages before it frees the old ones): bytes of another size are written and cut.
            const bool sameSize = fs::file_size(root_ / "Library.store") == copy.size();
            writeStoreNow(root_, copy,
                          round.way == StoreWrite::sameSizeRewrite && !sameSize
                              ? StoreWrite::rsyncInPlace
                              : round.way);
        };
        const auto moment = [&] {
            if (watched.moments++ == round.moment && !watched.arrived) arrive();
        };
        {
            IoMoments watch([&](const IoMoment& m) {
                if (!isTheLibrarys(m)) return;
                if (m.writableDatabase && m.call == IoCall::lock &&
                    m.argument >= SQLITE_LOCK_RESERVED)
                    writing = true;
                // Shown before the call: a copy arriving at the first page's write comes after
                // the commit's last look.
                if (writing && m.writableDatabase && m.call == IoCall::write) pagesBegun = true;
                if (m.writableDatabase && m.call == IoCall::unlock &&
                    m.argument <= SQLITE_LOCK_SHARED) {
                    if (writing && !watched.firstCommitEndedAt)
                        watched.firstCommitEndedAt = watched.moments;
                    writing = false;
                    pagesBegun = false;
                }
                if (m.journal && m.call == IoCall::open && watched.arrived)
                    watched.commitBegunAfter = true;
                // The commit's last look, reading the store through a connection of its own
                // just before the first page.
                lookReading = writing && !pagesBegun && !m.writableDatabase && !m.journal &&
                              m.call != IoCall::remove;
                moment();
            });
            try {
                if (round.operation == Operation::update) {
                    doer(round).update([&](ContextState& state) {
                        moment();
                        state.classes.front().courseCode = Text(changeMark(round.number));
                    });
                } else {
                    doer(round).refresh();
                }
            } catch (const LibraryReplacedError& error) {
                watched.failure = error.what();
                watched.failedAsReplaced = true;
            } catch (const std::exception& error) {
                watched.failure = error.what();
            }
        }
        watched.arrivedInOperation = watched.arrived;
        if (!watched.arrived) arrive();  // after the operation: the copy at rest

        const std::optional<std::string> after = documentAtThePath(root_);
        const bool torn = writesInPlace(round.way) && watched.arrivedWhileSqliteWrote;
        if (!torn) checkOutcome(round, watched, after, copyDocument);
        checkNextLookAndChange(round, after);
        const std::string when =
            !watched.arrivedInOperation       ? "at rest, "
            : watched.arrivedWhileSqliteWrote ? "while SQLite wrote or its last look read, "
            : watched.arrivedBeforeThePages   ? "between the journal and the first page, "
                                              : "";
        if (round.operation == Operation::refresh) return "refresh, " + when + "seen";
        if (!after) return "update, " + when + "torn beyond reading";
        const bool hasChange = after->find(changeMark(round.number)) != std::string::npos;
        if (watched.failure) return "update, " + when + "told as failed";
        return "update, " + when + (hasChange ? "the copy with the change" : "the copy alone");
    }

    void checkOutcome(const Round& round, const Watched& watched,
                      const std::optional<std::string>& after, const std::string& copyDocument) {
        ASSERT_TRUE(after.has_value()) << "the file at the path cannot be read";
        EXPECT_NE(after->find(copyMark(round.number)), std::string::npos)
            << "the copy was written over";
        if (round.operation == Operation::refresh) {
            EXPECT_FALSE(watched.failure) << *watched.failure;
            return;
        }
        const bool hasChange = after->find(changeMark(round.number)) != std::string::npos;
        if (watched.failure) {
            EXPECT_TRUE(watched.failedAsReplaced) << *watched.failure;
            EXPECT_FALSE(hasChange) << "a change told as failed is in the file";
            EXPECT_TRUE(*after == copyDocument) << "the copy was changed";
            return;
        }
        if (hasChange) return;
        EXPECT_TRUE(*after == copyDocument) << "the file holds neither the change nor the copy";
        EXPECT_FALSE(watched.commitBegunAfter)
            << "a change told as made is not in the file, and its commit began after the copy "
               "came";
    }

    // Both objects' next look sees what the file holds, and the next change keeps it.
    void checkNextLookAndChange(const Round& round, const std::optional<std::string>& after) {
        if (!after) {
            // Torn beyond reading: put a library back, as the student would.
            replaceStoreByRename(root_, lastGood_);
        }
        for (ContextRepository* each : {&doer(round), &other(round)}) {
            ASSERT_NO_THROW(each->refresh());
            const std::shared_ptr<const std::string> held = each->heldDocument().storedBytes;
            ASSERT_TRUE(held);
            if (after) {
                EXPECT_TRUE(*held == *after) << "a look did not see what the file holds";
            }
        }
        const std::optional<std::string> looked = documentAtThePath(root_);
        ASSERT_TRUE(looked.has_value());
        ASSERT_NO_THROW(other(round).update([&](ContextState& state) {
            state.classes.front().instructor = Text(probeMark(round.number));
        }));
        const std::optional<std::string> probedDocument = documentAtThePath(root_);
        ASSERT_TRUE(probedDocument.has_value());
        EXPECT_TRUE(*probedDocument == probed(*looked, probeMark(round.number)))
            << "the next change did not keep what the file held";
        lastGood_ = readFile(root_ / "Library.store");
    }

    fs::path root_;
    std::optional<ContextRepository> main_;
    std::optional<ContextRepository> worker_;
    std::string lastGood_;
};

TEST(StoreFaultInjectionTest, ACopyArrivingAtAnyMomentIsNeverWrittenOver) {
    TempDirectory temp;
    StoreFaultInjection injection(temp / "library");
    injection.run(faultRounds(120));
}

// The same on a file system whose times count whole seconds, where no time tells a same-size
// twin written in the second of the last commit.
TEST(StoreFaultInjectionTest, ACopyArrivingAtAnyMomentIsNeverWrittenOverWhereTimesAreWholeSeconds) {
    if (!insideOwnMounts()) return runInsideOwnMounts();
    TempDirectory temp;
    WholeSecondTimesDrive drive(temp / "drive");
    if (!drive.mounted()) GTEST_SKIP() << drive.whyNot();
    StoreFaultInjection injection(temp / "drive" / "library");
    injection.run(faultRounds(48));
}

// The same where the drive's clock runs 2.5 s behind this machine's, as a network server's may:
// times are judged on the drive's own clock.
TEST(StoreFaultInjectionTest,
     ACopyArrivingAtAnyMomentIsNeverWrittenOverWhereTheDrivesClockIsBehind) {
    if (!insideOwnMounts()) return runInsideOwnMounts();
    TempDirectory temp;
    WholeSecondTimesDrive drive(temp / "drive");
    if (!drive.mounted()) GTEST_SKIP() << drive.whyNot();
    runLocalClockAheadForTesting(2'500'000'000);
    StoreFaultInjection injection(temp / "drive" / "library");
    injection.run(faultRounds(24));
    runLocalClockAheadForTesting(0);
}

}  // namespace store_fault_injection_test
}  // namespace velto
