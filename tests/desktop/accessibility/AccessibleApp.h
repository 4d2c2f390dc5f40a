#pragma once

// One run of the real VeltoDesktop program on a library, as assistive technology meets it.

#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "Velto_Desktop/model/LaunchOptions.h"
#include "tests/desktop/accessibility/AccessibleTree.h"
#include "tests/desktop/app/DesktopProcess.h"

namespace velto::testing {

class AccessibleApp {
  public:
    explicit AccessibleApp(const std::filesystem::path& library)
        : process_(AppHome::launch({std::string(kProfileRootOption), library.string()})),
          application_(applicationOf(process_.pid())) {}

    // False when the app never showed a window in the tree.
    bool started() const { return application_.has_value(); }
    ChildProcess& process() { return process_; }
    const Accessible& application() const { return *application_; }

    // The showing window with this title (a role "frame" or "dialog"), once it is there.
    std::optional<Accessible> window(const std::string& title) const {
        return waitFor([&]() -> std::optional<Accessible> {
            for (const Accessible& each : application_->children())
                if (each.name() == title && each.showing()) return each;
            return std::nullopt;
        });
    }
    bool windowCloses(const std::string& title) const {
        return waitFor([&] {
            for (const Accessible& each : application_->children())
                if (each.name() == title && each.showing()) return false;
            return true;
        });
    }

    // The first showing control with this role and name anywhere in the app, once it is there.
    std::optional<Accessible> control(
        const std::string& role, const std::string& name,
        std::chrono::milliseconds timeout = std::chrono::seconds(20)) const {
        return waitFor([&] { return application_->find(shownControl(role, name)); }, timeout);
    }

  private:
    ChildProcess process_;
    std::optional<Accessible> application_;
};

// Presses a key (as xdotool names it: "Tab", "Escape", "ctrl+w") in the window that has the X
// server's keyboard, as a person would.
inline void pressKey(const std::string& key) {
    ChildProcess xdotool = ChildProcess::start("/usr/bin/xdotool", {"key", key});
    EXPECT_EQ(xdotool.exitCodeWithin(std::chrono::seconds(10)), 0) << "xdotool key " << key;
}

// What a tree says, one showing object a line, indented by depth: role, name in quotes, the
// actions in brackets, the states a user hears (selected, checked, expandable, expanded,
// disabled), the labels that name it and its description.
inline void listTree(const Accessible& object, std::ostream& out, int depth = 0) {
    if (!object.showing() && depth > 0) return;
    out << std::string(std::size_t(depth) * 2, ' ') << object.roleName() << " \"" << object.name()
        << "\"";
    const std::vector<std::string> actions = object.actions();
    if (!actions.empty()) {
        out << " [";
        for (std::size_t index = 0; index < actions.size(); ++index)
            out << (index ? ", " : "") << actions[index];
        out << "]";
    }
    if (object.has(ATSPI_STATE_SELECTED)) out << " selected";
    if (object.has(ATSPI_STATE_CHECKED)) out << " checked";
    if (object.has(ATSPI_STATE_EXPANDABLE)) out << " expandable";
    if (object.has(ATSPI_STATE_EXPANDED)) out << " expanded";
    if (!object.has(ATSPI_STATE_ENABLED)) out << " disabled";
    for (const Accessible& label : object.related(ATSPI_RELATION_LABELLED_BY))
        out << " labelled by \"" << label.name() << "\"";
    if (const std::string description = object.description(); !description.empty())
        out << " (" << description << ")";
    out << "\n";
    for (const Accessible& child : object.children()) listTree(child, out, depth + 1);
}

// Saves the listing of `window` as build/screens/accessibility/<name>.txt, for people to read.
inline std::string saveTreeListing(const Accessible& window, const std::string& name) {
    std::ostringstream listing;
    listTree(window, listing);
#ifdef VELTO_SCREENS_DIR
    const std::filesystem::path folder = builtPath(VELTO_SCREENS_DIR) / "accessibility";
    std::filesystem::create_directories(folder);
    std::ofstream(folder / (name + ".txt")) << listing.str();
#endif
    return listing.str();
}

}  // namespace velto::testing
