// The bridge program seen from outside: its command line, start-up checks, line framing and
// how it stops. Each test runs the real binary and compares its output byte for byte.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "bridge/BridgeAudit.h"
#include "core/LibraryFolder.h"
#include "tests/bridge/BridgeTesting.h"
#include "tests/support/OwnMounts.h"

namespace velto::testing {
namespace bridge_program_test {

const std::string kUsage = "Usage: VeltoAgentBridge --root /absolute/context/root --grant UUID\n";
const std::string kStop =
    "Velto context connection stopped: unavailable root, grant, or invalid input.\n";
const std::string kPingReply = R"({"id":7,"jsonrpc":"2.0","result":{}})";
const std::string kPing = R"({"jsonrpc":"2.0","id":7,"method":"ping"})";
const std::string kParseError =
    R"({"error":{"code":-32700,"message":"Invalid JSON."},"id":null,"jsonrpc":"2.0"})";

// The file names of the shared libraries a running process has mapped.
std::string mappedLibraries(pid_t pid) {
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    std::string names;
    for (std::string line; std::getline(maps, line);) {
        const std::size_t slash = line.rfind('/');
        if (slash != std::string::npos && line.find(".so", slash) != std::string::npos) {
            names += line.substr(slash + 1) + "\n";
        }
    }
    return names;
}

TEST(BridgeProgram, HelpAndVersionGoToStandardOutput) {
    const BridgeRun help = runBridgeProgram({"--help"});
    EXPECT_EQ(help.output,
              "VeltoAgentBridge --root /absolute/context/root --grant UUID\n"
              "Local scoped MCP over stdio. No network listener. Create/revoke grants in Velto "
              "Desktop.\n");
    EXPECT_EQ(help.errors, "");
    EXPECT_EQ(help.status, 0);

    const BridgeRun version = runBridgeProgram({"--version"});
    EXPECT_EQ(version.output, "VeltoAgentBridge 1.1.0\n");
    EXPECT_EQ(version.errors, "");
    EXPECT_EQ(version.status, 0);
}

TEST(BridgeProgram, EveryOtherCommandLineIsAUsageError) {
    const std::string grant = kBridgeGrantID.string();
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"--HELP"},
        {"--help", "--version"},
        {"--version", "extra"},
        {"--grant", grant, "--root", "/tmp"},
        {"--root", "relative/folder", "--grant", grant},
        {"--root", "", "--grant", grant},
        {"--root", "/tmp", "--grant", "not-a-uuid"},
        {"--root", "/tmp", "--grant", grant.substr(1)},
        {"--root=/tmp", "--grant", grant},
        {"--root", "/tmp", "--grant", grant, "--root"},
        {"--root", "/tmp", "--root", grant},
    };
    for (const auto& arguments : cases) {
        const BridgeRun run = runBridgeProgram(arguments, "{}\n");
        EXPECT_EQ(run.output, "") << ::testing::PrintToString(arguments);
        EXPECT_EQ(run.errors, kUsage) << ::testing::PrintToString(arguments);
        EXPECT_EQ(run.status, 64) << ::testing::PrintToString(arguments);
    }
}

