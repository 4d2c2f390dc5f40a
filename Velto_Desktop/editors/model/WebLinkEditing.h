#pragma once

#include <functional>
#include <optional>
#include <string>

#include "core/model/Materials.h"
#include "platform/Text.h"
#include "platform/Uuid.h"

namespace velto {

class WorkspaceModel;

// The web-link sheet's state and its one write: adds a saved link to a class, or saves a new
// revision of one, refused when another revision became current while the sheet was open.
// Failures stay in the sheet (`failure`), never in the window's alert.
class WebLinkEditing {
  public:
    // `revisionID` is the revision being edited; none adds a new link.
    WebLinkEditing(WorkspaceModel& model, Uuid classID, std::optional<Uuid> revisionID);

    bool isNew() const { return !revisionID_; }

    // A title that is not blank and an address the saved-link rule accepts.
    bool canSave() const;
    // Something is typed as the address, and the rule refuses it.
    bool showsAddressHint() const;

    // Fills the fields from the edited link the first time it is called; later calls (the
    // sheet shown again) do nothing, also after a failed load.
    void load();

    // Writes the link and refreshes the model. True when the sheet may close: the write
    // succeeded, and `closeSheet` has closed it; what was saved is then the model's notice
    // ("Saved Syllabus to class materials."). A failure is in `failure`, and the typed fields
    // stay as they are.
    bool save(const std::function<void()>& closeSheet = {});

    Text title;
    Text address;
    std::optional<std::string> failure;
    bool loaded = false;

  private:
    // The edited revision, only while it is still the current one of a link of this class.
    MaterialRevision sourceRevision(const Uuid& revisionID) const;

    WorkspaceModel& model_;
    Uuid classID_;
    std::optional<Uuid> revisionID_;
};

}  // namespace velto
