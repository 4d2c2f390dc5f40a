#pragma once

#include <functional>
#include <optional>
#include <string>

#include "Velto_Desktop/model/RecordCommits.h"
#include "core/model/Classes.h"
#include "platform/Instant.h"
#include "platform/Uuid.h"

namespace velto {

class WorkspaceModel;

// What the term sheet edits: a copy of the term's fields, the dates as the instants the
// pickers show (the start of each day in the current zone once loaded from a term).
struct TermDraft {
    Text name;
    Text timeZoneID{AcademicTerm::defaultTimeZoneID};
    bool hasDates = false;
    bool archived = false;
    Instant starts;
    Instant ends;
    bool operator==(const TermDraft&) const = default;
};

// The term sheet's state and its one write: adds a term or corrects one in a transaction that
// refuses to overwrite a change another writer made while the sheet was open.
class TermEditing {
  public:
    // Ninety days, the length a new term's dates start with.
    static constexpr double kDefaultLength = 7'776'000;

    TermEditing(WorkspaceModel& model, std::optional<AcademicTerm> existing, Instant now);

    bool isNew() const { return !existing_; }
    // Save is allowed for a name that is not blank, a zone the database knows exactly as
    // typed, and, with dates on, an end not before the start.
    bool canSave() const;
    // The term as it would be stored now.
    AcademicTerm record() const;

    // Writes the term as the draft holds it now, on the worker
    // (WorkspaceModel::commitInBackground); once the model shows the library the write left,
    // `saved` gets true: the sheet may close (false when the draft was edited while the write
    // ran: those edits wait in the open sheet for the next save, which corrects this write). A
    // refusal or failure is in the model's errorMessage and `saved` gets false. Asked again while
    // its write runs, it starts nothing and `saved` is not called: the first write's end decides.
    // Nothing reaches this object once it is gone. A term written is then the model's notice
    // ("Added the term Fall 2026."), after the sheet closed.
    void save(std::function<void(bool saved)> saved = {});
    // A write started here has not ended yet.
    bool saving() const { return commits_.running(); }

    TermDraft draft;

  private:
    WorkspaceModel& model_;
    // What the stored term must still equal for a correction to apply: the term as the sheet
    // opened it, then as this sheet last committed it.
    std::optional<AcademicTerm> snapshot_;
    std::optional<AcademicTerm> existing_;
    // Made once, so every save of a new term's sheet writes the same term.
    Uuid id_;
    RecordCommits commits_;
};

}  // namespace velto
