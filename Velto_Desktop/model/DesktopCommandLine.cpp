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
        if (isOneOf(argument, kValueOptions)) {
            ++index;  // its value, whatever it is
            continue;
        }
        if (isOneOf(argument, kFlagOptions) || isVeltoLink(argument)) continue;
        if (argument.starts_with("-")) return {Usage{"unknown option '" + argument + "'"}};
        return {Usage{"unexpected argument '" + argument + "'"}};
    }
    return {Start{}};
}

}  // namespace velto
