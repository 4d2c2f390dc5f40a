// The folders' floors (README.md, "Layout"): a folder includes only from folders on a floor
// below its own, so no two folders depend on each other. Each check reads the includes of
// every source file of the programs and names each one that points sideways or up a floor.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/BuildTree.h"
#include "tests/support/TempDirectory.h"

namespace velto {
namespace include_floors_test {

// A folder's floor among the project's folders and, inside the app, among the app's. The
// app's folders are all on the project's top floor.
struct Floor {
    int project = 0;
    std::optional<int> app;  // inside Velto_Desktop/ only
    std::string_view name;
};

struct PlacedFolder {
    std::string_view folder;
    Floor floor;
};

constexpr int kAppProjectFloor = 6;
constexpr std::string_view kPageModelFolders = "the pages' own model/ folders";

// Lowest first, as the README lists them. The pages' own model/ folders (Velto_Desktop/*/model)
// are one floor, placed by floorOf().
const std::array<PlacedFolder, 22> kFloors = {{
    {"platform", {0, {}, "platform/"}},
    {"core", {1, {}, "core/ and capture/"}},
    {"capture", {1, {}, "core/ and capture/"}},
    {"services", {2, {}, "the top of services/"}},
    {"services/extraction", {3, {}, "extraction/ and playback/"}},
    {"services/playback", {3, {}, "extraction/ and playback/"}},
    {"services/retrieval", {4, {}, "retrieval/ and university/"}},
    {"services/university", {4, {}, "retrieval/ and university/"}},
    {"services/library", {5, {}, "library/, google/, feed/ and bundles/"}},
    {"services/google", {5, {}, "library/, google/, feed/ and bundles/"}},
    {"services/feed", {5, {}, "library/, google/, feed/ and bundles/"}},
    {"services/bundles", {5, {}, "library/, google/, feed/ and bundles/"}},
    {"bridge", {kAppProjectFloor, {}, "bridge/ and Velto_Desktop/"}},
    {"Velto_Desktop/model", {kAppProjectFloor, 0, "the app's model/"}},
    {"Velto_Desktop/common", {kAppProjectFloor, 2, "the app's common/"}},
    {"Velto_Desktop/editors", {kAppProjectFloor, 3, "the app's editors/"}},
    {"Velto_Desktop/agents", {kAppProjectFloor, 4, "agents/, capture/, lectures/, university/"}},
    {"Velto_Desktop/capture", {kAppProjectFloor, 4, "agents/, capture/, lectures/, university/"}},
    {"Velto_Desktop/lectures", {kAppProjectFloor, 4, "agents/, capture/, lectures/, university/"}},
    {"Velto_Desktop/university",
     {kAppProjectFloor, 4, "agents/, capture/, lectures/, university/"}},
    {"Velto_Desktop/classes", {kAppProjectFloor, 5, "the app's classes/"}},
    {"Velto_Desktop/shell", {kAppProjectFloor, 6, "the app's shell/"}},
}};

// The folders whose files the rule covers (tests/, bench/ and fuzz/ are outside it).
constexpr std::array<std::string_view, 6> kSourceRoots = {"platform", "core",   "capture",
                                                          "services", "bridge", "Velto_Desktop"};

bool isSourceRoot(std::string_view name) {
    return std::find(kSourceRoots.begin(), kSourceRoots.end(), name) != kSourceRoots.end();
}

// Every kind of C or C++ file a folder may hold (headers, inline and template parts, sources),
// so that an include from a file of a kind the tree does not use yet is read all the same.
constexpr std::array<std::string_view, 11> kSourceExtensions = {
    ".h", ".hh", ".hpp", ".hxx", ".inl", ".ipp", ".tpp", ".c", ".cc", ".cpp", ".cxx"};

bool isSourceFile(const std::filesystem::path& path) {
    const std::string extension = path.extension().string();
    return std::find(kSourceExtensions.begin(), kSourceExtensions.end(), extension) !=
           kSourceExtensions.end();
}

// The folder a file (path relative to the source root) belongs to for the rule: a subfolder
// of services/ or of the app, a page's own model/ folder, or the top folder.
std::string folderOf(const std::filesystem::path& file) {
    std::vector<std::string> parts;
    for (const auto& part : file.parent_path()) parts.push_back(part.string());
    if (parts.empty()) return {};
    if (parts[0] == "services" && parts.size() >= 2) return parts[0] + "/" + parts[1];
    if (parts[0] == "Velto_Desktop" && parts.size() >= 2) {
        if (parts[1] != "model" && parts.size() >= 3 && parts[2] == "model")
            return parts[0] + "/" + parts[1] + "/model";
        return parts[0] + "/" + parts[1];
    }
    return parts[0];
}

std::optional<Floor> floorOf(std::string_view folder) {
    for (const PlacedFolder& placed : kFloors)
        if (placed.folder == folder) return placed.floor;
    const std::string_view app = "Velto_Desktop/";
    const std::string_view model = "/model";
    if (folder.starts_with(app) && folder.ends_with(model) &&
        folder.size() > app.size() + model.size()) {
        return Floor{kAppProjectFloor, 1, kPageModelFolders};
    }
    return std::nullopt;
}

// True when `from` may include from `to`: the same folder, or a floor below.
bool mayInclude(const Floor& from, const Floor& to) {
    if (to.project != from.project) return to.project < from.project;
    return from.app && to.app && *to.app < *from.app;
}

struct Include {
    int line = 0;
    std::string target;              // as written
    std::filesystem::path resolved;  // relative to the source root
};

// The file an #include line names, as written; none for any other line.
std::optional<std::string> includedFile(std::string_view line) {
    auto skipSpaces = [&line] {
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t'))
            line.remove_prefix(1);
    };
    skipSpaces();
    if (!line.starts_with('#')) return std::nullopt;
    line.remove_prefix(1);
    skipSpaces();
    if (!line.starts_with("include")) return std::nullopt;
    line.remove_prefix(std::string_view("include").size());
    skipSpaces();
    if (line.empty() || (line.front() != '"' && line.front() != '<')) return std::nullopt;
    const char close = line.front() == '"' ? '"' : '>';
    line.remove_prefix(1);
    const std::size_t end = line.find(close);
    if (end == std::string_view::npos) return std::nullopt;
    return std::string(line.substr(0, end));
}

// The file an include of `file` (relative to `root`) names, relative to `root`: the compiler
// looks for it beside the including file first, then in the source root (the programs' one
// include folder). A name that climbs out of the file's folder ("../") is read beside it even
// when nothing is there, so that no spelling of a path slips past the rule.
std::filesystem::path resolvedInclude(const std::filesystem::path& root,
                                      const std::filesystem::path& file,
                                      const std::string& target) {
    const std::filesystem::path beside = (file.parent_path() / target).lexically_normal();
    if (target.starts_with("./") || target.starts_with("../") ||
        std::filesystem::exists(root / beside)) {
        return beside;
    }
    return std::filesystem::path(target).lexically_normal();
}

// The includes of `file` (relative to `root`) that name a file of one of the source roots,
// each with the path it resolves to.
std::vector<Include> projectIncludes(const std::filesystem::path& root,
                                     const std::filesystem::path& file) {
    std::vector<Include> found;
    std::ifstream in(root / file);
    std::string text;
    int line = 0;
    while (std::getline(in, text)) {
        ++line;
        std::optional<std::string> target = includedFile(text);
        if (!target) continue;
        std::filesystem::path resolved = resolvedInclude(root, file, *target);
        if (resolved.begin() == resolved.end() || !isSourceRoot(resolved.begin()->string()))
            continue;
        found.push_back({line, std::move(*target), std::move(resolved)});
    }
    return found;
}

struct Reading {
    std::vector<std::string> offences;
    int filesRead = 0;
    int includesRead = 0;
};

Reading readSourceTree(const std::filesystem::path& root) {
    Reading reading;
    for (std::string_view top : kSourceRoots) {
        if (!std::filesystem::exists(root / top)) continue;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(root / top)) {
            if (!entry.is_regular_file() || !isSourceFile(entry.path())) continue;
            const std::filesystem::path file = entry.path().lexically_relative(root);
            const std::string folder = folderOf(file);
            const std::optional<Floor> floor = floorOf(folder);
            ++reading.filesRead;
            if (!floor) {
                reading.offences.push_back(file.string() + ": its folder " + folder +
                                           " is on no floor; give it one (README.md and here)");
                continue;
            }
            for (const Include& include : projectIncludes(root, file)) {
                ++reading.includesRead;
                const std::string targetFolder = folderOf(include.resolved);
                if (targetFolder == folder) continue;
                const std::optional<Floor> targetFloor = floorOf(targetFolder);
                if (targetFloor && mayInclude(*floor, *targetFloor)) continue;
                reading.offences.push_back(
                    file.string() + ":" + std::to_string(include.line) + ": #include \"" +
                    include.target + "\": " + folder + " (" + std::string(floor->name) +
                    ") includes from " + targetFolder + " (" +
                    std::string(targetFloor ? targetFloor->name : "no floor") +
                    "), which is not on a floor below");
            }
        }
    }
    return reading;
}

TEST(IncludeFloorsTest, TheRuleFollowsTheFloorsTheReadmeLists) {
    struct Case {
        std::string_view from;
        std::string_view to;
        bool allowed;
    };
    const Case cases[] = {
        {"core", "platform", true},
        {"platform", "core", false},
        {"core", "capture", false},  // one floor: neither depends on the other
        {"services/extraction", "services", true},
        {"services", "services/extraction", false},
        {"services/library", "services/university", true},
        {"services/google", "services/feed", false},
        {"bridge", "services/bundles", true},
        {"bridge", "Velto_Desktop/model", false},
        {"capture", "Velto_Desktop/capture", false},
        {"Velto_Desktop/model", "capture", true},
        {"Velto_Desktop/model", "services/feed", true},
        {"Velto_Desktop/classes/model", "Velto_Desktop/model", true},
        {"Velto_Desktop/model", "Velto_Desktop/university/model", false},
        {"Velto_Desktop/classes/model", "Velto_Desktop/editors/model", false},
        {"Velto_Desktop/common", "Velto_Desktop/agents/model", true},
        {"Velto_Desktop/editors/model", "Velto_Desktop/common", false},
        {"Velto_Desktop/editors", "Velto_Desktop/common", true},
        {"Velto_Desktop/lectures", "Velto_Desktop/editors", true},
        {"Velto_Desktop/lectures", "Velto_Desktop/university", false},
        {"Velto_Desktop/classes", "Velto_Desktop/agents", true},
        {"Velto_Desktop/agents", "Velto_Desktop/classes", false},
        {"Velto_Desktop/shell", "Velto_Desktop/classes", true},
        {"Velto_Desktop/classes", "Velto_Desktop/shell", false},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(std::string(item.from) + " -> " + std::string(item.to));
        const std::optional<Floor> from = floorOf(item.from);
        const std::optional<Floor> to = floorOf(item.to);
        ASSERT_TRUE(from && to);
        EXPECT_EQ(mayInclude(*from, *to), item.allowed);
    }

    // Files belong to the folder the rule names, the pages' model folders included.
    EXPECT_EQ(folderOf("platform/audio/AacFileWriter.h"), "platform");
    EXPECT_EQ(folderOf("services/HtmlNodes.h"), "services");
    EXPECT_EQ(folderOf("services/library/MaterialService.h"), "services/library");
    EXPECT_EQ(folderOf("Velto_Desktop/model/WorkspaceModel.h"), "Velto_Desktop/model");
    EXPECT_EQ(folderOf("Velto_Desktop/classes/model/CourseworkList.h"),
              "Velto_Desktop/classes/model");
    EXPECT_EQ(folderOf("Velto_Desktop/classes/CourseworkListView.h"), "Velto_Desktop/classes");
    EXPECT_FALSE(floorOf("Velto_Desktop/settings")) << "a new folder needs a floor";

    // Both forms of an include are read, with any spacing; nothing else is.
    EXPECT_EQ(includedFile("#include \"core/ContextRepository.h\""), "core/ContextRepository.h");
    EXPECT_EQ(includedFile("  #  include <capture/AudioRecorder.h>"), "capture/AudioRecorder.h");
    EXPECT_EQ(includedFile("// #include \"core/ContextRepository.h\""), std::nullopt);
    EXPECT_EQ(includedFile("#define included \"core/ContextRepository.h\""), std::nullopt);
}

// A tree of a few files, written under a fresh folder: path relative to it, then its text.
void writeTree(const std::filesystem::path& root,
               const std::vector<std::pair<std::string, std::string>>& files) {
    for (const auto& [path, text] : files) {
        std::filesystem::create_directories((root / path).parent_path());
        std::ofstream(root / path) << text;
    }
}

TEST(IncludeFloorsTest, RelativeIncludesAndEveryKindOfSourceFileAreRead) {
    testing::TempDirectory tree;
    writeTree(tree.path(),
              {
                  {"services/feed/FeedImportError.h", "#pragma once\n"},
                  {"services/feed/FeedImport.h", "#include \"FeedImportError.h\"\n"},
                  {"platform/Text.h", "#pragma once\n"},
                  {"core/Fine.cpp", "#include \"../platform/Text.h\"\n"},
                  {"core/Upward.cpp", "#include \"../services/feed/FeedImportError.h\"\n"},
                  {"core/Upward.inl", "#include \"services/feed/FeedImport.h\"\n"},
                  {"core/Upward.hpp", "#include <services/feed/FeedImport.h>\n"},
                  {"core/detail/Upward.cc", "#include \"../../services/feed/FeedImport.h\"\n"},
              });

    const Reading reading = readSourceTree(tree.path());
    EXPECT_EQ(reading.filesRead, 8);
    EXPECT_EQ(reading.includesRead, 6);
    std::vector<std::string> offending;
    for (const std::string& offence : reading.offences)
        offending.push_back(offence.substr(0, offence.find(':')));
    std::sort(offending.begin(), offending.end());
    EXPECT_EQ(offending, (std::vector<std::string>{"core/Upward.cpp", "core/Upward.hpp",
                                                   "core/Upward.inl", "core/detail/Upward.cc"}));
}

TEST(IncludeFloorsTest, EveryIncludeOfTheProgramsPointsDownAFloor) {
    const std::filesystem::path root = testing::builtPath(VELTO_SOURCE_ROOT);
    ASSERT_TRUE(std::filesystem::exists(root / "platform" / "Error.h")) << root;

    const Reading reading = readSourceTree(root);
    // Guards against a tree read wrong: the programs have far more files and includes.
    EXPECT_GT(reading.filesRead, 500);
    EXPECT_GT(reading.includesRead, 2000);
    for (const std::string& offence : reading.offences) ADD_FAILURE() << offence;
}

}  // namespace include_floors_test
}  // namespace velto
