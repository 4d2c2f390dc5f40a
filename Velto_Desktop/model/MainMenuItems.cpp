// The File menu as a table, so that its titles, shortcuts and enabled states are tested without
// widgets; the shell's menu bar only shows it.

#include "Velto_Desktop/model/MainMenuItems.h"

#include "Velto_Desktop/model/CaptureHandOff.h"
#include "Velto_Desktop/model/LibraryTransfers.h"
#include "Velto_Desktop/model/WorkspaceModel.h"

namespace velto {

std::vector<MainMenuItem> fileMenuItems(std::optional<Uuid> selectedClassID) {
    const bool onClassPage = selectedClassID.has_value();
    return {
        {MainMenuCommand::newClass, "New Class…", "Ctrl+Shift+N", true, false},
        {MainMenuCommand::newStudyNote, "New Study Note…", "Ctrl+J", onClassPage, false},
        {MainMenuCommand::importMaterial, "Import Material…", "Ctrl+I", onClassPage, false},
        {MainMenuCommand::openCapture, "Open Capture", "", true, false},
        {MainMenuCommand::backUpLibrary, "Back Up Library…", "", true, true},
        {MainMenuCommand::exportClassContext, "Export Class Context…", "", onClassPage, false},
        // On Linux the File menu also carries what a Mac keeps in the application menu.
        {MainMenuCommand::settings, "Settings…", "Ctrl+,", true, true},
        {MainMenuCommand::quit, "Quit Velto", "Ctrl+Q", true, true},
    };
}

void performMainMenuCommand(WorkspaceModel& model, MainMenuCommand command) {
    switch (command) {
        case MainMenuCommand::newClass:
            model.inWorkspace("New Class",
                              [&model] { model.setPresentedEditor(WorkspaceEditor::NewClass{}); });
            return;
        case MainMenuCommand::newStudyNote:
            model.inWorkspace("New Study Note", [&model] {
                model.setPresentedEditor(WorkspaceEditor::NewActivity{});
            });
            return;
        // No class named: the selected class page's class.
        case MainMenuCommand::importMaterial:
            model.importMaterials();
            return;
        case MainMenuCommand::openCapture:
            model.captureHandOff().openCapture();
            return;
        case MainMenuCommand::backUpLibrary:
            model.transfers().exportBackup();
            return;
        case MainMenuCommand::exportClassContext:
            model.exportContextBundle();
            return;
        case MainMenuCommand::settings:
        case MainMenuCommand::quit:
            return;
    }
}

}  // namespace velto
