/*
 * Answers a lecture view from the model's current library document and its own copy of the record,
 * and turns the view's actions into citations, repository writes and playback. Cue actions go
 * through shownCue(), which resolves the shown revision and checks the index. Writes to the stored
 * recording check it again inside the repository's update(), since the copy here may be older; a
 * failure becomes the model's alert and a success ends in a refresh. Loading audio is
 * asynchronous: loadAudio() shares a task with its callback, and the task's flag decides whether
 * the outcome still counts.
 */
#include "Velto_Desktop/lectures/model/LectureDetail.h"

#include <algorithm>
#include <exception>

#include "Velto_Desktop/lectures/model/AudioPlaybackService.h"
#include "Velto_Desktop/lectures/model/LectureClassLabel.h"
#include "Velto_Desktop/model/DesktopHost.h"
#include "Velto_Desktop/model/DesktopUIError.h"
#include "Velto_Desktop/model/DisplayText.h"
#include "Velto_Desktop/model/DurationLabel.h"
#include "Velto_Desktop/model/WorkspaceModel.h"
#include "core/ContextRepository.h"
#include "core/model/ContextState.h"
#include "core/model/Lookups.h"
#include "platform/Calendar.h"
#include "platform/Error.h"
#include "platform/TimeZones.h"
#include "services/retrieval/CitationLink.h"
#include "services/retrieval/RetrievalService.h"