TEST(BridgeProgram, AMissingOrLinkedLibraryStopsWithoutCreatingFiles) {
    TempDirectory folder("velto-bridge");
    const std::string grant = kBridgeGrantID.string();
    std::filesystem::create_directory(folder / "empty");
    BridgeLibrary library;
    std::filesystem::create_directory_symlink(library.root(), folder / "linked");
    std::filesystem::create_directory(folder / "storeLinked");
    std::filesystem::create_symlink(library.root() / "Library.store",
                                    folder / "storeLinked" / "Library.store");
    std::filesystem::create_directory(folder / "storeFolder");
    std::filesystem::create_directory(folder / "storeFolder" / "Library.store");
    // A pipe would block a reader that opened it.
    std::filesystem::create_directory(folder / "storePipe");
    ASSERT_EQ(::mkfifo((folder / "storePipe" / "Library.store").c_str(), 0600), 0);

    const std::vector<std::filesystem::path> roots = {
        folder / "missing",     folder / "empty",       folder / "linked",
        folder / "storeLinked", folder / "storeFolder", folder / "storePipe"};
    const std::vector<std::string> libraryBefore = entriesOf(library.root());
    for (const auto& root : roots) {
        const bool existed = std::filesystem::exists(root);
        const std::vector<std::string> before =
            existed ? entriesOf(root) : std::vector<std::string>{};
        const BridgeRun run =
            runBridgeProgram({"--root", root.string(), "--grant", grant}, kInitializeLine);
        EXPECT_EQ(run.output, "") << root;
        EXPECT_EQ(run.errors, kStop) << root;
        EXPECT_EQ(run.status, 1) << root;
        EXPECT_EQ(std::filesystem::exists(root), existed) << root;
        if (existed) {
            EXPECT_EQ(entriesOf(root), before) << root;
        }
    }
    EXPECT_EQ(entriesOf(library.root()), libraryBefore);
}

// The bridge opens the library at start-up, under the library's lock: started while another
// process holds it, it waits (it does not give up) and answers once the lock is free.
TEST(BridgeProgram, ABridgeStartedWhileTheLibraryIsLockedAnswersOnceItIsFree) {
    BridgeLibrary library;
    std::optional<LibraryLock> held =
        LibraryLock::acquire(library.root(), LibraryLock::Mode::exclusive);
    std::atomic<bool> released = false;
    std::jthread holder([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        released = true;
        held.reset();
    });
    BridgeProcess process(library.arguments());
    process.write(kInitializeLine + kPing + "\n");
    EXPECT_NE(process.readLine().find(R"("serverInfo")"), std::string::npos);
    EXPECT_TRUE(released) << "answered before the library was opened";
    EXPECT_EQ(process.readLine(), kPingReply);
    process.closeInput();
    EXPECT_EQ(process.wait(), 0);
}

// Every agent session starts a bridge, so what it loads before its first replies is start-up
// time: the URL library (with the dozens of libraries it brings) and OpenSSL wait until a
// request needs an address; one that does still gets it parsed.
TEST(BridgeProgram, StartsWithoutLoadingTheURLOrTLSLibraries) {
    BridgeLibrary library;
    BridgeProcess process(library.arguments());
    process.write(kInitializeLine + kPing + "\n");
    EXPECT_NE(process.readLine().find(R"("serverInfo")"), std::string::npos);
    EXPECT_EQ(process.readLine(), kPingReply);
    const std::string atStart = mappedLibraries(process.pid());
    EXPECT_NE(atStart.find("libsqlite3.so"), std::string::npos) << atStart;
    for (const char* later : {"libcurl", "libssl", "libcrypto.so", "libgnutls", "libkrb5"}) {
        EXPECT_EQ(atStart.find(later), std::string::npos) << later << " in:\n" << atStart;
    }

    process.write(
        R"({"jsonrpc":"2.0","id":8,"method":"resources/read","params":{"uri":"velto://class/)" +
        kBridgeClassID.string() + R"(/context"}})" + "\n");
    EXPECT_NE(process.readLine().find(R"("contents")"), std::string::npos);
    EXPECT_NE(mappedLibraries(process.pid()).find("libcurl"), std::string::npos);
    process.closeInput();
    EXPECT_EQ(process.wait(), 0);
}

// The stored document of the library, and a way to replace it as another tool (or a damaged
// disk) might, outside the repository's transactions.
std::string storedDocument(const std::filesystem::path& root) {
    SqliteDatabase store = openStoreDirectly(root);
    SqliteStatement row = store.prepare("SELECT payload FROM Snapshot");
    EXPECT_TRUE(row.step());
    return row.columnBlob(0);
}
void storeDocument(const std::filesystem::path& root, const std::string& document) {
    SqliteDatabase store = openStoreDirectly(root);
    store.prepare("UPDATE Snapshot SET payload = ?").bindBlob(1, document).run();
}

