#pragma once

#include <QWidget>

#include "Velto_Desktop/university/model/GradescopeImport.h"
#include "platform/Uuid.h"

class QLabel;
class QPushButton;

namespace velto {

class CampusFeedback;
class CampusLinkForm;
class WorkspaceModel;

// The Gradescope resource of the campus panel: a course, assignment or submission address
// kept with the class as a web link, and a graded copy downloaded from Gradescope imported
// under its assignment or submission address.
class GradescopeImportView : public QWidget {
    Q_OBJECT

  public:
    GradescopeImportView(WorkspaceModel& model, Uuid classID, QWidget* parent = nullptr);

    GradescopeImport& state() { return state_; }
    CampusLinkForm* form() const { return form_; }
    QPushButton* importButton() const { return importButton_; }
    QLabel* feedbackLabel() const;

  private:
    void follow();

    GradescopeImport state_;
    CampusLinkForm* form_;
    QPushButton* importButton_;
    CampusFeedback* feedback_;
};

}  // namespace velto
