#pragma once

#include <QWidget>

#include "Velto_Desktop/university/model/CampusLinkImport.h"
#include "platform/Uuid.h"

class QLabel;

namespace velto {

class CampusFeedback;
class CampusLinkForm;
class WorkspaceModel;

// The Piazza or Zantic Zoom resource of the campus panel: a class or meeting address pasted
// here is kept with the class as a web link, with the result of the last save below.
class CampusLinkImportView : public QWidget {
    Q_OBJECT

  public:
    CampusLinkImportView(WorkspaceModel& model, Uuid classID, ZanticCampusLink::Kind kind,
                         QWidget* parent = nullptr);

    ZanticCampusLink::Kind kind() const { return kind_; }
    CampusLinkImport& state() { return state_; }
    CampusLinkForm* form() const { return form_; }
    QLabel* feedbackLabel() const;

  private:
    const ZanticCampusLink::Kind kind_;
    CampusLinkImport state_;
    CampusLinkForm* form_;
    CampusFeedback* feedback_;
};

}  // namespace velto
