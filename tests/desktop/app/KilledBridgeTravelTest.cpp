// The real agent bridge killed (SIGKILL) just before one of its writes to the library's store or
// its journal during a propose_note into a library of megabytes, counted through strace, not
// timed; then the library folder copied the ways students copy folders (to a new machine, from
// a backup, by a sync client), each way into a fresh folder: `cp -a`, `rsync -a`, and `tar`
// made and unpacked. All three give the files new inodes and keep their times. Every copy is
// opened by the real bridge (initialize, then a reading tool), and on a sample by the real app;
// then the folder the bridge died in, by the bridge. Wherever and however it is opened:
//  - the bridge answers, never stopping with "Velto context connection stopped…", and the app
//    opens the library with no alert over its window;
//  - the library holds what it held before the dead commit (the note absent) or what the commit
//    made (the note present, where the kill came after its commit point), the same in every
//    copy and in the folder itself;
//  - no journal is left to apply beside the store, and none was set aside as another file's.
// CI meets a sample of ten kill points (the first and the last write of each run of writes
// between syncs, two spread between them, and the journal's removal), the app on one way's copy
// at each, the ways taking turns; VELTO_DEAD_COMMIT_EVERY_POINT=1 meets every kill point, with
// the app on every copy. The table of kill points x ways x openers is printed.

#include <gtest/gtest.h>
#include <signal.h>

#include <QSize>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/model/ContextState.h"
#include "tests/desktop/app/DiagnosticRuns.h"
#include "tests/support/BridgeProcess.h"
#include "tests/support/FileTesting.h"
#include "tests/support/FolderTravel.h"
#include "tests/support/LargeLibrary.h"
#include "tests/support/LoopDrive.h"
#include "tests/support/OwnMounts.h"
#include "tests/support/RepositoryTesting.h"
#include "tests/support/StracedBridge.h"
#include "tests/support/TempDirectory.h"

