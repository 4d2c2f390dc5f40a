#include "Velto_Desktop/model/DesktopCommandLine.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "Velto_Desktop/model/LaunchOptions.h"

namespace velto {

namespace {

constexpr std::array<std::string_view, 4> kValueOptions = {
    kProfileRootOption, kRenderPreviewOption, kReadyReceiptOption, kEventReceiptOption};
constexpr std::array<std::string_view, 7> kFlagOptions = {kDemoOption,
                                                          kSyntheticFixtureOption,
                                                          kPreviewDarkOption,
                                                          kPreviewCompactOption,
                                                          kPreviewOverviewOption,
                                                          kWaitForCitationOption,
                                                          kReviewContextShareOption};

bool isOneOf(std::string_view argument, const auto& options) {
    return std::find(options.begin(), options.end(), argument) != options.end();
}

// Qt's own options, which QApplication reads from the same arguments: those of every Qt program
// (the desktop's session manager restores the app with "-session ID") and the X11 ones, some of
// which Qt 6 no longer acts on. Qt takes each with one dash or two.
constexpr std::array<std::string_view, 28> kQtValueOptions = {"-platform",
                                                              "-platformpluginpath",
                                                              "-platformtheme",
                                                              "-plugin",
                                                              "-qwindowgeometry",
                                                              "-qwindowicon",
                                                              "-qwindowtitle",
                                                              "-qmljsdebugger",
                                                              "-style",
                                                              "-stylesheet",
                                                              "-session",
                                                              "-display",
                                                              "-geometry",
                                                              "-title",
                                                              "-name",
                                                              "-icon",
                                                              "-visual",
                                                              "-ncols",
                                                              "-fn",
                                                              "-font",
                                                              "-bg",
                                                              "-background",
                                                              "-fg",
                                                              "-foreground",
                                                              "-btn",
                                                              "-button",
                                                              "-im",
                                                              "-inputstyle"};
constexpr std::array<std::string_view, 10> kQtFlagOptions = {
    "-reverse", "-widgetcount", "-nograb",      "-dograb", "-sync",
    "-cmap",    "-noxim",       "-testability", "-qdevel", "-qdebug"};
// Those Qt also takes with their value after "=": "-style=fusion".
constexpr std::array<std::string_view, 5> kQtJoinedValueOptions = {
    "-style", "-stylesheet", "-qmljsdebugger", "-dialogs", "-fontengine"};

// The option in the one-dash form Qt compares, for an argument that starts with a dash or two.
std::string_view qtSpelling(std::string_view argument) {
    return argument.starts_with("--") ? argument.substr(1) : argument;
}

bool isQtOptionWithJoinedValue(std::string_view argument) {
    const std::string_view option = qtSpelling(argument);
    const std::size_t equals = option.find('=');
    return equals != std::string_view::npos &&
           isOneOf(option.substr(0, equals), kQtJoinedValueOptions);
}

// A link the desktop's scheme handler passes: any text in the "velto:" scheme. Whether it leads
// anywhere is the delegate's to tell once the library is open.
bool isVeltoLink(std::string_view argument) {
    constexpr std::string_view scheme = "velto:";
    if (argument.size() < scheme.size()) return false;
    return std::equal(scheme.begin(), scheme.end(), argument.begin(), [](char wanted, char given) {
        return wanted == std::tolower(static_cast<unsigned char>(given));
    });
}

}  // namespace

DesktopCommandLine DesktopCommandLine::parse(const std::vector<std::string>& arguments) {
    for (std::size_t index = 0; index < arguments.size(); ++index) {
        const std::string& argument = arguments[index];
        if (argument == "--help") return {Help{}};
        if (argument == "--version") return {Version{}};
        if (isOneOf(argument, kValueOptions) || isOneOf(qtSpelling(argument), kQtValueOptions)) {
            // Its value is the argument after it; at the end there is none, and the launch
            // would go on without what it was asked (the default library for a
            // "--profile-root" cut short).
            if (++index == arguments.size())
                return {Usage{"option '" + argument + "' needs a value"}};
            // An option in its place was meant as one, not as the folder or file to make.
            if (isOneOf(argument, kValueOptions) && arguments[index].starts_with("-"))
                return {Usage{"option '" + argument + "' needs a value, not the option '" +
                              arguments[index] + "'"}};
            continue;
        }
        if (isOneOf(argument, kFlagOptions) || isOneOf(qtSpelling(argument), kQtFlagOptions) ||
            isQtOptionWithJoinedValue(argument) || isVeltoLink(argument))
            continue;
        if (argument.starts_with("-")) return {Usage{"unknown option '" + argument + "'"}};
        return {Usage{"unexpected argument '" + argument + "'"}};
    }
    return {Start{}};
}

}  // namespace velto
