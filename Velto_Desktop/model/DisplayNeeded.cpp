#include "Velto_Desktop/model/DisplayNeeded.h"

#include <optional>
#include <sstream>
#include <string>

#include "Velto_Desktop/model/LaunchOptions.h"

namespace velto {

namespace {

// The argument after the first "-<option>" or "--<option>", as Qt reads its own options.
std::optional<std::string> qtOptionValue(const LaunchEnvironment& launch, std::string_view option) {
    const std::vector<std::string>& arguments = launch.arguments;
    for (std::size_t index = 1; index + 1 < arguments.size(); ++index) {
        const std::string& argument = arguments[index];
        if (argument == "-" + std::string(option) || argument == "--" + std::string(option))
            return arguments[index + 1];
    }
    return std::nullopt;
}

bool present(const std::optional<std::string>& value) {
    return value && !value->empty();
}

// Each platform Qt is to try, in its order: a list is separated by ";". Empty when none is
// named, which is X11 on this system.
bool onlyDisplayPlatforms(const std::string& platforms) {
    std::istringstream list(platforms);
    std::string platform;
    while (std::getline(list, platform, ';')) {
        // "xcb:option=value" carries options after the name.
        platform = platform.substr(0, platform.find(':'));
        if (platform != "xcb" && !platform.starts_with("wayland")) return false;
    }
    return true;
}

}  // namespace

bool lacksDisplay(const LaunchEnvironment& launch) {
    std::optional<std::string> platforms = qtOptionValue(launch, "platform");
    if (!present(platforms)) platforms = launch.variable("QT_QPA_PLATFORM");
    if (present(platforms) && !onlyDisplayPlatforms(*platforms)) return false;
    return !present(launch.variable("DISPLAY")) && !present(qtOptionValue(launch, "display")) &&
           !present(launch.variable("WAYLAND_DISPLAY"));
}

}  // namespace velto