namespace velto {
namespace killed_bridge_travel_test {

namespace fs = std::filesystem;
using testing::AppHome;
using testing::BridgeProcess;
using testing::BridgeRun;
using testing::ChildProcess;
using testing::FolderTravel;
using testing::nameOf;

const Uuid kConnectionID = fixtures::uuid(0x2C);
const Uuid kGrantID = fixtures::uuid(0x2D);
const std::string kNoteTitle = "Killed";
const std::string kNoteBody = "Proposed by a bridge that does not live to see it stored.";

const std::string kLongTitle = [] {
    std::string title;
    while (title.size() < 6'000) title += "Worked examples of the week, with the board notes. ";
    return title;
}();

bool everyPoint() {
    const char* every = std::getenv("VELTO_DEAD_COMMIT_EVERY_POINT");
    return every && *every && std::string(every) != "0";
}

std::string joined(const std::vector<std::string>& parts, const std::string& between) {
    std::string text;
    for (const std::string& part : parts) text += (text.empty() ? "" : between) + part;
    return text;
}

// ---------------------------------------------------------------------------------------------
// The bridge, as an agent client starts it

std::string request(int id, const std::string& method, const nlohmann::json& params) {
    return nlohmann::json{{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", params}}
               .dump() +
           "\n";
}

std::string initializeRequest() {
    return request(1, "initialize", {{"protocolVersion", "2025-06-18"}});
}

std::string proposeRequest() {
    return request(2, "tools/call",
                   {{"name", "propose_note"},
                    {"arguments",
                     {{"class_id", testing::kLargeLibraryClassID.string()},
                      {"title", kNoteTitle},
                      {"body", kNoteBody},
                      {"idempotency_key", kNoteTitle}}}});
}

std::string readingRequest() {
    return request(2, "tools/call",
                   {{"name", "list_classes"}, {"arguments", nlohmann::json::object()}});
}

std::vector<std::string> bridgeArguments(const fs::path& root) {
    return {"--root", root.string(), "--grant", kGrantID.string()};
}

// One run of the bridge on `root` under strace (`options` before the bridge's command line),
// given `input` and then the end of its standard input.
BridgeRun runUnderStrace(const fs::path& root, std::vector<std::string> options,
                         const std::string& input) {
    options.push_back(testing::defaultBridgeProgram());
    for (const std::string& argument : bridgeArguments(root)) options.push_back(argument);
    BridgeProcess process(options, testing::kStraceProgram);
    return process.communicate(input);
}

// ---------------------------------------------------------------------------------------------
// Where the bridge is killed

// Just before the bridge's `occurrence`-th call of `call` (strace counts each system call
// apart, from the bridge's start), which changes `file` of the library.
struct KillPoint {
    std::string call;  // "pwrite64" (SQLite's writes) or "unlink" (the journal's removal)
    int occurrence = 0;
    std::string file;  // "Library.store" or "Library.store-journal"
    int run = 0;       // writes of one file between two syncs make a run
};

// The file of a traced call: pwrite64(6</…/Library.store>, …) names it through -y,
// unlink("/…/Library.store-journal") in its argument.
std::string fileOfTracedCall(const std::string& line, std::size_t call) {
    const std::size_t begin = line.find_first_of("<\"", call);
    const std::size_t end = line.find_first_of(">\"", begin + 1);
    if (begin == std::string::npos || end == std::string::npos) return {};
    return fs::path(line.substr(begin + 1, end - begin - 1)).filename().string();
}

// The bridge's calls that change the store or its journal, in order, from its start through
// one undisturbed propose_note: SQLite's writes, and the journal's removal (the commit point).
std::vector<KillPoint> killPoints(const fs::path& root, const fs::path& trace) {
    std::vector<std::string> options =
        testing::straceArguments(trace.string(), "trace=pwrite64,unlink,fsync,fdatasync");
    options.insert(options.begin(), "-y");
    const BridgeRun run = runUnderStrace(root, options, initializeRequest() + proposeRequest());
    EXPECT_EQ(run.lines().size(), 2u) << "the undisturbed proposal: " << run.errors;

    std::map<std::string, int> calls;
    std::vector<KillPoint> points;
    int runOfWrites = 0;
    std::istringstream lines(testing::readFile(trace));
    for (std::string line; std::getline(lines, line);) {
        if (line.find(" fsync(") != std::string::npos ||
            line.find(" fdatasync(") != std::string::npos) {
            ++runOfWrites;
            continue;
        }
        for (const std::string call : {"pwrite64", "unlink"}) {
            const std::size_t at = line.find(" " + call + "(");
            if (at == std::string::npos) continue;
            const int occurrence = ++calls[call];
            const std::string file = fileOfTracedCall(line, at);
            if (file != "Library.store" && file != "Library.store-journal") continue;
            if (!points.empty() && (points.back().file != file || points.back().call != call))
                ++runOfWrites;
            points.push_back({call, occurrence, file, runOfWrites});
        }
    }
    return points;
}

// CI's sample: the first and the last write of each run (the journal's first page and its last,
// its header written again once synced, the store's first page and its last), two spread
// evenly between them, and the journal's removal.
bool inSample(const std::vector<KillPoint>& points, std::size_t index) {
    if (everyPoint()) return true;
    const auto inTheRun = [&](const KillPoint& point) { return point.run == points[index].run; };
    const std::size_t first =
        std::size_t(std::find_if(points.begin(), points.end(), inTheRun) - points.begin());
    const std::size_t length = std::size_t(std::count_if(points.begin(), points.end(), inTheRun));
    const std::size_t at = index - first;
    return at == 0 || at + 1 == length || at == length / 3 || at == length * 2 / 3;
}

std::string describe(const std::vector<KillPoint>& points, std::size_t index) {
    const KillPoint& point = points[index];
    if (point.call == "unlink") return "the journal's removal";
    const auto writes = std::count_if(points.begin(), points.end(),
                                      [](const KillPoint& p) { return p.call == "pwrite64"; });
    return "write " + std::to_string(point.occurrence) + " of " + std::to_string(writes) +
           (point.file == "Library.store" ? ", to the store" : ", to the journal");
}

// Runs the bridge's initialize and propose_note on `root`, killing it at `point`; whether it
// died there: after it opened the library and answered initialize, before it answered the
// proposal.
bool killedAt(const fs::path& root, const KillPoint& point) {
    const BridgeRun run = runUnderStrace(
        root,
        testing::straceArguments("/dev/null", "inject=" + point.call + ":signal=KILL:when=" +
                                                  std::to_string(point.occurrence)),
        initializeRequest() + proposeRequest());
    return run.lines().size() == 1;
}

// ---------------------------------------------------------------------------------------------
// What an opener met and left

enum class Holds { asBefore, asAfter, neither, nothing };

std::string nameOf(Holds holds) {
    switch (holds) {
        case Holds::asBefore:
            return "before";
        case Holds::asAfter:
            return "after";
        case Holds::neither:
            return "mixed";
        case Holds::nothing:
            return "torn";
    }
    return "?";
}

// What the store at `root` holds as it lies (read as it is, no journal applied): the document
// before the dead commit, the one the commit made (that document with the note), another one
// (parts of both), or nothing a reader can read. The reading bridge's own commit after its first
// read (the time it records on its connection) is set apart.
Holds whatTheStoreHolds(const fs::path& root, const ContextState& before) {
    const std::optional<std::string> stored = testing::documentAtThePath(root);
    if (!stored) return Holds::nothing;
    ContextState held;
    try {
        held = decodeLibraryDocument(*stored);
    } catch (const std::exception&) {
        return Holds::nothing;
    }
    const std::size_t notes = std::erase_if(held.proposals, [](const AgentProposal& proposal) {
        return proposal.title.str() == kNoteTitle && proposal.body.str() == kNoteBody;
    });
    std::uint64_t commits = notes;
    if (held.connections.size() != before.connections.size()) return Holds::neither;
    for (std::size_t c = 0; c < held.connections.size(); ++c) {
        AgentConnection& connection = held.connections[c];
        if (connection.verifiedAt == before.connections[c].verifiedAt) continue;
        connection.verifiedAt = before.connections[c].verifiedAt;
        connection.clientVersion = before.connections[c].clientVersion;
        ++commits;
    }
    if (notes > 1 || held.revision != before.revision + commits) return Holds::neither;
    held.revision = before.revision;
    if (!(held == before)) return Holds::neither;
    return notes == 1 ? Holds::asAfter : Holds::asBefore;
}

// What a journal in the folder means to SQLite: one whose header was synced (its first byte no
// longer zero) is hot, and rolled back by the next open.
enum class Journal { none, notHot, hot };

Journal journalBeside(const fs::path& root) {
    const fs::path journal = root / "Library.store-journal";
    if (!fs::exists(journal)) return Journal::none;
    if (fs::file_size(journal) == 0 || testing::readFile(journal).front() == '\0')
        return Journal::notHot;
    return Journal::hot;
}

std::string nameOf(Journal journal) {
    switch (journal) {
        case Journal::none:
            return "no journal";
        case Journal::notHot:
            return "a journal, not hot";
        case Journal::hot:
            return "a hot journal";
    }
    return "?";
}

struct Opening {
    std::vector<std::string> problems;  // short, for the table; none when all went well
    std::string why;                    // what the opener said, for a failure's message
    Holds holds = Holds::nothing;
};

// What the opener left in the folder: a journal to apply, a journal set aside under another
// name, and what the store holds.
void lookAtTheFolder(const fs::path& root, const ContextState& before, Opening& opening) {
    if (journalBeside(root) == Journal::hot) opening.problems.push_back("journal left");
    for (const std::string& entry : testing::entriesOf(root)) {
        if (entry.starts_with("Library.store-journal") && entry != "Library.store-journal")
            opening.problems.push_back("set aside");
    }
    opening.holds = whatTheStoreHolds(root, before);
}

// The bridge started on `root` as an agent client starts it: it opens the library at once.
// finish() asks it to initialize and list its classes, ends its input, and judges what it
// answered and left.
class BridgeOpening {
  public:
    explicit BridgeOpening(const fs::path& root)
        : root_(root), process_(bridgeArguments(root), testing::defaultBridgeProgram()) {}

    Opening finish(const ContextState& before) {
        const BridgeRun run = process_.communicate(initializeRequest() + readingRequest());
        Opening opening;
        const std::vector<std::string> replies = run.lines();
        if (replies.size() < 2) {
            opening.problems.push_back("stopped");
            opening.why = run.errors;
        } else if (nlohmann::json::parse(replies[1]).at("result").at("isError").get<bool>()) {
            opening.problems.push_back("refused");
            opening.why = replies[1];
        }
        lookAtTheFolder(root_, before, opening);
        return opening;
    }

  private:
    fs::path root_;
    BridgeProcess process_;
};

// The real app on `root` as a diagnostic launch: it shows its window, writes its ready receipt,
// renders what it shows 1.5 s later (an alert over the window, when it shows one) and quits by
// itself. It starts at once and is judged by finish(), so that the bridge's opens run
// meanwhile.
class AppOpening {
  public:
    AppOpening(const fs::path& root, const fs::path& out, std::string name)
        : root_(root),
          picture_(out / (name + ".png")),
          receipt_(out / (name + ".json")),
          name_(std::move(name)),
          app_(testing::launchReporting({"--profile-root", root.string(), "--demo",
                                         "--ready-receipt", receipt_.string(), "--render-preview",
                                         picture_.string()})) {}

    Opening finish(const ContextState& before) {
        Opening opening;
        const std::optional<int> exitCode = app_.exitCodeWithin(testing::kAppTimeout);
        if (!exitCode) {
            app_.kill(SIGKILL);
            app_.wait();
        }
        const std::vector<std::string> said = app_.readAllLines();
        if (testing::readFile(receipt_).find("\"libraryReady\" : true") == std::string::npos)
            opening.problems.push_back("not opened");
        if (testing::inspectPicture(picture_).size != QSize(1260, 820)) {
            opening.problems.push_back("alert");
            // The alert's sentence is in its picture only: kept where the screens are.
            const fs::path kept = testing::builtPath(VELTO_SCREENS_DIR) / "killed-bridge-travel" /
                                  picture_.filename();
            std::error_code ignored;
            fs::create_directories(kept.parent_path(), ignored);
            fs::copy_file(picture_, kept, fs::copy_options::overwrite_existing, ignored);
            opening.why = "what it showed is in " + kept.string();
        }
        if (exitCode != 0) {
            opening.problems.push_back("did not quit");
            opening.why += "; it said: " + joined(said, " / ");
        }
        lookAtTheFolder(root_, before, opening);
        return opening;
    }

  private:
    fs::path root_;
    fs::path picture_;
    fs::path receipt_;
    std::string name_;
    ChildProcess app_;
};

std::string cellOf(const Opening& opening) {
    std::vector<std::string> words{nameOf(opening.holds)};
    words.insert(words.end(), opening.problems.begin(), opening.problems.end());
    return joined(words, ", ");
}

void expectOpenedWhole(const Opening& opening, const std::string& where) {
    SCOPED_TRACE(where);
    EXPECT_TRUE(opening.problems.empty())
        << joined(opening.problems, ", ") << (opening.why.empty() ? "" : ": " + opening.why);
    EXPECT_TRUE(opening.holds == Holds::asBefore || opening.holds == Holds::asAfter)
        << "the store holds neither what it held before the dead commit nor what the commit "
           "made: "
        << nameOf(opening.holds);
}

// ---------------------------------------------------------------------------------------------
// The table the run prints

class OutcomeTable {
  public:
    OutcomeTable() {
        columns_ = {"killed before", "left beside the store", "in place: bridge"};
        for (FolderTravel way : testing::kEveryFolderTravel) {
            columns_.push_back(nameOf(way) + ": bridge");
            columns_.push_back(nameOf(way) + ": app");
        }
    }
    void startRow(const std::string& killedBefore, Journal left) {
        rows_.push_back(std::vector<std::string>(columns_.size(), "-"));
        rows_.back()[0] = killedBefore;
        rows_.back()[1] = nameOf(left);
    }
    void set(const std::string& column, const Opening& opening) {
        const auto at = std::find(columns_.begin(), columns_.end(), column);
        rows_.back()[std::size_t(at - columns_.begin())] = cellOf(opening);
    }
    void print(std::ostream& out) const {
        std::vector<std::size_t> widths(columns_.size());
        for (std::size_t c = 0; c < columns_.size(); ++c) {
            widths[c] = columns_[c].size();
            for (const auto& row : rows_) widths[c] = std::max(widths[c], row[c].size());
        }
        const auto line = [&](const std::vector<std::string>& cells) {
            for (std::size_t c = 0; c < cells.size(); ++c)
                out << (c == 0 ? "  " : " | ") << cells[c]
                    << std::string(widths[c] - cells[c].size(), ' ');
            out << "\n";
        };
        line(columns_);
        for (const auto& row : rows_) line(row);
    }

  private:
    std::vector<std::string> columns_;
    std::vector<std::vector<std::string>> rows_;
};

// A library of megabytes with a grant the bridge is started with.
void buildBridgeLibrary(const fs::path& root) {
    testing::buildLargeLibrary(root, 400, [](ContextState& state) {
        // Titles of a paragraph make a document of megabytes from few payload files: every open
        // audits each one, and strace stops the killed bridge at each of its calls.
        for (SourceMaterial& material : state.materials)
            material.title = Text(material.title.str() + ": " + kLongTitle);
        state.connections.push_back(fixtures::connection(kConnectionID));
        state.grants.push_back(
            fixtures::grant(kGrantID, kConnectionID, {testing::kLargeLibraryClassID}));
    });
}

// ---------------------------------------------------------------------------------------------

TEST(KilledBridgeTravelTest, AFolderCopiedAfterTheBridgeWasKilledAtItsStoreWritesOpensAsBefore) {
    // The home's temporary folder holds every library below: the app's diagnostic launch (its
    // receipt and picture) works on a library there.
    AppHome home;
    testing::TempDirectory temp(home.temporaryFolder(), "travel");
    const fs::path base = temp / "base";
    buildBridgeLibrary(base);
    const ContextState before = decodeLibraryDocument(*testing::documentAtThePath(base));
    const auto freshCopyOfBase = [&](const std::string& name) {
        fs::remove_all(temp / name);
        fs::copy(base, temp / name, fs::copy_options::recursive);
        return temp / name;
    };
    const std::vector<KillPoint> points = killPoints(freshCopyOfBase("counted"), temp / "trace");
    ASSERT_GT(points.size(), 10u);

    OutcomeTable table;
    int turn = 0;
    for (std::size_t index = 0; index < points.size(); ++index) {
        if (!inSample(points, index)) continue;
        const std::string killedBefore = describe(points, index);
        SCOPED_TRACE("killed before " + killedBefore);
        const fs::path crashed = freshCopyOfBase("crashed");
        ASSERT_TRUE(killedAt(crashed, points[index])) << "the bridge was not killed";
        table.startRow(killedBefore, journalBeside(crashed));

        // Every copy is made before anything opens the folder; the app opens one way's copy, the
        // ways taking turns.
        const fs::path travelled = temp / "travelled";
        fs::remove_all(travelled);
        fs::create_directories(travelled);
        std::vector<std::pair<FolderTravel, std::unique_ptr<AppOpening>>> apps;
        for (FolderTravel way : testing::kEveryFolderTravel) {
            if (!everyPoint() &&
                way != testing::kEveryFolderTravel[turn % std::size(testing::kEveryFolderTravel)])
                continue;
            const fs::path copy = travelled / (nameOf(way) + " for the app");
            testing::copyFolder(way, crashed, copy);
            apps.emplace_back(way, std::make_unique<AppOpening>(copy, temp / "app",
                                                                killedBefore + ", " + nameOf(way)));
        }
        for (FolderTravel way : testing::kEveryFolderTravel)
            testing::copyFolder(way, crashed, travelled / (nameOf(way) + " for the bridge"));
        std::set<std::string> wholeOutcomes;
        const auto record = [&](const std::string& column, const Opening& opening) {
            expectOpenedWhole(opening, column);
            table.set(column, opening);
            if (opening.holds == Holds::asBefore || opening.holds == Holds::asAfter)
                wholeOutcomes.insert(nameOf(opening.holds));
        };
        std::vector<std::pair<FolderTravel, std::unique_ptr<BridgeOpening>>> bridges;
        for (FolderTravel way : testing::kEveryFolderTravel) {
            bridges.emplace_back(way, std::make_unique<BridgeOpening>(
                                          travelled / (nameOf(way) + " for the bridge")));
        }
        for (auto& [way, bridge] : bridges)
            record(nameOf(way) + ": bridge", bridge->finish(before));
        record("in place: bridge", BridgeOpening(crashed).finish(before));
        for (auto& [way, app] : apps) record(nameOf(way) + ": app", app->finish(before));
        EXPECT_LE(wholeOutcomes.size(), 1u)
            << "the copies and the folder they came from hold different documents";
        ++turn;
    }
    std::cout << "  " << turn << " kill points of " << points.size() << "\n";
    table.print(std::cout);
}

// The drive the bridge died on taken away and plugged in again as its file system comes back:
// ext4 on another loop device (another device number, the same inodes), exFAT through FUSE (new
// inode numbers). The bridge and the app each open the libraries it left there, killed before
// its first write to the journal, a write to the store in the middle of its run, and the
// journal's removal, as before the dead commit.
class KilledBridgeDriveTest : public ::testing::TestWithParam<testing::FileSystem> {};

TEST_P(KilledBridgeDriveTest, ALibraryTheBridgeDiedInOpensAsBeforeOnceItsDriveIsBack) {
    if (!testing::insideOwnMounts()) return testing::runInsideOwnMounts();
    AppHome home;
    testing::TempDirectory temp(home.temporaryFolder(), "drive");
    testing::LoopDrive drive(temp / "drive", GetParam(), 512);
    if (!drive.mounted()) GTEST_SKIP() << drive.whyNot();
    const fs::path onDrive = temp / "drive";
    buildBridgeLibrary(onDrive / "base");
    const ContextState before =
        decodeLibraryDocument(*testing::documentAtThePath(onDrive / "base"));
    const auto copyOfBase = [&](const std::string& name) {
        fs::copy(onDrive / "base", onDrive / name, fs::copy_options::recursive);
        return onDrive / name;
    };
    const std::vector<KillPoint> points = killPoints(copyOfBase("counted"), temp / "trace");
    ASSERT_GT(points.size(), 10u);
    const auto firstStoreWrite = std::size_t(
        std::find_if(points.begin(), points.end(),
                     [](const KillPoint& point) { return point.file == "Library.store"; }) -
        points.begin());
    const std::size_t chosen[] = {0, (firstStoreWrite + points.size() - 1) / 2, points.size() - 1};

    std::vector<std::pair<std::string, fs::path>> crashed;
    for (const std::size_t index : chosen) {
        crashed.emplace_back(describe(points, index),
                             copyOfBase("crashed " + std::to_string(crashed.size() + 1)));
        ASSERT_TRUE(killedAt(crashed.back().second, points[index])) << crashed.back().first;
    }
    drive.plugInAgain();

    for (const auto& [killedBefore, root] : crashed) {
        SCOPED_TRACE(testing::nameOf(GetParam()) + ", killed before " + killedBefore +
                     ", opened once the drive was back");
        const Opening byTheBridge = BridgeOpening(root).finish(before);
        expectOpenedWhole(byTheBridge, "the bridge");
        const Opening byTheApp = AppOpening(root, temp / "app", killedBefore).finish(before);
        expectOpenedWhole(byTheApp, "the app");
        std::cout << "  " << testing::nameOf(GetParam()) << ", killed before " << killedBefore
                  << ": bridge " << cellOf(byTheBridge) << "; app " << cellOf(byTheApp) << "\n";
    }
}

INSTANTIATE_TEST_SUITE_P(PluggedInAgain, KilledBridgeDriveTest,
                         ::testing::Values(testing::FileSystem::ext4,
                                           testing::FileSystem::exfatThroughFuse),
                         [](const auto& info) {
                             return info.param == testing::FileSystem::ext4
                                        ? std::string("Ext4OnAnotherLoopDevice")
                                        : std::string("ExfatThroughFuseWithNewInodeNumbers");
                         });

}  // namespace killed_bridge_travel_test
}  // namespace velto
