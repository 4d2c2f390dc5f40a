#pragma once

#include <QPushButton>
#include <QString>

#include "core/model/Materials.h"

namespace velto {

class WorkspaceModel;

// "Open Website": opens the address saved in one web-link revision in the default browser.
// Every failure (an unreadable revision, a revision with no website, a browser that did not
// open) is reported in the model's alert.
class OpenWebsiteButton : public QPushButton {
    Q_OBJECT

  public:
    OpenWebsiteButton(WorkspaceModel& model, MaterialRevision revision, const QString& title,
                      QWidget* parent = nullptr);

  private:
    WorkspaceModel& model_;
    const MaterialRevision revision_;
};

}  // namespace velto