// The ways a sound store can hold a document that no longer reads.
std::vector<std::pair<std::string, std::string>> damagedDocuments(const std::string& document) {
    JSONValue materialsAnObject = decodeJSONValue(document);
    materialsAnObject["materials"] = JSONValue::object();
    return {{"not JSON", "{not json"},
            {"cut off", document.substr(0, document.size() / 2)},
            {"materials an object", encodeJSONValue(materialsAnObject)}};
}

// A library that cannot be opened (another version, a document that does not read or breaks
// its rules) stops the bridge at start-up, before it answers anything: the stop line, status
// 1, and the library left as it was.
TEST(BridgeProgram, ALibraryThatCannotBeOpenedStopsTheBridgeBeforeItAnswers) {
    BridgeLibrary library;
    const std::filesystem::path root = library.root();
    const std::string sound = storedDocument(root);
    const std::string store = readFile(root / "Library.store");
    auto withMember = [&](const char* name, JSONValue value) {
        JSONValue document = decodeJSONValue(sound);
        document[name] = std::move(value);
        return [text = encodeJSONValue(document), &root] { storeDocument(root, text); };
    };
    std::vector<std::pair<std::string, std::function<void()>>> cases = {
        {"a version file of version 2", [&] { writeFile(root / "schema-version.json", "2"); }},
        {"a stored row of version 2",
         [&] { openStoreDirectly(root).prepare("UPDATE Snapshot SET schemaVersion = 2").run(); }},
        {"a document of version 2", withMember("schemaVersion", 2)},
        {"a document of revision -1", withMember("revision", -1)},
    };
    for (const auto& [name, damaged] : damagedDocuments(sound)) {
        cases.emplace_back(name, [&root, text = damaged] { storeDocument(root, text); });
    }
    for (const auto& [name, arrange] : cases) {
        SCOPED_TRACE(name);
        arrange();
        const std::vector<std::string> entries = entriesOf(root);
        const std::string arranged = readFile(root / "Library.store");
        const BridgeRun run = library.run(kInitializeLine + kPing + "\n");
        EXPECT_EQ(run.output, "");
        EXPECT_EQ(run.errors, kStop);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(entriesOf(root), entries);
        EXPECT_TRUE(readFile(root / "Library.store") == arranged) << "the store was written to";
        writeFile(root / "schema-version.json", "1");
        replaceStoreByRename(root, store);
    }
    EXPECT_EQ(library.run(kPing + "\n").lines(), std::vector<std::string>{kPingReply});
}

// Once serving, the library is read again at every request: a document damaged in between is
// refused to the agent in the general sentence (never as its own bad JSON), nothing is
// written, and the request after the document is whole again is answered.
TEST(BridgeProgram, ADocumentDamagedWhileServingIsRefusedUntilItIsWholeAgain) {
    BridgeLibrary library;
    const std::string sound = storedDocument(library.root());
    const std::string toolsList = R"({"jsonrpc":"2.0","id":9,"method":"tools/list"})"
                                  "\n";
    BridgeProcess process(library.arguments());
    process.write(kInitializeLine + toolsList);
    EXPECT_NE(process.readLine().find(R"("serverInfo")"), std::string::npos);
    EXPECT_NE(process.readLine().find(R"("tools")"), std::string::npos);
    for (const auto& [name, damaged] : damagedDocuments(sound)) {
        SCOPED_TRACE(name);
        storeDocument(library.root(), damaged);
        const std::string store = readFile(library.root() / "Library.store");
        process.write(toolsList);
        EXPECT_EQ(process.readLine(),
                  errorLine("9", -32602,
                            "The requested context is unavailable or invalid. Review Velto for "
                            "the current proposal state."));
        EXPECT_EQ(readFile(library.root() / "Library.store"), store);
    }
    storeDocument(library.root(), sound);
    process.write(toolsList);
    EXPECT_NE(process.readLine().find(R"("tools")"), std::string::npos);
    process.closeInput();
    EXPECT_EQ(process.readAllErrors(), "");
    EXPECT_EQ(process.wait(), 0);
}

