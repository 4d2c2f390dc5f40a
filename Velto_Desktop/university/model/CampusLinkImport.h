#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Uuid.h"
#include "platform/WebAddress.h"
#include "services/university/ZanticCampusLink.h"

namespace velto {

class WorkspaceModel;

// What a campus link import knows of its service: the name its sentences use, the texts of
// its form, the pages it offers to open, and the rule a pasted address must pass.
struct CampusLinkService {
    struct HelpLink {
        std::string title;  // "Open Piazza"
        WebAddress url;
    };

    std::string label;  // "Piazza", "Zantic Zoom", "Gradescope"
    std::string introduction;
    std::vector<HelpLink> helpLinks;
    std::string addressPrompt;
    // Shown under the address field while the typed text is not a valid address.
    std::string addressCaption;
    // The normalised address of a pasted text; throws for a text the service does not accept.
    std::function<WebAddress(std::string_view address)> normalised;
};

CampusLinkService campusLinkService(ZanticCampusLink::Kind kind);
CampusLinkService gradescopeLinkService();

// The state of one campus link form and its save: a pasted class address (Piazza, Zoom or
// Gradescope) kept with the class as a web-link material, never fetched. A link the class
// already holds under the same title is refused with a notice rather than saved twice.
//
// `feedback` holds the result of the last action, one sentence; editing either field
// clears it. The fields keep what was typed after every outcome.
class CampusLinkImport {
  public:
    CampusLinkImport(WorkspaceModel& model, Uuid classID, CampusLinkService service);

    WorkspaceModel& model() const { return model_; }
    const Uuid& classID() const { return classID_; }
    const CampusLinkService& service() const { return service_; }

    const std::string& title() const { return title_; }
    const std::string& address() const { return address_; }
    const std::optional<std::string>& feedback() const { return feedback_; }
    // The feedback tells of a failure (shown apart from a saved or already-held link).
    bool feedbackIsFailure() const { return feedbackIsFailure_; }
    void setTitle(std::string title);
    void setAddress(std::string address);

    // The title as it is saved: trimmed of white space and line breaks at both ends.
    std::string trimmedTitle() const;
    // The normalised address of the typed text; none while the service refuses it.
    std::optional<WebAddress> link() const;
    // Something is typed and the service refuses it (an empty field shows no caption).
    bool showsAddressCaption() const;
    // A valid address and a title that is not blank.
    bool canSave() const;

    // Saves the link into the class's materials, unless the class already holds it under the
    // same title, and refreshes the model. Does nothing for an invalid address or without an
    // open library; every failure becomes the feedback.
    void saveLink();
    // Asks the default browser to open one of the service's pages.
    void openHelp(const CampusLinkService::HelpLink& help) const;

  protected:
    void setFeedback(std::optional<std::string> feedback, bool failure = false) {
        feedback_ = std::move(feedback);
        feedbackIsFailure_ = failure && feedback_.has_value();
    }

  private:
    // True when a web link of this class has exactly this title and, as its current
    // revision, this address.
    bool classHolds(const std::string& title, const WebAddress& url) const;

    WorkspaceModel& model_;
    const Uuid classID_;
    const CampusLinkService service_;
    std::string title_;
    std::string address_;
    std::optional<std::string> feedback_;
    bool feedbackIsFailure_ = false;
};

}  // namespace velto
