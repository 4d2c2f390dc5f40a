#include "Velto_Desktop/editors/model/CourseworkEditing.h"

#include <algorithm>
#include <cmath>
#include <exception>

#include "Velto_Desktop/model/CalendarBridges.h"
#include "Velto_Desktop/model/DesktopUIError.h"
#include "Velto_Desktop/model/WorkspaceModel.h"
#include "core/ContextRepository.h"
#include "core/model/Lookups.h"
#include "platform/Error.h"
#include "platform/TimeZones.h"
#include "services/library/CourseworkService.h"

namespace velto {

namespace {

constexpr PickerOption kKinds[] = {
    {"Assignment", "assignment"}, {"Reading", "reading"}, {"Quiz", "quiz"},
    {"Project", "project"},       {"Exam", "exam"},
};
constexpr PickerOption kProgress[] = {
    {"Not Started", "not_started"}, {"In Progress", "in_progress"}, {"Completed", "completed"},
    {"Submitted", "submitted"},     {"Graded", "graded"},
};
constexpr PickerOption kDeadlineModes[] = {
    {"Unknown / None", "none"},
    {"Date Only", "date"},
    {"Exact Time", "timed"},
};

}  // namespace

std::span<const PickerOption> courseworkKindOptions() {
    return kKinds;
}
std::span<const PickerOption> courseworkProgressOptions() {
    return kProgress;
}
std::span<const PickerOption> deadlineModeOptions() {
    return kDeadlineModes;
}

CourseworkEditing::CourseworkEditing(WorkspaceModel& model, std::optional<CourseworkItem> existing,
                                     Instant now)
    : model_(model),
      existing_(std::move(existing)),
      id_(existing_ ? existing_->id : Uuid::random()) {
    // Whole minutes: the pickers show none smaller, and a deadline picked from this default
    // would otherwise carry the seconds of the moment the sheet opened.
    draft.due = Instant::fromUnixSeconds(std::floor(now.unixSeconds() / 60) * 60);
    if (!existing_) {
        classID_ = model_.selectedClassID();
        // A new item's exact times are stated in its class's term zone, when it has one.
        if (std::optional<ClassEnrollment> enrollment = model_.selectedClass()) {
            if (const AcademicTerm* term = findClassTerm(model_.state(), *enrollment))
                draft.zone = term->timeZoneID;
        }
        return;
    }
    classID_ = existing_->classID;
    draft.title = existing_->title;
    draft.kind = existing_->kind;
    draft.status = existing_->status;
    draft.link = existing_->submissionURL.value_or(Text());
    if (existing_->relatedCitations) {
        for (const SourceCitation& citation : *existing_->relatedCitations)
            draft.selectedMaterials.insert(citation.sourceID);
    }
    if (!existing_->due) return;
    // Only an exact time brings its zone; an item never takes its term's zone.
    if (const auto* timed = std::get_if<AcademicDeadline::Timed>(&existing_->due->value)) {
        draft.deadlineMode = DeadlineMode::timed;
        draft.due = timed->instant;
        draft.zone = timed->timeZoneID;
    } else {
        const LocalDate& day = std::get<AcademicDeadline::DateOnly>(existing_->due->value).date;
        draft.deadlineMode = DeadlineMode::dateOnly;
        draft.due = date(day);
        draft.storedDay = day;
    }
}

bool CourseworkEditing::canSave() const {
    if (trimWhitespace(draft.title).empty()) return false;
    return draft.deadlineMode != DeadlineMode::timed || isKnownTimeZone(draft.zone);
}

std::optional<SourceCitation> CourseworkEditing::reviewedSource() const {
    if (!existing_) return std::nullopt;
    return existing_->sourceCitation;
}

std::vector<const SourceMaterial*> CourseworkEditing::candidateMaterials() const {
    std::vector<const SourceMaterial*> candidates;
    if (!classID_) return candidates;
    const std::optional<SourceCitation> source = reviewedSource();
    for (const SourceMaterial& material : model_.state().materials) {
        if (material.classID != *classID_) continue;
        if (source && material.id == source->sourceID) continue;
        candidates.push_back(&material);
    }
    return candidates;
}

void CourseworkEditing::pickDue(Instant due) {
    draft.due = due;
    draft.storedDay.reset();
}

std::optional<AcademicDeadline> CourseworkEditing::deadline() const {
    switch (draft.deadlineMode) {
        case DeadlineMode::dateOnly:
            return AcademicDeadline::dateOnly(draft.storedDay ? *draft.storedDay
                                                              : localDate(draft.due));
        case DeadlineMode::timed:
            return AcademicDeadline::timed(draft.due, draft.zone);
        case DeadlineMode::none:
            break;
    }
    return std::nullopt;
}

std::optional<CourseworkItem> CourseworkEditing::record() const {
    if (!classID_) return std::nullopt;
    // Continues from what this sheet stored last, else from the item as it was opened.
    const std::optional<CourseworkItem>& base = committed_ ? committed_ : existing_;
    CourseworkItem item;
    if (base) {
        item = *base;
    } else {
        item.id = id_;
        item.classID = *classID_;
        item.version = 1;
    }
    item.title = draft.title;
    item.kind = draft.kind;
    item.status = draft.status;
    item.submissionURL = draft.link.empty() ? std::nullopt : std::optional<Text>(draft.link);
    item.due = deadline();
    return item;
}

void CourseworkEditing::save(std::function<void(bool saved)> saved) {
    auto finish = [&saved](bool done) {
        if (saved) saved(done);
    };
    std::optional<CourseworkItem> item = record();
    if (!item) return finish(false);
    const std::optional<CourseworkItem>& base = committed_ ? committed_ : existing_;
    std::string notice = "Saved " + item->title.str() + " to class coursework.";
    auto stored = std::make_shared<CourseworkItem>();
    // The evidence is resolved and the item saved on the worker, against the library as it is
    // read and stored there.
    auto change = [item = std::move(*item), base, classID = *classID_,
                   selected = draft.selectedMaterials, stored](ContextRepository& repository) {
        CourseworkService service(repository);
        CourseworkItem saving = item;
        if (!selected.empty() || (base && base->relatedCitations)) {
            const std::vector<SourceCitation> kept = base && base->relatedCitations
                                                         ? *base->relatedCitations
                                                         : std::vector<SourceCitation>{};
            saving.relatedCitations = service.evidence(selected, classID, kept);
        }
        const std::optional<std::uint64_t> expectedVersion =
            base ? std::optional<std::uint64_t>(base->version) : std::nullopt;
        *stored = service.save(saving, expectedVersion);
    };
    // Edits typed while the write ran keep the sheet open for the next save, which corrects
    // what this one wrote.
    // What was stored is said once the sheet has closed (WorkspaceView shows it after the
    // keyboard is back).
    commits_.start(model_, id_, std::move(change),
                   [this, stored, pressed = draft, saved = std::move(saved),
                    notice = std::move(notice)](std::exception_ptr failure) {
                       if (failure) {
                           // A cancellation (the app quits) says nothing.
                           if (std::optional<std::string> sentence = shownFailure(failure))
                               feedback_ = std::move(sentence);
                           if (saved) saved(false);
                           return;
                       }
                       feedback_.reset();
                       committed_ = *stored;
                       WorkspaceModel& model = model_;
                       if (saved) saved(draft == pressed);
                       model.setNotice(notice, WorkspaceModel::NoticeKind::result);
                   });
}

}  // namespace velto