namespace velto {

namespace {

// Feed words such as "not_cached" read as words.
std::string blanksForUnderscores(std::string value) {
    std::replace(value.begin(), value.end(), '_', ' ');
    return value;
}

}  // namespace

// The running verification of this detail. Leaving the detail marks it cancelled; its outcome
// is then dropped unseen.
struct LectureDetail::AudioLoadTask {
    // Held by the detail and by the load's callback through a shared pointer, so the callback can
    // still read it after the detail has dropped its task or been destroyed.
    bool cancelled = false;
};

LectureDetail::LectureDetail(WorkspaceModel& model, LectureRecording recording, Uuid viewingClassID,
                             AudioOutputFactory makeOutput, QObject* parent)
    : QObject(parent),
      model_(model),
      recording_(std::move(recording)),
      viewingClassID_(viewingClassID),
      playback_(std::make_unique<AudioPlaybackService>(std::move(makeOutput))) {}

LectureDetail::~LectureDetail() {
    // As leave(), without announcing anything to views that are going away too.
    if (audioLoadTask_) audioLoadTask_->cancelled = true;
    playback_->stop();
}

void LectureDetail::setRecording(LectureRecording recording) {
    // A refresh that brings an equal record ends here, so views are told only of real changes.
    if (recording == recording_) return;
    recording_ = std::move(recording);
    emit recordingChanged();
}

// -- Transcripts

std::vector<const TranscriptRevision*> LectureDetail::revisions() const {
    std::vector<const TranscriptRevision*> found;
    for (const TranscriptRevision& revision : model_.state().transcriptRevisions)
        if (revision.recordingID == recording_.id) found.push_back(&revision);
    std::stable_sort(found.begin(), found.end(),
                     [](const TranscriptRevision* a, const TranscriptRevision* b) {
                         return a->createdAt > b->createdAt;
                     });
    return found;
}

const TranscriptRevision* LectureDetail::revision() const {
    // A picked revision wins over the current one. When the picked one is not in the library the
    // result is null; there is no falling back to the current one.
    const std::optional<Uuid>& shown =
        revisionID_ ? revisionID_ : recording_.currentTranscriptRevisionID;
    if (!shown) return nullptr;
    // Both ids must match, so an id belonging to another recording's revision shows nothing.
    for (const TranscriptRevision& revision : model_.state().transcriptRevisions)
        if (revision.recordingID == recording_.id && revision.id == *shown) return &revision;
    return nullptr;
}

void LectureDetail::setRevisionID(std::optional<Uuid> revisionID) {
    if (revisionID == revisionID_) return;
    revisionID_ = revisionID;
    emit revisionIDChanged();
}

std::vector<LectureDetail::RevisionOption> LectureDetail::revisionOptions(
    std::string_view zone, std::string_view locale) const {
    const std::optional<Uuid>& current = recording_.currentTranscriptRevisionID;
    // The option without an id stands for whatever revision is current: handed to setRevisionID(),
    // it clears the pick. Its label depends on whether the recording names a current revision, not
    // on whether that one is cached.
    std::vector<RevisionOption> options{
        {std::nullopt, current ? "Current accepted revision" : "No current accepted content"}};
    for (const TranscriptRevision* revision : revisions()) {
        // The first option already covers the current revision. Without a current one this
        // comparison is false for each revision, so all of them are listed as historical.
        if (revision->id == current) continue;
        options.push_back(
            {revision->id, "Historical \u00B7 " +
                               formatDateLabel(revision->createdAt, DateLabelStyle::abbreviated,
                                               TimeLabelStyle::shortened, zone, locale) +
                               " \u00B7 " + revision->content.sha256.substr(0, 10)});
    }
    return options;
}

// -- What the library knows

std::vector<LectureDetail::Fact> LectureDetail::facts() const {
    const LectureStatusFacts& status = recording_.status;
    std::vector<Fact> rows{
        {"Finalized locally", status.finalizedLocally},
        {"Server received", status.serverReceived},
        {"Processing", status.processing},
        {"Quality", status.quality},
        {"Transcript content", status.transcriptAvailable},
        {"Drive publication", status.drivePublication},
        {"External agent ingestion", status.externalIngestion},
    };
    for (Fact& row : rows) row.value = blanksForUnderscores(std::move(row.value));
    return rows;
}

std::optional<std::string> LectureDetail::captureLine(std::string_view fallbackZone,
                                                      std::string_view locale) const {
    // A real capture time takes precedence; the legacy text is used only when there is none.
    // Without a recorded zone the time is read in fallbackZone and the line ends in "timezone
    // unknown".
    if (recording_.capturedAt) {
        // The lecture's own clocks: a class at 09:05 in its zone reads 09:05 wherever the
        // student opens it. An unknown zone name falls back to the other zone.
        const std::string zone = recording_.timeZoneID && isKnownTimeZone(*recording_.timeZoneID)
                                     ? std::string(*recording_.timeZoneID)
                                     : std::string(fallbackZone);
        return "Captured " +
               formatDateLabel(*recording_.capturedAt, DateLabelStyle::numeric,
                               TimeLabelStyle::shortened, zone, locale) +
               " \u00B7 " +
               (recording_.timeZoneID ? std::string(*recording_.timeZoneID) : "timezone unknown");
    }
    // The stored text is shown as it stands: with no zone known for it, it is not converted to an
    // instant.
    if (recording_.legacyLocalTimestamp) {
        return "Legacy filename time: " + *recording_.legacyLocalTimestamp +
               " \u00B7 exact timezone unknown";
    }
    return std::nullopt;
}

std::string LectureDetail::classLabel() const {
    return lectureAcademicClassLabel(recording_.classID, model_.state());
}

QString LectureDetail::associateAccessibilityLabel() const {
    // Stays in the label when the viewed class is no longer in the library.
    std::string className = "the selected class";
    if (const ClassEnrollment* enrollment = findClass(model_.state(), viewingClassID_))
        className = enrollment->shortLabel();
    return QStringLiteral("Associate ") + agentText(recording_.filename) +
           QStringLiteral(" with ") + qt(className);
}

// -- Cue citations

SourceCitation LectureDetail::citation(const TranscriptRevision& revision,
                                       std::size_t cueIndex) const {
    // at() throws std::out_of_range for a bad index. The cue actions avoid that by passing
    // shownCue() first.
    const TranscriptCue& cue = revision.cues.at(cueIndex);
    const std::int64_t index = std::int64_t(cueIndex);
    // The locator is a range whose two ends are the same index, so the fifth cue gives 4 to 4. The
    // viewed class steps in only for an unassigned recording, which the cue actions turn away
    // beforehand.
    SourceCitation built = makeCitation(
        recording_.classID.value_or(viewingClassID_), kTranscriptSourceKind, recording_.id,
        revision.id, revision.content.sha256, SourceLocator::cues(index, index),
        recording_.filename + " [" + formatDuration(cue.start).toStdString() + "]");
    // Every action gets a citation of its own: two copied links are two citations.
    built.id = Uuid::random();
    return built;
}

const TranscriptCue* LectureDetail::shownCue(std::size_t cueIndex,
                                             const TranscriptRevision** revision) const {
    const TranscriptRevision* shown = this->revision();
    // The index may come from a view drawn for another revision, so it is checked against the one
    // shown now. On failure the caller's `revision` is left untouched.
    if (!shown || cueIndex >= shown->cues.size()) return nullptr;
    if (revision) *revision = shown;
    return &shown->cues[cueIndex];
}

void LectureDetail::openCitation(std::size_t cueIndex) {
    const TranscriptRevision* shown = nullptr;
    // The order matters: shownCue() fills `shown`, which is dereferenced below only when both
    // tests passed.
    if (!citationActionsEnabled() || !shownCue(cueIndex, &shown)) return;
    model_.setPresentedCitation(citation(*shown, cueIndex));
}

void LectureDetail::copyCitationLink(std::size_t cueIndex) {
    const TranscriptRevision* shown = nullptr;
    if (!citationActionsEnabled() || !shownCue(cueIndex, &shown)) return;
    // The link is built before the clipboard is touched, so an exception while building it leaves
    // the earlier contents in place.
    const std::string link = CitationLink::url(citation(*shown, cueIndex));
    // Cleared first, so nothing of an earlier copy stays beside the link.
    model_.host().setClipboardText({});
    model_.host().setClipboardText(link);
}

void LectureDetail::bookmark(std::size_t cueIndex) {
    ContextRepository* repository = model_.repository();
    const TranscriptRevision* shown = nullptr;
    if (!repository || !recording_.classID) return;
    const TranscriptCue* cue = shownCue(cueIndex, &shown);
    if (!cue) return;
    // The citation, class id and cue text are copied before anything is written: `shown` and `cue`
    // point into the model's document and are valid only until the next one is published.
    const SourceCitation cited = citation(*shown, cueIndex);
    const Uuid classID = *recording_.classID;
    const std::string body = cue->text;
    try {
        // Pinning comes first because the entry below cites what pin() returned, not the citation
        // passed in.
        const SourceCitation pinned = RetrievalService(*repository).pin(cited);
        // A transaction of its own: when it fails the citation stays pinned, without an entry.
        repository->update([&](ContextState& state) {
            // One reading of the clock serves both times, so the event and its recording carry the
            // same instant.
            const Instant now = Instant::now();
            ActivityEntry entry;
            entry.id = Uuid::random();
            entry.classID = classID;
            entry.kind = Text(kBookmarkKind);
            entry.title = pinned.label;
            entry.body = body;
            entry.eventAt = now;
            entry.recordedAt = now;
            entry.version = 1;
            entry.revisionID = Uuid::random();
            entry.citations = {pinned};
            state.activities.push_back(std::move(entry));
        });
    } catch (const std::exception& error) {
        model_.setErrorMessage(userSentence(error));
        return;
    }
    // Reached only when both the pin and the entry were written.
    model_.setNotice(kBookmarkNotice, WorkspaceModel::NoticeKind::result);
    model_.refresh();
}

void LectureDetail::associateWithViewedClass() {
    ContextRepository* repository = model_.repository();
    if (!repository) return;
    try {
        repository->update([&](ContextState& state) {
            // Checked against the document being updated, not recording_: the recording must still
            // exist, still have no class, and the viewed class must still be there. Otherwise it
            // throws before the stored record is changed, so an association made meanwhile is not
            // overwritten.
            LectureRecording* stored = findByID(state.recordings, recording_.id);
            const bool classExists = hasClass(state, viewingClassID_);
            if (!stored || stored->classID || !classExists)
                throw DesktopUIError::message(kAssociationChanged);
            stored->classID = viewingClassID_;
        });
    } catch (const std::exception& error) {
        model_.setErrorMessage(userSentence(error));
        return;
    }
    // recording_ is not edited here; the new class reaches this detail with the newer record,
    // through setRecording().
    model_.refresh();
}

// -- Local audio

std::optional<std::filesystem::path> LectureDetail::loadableLinkedAudio() const {
    if (!recording_.localAudioPath) return std::nullopt;
    const std::string& path = *recording_.localAudioPath;
    // The empty test must come first, as front() needs at least one character. "/audio/a.m4a"
    // passes, "a.m4a" does not. A zero byte would cut the path short where the system reads it as
    // a C string. Whether the file exists is not tested here.
    if (path.empty() || path.front() != '/' || path.find('\0') != std::string::npos)
        return std::nullopt;
    return std::filesystem::path(path);
}

bool LectureDetail::audioIsLoaded() const {
    return playback_->recordingID() == recording_.id;
}

void LectureDetail::chooseAudio() {
    std::vector<std::filesystem::path> chosen =
        model_.host().chooseFiles(kChooseAudioTitle, kChooseAudioMessage, false, {});
    // An empty choice starts no verification; of several files only the first is used.
    if (chosen.empty() || chosen.front().empty()) return;
    loadAudio(chosen.front(), true);
}

void LectureDetail::loadLinkedAudio() {
    // The path comes from the record itself, so there is no link to write back.
    if (std::optional<std::filesystem::path> linked = loadableLinkedAudio())
        loadAudio(*linked, false);
}

void LectureDetail::loadAudio(const std::filesystem::path& file, bool rememberLink) {
    // One verification at a time: a second request is dropped, not queued.
    if (audioLoadTask_) return;
    auto task = std::make_shared<AudioLoadTask>();
    // Set before load() is called, so the callback finds the task in place however early it runs,
    // and isVerifyingAudio() is already true when the signal goes out.
    audioLoadTask_ = task;
    emit audioLoadChanged();
    // The link must match the recording as it was when verification began, not a newer record
    // a refresh hands over meanwhile.
    const LectureRecording verified = recording_;
    // The callback holds `this` as a plain pointer, so it must look at its own `task` before
    // touching a member. A null `failure` means the file was verified.
    playback_->load(file, verified,
                    [this, task, file, rememberLink, verified](std::exception_ptr failure) {
                        // The destructor and leave() both set this flag; after either, the outcome
                        // brings no link, alert or signal.
                        if (task->cancelled) return;
                        if (!failure && rememberLink && model_.repository())
                            linkAudio(file, verified);
                        if (failure) model_.setErrorMessage(userSentence(failure));
                        // Asked again because linking refreshes the model and an alert notifies
                        // it, and either may lead to leave() or to this detail's destruction.
                        // Going on regardless could clear a newer task or use a destroyed object.
                        if (task->cancelled) return;
                        audioLoadTask_.reset();
                        emit audioLoadChanged();
                    });
}

void LectureDetail::linkAudio(const std::filesystem::path& file, const LectureRecording& verified) {
    try {
        model_.repository()->update([&](ContextState& state) {
            // Size, digest and linked path must all equal those of the record that was verified.
            // If another link was stored meanwhile, the paths differ and that link is kept.
            LectureRecording* stored = findByID(state.recordings, verified.id);
            if (!stored || stored->sizeBytes != verified.sizeBytes ||
                stored->sha256 != verified.sha256 ||
                stored->localAudioPath != verified.localAudioPath)
                throw DesktopUIError::message(kChangedDuringVerification);
            stored->localAudioPath = Text(file.string());
        });
    } catch (const std::exception& error) {
        // The verified audio stays loaded and playable.
        model_.setErrorMessage(userSentence(error));
        // Returns to the load's callback, which still ends the verification and announces it.
        return;
    }
    model_.refresh();
}

void LectureDetail::togglePlayback() {
    try {
        if (playback_->isPlaying())
            playback_->pause();
        else
            playback_->play();
    } catch (const std::exception& error) {
        // A failure to play or pause arrives as an exception and becomes the alert, so it does not
        // escape into the view's event handling.
        model_.setErrorMessage(userSentence(error));
    }
}

void LectureDetail::playFromCue(std::size_t cueIndex) {
    // Without this recording's audio in the player a cue time has nothing to refer to, so the
    // click is ignored.
    if (!audioIsLoaded()) return;
    const TranscriptCue* cue = shownCue(cueIndex, nullptr);
    if (!cue) return;
    try {
        // The start is the cue's own, from the revision shown now.
        playback_->play(cue->start);
    } catch (const std::exception& error) {
        model_.setErrorMessage(userSentence(error));
    }
}

void LectureDetail::leave() {
    if (audioLoadTask_) {
        // Flag first, then release: the callback's copy keeps the task alive and sees the flag,
        // while the empty member lets isVerifyingAudio() read false when the signal goes out.
        audioLoadTask_->cancelled = true;
        audioLoadTask_.reset();
        emit audioLoadChanged();
    }
    // Runs whether or not a verification was pending, since audio loaded earlier may be playing.
    playback_->stop();
}

}  // namespace velto
