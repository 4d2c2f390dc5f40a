/*
 * Builds the File menu once from the model's item table and keeps each action under its command,
 * so a later change of selection only has to switch enabled states. A triggered action takes its
 * command to perform(), which announces settings and quit by signal and passes the rest to the
 * model.
 */
#include "Velto_Desktop/shell/MainMenu.h"

#include <QAction>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>

#include "Velto_Desktop/model/WorkspaceModel.h"

namespace velto {

MainMenu::MainMenu(QMenuBar& menuBar, WorkspaceModel& model) : QObject(&menuBar), model_(model) {
    QMenu* file = menuBar.addMenu(QStringLiteral("&File"));
    for (const MainMenuItem& item : fileMenuItems(model_.selectedClassID())) {
        if (item.startsGroup) file->addSeparator();
        QAction* action = file->addAction(QString::fromStdString(item.title));
        action->setShortcut(QKeySequence(QString::fromStdString(item.shortcut)));
        action->setEnabled(item.enabled);
        // Where the system has an application menu, these two belong there.
        if (item.command == MainMenuCommand::settings)
            action->setMenuRole(QAction::PreferencesRole);
        if (item.command == MainMenuCommand::quit) action->setMenuRole(QAction::QuitRole);
        // The handler outlives the loop, so it captures this copy and not the item.
        MainMenuCommand command = item.command;
        connect(action, &QAction::triggered, this, [this, command] { perform(command); });
        actions_.emplace(command, action);
    }
    connect(&model_, &WorkspaceModel::changed, this, [this](WorkspaceModel::Field field) {
        if (field == WorkspaceModel::Field::selection) updateEnabledStates();
    });
}

void MainMenu::perform(MainMenuCommand command) {
    switch (command) {
        case MainMenuCommand::settings:
            emit settingsRequested();
            return;
        case MainMenuCommand::quit:
            emit quitRequested();
            return;
        default:
            performMainMenuCommand(model_, command);
    }
}

void MainMenu::updateEnabledStates() {
    // at() throws for a command without an action, so the table must not list new commands for
    // another class.
    for (const MainMenuItem& item : fileMenuItems(model_.selectedClassID()))
        actions_.at(item.command)->setEnabled(item.enabled);
}

}  // namespace velto
