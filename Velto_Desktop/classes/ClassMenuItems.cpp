/*
 * Fills a caller's menu with commands for one class; each entry added here only stores a closure,
 * which acts through the workspace model once the entry is triggered.
 */
#include "Velto_Desktop/classes/ClassMenuItems.h"

#include <QMenu>

#include "Velto_Desktop/common/SymbolIcons.h"
#include "Velto_Desktop/common/WorkspacePalette.h"
#include "Velto_Desktop/model/WorkspaceModel.h"
#include "Velto_Desktop/university/ClassDriveFolderActions.h"

namespace velto {

void appendClassMenuItems(QMenu& menu, WorkspaceModel& model, const ClassEnrollment& enrollment,
                          bool includeOpen) {
    // Copied because the closures run after this call returns, when the `enrollment` reference may
    // no longer be valid.
    const Uuid classID = enrollment.id;
    auto add = [&](const char* symbol, const char* text, auto action) {
        // With the model as context object, Qt drops the connection if the model is destroyed, so
        // no closure uses a dangling `model`.
        menu.addAction(SymbolIcons::icon(symbol, WorkspacePalette::ink()), QString::fromUtf8(text),
                       &model, action);
    };
    if (includeOpen) {
        add("book", "Open Class",
            [&model, classID] { model.setSelection(WorkspaceRoute::classDetail(classID)); });
        menu.addSeparator();
    }
    add("pencil", "Edit Class…",
        [&model, classID] { model.setPresentedEditor(WorkspaceEditor::EditClass{classID}); });
    add("square.and.pencil", "New Note…", [&model, classID] {
        // `NewActivity` carries no class ID, unlike `EditClass`, so the class is selected before
        // the editor is presented.
        model.setSelection(WorkspaceRoute::classDetail(classID));
        model.setPresentedEditor(WorkspaceEditor::NewActivity{});
    });
    add("square.and.arrow.down", "Import Material…",
        [&model, classID] { model.importMaterials(classID); });
    appendClassDriveFolderActions(menu, model, enrollment);
    add("square.and.arrow.up", "Export Class Context…",
        [&model, classID] { model.exportContextBundle(classID); });
    menu.addSeparator();
    // The value to write, not the current state: an archived class gives false, hence "Unarchive
    // Class".
    const bool archive = !enrollment.archived;
    add("archivebox", archive ? "Archive Class" : "Unarchive Class",
        [&model, classID, archive] { model.setClassArchived(classID, archive); });
}

}  // namespace velto
