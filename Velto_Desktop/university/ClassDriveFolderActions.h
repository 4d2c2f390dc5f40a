#pragma once

#include <QList>
#include <QWidget>
#include <optional>
#include <string>
#include <string_view>

#include "core/model/Classes.h"

class QMenu;
class QPushButton;

namespace velto {

class WorkspaceModel;

// The controls for one class's Google Drive folder, shown on the class's materials tab beside
// the folder's status line: "Set Up Google Drive Folder" for a class without a folder;
// "Retry Folder Setup" and "Manage Connections" while its set-up is pending; "Open Google
// Drive Folder" once linked (nothing at all when the stored identifier is not one Drive
// gives). The row's spacing and style are the page's: the controls have none of their own.
//
// It follows the model: when the library changes, it shows the class as the model now has it.
class ClassDriveFolderActions : public QWidget {
    Q_OBJECT

  public:
    ClassDriveFolderActions(WorkspaceModel& model, ClassEnrollment course,
                            QWidget* parent = nullptr);

    const ClassEnrollment& course() const { return course_; }
    // The class as the page now passes it.
    void setCourse(ClassEnrollment course);

    // The folder's page in Drive's web app, for an identifier of only ASCII letters, digits,
    // "_" and "-"; none for any other text (it would change the address's path or query).
    static std::optional<std::string> folderURL(std::string_view folderID);

  protected:
    void changeEvent(QEvent* event) override;

  private:
    void rebuild();
    // Lets go of the buttons the new ones replace, keeping the keyboard on the page.
    void retire(const QList<QPushButton*>& replaced);
    // The open control reads as a link, in the palette's link colour.
    void colorLink();

    WorkspaceModel& model_;
    ClassEnrollment course_;
};

// The same actions as menu items, for the class menus.
void appendClassDriveFolderActions(QMenu& menu, WorkspaceModel& model,
                                   const ClassEnrollment& course);

}  // namespace velto
