#include "Velto_Desktop/editors/model/TermEditing.h"

#include <algorithm>

#include "Velto_Desktop/model/CalendarBridges.h"
#include "Velto_Desktop/model/DesktopUIError.h"
#include "Velto_Desktop/model/WorkspaceModel.h"
#include "core/ContextRepository.h"
#include "core/model/Lookups.h"
#include "platform/Error.h"
#include "platform/TimeZones.h"

namespace velto {

namespace {

const char* const kTermChanged =
    "This term changed while the editor was open. Reopen it before applying these changes.";

}  // namespace

TermEditing::TermEditing(WorkspaceModel& model, std::optional<AcademicTerm> existing, Instant now)
    : model_(model),
      snapshot_(existing),
      existing_(std::move(existing)),
      id_(existing_ ? existing_->id : Uuid::random()) {
    draft.starts = now;
    draft.ends = Instant{now.secondsSinceReferenceDate + kDefaultLength};
    if (!existing_) return;
    draft.name = existing_->name;
    draft.timeZoneID = existing_->timeZoneID;
    draft.archived = existing_->archived;
    // A term with only one of its dates opens without dates, and is saved without any.
    if (existing_->startDate && existing_->endDate) {
        draft.hasDates = true;
        draft.starts = date(*existing_->startDate);
        draft.ends = date(*existing_->endDate);
    }
}

bool TermEditing::canSave() const {
    if (trimWhitespace(draft.name).empty()) return false;
    if (!isKnownTimeZone(draft.timeZoneID)) return false;
    return !draft.hasDates || draft.ends >= draft.starts;
}

AcademicTerm TermEditing::record() const {
    AcademicTerm term;
    term.id = id_;
    term.name = Text(trimWhitespace(draft.name));
    if (draft.hasDates) {
        term.startDate = localDate(draft.starts);
        term.endDate = localDate(draft.ends);
    }
    term.timeZoneID = draft.timeZoneID;
    term.archived = draft.archived;
    return term;
}

void TermEditing::save(std::function<void(bool saved)> saved) {
    const AcademicTerm term = record();
    // Decided on the worker against the library as stored at the commit.
    auto change = [term, expected = snapshot_](ContextRepository& repository) {
        repository.update([&](ContextState& state) {
            AcademicTerm* stored = findByID(state.terms, term.id);
            if (!stored) {
                // Also a corrected term that was removed meanwhile: it comes back.
                state.terms.push_back(term);
                return;
            }
            if (!expected || *stored != *expected) throw DesktopUIError::message(kTermChanged);
            *stored = term;
        });
    };
    // Edits typed while the write ran keep the sheet open for the next save, which corrects
    // what this one wrote.
    // What was stored is said once the sheet has closed (WorkspaceView shows it after the
    // keyboard is back).
    auto closes = [this, pressed = draft, saved = std::move(saved),
                   notice = (snapshot_ ? "Saved the term " : "Added the term ") + term.name.str() +
                            "."](bool stored) {
        WorkspaceModel& model = model_;
        if (saved) saved(stored && draft == pressed);
        if (stored) model.setNotice(notice, WorkspaceModel::NoticeKind::result);
    };
    commits_.startSave(
        model_, id_, std::move(change), [this, term] { snapshot_ = term; }, std::move(closes));
}

}  // namespace velto
