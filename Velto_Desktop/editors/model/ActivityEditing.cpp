/*
 * Holds the draft of one activity entry and saves it as a new entry or as the next version of an
 * existing one. load() comes first, since without a class save() reports false and citations are
 * refused. save() builds the entry with record(), and the repository change compares the stored
 * entry with snapshot_, the version this sheet last opened or wrote, to refuse a conflicting edit.
 * Pasted citations pass checkedCitation() before joining the draft. Transcript replacements wait
 * in replacements_, keyed by citation position, and are applied during the write.
 */
#include "Velto_Desktop/editors/model/ActivityEditing.h"

#include <QString>
#include <QUrl>
#include <algorithm>
#include <limits>

#include "Velto_Desktop/model/DesktopUIError.h"
#include "Velto_Desktop/model/DisplayText.h"
#include "Velto_Desktop/model/WorkspaceModel.h"
#include "core/ContextRepository.h"
#include "core/ContextRepositoryError.h"
#include "core/model/Lookups.h"
#include "platform/Error.h"
#include "services/retrieval/CitationLink.h"
#include "services/retrieval/RetrievalService.h"

namespace velto {

namespace {

const char* const kEntryChanged =
    "This entry changed while the editor was open. Review its current revision before saving a "
    "correction.";
const char* const kEntryUnavailable =
    "The original entry is unavailable. Reopen your class history.";
const char* const kNotAURL = "Enter a valid Velto citation URL.";
// Attaching a source and recording an input share checkedCitation(), so each passes its own
// wording for a citation of another class and for a missing repository.
const char* const kAttachOtherClass = "Attach a source from this class.";
const char* const kAttachNoLibrary = "Open the local library before attaching a source.";
const char* const kInputOtherClass = "Choose an input source from this class.";
const char* const kInputNoLibrary = "Open the local library before recording input sources.";

}  // namespace

// snapshot_ and id_ are initialised from existing_, so existing_ must be declared before them.
// existing_ stays as opened, while snapshot_ moves on with each save. A new entry gets its id
// here, so a repeated save after a failure still means the same entry.
ActivityEditing::ActivityEditing(WorkspaceModel& model, std::optional<ActivityEntry> existing,
                                 Instant now)
    : model_(model),
      existing_(std::move(existing)),
      snapshot_(existing_),
      id_(existing_ ? existing_->id : Uuid::random()),
      revisionID_(Uuid::random()) {
    draft.eventAt = now;
}

void ActivityEditing::load() {
    // Once a class is set, a further call returns here and cannot overwrite what has been typed.
    if (editingClassID_) return;
    if (!existing_) {
        editingClassID_ = model_.selectedClassID();
        return;
    }
    editingClassID_ = existing_->classID;
    draft.title = shownForCorrection(existing_->title);
    draft.bodyText = shownForCorrection(existing_->body);
    draft.kind = existing_->kind;
    draft.eventAt = existing_->eventAt;
    draft.agentIdentity = shownForCorrection(existing_->agentIdentity.value_or(Text()));
    draft.citations = existing_->citations;
    // Keeps a missing manifest apart from an empty one. An empty manifest gives true with an empty
    // list and is written back as empty, while a missing one gives false and stays missing.
    draft.reviewedInputContext = existing_->inputContextManifest.has_value();
    draft.inputContextCitations =
        existing_->inputContextManifest.value_or(std::vector<SourceCitation>{});
}

// Needs existing_ to hold an entry, which load() has checked before calling.
Text ActivityEditing::shownForCorrection(const Text& text) const {
    // An agent's or the feed's text opens as the history shows it, its invisible characters as
    // marks: a field holds what a save writes, and nothing in it turns round or hides. The text
    // as it came stays in the entry's earlier revision.
    return holdsOutsideText(*existing_) ? Text(agentText(text.str()).toStdString()) : text;
}

// An entry opened with an agent identity keeps its attribution even when the draft's kind is
// changed to another.
bool ActivityEditing::hasAgentAttribution() const {
    return draft.kind.str() == kAgentArtifactKind || (existing_ && existing_->agentIdentity);
}

// Gives no choice when the draft's kind is not in the list, as a stored entry's kind need not be.
std::optional<std::size_t> ActivityEditing::kindChoice() const {
    for (std::size_t i = 0; i < std::size(kActivityKindChoices); ++i)
        if (draft.kind.str() == kActivityKindChoices[i].kind) return i;
    return std::nullopt;
}

// The trimmed title serves only this test; record() stores the title as typed.
bool ActivityEditing::canSave() const {
    return !trimWhitespace(draft.title).empty();
}

bool ActivityEditing::canAddInput() const {
    return !draft.inputCitationText.empty() &&
           draft.inputContextCitations.size() < kInputContextLimit;
}

// A correction starts from the snapshot, so its id, class and other fields the draft does not
// cover carry over. A snapshot at version 3 gives version 4 here, and a new entry starts at 1.
ActivityEntry ActivityEditing::record(Instant recordedAt) const {
    ActivityEntry entry;
    if (snapshot_) {
        entry = *snapshot_;
        // A version that cannot rise is refused by save() before anything is written.
        entry.version = snapshot_->version + 1;
    } else {
        entry.id = id_;
        entry.classID = editingClassID_.value_or(Uuid());
        entry.version = 1;
    }
    entry.revisionID = revisionID_;
    entry.recordedAt = recordedAt;
    entry.content = std::nullopt;
    entry.kind = draft.kind;
    entry.title = draft.title;
    entry.body = draft.bodyText;
    entry.eventAt = draft.eventAt;
    entry.citations = draft.citations;
    // Clears the attribution copied from the snapshot, so it returns only through the branch
    // below.
    entry.agentIdentity = std::nullopt;
    entry.inputContextManifest = std::nullopt;
    if (hasAgentAttribution()) {
        entry.agentIdentity =
            draft.agentIdentity.empty() ? Text(kUnspecifiedAgent) : draft.agentIdentity;
        if (draft.reviewedInputContext) entry.inputContextManifest = draft.inputContextCitations;
    }
    return entry;
}

void ActivityEditing::save(std::function<void(bool saved)> saved) {
    // Serves only the early refusals. Further down `saved` is moved into `closes`, and this must
    // not be called after that.
    auto finish = [&saved](bool done) {
        if (saved) saved(done);
    };
    if (!editingClassID_) return finish(false);
    // One more than the largest value would wrap to 0, so the sheet stops before record() adds it.
    if (snapshot_ && snapshot_->version == std::numeric_limits<std::uint64_t>::max()) {
        model_.setErrorMessage(
            ContextRepositoryError::invalidState("activity version overflow").what());
        return finish(false);
    }
    // Carries the entry as stored, with its replacements applied, from the repository change to
    // `landed`.
    auto written = std::make_shared<ActivityEntry>();
    // The change holds copies of the entry, the snapshot and the replacements, so typing while it
    // runs cannot alter what is written.
    auto change = [entry = record(Instant::now()), expected = snapshot_,
                   replacements = replacements_, written](ContextRepository& repository) {
        repository.update([&](ContextState& state) {
            ActivityEntry saving = entry;
            ActivityEntry* stored = findByID(state.activities, saving.id);
            if (!stored) {
                if (expected) throw DesktopUIError::message(kEntryUnavailable);
                state.activities.push_back(saving);
            } else {
                // Both version and revision are compared, because two sheets opened at version 4
                // can each write a version 5. The loser then finds its version outdated, and an
                // equal version with another revision is refused too. A new entry whose id is
                // already stored is also refused.
                if (!expected || stored->version != expected->version ||
                    stored->revisionID != expected->revisionID)
                    throw DesktopUIError::message(kEntryChanged);
                // std::map walks the positions in ascending order.
                for (const auto& [position, replacement] : replacements)
                    replacement.apply(saving, state);
                *stored = saving;
            }
            *written = saving;
        });
    };
    // Edits typed while the write ran keep the sheet open for the next save, which corrects
    // what this one wrote.
    auto editedMeanwhile = std::make_shared<bool>(false);
    // `pressed` is the draft as it was when the save began. Comparing it with the draft now shows
    // whether anything was typed in between.
    auto landed = [this, written, editedMeanwhile, pressed = draft] {
        *editedMeanwhile = draft != pressed;
        // From now on this sheet corrects what it wrote; the replacements are part of it.
        snapshot_ = *written;
        if (!*editedMeanwhile) draft.citations = snapshot_->citations;
        replacements_.clear();
        // snapshot_ keeps the revision just written for the next comparison, so the next save
        // needs an identifier of its own.
        revisionID_ = Uuid::random();
    };
    // What was stored is said once the sheet has closed (WorkspaceView shows it after the
    // keyboard is back).
    auto closes = [&model = model_, editedMeanwhile, saved = std::move(saved),
                   notice = "Saved " + draft.title.str() + " to class history."](bool stored) {
        // Reports true only if the entry was stored and nothing was typed meanwhile, while the
        // notice follows every stored save. The lambda holds the model and not this object, as the
        // callback may end the sheet.
        if (saved) saved(stored && !*editedMeanwhile);
        if (stored) model.setNotice(notice, WorkspaceModel::NoticeKind::result);
    };
    // `landed` has to run before `closes`, which reads the flag that `landed` sets.
    commits_.startSave(model_, id_, std::move(change), std::move(landed), std::move(closes));
}

// Throws at the first check that fails: the form of the URL, its decoding, the class, an open
// repository, and last the lookup of the passage. The caller's draft is untouched until all have
// passed.
SourceCitation ActivityEditing::checkedCitation(const Text& pasted, std::string_view otherClass,
                                                std::string_view noLibrary) const {
    // Strict mode refuses a malformed address, where the default mode would try to repair it.
    const QUrl url(QString::fromStdString(pasted.str()), QUrl::StrictMode);
    if (pasted.empty() || !url.isValid()) throw DesktopUIError::message(kNotAURL);
    SourceCitation citation = CitationLink::decode(pasted.str());
    if (!editingClassID_ || citation.classID != *editingClassID_)
        throw DesktopUIError::message(std::string(otherClass));
    ContextRepository* repository = model_.repository();
    if (!repository) throw DesktopUIError::message(std::string(noLibrary));
    // Resolving proves the citation names a passage of an exact revision; the text is not kept.
    RetrievalService(*repository).resolve(citation, std::nullopt, kResolutionBytes);
    return citation;
}

// Runs an action that reports failure by throwing. A failure becomes the model's error message and
// false, with no refresh; success refreshes the model and gives true.
template <class Action>
bool ActivityEditing::inAction(Action&& action) {
    try {
        action();
    } catch (const std::exception& error) {
        model_.setErrorMessage(userSentence(error));
        return false;
    }
    model_.refresh();
    return true;
}

bool ActivityEditing::attachCitation() {
    return inAction([this] {
        SourceCitation citation =
            checkedCitation(draft.citationText, kAttachOtherClass, kAttachNoLibrary);
        // New citations go at the end, so those already saved keep their positions, which the keys
        // of replacements_ depend on. The pasted text is cleared only after this, so a refused URL
        // stays in its field.
        draft.citations.push_back(std::move(citation));
        draft.citationText = Text();
    });
}

bool ActivityEditing::attachInputCitation() {
    return inAction([this] {
        SourceCitation citation =
            checkedCitation(draft.inputCitationText, kInputOtherClass, kInputNoLibrary);
        std::vector<SourceCitation>& listed = draft.inputContextCitations;
        // An input already listed is not added twice, yet pasting it again still clears the field
        // and counts as success.
        if (std::find(listed.begin(), listed.end(), citation) == listed.end())
            listed.push_back(std::move(citation));
        draft.inputCitationText = Text();
    });
}

void ActivityEditing::removeInputCitation(const Uuid& citationID) {
    std::erase_if(draft.inputContextCitations,
                  [&](const SourceCitation& each) { return each.id == citationID; });
}

// Needs snapshot_ to be set. The test is for a different revision, with no comparison of dates: a
// citation of revision A gives true when the recording's current one is B, and false when it is A
// or there is none.
bool ActivityEditing::hasNewerTranscript(const SourceCitation& citation) const {
    if (citation.sourceKind.str() != kTranscriptSourceKind) return false;
    const LectureRecording* recording = findByID(model_.state().recordings, citation.sourceID);
    if (!recording) return false;
    if (recording->classID != snapshot_->classID || recording->retired) return false;
    return recording->currentTranscriptRevisionID &&
           *recording->currentTranscriptRevisionID != citation.revisionID;
}

// Rows follow the snapshot's citations, and a pending replacement comes before an offer. With
// three citations, newer transcripts for 0 and 1 and a replacement chosen for 1, the rows are an
// offer for 0 and a pending one for 1. An entry begun in this sheet has no rows, even after its
// first save.
std::vector<TranscriptReplacementRow> ActivityEditing::transcriptRows() const {
    std::vector<TranscriptReplacementRow> rows;
    if (!existing_) return rows;
    const std::vector<SourceCitation>& opened = snapshot_->citations;
    for (std::size_t i = 0; i < opened.size(); ++i) {
        const auto position = static_cast<std::int64_t>(i);
        auto pending = replacements_.find(position);
        if (pending != replacements_.end()) {
            rows.push_back({TranscriptReplacementRow::Kind::pending, position, opened[i].label,
                            pending->second.citation.label});
        } else if (hasNewerTranscript(opened[i])) {
            rows.push_back({TranscriptReplacementRow::Kind::offer, position, opened[i].label, {}});
        }
    }
    return rows;
}

// Does nothing without a repository or before the entry has been saved once. The review is
// assigned only when it succeeds, so a failure leaves the earlier value in place.
void ActivityEditing::reviewReplacement(std::int64_t position) {
    ContextRepository* repository = model_.repository();
    if (!repository || !snapshot_) return;
    try {
        RetrievalService retrieval(*repository);
        transcriptReview_ = reviewTranscriptCitation(retrieval, *snapshot_, position);
    } catch (const std::exception& error) {
        model_.setErrorMessage(userSentence(error));
        return;
    }
    model_.refresh();
}

void ActivityEditing::chooseReplacement(const TranscriptCitationReplacement& replacement) {
    // A second choice for the same citation takes the place of the first. Nothing is stored until
    // save() applies it.
    replacements_.insert_or_assign(replacement.review.citationIndex, replacement);
    transcriptReview_.reset();
}

}  // namespace velto
