#include "Velto_Desktop/editors/model/ClassEditing.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "Velto_Desktop/model/CaptureHandOff.h"
#include "Velto_Desktop/model/ClassLabel.h"
#include "Velto_Desktop/model/DesktopUIError.h"
#include "Velto_Desktop/model/DriveFolders.h"
#include "Velto_Desktop/model/WorkspaceModel.h"
#include "core/ContextRepository.h"
#include "core/model/DriveFolders.h"
#include "core/model/Lookups.h"
#include "platform/Error.h"

namespace velto {

namespace {

const char* const kClassChanged =
    "This class changed while the editor was open. Reopen it before applying these changes.";
const char* const kClassGone = "This class is no longer in the library.";

// The id of the last term still in use, which a new class most likely belongs to.
std::optional<Uuid> lastActiveTerm(const ContextState& state) {
    auto term = std::find_if(state.terms.rbegin(), state.terms.rend(),
                             [](const AcademicTerm& each) { return !each.archived; });
    if (term == state.terms.rend()) return std::nullopt;
    return term->id;
}

// Optional texts are absent when blank and otherwise kept exactly as typed.
std::optional<Text> unlessBlank(const Text& typed) {
    if (trimWhitespace(typed).empty()) return std::nullopt;
    return typed;
}

bool equalIgnoringDriveFolder(ClassEnrollment a, const ClassEnrollment& b) {
    a.driveFolder = b.driveFolder;
    return a == b;
}

}  // namespace

std::string creditsText(double credits) {
    // The same choice of notation as the system's own number descriptions: positional from
    // 0.0001 up to 10^16, exponent form outside.
    const double magnitude = std::fabs(credits);
    const bool exponent = magnitude != 0 && (magnitude < 1e-4 || magnitude >= 1e16);
    char buffer[64];
    auto [end, error] =
        std::to_chars(buffer, buffer + sizeof buffer, credits,
                      exponent ? std::chars_format::scientific : std::chars_format::fixed);
    std::string text(buffer, error == std::errc() ? end : buffer);
    if (!exponent && text.find('.') == std::string::npos) text += ".0";
    return text;
}

std::optional<double> parsedCredits(std::string_view typed) {
    std::string text = trimWhitespace(typed);
    // A leading plus sign is a way of writing a number too; from_chars takes only minus.
    std::string_view digits = text;
    if (digits.size() > 1 && digits.front() == '+' && digits[1] != '-') digits.remove_prefix(1);
    if (digits.empty()) return std::nullopt;
    double value = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value,
                                        std::chars_format::general);
    // Out of range ("1e400") is refused like infinity, which such a number would read as.
    if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    if (!std::isfinite(value) || value < 0) return std::nullopt;
    return value;
}

ClassEditing::ClassEditing(WorkspaceModel& model, std::optional<ClassEnrollment> existing)
    : model_(model),
      existing_(std::move(existing)),
      snapshot_(existing_),
      id_(existing_ ? existing_->id : Uuid::random()) {
    if (!existing_) {
        draft.termID = lastActiveTerm(model_.state());
        return;
    }
    draft.termID = existing_->termID;
    draft.code = existing_->courseCode;
    draft.title = existing_->title;
    draft.section = existing_->section;
    draft.instructor = existing_->instructor;
    if (existing_->credits) draft.credits = Text(creditsText(*existing_->credits));
    draft.sessionDetails = existing_->sessionDetails.value_or(Text());
    draft.location = existing_->location.value_or(Text());
    draft.archived = existing_->archived;
    draft.showsDetails = true;
}

bool ClassEditing::validCredits() const {
    return trimWhitespace(draft.credits).empty() || parsedCredits(draft.credits).has_value();
}

bool ClassEditing::canSave() const {
    return !trimWhitespace(draft.title).empty() && validCredits();
}

ClassEnrollment ClassEditing::record() const {
    ClassEnrollment enrollment = existing_.value_or(ClassEnrollment());
    enrollment.id = id_;
    enrollment.termID = draft.termID;
    enrollment.courseCode = Text(trimWhitespace(draft.code));
    enrollment.title = Text(trimWhitespace(draft.title));
    enrollment.section = draft.section;
    enrollment.instructor = draft.instructor;
    enrollment.credits = parsedCredits(draft.credits);
    enrollment.sessionDetails = unlessBlank(draft.sessionDetails);
    enrollment.location = unlessBlank(draft.location);
    enrollment.archived = draft.archived;
    return enrollment;
}

void ClassEditing::save(std::function<void(bool saved)> saved) {
    auto finish = [&saved](bool done) {
        if (saved) saved(done);
    };
    if (!canSave()) return finish(false);
    // The class as it must still be stored, and as it will be: both decided on the worker
    // against the library as stored at the commit.
    auto written = std::make_shared<ClassEnrollment>();
    auto change = [typed = record(), written, expected = snapshot_](ContextRepository& repository) {
        repository.update([&](ContextState& state) {
            ClassEnrollment enrollment = typed;
            ClassEnrollment* stored = findByID(state.classes, enrollment.id);
            if (!stored) {
                if (expected) throw DesktopUIError::message(kClassGone);
                enrollment.driveFolder = ClassDriveFolder::forClass(enrollment);
                state.classes.push_back(enrollment);
            } else {
                // Only the Drive-folder work may have changed the class meanwhile; its folder
                // is kept, whatever it holds now.
                if (!expected || !equalIgnoringDriveFolder(*expected, *stored))
                    throw DesktopUIError::message(kClassChanged);
                enrollment.driveFolder = stored->driveFolder;
                *stored = enrollment;
            }
            *written = enrollment;
        });
    };
    auto landed = [this, written] {
        snapshot_ = *written;
        showSavedClass();
    };
    // Edits typed while the write ran keep the sheet open for the next save, which corrects
    // what this one wrote.
    // What was stored is said once the sheet has closed (WorkspaceView shows it after the
    // keyboard is back), and after the new class's page has opened.
    auto closes = [this, pressed = record(), adding = !snapshot_,
                   saved = std::move(saved)](bool stored) {
        WorkspaceModel& model = model_;
        const std::string notice =
            (adding ? "Added the class " : "Saved the class ") + classLabel(pressed).str() + ".";
        if (saved) saved(stored && record() == pressed);
        if (stored) model.setNotice(notice, WorkspaceModel::NoticeKind::result);
    };
    commits_.startSave(model_, id_, std::move(change), std::move(landed), std::move(closes));
}

void ClassEditing::showSavedClass() {
    // The Drive-folder request stored with a new class waits for this to be picked up.
    if (isNew()) model_.driveFolders().processPendingDriveFolders();
    // A class made from the capture page is chosen there, unless a recording is under way
    // (the recording keeps its own class; the new one opens on its page instead).
    if (isNew() && model_.selection() == WorkspaceRoute::capture() &&
        !model_.captureHandOff().inProgress()) {
        model_.captureHandOff().setClassID(id_);
        return;
    }
    model_.setSelection(WorkspaceRoute::classDetail(id_));
}

}  // namespace velto