// The bridge never makes a library: a store that holds none (half a copy, another program's
// file) stops it at start-up, before it answers anything, and one that takes the library's
// place while it serves is refused until a library is back; neither is written to, nor is
// anything made beside it (a database in WAL mode is not taken out of it, nor given a -wal or
// -shm file).
TEST(BridgeProgram, AStoreWithoutALibraryIsNeverMadeOne) {
    BridgeLibrary library;
    const std::filesystem::path store = library.root() / "Library.store";
    const std::string sound = readFile(store);
    const std::string toolsList = R"({"jsonrpc":"2.0","id":9,"method":"tools/list"})"
                                  "\n";
    const std::filesystem::path scratch = library.root().parent_path();
    const std::pair<const char*, std::string> replacements[] = {
        {"empty file", ""},
        {"another table", storeWithoutALibraryTable(scratch)},
        {"another table in WAL mode", inWalMode(scratch, storeWithoutALibraryTable(scratch))}};
    for (const auto& [name, bytes] : replacements) {
        SCOPED_TRACE(name);
        replaceStoreByRename(library.root(), bytes);
        const std::vector<std::string> entries = entriesOf(library.root());
        const BridgeRun run = library.run(kInitializeLine + toolsList);
        EXPECT_EQ(run.output, "");
        EXPECT_EQ(run.errors, kStop);
        EXPECT_EQ(run.status, 1);
        EXPECT_TRUE(readFile(store) == bytes) << "the store was written to";
        EXPECT_EQ(entriesOf(library.root()), entries);

        replaceStoreByRename(library.root(), sound);
        BridgeProcess process(library.arguments());
        process.write(kInitializeLine + toolsList);
        EXPECT_NE(process.readLine().find(R"("serverInfo")"), std::string::npos);
        EXPECT_NE(process.readLine().find(R"("tools")"), std::string::npos);
        replaceStoreByRename(library.root(), bytes);
        const std::vector<std::string> servedEntries = entriesOf(library.root());
        process.write(toolsList);
        EXPECT_EQ(process.readLine(),
                  errorLine("9", -32602,
                            "The requested context is unavailable or invalid. Review Velto for "
                            "the current proposal state."));
        EXPECT_TRUE(readFile(store) == bytes) << "the store was written to";
        EXPECT_EQ(entriesOf(library.root()), servedEntries);
        replaceStoreByRename(library.root(), sound);
        process.write(toolsList);
        EXPECT_NE(process.readLine().find(R"("tools")"), std::string::npos);
        process.closeInput();
        EXPECT_EQ(process.readAllErrors(), "");
        EXPECT_EQ(process.wait(), 0);
    }
}

