/*
 * Turns the process's arguments, environment and settings into the library folder to open, and
 * into the answer whether a launch may run diagnostics. One snapshot is taken at start-up, and the
 * later decisions are made from it. The root is picked by trying the most explicit source first
 * and bringing the winner to one path form. The diagnostic check instead resolves links, because
 * it must know where a folder really lies.
 */
#include "Velto_Desktop/model/LaunchOptions.h"

#include <algorithm>
#include <array>
#include <system_error>

#include "Velto_Desktop/model/UserDefaults.h"
#include "core/ContextRepository.h"
#include "platform/TemporaryFolder.h"

extern char** environ;

namespace velto {

namespace {

// A folder the user named: absolute against the current directory, lexically normal, without
// a trailing separator.
std::filesystem::path absoluteFolder(const std::filesystem::path& path,
                                     const std::filesystem::path& currentDirectory) {
    // With current directory /home/u, "../lib/" becomes /home/lib/ here, and the step below drops
    // the last slash.
    std::filesystem::path absolute =
        (path.is_absolute() ? path : currentDirectory / path).lexically_normal();
    if (!absolute.has_filename() && absolute != absolute.root_path())
        absolute = absolute.parent_path();
    return absolute;
}

// The folder with every symbolic link of its existing part resolved, then standardised.
std::filesystem::path resolvedFolder(const std::filesystem::path& path) {
    std::error_code error;
    // The weak form also accepts a folder that does not exist yet, so a library can be checked
    // before it is created.
    std::filesystem::path resolved = std::filesystem::weakly_canonical(path, error);
    if (error) resolved = path.lexically_normal();
    // isStrictlyInside adds its own slash: a folder left as "/tmp/" would give the prefix "/tmp//"
    // and match nothing.
    if (!resolved.has_filename() && resolved != resolved.root_path())
        resolved = resolved.parent_path();
    return resolved;
}

bool isStrictlyInside(const std::filesystem::path& path, const std::filesystem::path& folder) {
    // The slash keeps /tmp-old/x from counting as inside /tmp, and /tmp itself is too short to
    // match.
    std::string prefix = folder.native() + "/";
    return path.native().starts_with(prefix);
}

}  // namespace

bool LaunchOptions::contains(std::string_view option) const {
    return std::find(arguments_.begin(), arguments_.end(), option) != arguments_.end();
}

std::optional<std::string> LaunchOptions::value(std::string_view option) const {
    auto found = std::find(arguments_.begin(), arguments_.end(), option);
    // The end test must come first, since std::next may not step past the end.
    if (found == arguments_.end() || std::next(found) == arguments_.end()) return std::nullopt;
    return *std::next(found);
}

bool LaunchOptions::marksSyntheticLaunch() const {
    return contains(kProfileRootOption) &&
           (contains(kDemoOption) || contains(kSyntheticFixtureOption));
}

LaunchEnvironment LaunchEnvironment::fromProcess(int argc, const char* const* argv) {
    LaunchEnvironment launch;
    for (int i = 0; i < argc; ++i) launch.arguments.emplace_back(argv[i]);
    for (char** entry = environ; entry && *entry; ++entry) {
        std::string_view text(*entry);
        // Only the first "=" splits, so "A=b=c" gives the name A and the value "b=c".
        std::size_t equals = text.find('=');
        if (equals == std::string_view::npos) continue;
        launch.environment.emplace(std::string(text.substr(0, equals)),
                                   std::string(text.substr(equals + 1)));
    }
    launch.userDefaults = std::make_shared<SettingsUserDefaults>();
    std::error_code error;
    launch.currentDirectory = std::filesystem::current_path(error);
    // The current directory may have been deleted; "/" still lets relative folders become
    // absolute.
    if (error) launch.currentDirectory = "/";
    launch.temporaryFolder = userTemporaryFolder();
    launch.defaultLibraryRoot = ContextRepository::defaultRootURL();
    launch.now = Instant::now();
    return launch;
}

std::optional<std::string> LaunchEnvironment::variable(const std::string& name) const {
    auto found = environment.find(name);
    if (found == environment.end()) return std::nullopt;
    return found->second;
}

LibraryRootChoice chooseLibraryRoot(const LaunchEnvironment& launch) {
    LaunchOptions options = launch.options();
    auto chosen = [&](const std::filesystem::path& folder, LibraryRootRule rule) {
        return LibraryRootChoice{absoluteFolder(folder, launch.currentDirectory), rule};
    };
    // This outranks "--demo", so a demo launch can be given its own folder. As the last argument
    // the option yields no value, and the next rules decide.
    if (std::optional<std::string> root = options.value(kProfileRootOption))
        return chosen(*root, LibraryRootRule::profileRootArgument);
    std::optional<std::string> variable = launch.variable(kLibraryRootVariable);
    if (variable && !variable->empty())
        return chosen(*variable, LibraryRootRule::environmentVariable);
    if (options.isDemo())
        return chosen(launch.temporaryFolder / kDemoLibraryFolderName, LibraryRootRule::demo);
    std::optional<std::string> remembered =
        launch.userDefaults ? launch.userDefaults->string(kLibraryRootDefaultsKey) : std::nullopt;
    if (remembered && !remembered->empty())
        return chosen(*remembered, LibraryRootRule::userDefault);
    return chosen(launch.defaultLibraryRoot, LibraryRootRule::defaultFolder);
}

bool usesPersistentProfilePreference(const LaunchEnvironment& launch) {
    LaunchOptions options = launch.options();
    // Presence alone counts here: a trailing "--profile-root" chooses no folder, yet still keeps
    // the launch from being remembered.
    return !options.contains(kProfileRootOption) && !options.isDemo() &&
           !launch.variable(kLibraryRootVariable);
}

bool allowsSyntheticDiagnostics(const LaunchOptions& options, const std::filesystem::path& root,
                                const std::filesystem::path& temporaryFolder) {
    if (!options.marksSyntheticLaunch()) return false;
    std::filesystem::path resolvedRoot = resolvedFolder(root);
    const std::array<std::filesystem::path, 3> temporaryFolders = {"/tmp", "/private/tmp",
                                                                   temporaryFolder};
    return std::any_of(
        temporaryFolders.begin(), temporaryFolders.end(), [&](const std::filesystem::path& folder) {
            // An empty folder must be skipped: its prefix would be just "/", which every absolute
            // path starts with.
            return !folder.empty() && isStrictlyInside(resolvedRoot, resolvedFolder(folder));
        });
}

std::optional<PreviewColorScheme> previewColorScheme(const LaunchOptions& options,
                                                     bool allowsSyntheticDiagnostics) {
    if (!allowsSyntheticDiagnostics) return std::nullopt;
    // "--preview-dark" without "--render-preview" falls through to light.
    if (options.contains(kRenderPreviewOption) && options.contains(kPreviewDarkOption))
        return PreviewColorScheme::dark;
    return PreviewColorScheme::light;
}

}  // namespace velto
