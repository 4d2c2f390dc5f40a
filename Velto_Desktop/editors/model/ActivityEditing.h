#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Velto_Desktop/model/RecordCommits.h"
#include "core/model/History.h"
#include "platform/Instant.h"
#include "platform/Uuid.h"
#include "services/retrieval/TranscriptCitationReview.h"

namespace velto {

class WorkspaceModel;

// One kind the history sheet offers: the label of its choice and the kind it stores.
struct ActivityKindChoice {
    std::string_view label;
    std::string_view kind;
};

// The kinds offered, in the order of the choice. A stored entry may carry another kind (an
// accepted agent proposal, say); it is kept unless one of these is picked.
inline constexpr ActivityKindChoice kActivityKindChoices[] = {
    {"Student Note", "note"},
    {"Study Session", "study_log"},
    {"Class Activity", "class_activity"},
    {"Question", "question"},
    {"Selected Agent Answer", "agent_artifact"},
};

// What the history sheet edits: a copy of the entry's fields, the links pasted for "Attach"
// and "Add Input", and the agent answer's reviewed input context.
struct ActivityDraft {
    Text title;
    Text bodyText;
    Text kind{"note"};
    Instant eventAt;
    Text agentIdentity;
    Text citationText;
    std::vector<SourceCitation> citations;
    Text inputCitationText;
    bool reviewedInputContext = false;
    std::vector<SourceCitation> inputContextCitations;
    bool operator==(const ActivityDraft&) const = default;
};

// What form row 7 shows for one citation of the corrected entry: a replacement chosen and
// waiting for the save, or the offer to review one.
struct TranscriptReplacementRow {
    enum class Kind { pending, offer };

    Kind kind = Kind::offer;
    std::int64_t position = 0;
    Text label;             // the cited passage's label
    Text replacementLabel;  // the chosen cue's label (pending only)

    bool operator==(const TranscriptReplacementRow&) const = default;
};

// The history sheet's state and its actions: logs a new entry of a class's history or saves a
// correction of one as its next immutable revision, in one repository update that refuses to
// overwrite a revision another writer stored while the sheet was open. Every failure goes to
// the model's errorMessage and leaves the sheet's state as it was.
class ActivityEditing {
  public:
    static constexpr std::string_view kUnspecifiedAgent =
        "Unspecified external agent (manual save)";
    // "Add Input" stops once this many sources are listed.
    static constexpr std::size_t kInputContextLimit = 128;
    static constexpr std::int64_t kResolutionBytes = 65'536;

    // `now` is the new entry's event time until the student picks another.
    ActivityEditing(WorkspaceModel& model, std::optional<ActivityEntry> existing, Instant now);

    // Copies the opened entry (or, for a new entry, takes the class of the page shown) when the
    // sheet appears; once the sheet has its class, later calls change nothing. The title, text
    // and identity of an agent's entry (one with an identity, or an agent answer) are copied
    // with their invisible characters as marks, as the history shows them.
    void load();

    bool isNew() const { return !existing_; }
    const std::optional<ActivityEntry>& existing() const { return existing_; }
    const std::optional<Uuid>& editingClassID() const { return editingClassID_; }
    // An agent answer: "Selected Agent Answer" is chosen, or the opened entry has an identity.
    bool hasAgentAttribution() const;
    // The offered choice of the current kind; none for a kind the choice does not offer.
    std::optional<std::size_t> kindChoice() const;
    bool canSave() const;
    bool canAttach() const { return !draft.citationText.empty(); }
    bool canAddInput() const;

    // The entry as a save would write it now.
    ActivityEntry record(Instant recordedAt) const;

    // Writes the entry as the draft holds it now, on the worker
    // (WorkspaceModel::commitInBackground); once the model shows the library the write left,
    // `saved` gets true: the sheet may close (false when the draft was edited while the write
    // ran: those edits wait in the open sheet for the next save, which corrects this write). A
    // refusal or failure is in the model's errorMessage and `saved` gets false (at once when the
    // sheet cannot save). Asked again while its write runs, it starts nothing and `saved` is not
    // called: the first write's end decides. Nothing reaches this object once it is gone. An
    // entry written is then the model's notice ("Saved Week 3 notes to class history."), after
    // the sheet closed.
    void save(std::function<void(bool saved)> saved = {});
    // A write started here has not ended yet.
    bool saving() const { return commits_.running(); }

    // "Attach": checks the pasted link and appends its citation (also when it is listed).
    bool attachCitation();
    // "Add Input": the same checks, then appends the citation unless an equal one is listed.
    bool attachInputCitation();
    // "Remove": every listed input source with this id.
    void removeInputCitation(const Uuid& citationID);

    // -- Transcript citations of a correction

    // One row per citation of the opened entry that has a pending replacement or a newer
    // transcript, judged on the model's library document; none for a new entry.
    std::vector<TranscriptReplacementRow> transcriptRows() const;
    // "Review Replacement…": prepares the review whose sheet then opens. Nothing without a
    // library; a failure goes to errorMessage.
    void reviewReplacement(std::int64_t position);
    // The correction sheet's answer: kept for the save, and the sheet closes.
    void chooseReplacement(const TranscriptCitationReplacement& replacement);
    // The correction sheet closed without an answer.
    void closeReview() { transcriptReview_.reset(); }
    void undoReplacement(std::int64_t position) { replacements_.erase(position); }
    const std::optional<TranscriptCitationReview>& transcriptReview() const {
        return transcriptReview_;
    }
    const std::map<std::int64_t, TranscriptCitationReplacement>& replacements() const {
        return replacements_;
    }

    ActivityDraft draft;

  private:
    // A text of the opened entry as its fields show it.
    Text shownForCorrection(const Text& text) const;
    // Decodes and checks a pasted link the way both attach actions do; the class and library
    // sentences differ between them.
    SourceCitation checkedCitation(const Text& pasted, std::string_view otherClass,
                                   std::string_view noLibrary) const;
    bool hasNewerTranscript(const SourceCitation& citation) const;
    // The refresh after a successful attach, or the failure's sentence.
    template <class Action>
    bool inAction(Action&& action);

    WorkspaceModel& model_;
    std::optional<ActivityEntry> existing_;
    // What the stored entry must still be for a write to apply: the entry as the sheet opened
    // it, then as this sheet last committed it.
    std::optional<ActivityEntry> snapshot_;
    // Set by the first loading that finds a class; until then loading runs again.
    std::optional<Uuid> editingClassID_;
    // Made once, so every save of a new entry's sheet writes the same entry; the revision id is
    // renewed only after a committed write.
    Uuid id_;
    Uuid revisionID_;
    std::optional<TranscriptCitationReview> transcriptReview_;
    std::map<std::int64_t, TranscriptCitationReplacement> replacements_;
    RecordCommits commits_;
};

}  // namespace velto
