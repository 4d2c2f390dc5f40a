#pragma once

#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace velto {

// What `VeltoDesktop --help` prints on standard output, and what a refused command line prints
// after the reason on standard error: every argument the app takes.
inline constexpr std::string_view kDesktopUsageText =
    "Usage: VeltoDesktop [--profile-root FOLDER] [--demo | --synthetic-fixture] [velto:LINK...]\n"
    "       VeltoDesktop --help | --version\n"
    "Starts Velto Desktop on the library in FOLDER; without it, on the first that applies of\n"
    "$VELTO_DESKTOP_ROOT, the demo library, the library a recovery last opened, and \"Velto\n"
    "Desktop\" in the user's data folder ($XDG_DATA_HOME, else ~/.local/share).\n"
    "\n"
    "  --profile-root FOLDER    the library folder (made on the first start)\n"
    "  --demo                   a fictional demo library (Velto-Desktop-Demo in the temporary\n"
    "                           folder unless a folder is named)\n"
    "  --synthetic-fixture      a diagnostic launch without demo data\n"
    "  velto:LINK               open a citation link once the library is open\n"
    "  --help                   print this text and exit\n"
    "  --version                print the version and exit\n"
    "\n"
    "Qt's own options (-platform NAME, -display DISPLAY, -session ID, -style STYLE and the\n"
    "others Qt documents) go to Qt.\n"
    "\n"
    "Diagnostics, honoured only with --profile-root on a folder inside the temporary folder and\n"
    "--demo or --synthetic-fixture:\n"
    "  --render-preview PNG     render the window, or the sheet on it, to PNG and quit\n"
    "  --preview-dark           render in the dark look\n"
    "  --preview-compact        render at 980 x 660 rather than 1260 x 820\n"
    "  --preview-overview       render the home page\n"
    "  --wait-for-citation      render once a citation is shown in the reader\n"
    "  --review-context-share   open the context export review of the selected class\n"
    "  --ready-receipt JSON     write a receipt once the window is up\n"
    "  --event-receipt JSON     write a receipt for each citation shown\n";
inline constexpr std::string_view kDesktopVersionText = "VeltoDesktop 1.1.0\n";

// Exit statuses of a launch that only answers its command line.
inline constexpr int kDesktopExitSuccess = 0;
inline constexpr int kDesktopExitUsage = 64;

// What the arguments after the program's name ask for, decided from their text alone, before
// anything (a library, a window, the instance channel) is touched. Arguments compare as exact,
// case-sensitive strings; an option of the app's that takes a value (a folder, a file) takes the
// argument after it, and is refused with none after it, or with one that reads as an option
// ("--profile-root --demo" would make a library named "--demo"; a folder whose name starts
// with "-" is named as "./-folder"). Qt's own options pass, for QApplication, with their
// values whatever they look like.
struct DesktopCommandLine {
    struct Help {
        bool operator==(const Help&) const = default;
    };
    struct Version {
        bool operator==(const Version&) const = default;
    };
    // An argument the app does not take; `reason` names it, for the line before the usage.
    struct Usage {
        std::string reason;
        bool operator==(const Usage&) const = default;
    };
    struct Start {
        bool operator==(const Start&) const = default;
    };

    std::variant<Help, Version, Usage, Start> request;

    // Read left to right: "--help" or "--version" answers at once, the first argument the app
    // does not take refuses the command line.
    static DesktopCommandLine parse(const std::vector<std::string>& arguments);

    bool operator==(const DesktopCommandLine&) const = default;
};

}  // namespace velto
