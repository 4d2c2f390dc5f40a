/*
 * Builds the tray menu as plain values and carries out the command of a chosen item.
 * menuBarSnapshot copies the selected class, the visible classes and the capture facts out of the
 * model; menuBarItems turns that snapshot alone into the list, with captureMenuItems supplying the
 * capture block. A chosen item comes back through performMenuBarCommand, which reads just its
 * command and class id, so an item built earlier holds no pointer into the model.
 */
#include "Velto_Desktop/model/MenuBarItems.h"

#include "Velto_Desktop/model/CaptureHandOff.h"
#include "Velto_Desktop/model/ClassLabel.h"
#include "Velto_Desktop/model/DurationLabel.h"
#include "Velto_Desktop/model/LibraryTransfers.h"
#include "Velto_Desktop/model/WorkspaceModel.h"
#include "capture/CaptureCoordinator.h"

namespace velto {

MenuBarItem MenuBarItem::action(std::string title, MenuBarCommand command) {
    MenuBarItem item;
    item.title = std::move(title);
    item.command = command;
    return item;
}

// Disabled, and its command stays at none, so performMenuBarCommand does nothing even if such an
// item reaches it.
MenuBarItem MenuBarItem::text(std::string title) {
    MenuBarItem item;
    item.kind = Kind::text;
    item.title = std::move(title);
    item.enabled = false;
    return item;
}

MenuBarItem MenuBarItem::separator() {
    MenuBarItem item;
    item.kind = Kind::separator;
    return item;
}

// The state line comes first in every state. Recording with a status message gives four items
// (state, time, stop, message), while idle without a message gives one.
std::vector<MenuBarItem> captureMenuItems(const CaptureMenuFacts& facts) {
    std::vector<MenuBarItem> items{
        MenuBarItem::text("Capture: " + std::string(rawValue(facts.state)))};
    if (facts.state == CaptureState::recording) {
        items.push_back(MenuBarItem::text(formatDuration(facts.duration).toStdString()));
        items.push_back(
            MenuBarItem::action("Stop and Finalize Recording", MenuBarCommand::stopRecording));
    }
    if (facts.state == CaptureState::finalizing)
        items.push_back(MenuBarItem::text("Finalizing recording\u2026"));
    if (facts.statusMessage) items.push_back(MenuBarItem::text(*facts.statusMessage));
    return items;
}

namespace {

// With a class page selected this is one direct item for that class; otherwise it is a submenu
// with one item for each visible class. Either way the class id travels on the item that carries
// logClass, since performMenuBarCommand ignores a logClass item without one.
MenuBarItem logItem(const MenuBarSnapshot& snapshot) {
    if (snapshot.selectedClass) {
        MenuBarItem item = MenuBarItem::action(
            "Log in " + classLabel(*snapshot.selectedClass) + "\u2026", MenuBarCommand::logClass);
        item.classID = snapshot.selectedClass->id;
        return item;
    }
    MenuBarItem submenu;
    submenu.kind = MenuBarItem::Kind::submenu;
    submenu.title = "Log Class Context\u2026";
    for (const ClassEnrollment& enrollment : snapshot.visibleClasses) {
        MenuBarItem item = MenuBarItem::action(enrollment.displayLabel(), MenuBarCommand::logClass);
        item.classID = enrollment.id;
        submenu.items.push_back(std::move(item));
    }
    // With no visible classes the submenu stays in its place, greyed out, so the rest of the menu
    // doesn't shift.
    submenu.enabled = !submenu.items.empty();
    return submenu;
}

}  // namespace

std::vector<MenuBarItem> menuBarItems(const MenuBarSnapshot& snapshot) {
    std::vector<MenuBarItem> items{
        MenuBarItem::action("Open Velto", MenuBarCommand::openVelto),
        logItem(snapshot),
        MenuBarItem::separator(),
        MenuBarItem::action("Open Capture", MenuBarCommand::openCapture),
    };
    if (snapshot.capture) {
        for (MenuBarItem& item : captureMenuItems(*snapshot.capture))
            items.push_back(std::move(item));
    } else {
        items.push_back(MenuBarItem::text("Capture has not been initialized."));
    }
    if (snapshot.selectedClass)
        items.push_back(
            MenuBarItem::text("Selected class: " + classLabel(*snapshot.selectedClass)));
    items.push_back(MenuBarItem::separator());
    items.push_back(MenuBarItem::action("Back Up Library\u2026", MenuBarCommand::backUpLibrary));
    MenuBarItem quit = MenuBarItem::action("Quit Velto", MenuBarCommand::quit);
    quit.shortcut = "Ctrl+Q";
    items.push_back(std::move(quit));
    return items;
}

MenuBarSnapshot menuBarSnapshot(const WorkspaceModel& model) {
    MenuBarSnapshot snapshot{model.selectedClass(), model.visibleClasses(), std::nullopt};
    // The coordinator pointer is null until capture has been set up. The facts then stay empty,
    // which menuBarItems shows differently from an idle coordinator.
    if (const CaptureCoordinator* capture = model.captureHandOff().coordinator()) {
        snapshot.capture =
            CaptureMenuFacts{capture->state(), capture->duration(), capture->statusMessage()};
    }
    return snapshot;
}

void showLog(WorkspaceModel& model, const Uuid& classID) {
    // The id is captured by value because the caller's reference may belong to a menu item; the
    // model is captured by reference and must outlive the action.
    model.inWorkspace("Log Class Context", [&model, classID] {
        model.setSelection(WorkspaceRoute::classDetail(classID));
        model.setPresentedEditor(WorkspaceEditor::NewActivity{});
    });
}

void performMenuBarCommand(WorkspaceModel& model, const MenuBarItem& item) {
    switch (item.command) {
        case MenuBarCommand::logClass:
            if (item.classID) showLog(model, *item.classID);
            return;
        case MenuBarCommand::openCapture:
            model.captureHandOff().openCapture();
            return;
        case MenuBarCommand::stopRecording:
            // The coordinator is asked for again here rather than taken from the snapshot, and
            // without one the command does nothing.
            if (CaptureCoordinator* capture = model.captureHandOff().coordinator()) capture->stop();
            return;
        case MenuBarCommand::backUpLibrary:
            model.transfers().exportBackup();
            return;
        case MenuBarCommand::none:
        case MenuBarCommand::openVelto:
        case MenuBarCommand::quit:
            return;
    }
}

}  // namespace velto
