#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Instant.h"

namespace velto {

class UserDefaults;

// The app's command-line options. The shell reads the same names, and the command line takes
// no other (DesktopCommandLine.h).
inline constexpr std::string_view kProfileRootOption = "--profile-root";  // takes a folder
inline constexpr std::string_view kDemoOption = "--demo";
inline constexpr std::string_view kSyntheticFixtureOption = "--synthetic-fixture";
// Diagnostic launches only (allowsSyntheticDiagnostics):
inline constexpr std::string_view kRenderPreviewOption = "--render-preview";  // takes a PNG path
inline constexpr std::string_view kPreviewDarkOption = "--preview-dark";
inline constexpr std::string_view kPreviewCompactOption = "--preview-compact";
inline constexpr std::string_view kPreviewOverviewOption = "--preview-overview";
inline constexpr std::string_view kWaitForCitationOption = "--wait-for-citation";
inline constexpr std::string_view kReviewContextShareOption = "--review-context-share";
inline constexpr std::string_view kReadyReceiptOption = "--ready-receipt";  // takes a JSON path
inline constexpr std::string_view kEventReceiptOption = "--event-receipt";  // takes a JSON path

// The environment variable that names the library folder.
inline constexpr const char* kLibraryRootVariable = "VELTO_DESKTOP_ROOT";
// The demo library's folder inside the user's temporary folder.
inline constexpr const char* kDemoLibraryFolderName = "Velto-Desktop-Demo";

// The launch arguments (the program path first), asked about by option. An option counts
// wherever it stands; arguments are compared as whole strings, exactly.
class LaunchOptions {
  public:
    LaunchOptions() = default;
    explicit LaunchOptions(std::vector<std::string> arguments) : arguments_(std::move(arguments)) {}

    const std::vector<std::string>& arguments() const { return arguments_; }
    bool contains(std::string_view option) const;
    // The argument right after the first occurrence of `option`; none when the option is
    // absent or is the last argument.
    std::optional<std::string> value(std::string_view option) const;

    bool isDemo() const { return contains(kDemoOption); }
    // "--profile-root" together with "--demo" or "--synthetic-fixture": the launch writes its
    // lifecycle lines. Diagnostics proper also need the library in a temporary folder.
    bool marksSyntheticLaunch() const;

  private:
    std::vector<std::string> arguments_;
};

// Everything the start-up reads of the process, gathered once so that tests can give their own:
// the arguments, the environment, the user defaults, the folders the root rules fall back on,
// and the moment of launch.
struct LaunchEnvironment {
    std::vector<std::string> arguments;              // the program path first
    std::map<std::string, std::string> environment;  // the variables present, with their values
    std::shared_ptr<UserDefaults> userDefaults;      // never null
    std::filesystem::path currentDirectory;          // relative folders are taken against it
    std::filesystem::path temporaryFolder;           // $TMPDIR, else /tmp
    // The library folder of an ordinary first launch: "Velto Desktop" in the user's data
    // folder ($XDG_DATA_HOME, else ~/.local/share), as ContextRepository::defaultRootURL().
    std::filesystem::path defaultLibraryRoot;
    Instant now;
    // The clock read for today's date while the app runs; none reads the system clock.
    std::function<Instant()> clock;

    // This process's launch, with the app's settings store as its user defaults.
    static LaunchEnvironment fromProcess(int argc, const char* const* argv);

    LaunchOptions options() const { return LaunchOptions(arguments); }
    // The variable's value when it is present (possibly empty).
    std::optional<std::string> variable(const std::string& name) const;
};

// Which rule chose the library folder, first that applies.
enum class LibraryRootRule {
    profileRootArgument,  // the argument after the first "--profile-root", unless that is last
    environmentVariable,  // VELTO_DESKTOP_ROOT, when present and not empty
    demo,                 // with "--demo": Velto-Desktop-Demo in the temporary folder
    userDefault,          // VeltoDesktopLibraryRoot, when present and not empty
    defaultFolder,        // "Velto Desktop" in the user's data folder
};

struct LibraryRootChoice {
    std::filesystem::path root;  // absolute, lexically normal, no trailing separator
    LibraryRootRule rule = LibraryRootRule::defaultFolder;

    bool operator==(const LibraryRootChoice&) const = default;
};

LibraryRootChoice chooseLibraryRoot(const LaunchEnvironment& environment);

// True only when the launch names its library by none of "--profile-root", "--demo" and
// VELTO_DESKTOP_ROOT (a variable set to "" counts as naming it): a library later opened as a
// new library is then remembered in the user default.
bool usesPersistentProfilePreference(const LaunchEnvironment& environment);

// A diagnostic launch: "--profile-root" with "--demo" or "--synthetic-fixture", and the
// library folder, symbolic links resolved, strictly inside /tmp, /private/tmp or the user's
// temporary folder (each resolved too; the folder itself does not qualify).
bool allowsSyntheticDiagnostics(const LaunchOptions& options, const std::filesystem::path& root,
                                const std::filesystem::path& temporaryFolder);

enum class PreviewColorScheme { light, dark };

// The colour scheme a diagnostic launch forces: dark with "--render-preview" and
// "--preview-dark", else light. None outside a diagnostic launch (the system's applies).
std::optional<PreviewColorScheme> previewColorScheme(const LaunchOptions& options,
                                                     bool allowsSyntheticDiagnostics);

}  // namespace velto