// A bridge whose library folder is found empty while it serves: the mount point of a drive
// that is away, or (where nothing can be mounted) an empty folder put in the library's place.
// Its requests are refused, and nothing at all is made in the folder: not the audit of the
// refusals, the audit's lock, the library's lock, a payloads folder. The refusals' "denied"
// events wait in the bridge, and land in the library's own audit, in time order, once the
// library is back.
void servesAnEmptiedFolder(const std::vector<std::string>& arguments,
                           const std::filesystem::path& served,
                           const std::function<void()>& takeAway,
                           const std::function<void()>& bringBack) {
    const std::string generic =
        "The requested context is unavailable or invalid. Review Velto for the current "
        "proposal state.";
    auto call = [](int id, const std::string& tool, const std::string& arguments = "{}") {
        return R"({"jsonrpc":"2.0","id":)" + std::to_string(id) +
               R"(,"method":"tools/call","params":{"name":")" + tool + R"(","arguments":)" +
               arguments + "}}\n";
    };
    auto request = [](int id, const std::string& method) {
        return R"({"jsonrpc":"2.0","id":)" + std::to_string(id) + R"(,"method":")" + method +
               "\"}\n";
    };
    BridgeProcess process(arguments);
    process.write(kInitializeLine + call(2, "list_classes"));
    EXPECT_NE(process.readLine().find(R"("serverInfo")"), std::string::npos);
    EXPECT_NE(process.readLine().find(R"("isError":false)"), std::string::npos);

    takeAway();
    ASSERT_TRUE(std::filesystem::is_empty(served));
    process.write(call(3, "list_classes") + call(4, "propose_note") + request(5, "tools/list") +
                  request(6, "resources/list") + kPing + "\n");
    EXPECT_EQ(process.readLine(), toolResultLine("3", generic, true));
    EXPECT_EQ(process.readLine(), toolResultLine("4", generic, true));
    EXPECT_EQ(process.readLine(), errorLine("5", -32602, generic));
    EXPECT_EQ(process.readLine(), errorLine("6", -32602, generic));
    EXPECT_EQ(process.readLine(), kPingReply);
    EXPECT_EQ(entriesOf(served), std::vector<std::string>{}) << "made in the emptied folder";

    bringBack();
    process.write(kPing + "\n");
    EXPECT_EQ(process.readLine(), kPingReply);
    process.closeInput();
    EXPECT_EQ(process.wait(), 0);
    const auto events =
        decodeJson<std::vector<BridgeAuditEvent>>(readFile(served / "agent-access.json"));
    std::vector<std::string> recorded;
    for (const BridgeAuditEvent& event : events)
        recorded.push_back(event.tool + " " + event.outcome);
    EXPECT_EQ(recorded, (std::vector<std::string>{"list_classes allowed", "list_classes denied",
                                                  "propose_note denied"}));
    EXPECT_TRUE(std::is_sorted(events.begin(), events.end(),
                               [](const auto& a, const auto& b) { return a.at < b.at; }));
}

TEST(BridgeProgram, AnEmptiedLibraryFolderIsGivenNothingAndItsEventsLandOnceItIsBack) {
    BridgeLibrary library;
    const std::filesystem::path root = library.root();
    const std::filesystem::path away = root.parent_path() / "away";
    servesAnEmptiedFolder(
        library.arguments(), root,
        [&] {
            std::filesystem::rename(root, away);
            std::filesystem::create_directory(root);
        },
        [&] {
            std::filesystem::remove(root);
            std::filesystem::rename(away, root);
        });
}

// The same with the library on a drive mounted at the folder the bridge serves, pulled out
// while the bridge has its files open.
TEST(BridgeProgram, ALibraryOnADriveThatIsPulledOutIsGivenNothingUntilItIsBack) {
    if (::geteuid() != 0) GTEST_SKIP() << "mounting a drive needs root";
    if (!insideOwnMounts()) return runInsideOwnMounts();
    BridgeLibrary library;
    TempDirectory folder("velto-drive");
    const std::filesystem::path mountPoint = folder / "mounted";
    BoundDrive drive(library.root(), mountPoint);
    servesAnEmptiedFolder(
        {"--root", mountPoint.string(), "--grant", kBridgeGrantID.string()}, mountPoint,
        [&] { drive.detach(); }, [&] { drive.mount(); });
    EXPECT_TRUE(std::filesystem::exists(library.root() / "agent-access.json"))
        << "written on the drive";
}

TEST(BridgeProgram, EmptyInputEndsQuietly) {
    BridgeLibrary library;
    const BridgeRun run = library.run("");
    EXPECT_EQ(run.output, "");
    EXPECT_EQ(run.errors, "");
    EXPECT_EQ(run.status, 0);
}

TEST(BridgeProgram, LinesAreFramedByLineFeeds) {
    BridgeLibrary library;
    // An empty line is skipped, a line of spaces is not JSON, CRLF works like LF, and a last
    // line without its line feed is never answered.
    const BridgeRun run = library.run(kPing + "\n\n   \n" + kPing + "\r\n" +
                                      R"({"jsonrpc":"2.0","id":8,"method":"ping"})");
    EXPECT_EQ(run.lines(), (std::vector<std::string>{kPingReply, kParseError, kPingReply}));
    EXPECT_EQ(run.errors, "");
    EXPECT_EQ(run.status, 0);
}

