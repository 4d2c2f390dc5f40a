#pragma once

#include <optional>
#include <string>
#include <vector>

#include "capture/CaptureModel.h"
#include "core/model/Classes.h"

namespace velto {

class WorkspaceModel;

// What choosing an item of the tray menu does.
enum class MenuBarCommand {
    none,           // a line of text
    openVelto,      // bring the workspace window forward
    logClass,       // the study-note editor on the item's class page
    openCapture,    // the capture page
    stopRecording,  // end and finalize the running recording
    backUpLibrary,  // "Back Up Library…"
    quit,           // quit the app the ordinary way
};

// One item of the tray menu (or of the capture block the capture page shows), as it is to be
// shown now. Built by pure functions from plain values, so the menu is tested without a tray.
struct MenuBarItem {
    enum class Kind { action, text, separator, submenu };

    Kind kind = Kind::action;
    std::string title;  // library text as stored: the adaptors keep "&" literal
    MenuBarCommand command = MenuBarCommand::none;
    std::optional<Uuid> classID;  // the class of a logClass item
    bool enabled = true;
    std::string shortcut;            // QKeySequence's portable text; empty for none
    std::vector<MenuBarItem> items;  // a submenu's items

    bool operator==(const MenuBarItem&) const = default;

    static MenuBarItem action(std::string title, MenuBarCommand command);
    static MenuBarItem text(std::string title);
    static MenuBarItem separator();
};

// What the capture block shows of the coordinator.
struct CaptureMenuFacts {
    CaptureState state = CaptureState::idle;
    double duration = 0;  // seconds recorded
    std::optional<std::string> statusMessage;

    bool operator==(const CaptureMenuFacts&) const = default;
};

// What the tray menu is built from: the selected class page's class, the classes listed in the
// sidebar in their order, and the capture coordinator's facts once it exists.
struct MenuBarSnapshot {
    std::optional<ClassEnrollment> selectedClass;
    std::vector<ClassEnrollment> visibleClasses;
    std::optional<CaptureMenuFacts> capture;
};

// The capture block: "Capture: <state>", then while recording the time and the stop item,
// while finalizing "Finalizing recording…", and the coordinator's status message.
std::vector<MenuBarItem> captureMenuItems(const CaptureMenuFacts& facts);

// The whole tray menu, top to bottom.
std::vector<MenuBarItem> menuBarItems(const MenuBarSnapshot& snapshot);

// The snapshot of the model as it is now.
MenuBarSnapshot menuBarSnapshot(const WorkspaceModel& model);

// Runs a command of the model through its gate; openVelto and quit are the app's own and do
// nothing here. A logClass item opens the class's page and then its new study-note editor.
void performMenuBarCommand(WorkspaceModel& model, const MenuBarItem& item);

// "Log Class Context": the class page of the class, then the new study-note editor on it.
void showLog(WorkspaceModel& model, const Uuid& classID);

}  // namespace velto
