#pragma once

#include <QWidget>

#include "Velto_Desktop/university/model/CampusResource.h"
#include "platform/Uuid.h"

class QComboBox;
class QVBoxLayout;

namespace velto {

class WorkspaceModel;

// The campus panel of the University Services sheet: the "Campus resource" picker and, below
// it, the chosen resource's view for the class. Every choice builds a fresh view, so nothing
// typed for one resource (also between Piazza and Zantic Zoom) carries over to another. The
// panel starts at Gradescope.
class CampusResourcesView : public QWidget {
    Q_OBJECT

  public:
    static constexpr int kSpacing = 14;

    CampusResourcesView(WorkspaceModel& model, Uuid classID, QWidget* parent = nullptr);

    CampusResource resource() const { return resource_; }
    void choose(CampusResource resource);

    QComboBox* picker() const { return picker_; }
    // The view of the chosen resource, replaced on every choice.
    QWidget* resourceView() const { return resourceView_; }

  private:
    QWidget* makeResourceView(CampusResource resource) const;

    WorkspaceModel& model_;
    const Uuid classID_;
    CampusResource resource_ = CampusResource::gradescope;
    QComboBox* picker_;
    QVBoxLayout* column_;
    QWidget* resourceView_ = nullptr;
};

}  // namespace velto
