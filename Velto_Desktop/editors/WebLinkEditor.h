#pragma once

#include <optional>

#include "Velto_Desktop/common/AnnouncedLabel.h"
#include "Velto_Desktop/editors/EditorFrame.h"
#include "Velto_Desktop/editors/model/WebLinkEditing.h"

class QFormLayout;
class QLabel;
class QLineEdit;
class QShowEvent;
class QWidget;

namespace velto {

class WorkspaceModel;

// The sheet that adds a saved web link to a class or revises one: a title and an http or https
// address. It loads the edited link when first shown, keeps its failures in the form, and
// closes itself once the link is saved.
class WebLinkEditor : public EditorFrame {
    Q_OBJECT

  public:
    static constexpr int kHeight = 580;

    WebLinkEditor(WorkspaceModel& model, Uuid classID, std::optional<Uuid> revisionID,
                  QWidget* parent);

    QLineEdit* titleField() const { return title_; }
    QLineEdit* addressField() const { return address_; }
    QLabel* addressHint() const { return hint_; }
    QLabel* failureLabel() const { return failure_; }
    const WebLinkEditing& editing() const { return editing_; }

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void save();
    // The hint's and the failure's colours, for the current light or dark appearance.
    void paintMessages();
    // Shows the editing state: the fields' texts when `fields`, the hint, the failure, Save.
    void follow(bool fields);

    WebLinkEditing editing_;
    QFormLayout* form_;
    QLineEdit* title_;
    QLineEdit* address_;
    AnnouncedLabel* hint_;
    AnnouncedLabel* failure_;
};

}  // namespace velto
