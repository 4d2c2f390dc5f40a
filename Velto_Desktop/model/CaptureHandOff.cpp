// The capture coordinator's side of the model: created on first use, its finished recordings
// filed into the library, and quitting while one is recorded.
//
// A finished recording whose filing failed (the library could not be written at that moment)
// is kept in memory and filed again after each successful poll refresh, until the library
// holds it: the audio and its completion marker already exist, so dropping the record would
// leave a lecture the library never learns about. Its take stays in the take journal until
// then, so an app that ends meanwhile files it at its next start. Filing matches by session and by
// the audio's identity, so filing the same capture twice changes nothing more.

#include <QPointer>
#include <algorithm>
#include <exception>
#include <utility>
#include <vector>

#include "Velto_Desktop/model/DesktopHost.h"
#include "Velto_Desktop/model/WorkspaceModel.h"
#include "capture/CaptureConfiguration.h"
#include "capture/CaptureCoordinator.h"
#include "capture/TakeJournal.h"
#include "core/ContextRepository.h"

namespace velto {

// The finished captures that could not be filed yet, oldest first.
struct UnfiledCaptures {
    std::vector<FinalizedCapture> captures;
};

namespace {

const std::string kClassConflictNotice =
    "Recording finalized and local audio facts retained. Its existing class association differs "
    "from the capture session; review the lecture association before changing it.";

constexpr const char* kFinalizedLocally = "yes";
constexpr const char* kUnknownFact = "unknown";

// The lecture recording a finished capture becomes when the library has none of its audio.
LectureRecording lectureRecordingFor(const FinalizedCapture& capture) {
    LectureRecording recording;
    recording.id = capture.session.id;
    recording.classID = capture.session.academicClassID;
    recording.filename = capture.filename;
    recording.sizeBytes = capture.sizeBytes;
    recording.sha256 = capture.sha256;
    recording.capturedAt = capture.session.startedAt;
    recording.timeZoneID = capture.session.timeZoneIdentifier;
    recording.status = LectureStatusFacts{
        .finalizedLocally = kFinalizedLocally,
        .serverReceived = kUnknownFact,
        .processing = kUnknownFact,
        .quality = kUnknownFact,
        .transcriptAvailable = kUnknownFact,
        .drivePublication = kUnknownFact,
        .externalIngestion = kUnknownFact,
        .observedAt = std::nullopt,
    };
    recording.localAudioPath = Text(capture.audioURL.string());
    return recording;
}

// The same recording: the same session, or the same audio file imported earlier (from a
// lecture feed, under another identifier).
bool isSameRecording(const LectureRecording& stored, const LectureRecording& captured) {
    return stored.id == captured.id ||
           (stored.filename == captured.filename && stored.sha256 == captured.sha256 &&
            stored.sizeBytes == captured.sizeBytes);
}

// Files the capture into the document: appended, or merged into the recording it already
// holds. Returns true when the stored class differs from the session's (the stored one stays).
bool fileInto(ContextState& document, const LectureRecording& captured) {
    auto stored = std::find_if(
        document.recordings.begin(), document.recordings.end(),
        [&](const LectureRecording& recording) { return isSameRecording(recording, captured); });
    if (stored == document.recordings.end()) {
        document.recordings.push_back(captured);
        return false;
    }
    bool classConflict = false;
    if (!stored->classID) {
        stored->classID = captured.classID;
    } else if (captured.classID && *captured.classID != *stored->classID) {
        classConflict = true;
    }
    stored->capturedAt = captured.capturedAt;
    stored->timeZoneID = captured.timeZoneID;
    stored->localAudioPath = captured.localAudioPath;
    stored->status.finalizedLocally = kFinalizedLocally;
    return classConflict;
}

}  // namespace

void WorkspaceModel::initializeCapture() {
    if (capture_) return;
    std::shared_ptr<CaptureCoordinator> coordinator;
    try {
        coordinator = captureFactory_ ? captureFactory_()
                                      : CaptureCoordinator::create(CaptureConfiguration::live());
    } catch (const std::exception& error) {
        setErrorMessage(error.what());
        return;
    }
    if (!coordinator) return;

    CaptureCoordinator* c = coordinator.get();
    auto followState = [this, c] {
        setCaptureIsRecording(c->state() == CaptureState::recording ||
                              c->state() == CaptureState::finalizing);
    };
    captureSubscriptions_.push_back(
        QObject::connect(c, &CaptureCoordinator::stateChanged, this, followState));
    captureSubscriptions_.push_back(
        QObject::connect(c, &CaptureCoordinator::lastFinalizedChanged, this, [this, c] {
            if (const std::optional<FinalizedCapture>& finished = c->lastFinalized())
                saveFinalizedCapture(*finished);
        }));
    // A quit that waited for this recording goes on once its capture is filed.
    QPointer<WorkspaceModel> self = this;
    coordinator->setReplyToTermination([self] {
        if (self) self->host_.replyToTermination(true);
    });
    followState();
    setCapture(std::move(coordinator));
    refresh();
}

void WorkspaceModel::openCapture() {
    inWorkspace("Open Capture", [this] { setSelection(WorkspaceRoute::capture()); });
}

void WorkspaceModel::setCaptureFactory(CaptureFactory factory) {
    captureFactory_ = std::move(factory);
}

bool WorkspaceModel::captureRequestingPermission() const {
    return capture_ && capture_->state() == CaptureState::requestingPermission;
}

void WorkspaceModel::saveFinalizedCapture(const FinalizedCapture& capture) {
    if (!repository_) return;
    // Shown once; the poll files it later without another alert.
    if (!fileCapture(capture)) keepUnfiled(capture);
}

void WorkspaceModel::keepUnfiled(const FinalizedCapture& capture) {
    if (!unfiledCaptures_) unfiledCaptures_ = std::make_shared<UnfiledCaptures>();
    std::vector<FinalizedCapture>& waiting = unfiledCaptures_->captures;
    bool known = std::any_of(waiting.begin(), waiting.end(), [&](const auto& kept) {
        return kept.session.id == capture.session.id;
    });
    if (!known) waiting.push_back(capture);
}

bool WorkspaceModel::fileCapture(const FinalizedCapture& capture, bool reportsFailure) {
    const LectureRecording captured = lectureRecordingFor(capture);
    bool classConflict = false;
    try {
        repository_->update(
            [&](ContextState& document) { classConflict = fileInto(document, captured); });
    } catch (const std::exception& error) {
        if (reportsFailure) setErrorMessage(error.what());
        return false;
    }
    // Only now may the take leave the journal: until here a crash would have lost it.
    TakeJournal(captureLeaseURL()).remove(capture.session.id);
    if (capture_) capture_->takeFiled(capture.session.id);
    refresh();
    if (classConflict) setNotice(kClassConflictNotice);
    return true;
}

void WorkspaceModel::fileUnfiledCaptures() {
    if (!repository_ || !unfiledCaptures_) return;
    std::vector<FinalizedCapture>& waiting = unfiledCaptures_->captures;
    while (!waiting.empty()) {
        if (!fileCapture(waiting.front(), false)) return;
        waiting.erase(waiting.begin());
    }
}

std::size_t WorkspaceModel::unfiledCaptureCount() const {
    return unfiledCaptures_ ? unfiledCaptures_->captures.size() : 0;
}

// A running backup or restore is cancelled and waited for before the app may quit; a
// recording is ended and finalized first, and its capture filed, before the coordinator
// answers the quit request itself.
bool WorkspaceModel::prepareToTerminate() {
    if (quittingDuringTransfer_ || transferTask_) {
        std::shared_ptr<CaptureCoordinator> coordinator = capture_;
        return waitForTransferBeforeQuitting(
            [coordinator] {
                if (coordinator && coordinator->state() == CaptureState::recording)
                    coordinator->stop();
            },
            [coordinator] { return coordinator && coordinator->deferApplicationTermination(); });
    }
    if (!capture_) return false;
    return capture_->deferApplicationTermination();
}

}  // namespace velto