// Every byte of a line counts: a zero byte ends nothing, so a line that holds one anywhere is
// not JSON, however valid what comes before it.
TEST(BridgeProgram, ALineHoldingAZeroByteIsNotJSON) {
    BridgeLibrary library;
    using namespace std::string_literals;
    const std::vector<std::string> lines = {
        kPing + "\0garbage{{{"s,
        kPing + "\0"s,
        R"({"jsonrpc":"2.0","id":7,"method":"pi)" + "\0"s + R"(ng"})",
        "\0"s + kPing,
    };
    std::string input;
    for (const std::string& line : lines) input += line + "\n";
    const BridgeRun run = library.run(input + kPing + "\n");
    EXPECT_EQ(run.lines(), (std::vector<std::string>{kParseError, kParseError, kParseError,
                                                     kParseError, kPingReply}));
    EXPECT_EQ(run.status, 0);
}

TEST(BridgeProgram, ARequestSplitOverWritesIsAnsweredWhenItsLineEnds) {
    BridgeLibrary library;
    BridgeProcess process(library.arguments());
    process.write(kPing.substr(0, 10));
    process.write(kPing.substr(10) + "\n" + kPing + "\n");
    EXPECT_EQ(process.readLine(), kPingReply);
    EXPECT_EQ(process.readLine(), kPingReply);
    process.closeInput();
    EXPECT_EQ(process.readLine(), "");
    EXPECT_EQ(process.wait(), 0);
}

TEST(BridgeProgram, ALineOfTheLimitIsHandledAndOneByteMoreStops) {
    BridgeLibrary library;
    constexpr std::size_t kLimit = 1'048'576;
    // A JSON string padded with spaces to exactly the limit: valid, so answered (as a
    // non-object message).
    std::string atLimit = "\"x\"";
    atLimit.append(kLimit - atLimit.size(), ' ');
    const std::string invalidRequest =
        R"({"error":{"code":-32600,"message":"Invalid JSON-RPC request."},"id":null,"jsonrpc":"2.0"})";
    BridgeRun run = library.run(kPing + "\n" + atLimit + "\n" + kPing + "\n");
    EXPECT_EQ(run.lines(), (std::vector<std::string>{kPingReply, invalidRequest, kPingReply}));
    EXPECT_EQ(run.status, 0);

    // One byte more, finished or not: earlier replies stay, then the stop line, and nothing
    // after the long line is answered.
    for (const std::string& end : {std::string("\n") + kPing + "\n", std::string()}) {
        run = library.run(kPing + "\n" + atLimit + " " + end);
        EXPECT_EQ(run.lines(), (std::vector<std::string>{kPingReply}));
        EXPECT_EQ(run.errors, kStop);
        EXPECT_EQ(run.status, 1);
    }
}

TEST(BridgeProgram, DeeplyNestedJSONIsAnsweredAsInvalid) {
    BridgeLibrary library;
    const std::string deep(100'000, '[');
    const std::string deepObject = [] {
        std::string text;
        for (int i = 0; i < 5'000; ++i) text += R"({"a":)";
        return text + "1" + std::string(5'000, '}');
    }();
    const BridgeRun run = library.run(deep + "\n" + deepObject + "\n" + kPing + "\n");
    EXPECT_EQ(run.lines(), (std::vector<std::string>{kParseError, kParseError, kPingReply}));
    EXPECT_EQ(run.status, 0);
}

TEST(BridgeProgram, AClosedStandardOutputStopsTheBridge) {
    BridgeLibrary library;
    BridgeProcess process(library.arguments());
    process.write(kPing + "\n");
    EXPECT_EQ(process.readLine(), kPingReply);
    process.closeOutput();
    process.write(kPing + "\n");
    EXPECT_EQ(process.readAllErrors(), kStop);
    EXPECT_EQ(process.wait(), 1);
}

}  // namespace bridge_program_test
}  // namespace velto::testing
