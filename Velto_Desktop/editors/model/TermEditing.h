#pragma once

#include <functional>
#include <optional>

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

    // Writes the term and refreshes the model. True when the sheet may close: the write is
    // committed and the refresh left no error. A failure is in the model's errorMessage.
    bool save();

    TermDraft draft;

    // Runs right after each committed write, before the refresh that follows it. Tests break
    // the library there to make that refresh fail.
    std::function<void()> afterCommit;

  private:
    WorkspaceModel& model_;
    // What the stored term must still equal for a correction to apply: the term as the sheet
    // opened it, then as this sheet last committed it.
    std::optional<AcademicTerm> snapshot_;
    std::optional<AcademicTerm> existing_;
    bool committed_ = false;
    // Made once, so every save of a new term's sheet writes the same term.
    Uuid id_;
};

}  // namespace velto
