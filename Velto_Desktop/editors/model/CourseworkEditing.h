#pragma once

#include <functional>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "Velto_Desktop/model/RecordCommits.h"
#include "core/model/History.h"
#include "core/model/Materials.h"
#include "platform/Instant.h"
#include "platform/Uuid.h"

namespace velto {

class WorkspaceModel;

// One choice of a picker: what the student reads and the value the library stores.
struct PickerOption {
    const char* label;
    const char* value;
};

// The stored coursework vocabulary, in the order the pickers offer it.
std::span<const PickerOption> courseworkKindOptions();
std::span<const PickerOption> courseworkProgressOptions();

// How the deadline is stated: not at all, as a calendar day, or as an exact time in a zone.
enum class DeadlineMode { none, dateOnly, timed };
std::span<const PickerOption> deadlineModeOptions();  // values "none", "date", "timed"

// What the coursework sheet edits. `due` is the one instant both deadline pickers show (the
// minute the sheet opened, for an item without one); `storedDay` is the date-only deadline
// the item was opened with, kept exactly (a day the picker cannot show included) until the
// student picks a due date or time.
struct CourseworkDraft {
    Text title;
    Text kind{"assignment"};
    DeadlineMode deadlineMode = DeadlineMode::none;
    Instant due;
    std::optional<LocalDate> storedDay;
    Text zone{"America/Los_Angeles"};
    Text status{"not_started"};
    Text link;
    std::set<Uuid> selectedMaterials;
    bool operator==(const CourseworkDraft&) const = default;
};

// The coursework sheet's state and its one write. The sheet is filled once, when it is made
// for a presentation: a new item takes the selected class and that class's term zone, an
// existing one its own fields. Saving goes through the coursework service, which refuses to
// overwrite an item that changed since the sheet opened; failures stay in the sheet as
// `feedback`.
class CourseworkEditing {
  public:
    CourseworkEditing(WorkspaceModel& model, std::optional<CourseworkItem> existing, Instant now);

    bool isNew() const { return !existing_; }
    // A title that is not blank and, for an exact time, a zone the database knows as typed.
    bool canSave() const;
    // The class the item belongs to; none for a new item while no class page was selected.
    const std::optional<Uuid>& classID() const { return classID_; }
    // The saved Canvas source the item's facts were applied from, when they were.
    std::optional<SourceCitation> reviewedSource() const;
    // The class's materials the student may tick, in library order, without the reviewed
    // source itself: pointers into the model's document as it is now (hold its snapshot to
    // keep them), so a class of 80,000 materials is listed without copying them.
    std::vector<const SourceMaterial*> candidateMaterials() const;

    // The student picked a due date or time.
    void pickDue(Instant due);

    // The item as it would be stored now, before its related citations are settled. None
    // while no class is known.
    std::optional<CourseworkItem> record() const;

    // Writes the item as the draft holds it now, on the worker
    // (WorkspaceModel::commitInBackground); once the model shows the library the write left,
    // `saved` gets true: the sheet may close (false when the draft was edited while the write
    // ran: those edits wait in the open sheet for the next save, which corrects this write).
    // Without a class `saved` gets false at once; a failed write is in `feedback`, and `saved` gets
    // false. Asked again while its write runs, it starts nothing and `saved` is not called: the
    // first write's end decides. Nothing reaches this object once it is gone. An item written is
    // then the model's notice ("Saved Problem Set 9 to class coursework."), after the sheet
    // closed.
    void save(std::function<void(bool saved)> saved = {});
    // A write started here has not ended yet.
    bool saving() const { return commits_.running(); }

    const std::optional<std::string>& feedback() const { return feedback_; }

    CourseworkDraft draft;

  private:
    std::optional<AcademicDeadline> deadline() const;

    WorkspaceModel& model_;
    std::optional<CourseworkItem> existing_;
    std::optional<Uuid> classID_;
    // Made once, so every save of a new item's sheet names the same item, and a retry after
    // an uncertain first attempt cannot add it twice.
    Uuid id_;
    // The item as this sheet last stored it; later saves continue from it.
    std::optional<CourseworkItem> committed_;
    std::optional<std::string> feedback_;
    RecordCommits commits_;
};

}  // namespace velto
