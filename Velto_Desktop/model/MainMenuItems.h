#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/Uuid.h"

namespace velto {

class WorkspaceModel;

// The commands of the File menu.
enum class MainMenuCommand {
    newClass,
    newStudyNote,
    importMaterial,
    openCapture,
    backUpLibrary,
    exportClassContext,
    settings,
    quit,
};

// One item of the File menu as it is to be shown now.
struct MainMenuItem {
    MainMenuCommand command = MainMenuCommand::newClass;
    // A command that asks for more before it acts ends in "…" (U+2026).
    std::string title;
    // QKeySequence's portable text ("Ctrl+Shift+N"); empty when the command has none.
    std::string shortcut;
    bool enabled = true;
    // A separator goes before the item.
    bool startsGroup = false;

    bool operator==(const MainMenuItem&) const = default;
};

// The File menu, in order, for the class page shown (none on every other page): the commands
// that act on one class are enabled only on a class page.
std::vector<MainMenuItem> fileMenuItems(std::optional<Uuid> selectedClassID);

// Runs one of the model's menu commands. Each passes the command gate under its own action
// name, so a command chosen while other work is open is refused with the gate's notice. The
// shell's own commands (settings, quit) are not the model's: nothing happens for them.
void performMainMenuCommand(WorkspaceModel& model, MainMenuCommand command);

}  // namespace velto
