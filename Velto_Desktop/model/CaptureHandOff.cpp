// The capture coordinator's side of the workspace: created on first use, and its finished
// recordings filed into the library; and quitting while one is recorded.
//
// A finished recording whose filing failed is kept because the audio and its completion marker
// already exist: dropping the record would leave a lecture the library never learns about.

#include "Velto_Desktop/model/CaptureHandOff.h"

#include <sys/stat.h>

#include <QPointer>
#include <algorithm>
#include <exception>
#include <utility>
#include <vector>

#include "Velto_Desktop/model/DesktopHost.h"
#include "Velto_Desktop/model/LibraryTransfers.h"
#include "Velto_Desktop/model/WorkspaceModel.h"
#include "capture/CaptureConfiguration.h"
#include "capture/CaptureCoordinator.h"
#include "capture/TakeJournal.h"
#include "capture/TakeRecovery.h"
#include "core/ContextRepository.h"
#include "platform/Error.h"
#include "platform/Files.h"

namespace velto {

// A finished capture that could not be filed yet, and its audio's identity after the last read
// that verified it (none before the first).
struct WaitingCapture {
    FinalizedCapture capture;
    std::optional<FileIdentity> verified;
};

// The finished captures that could not be filed yet, oldest first.
struct UnfiledCaptures {
    std::vector<WaitingCapture> captures;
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

// The file at `path` as it stands; none when it cannot be looked at.
std::optional<FileIdentity> identityNow(const std::filesystem::path& path) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) return std::nullopt;
    return FileIdentity::of(status);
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

CaptureHandOff::CaptureHandOff(WorkspaceModel& model) : model_(model) {}

CaptureHandOff::~CaptureHandOff() = default;

void CaptureHandOff::setCoordinator(std::shared_ptr<CaptureCoordinator> coordinator) {
    model_.assign(coordinator_, std::move(coordinator), WorkspaceModel::Field::capture);
}

void CaptureHandOff::setRecording(bool recording) {
    model_.assign(isRecording_, recording, WorkspaceModel::Field::captureIsRecording);
}

void CaptureHandOff::setClassID(std::optional<Uuid> classID) {
    model_.assign(classID_, classID, WorkspaceModel::Field::captureClassID);
}

bool CaptureHandOff::inProgress() const {
    return isRecording_ || requestingPermission();
}

void CaptureHandOff::initializeCapture() {
    if (coordinator_) return;
    std::shared_ptr<CaptureCoordinator> coordinator;
    try {
        coordinator =
            factory_ ? factory_() : CaptureCoordinator::create(CaptureConfiguration::live());
    } catch (const std::exception& error) {
        model_.setErrorMessage(userSentence(error));
        return;
    }
    if (!coordinator) return;

    // The model is the context of the subscriptions: they end with it.
    CaptureCoordinator* c = coordinator.get();
    auto followState = [this, c] {
        setRecording(c->state() == CaptureState::recording ||
                     c->state() == CaptureState::finalizing);
    };
    subscriptions_.push_back(
        QObject::connect(c, &CaptureCoordinator::stateChanged, &model_, followState));
    subscriptions_.push_back(
        QObject::connect(c, &CaptureCoordinator::lastFinalizedChanged, &model_, [this, c] {
            if (const std::optional<FinalizedCapture>& finished = c->lastFinalized())
                saveFinalizedCapture(*finished);
        }));
    // A quit that waited for this recording goes on once its capture is filed.
    QPointer<WorkspaceModel> self = &model_;
    coordinator->setReplyToTermination([self] {
        if (self) self->host().replyToTermination(true);
    });
    followState();
    setCoordinator(std::move(coordinator));
    model_.refresh();
}

void CaptureHandOff::openCapture() {
    model_.inWorkspace("Open Capture", [this] { model_.setSelection(WorkspaceRoute::capture()); });
}

void CaptureHandOff::setFactory(Factory factory) {
    factory_ = std::move(factory);
}

void CaptureHandOff::setAudioVerification(AudioVerification verification) {
    verifyAudio_ = std::move(verification);
}

bool CaptureHandOff::requestingPermission() const {
    return coordinator_ && coordinator_->state() == CaptureState::requestingPermission;
}

void CaptureHandOff::saveFinalizedCapture(const FinalizedCapture& capture) {
    if (!model_.repository()) return;
    // Shown once; the poll files it later without another alert.
    if (!file(capture)) keepUnfiled(capture);
}

void CaptureHandOff::keepUnfiled(const FinalizedCapture& capture) {
    takesHandedOver_.insert(capture.session.id);  // fileUnfiled() files it, not the recovery
    if (!unfiled_) unfiled_ = std::make_shared<UnfiledCaptures>();
    std::vector<WaitingCapture>& waiting = unfiled_->captures;
    bool known = std::any_of(waiting.begin(), waiting.end(), [&](const auto& kept) {
        return kept.capture.session.id == capture.session.id;
    });
    if (!known) waiting.push_back(WaitingCapture{.capture = capture, .verified = std::nullopt});
}

bool CaptureHandOff::file(const FinalizedCapture& capture, bool reportsFailure) {
    const LectureRecording captured = lectureRecordingFor(capture);
    bool classConflict = false;
    try {
        model_.repository()->update(
            [&](ContextState& document) { classConflict = fileInto(document, captured); });
    } catch (const std::exception& error) {
        if (reportsFailure) model_.setErrorMessage(userSentence(error));
        return false;
    }
    // Only now may the take leave the journal: until here a crash would have lost it.
    TakeJournal(leaseURL()).remove(capture.session.id);
    if (coordinator_) coordinator_->takeFiled(capture.session.id);
    model_.refresh();
    if (classConflict) model_.setNotice(kClassConflictNotice);
    return true;
}

const LectureRecording* CaptureHandOff::filedRecording(const ContextState& library,
                                                       const FinalizedCapture& capture) {
    const LectureRecording captured = lectureRecordingFor(capture);
    for (const LectureRecording& recording : library.recordings)
        if (isSameRecording(recording, captured)) return &recording;
    return nullptr;
}

void CaptureHandOff::fileUnfiled() {
    if (!model_.repository() || !unfiled_) return;
    std::vector<WaitingCapture>& waiting = unfiled_->captures;
    std::size_t next = 0;
    while (next < waiting.size()) {
        const FinalizedCapture capture = waiting[next].capture;
        // The audio may have changed in the time the capture waited: it is read again, unless
        // it stands as the last read that verified it left it (hashing a lecture at every poll
        // while the library cannot be written costs more than a look).
        bool matches = true;
        const std::optional<FileIdentity> verified = waiting[next].verified;
        if (!verified || identityNow(capture.audioURL) != verified) {
            std::optional<FileIdentity> identity;
            try {
                identity = verifyAudio_ ? verifyAudio_(capture)
                                        : TakeRecovery::verifiedAudioIdentity(capture);
            } catch (const std::exception&) {
                ++next;  // not readable now (its drive away, still being written): a later poll
                continue;
            }
            matches = identity.has_value();
            waiting[next].verified = identity;
        }
        if (matches && !file(capture, false)) return;
        // One that no longer matches goes back to the take recovery, which finalizes it again as
        // the file now is and files that: its take stays in the journal until filed.
        if (!matches) takesHandedOver_.erase(capture.session.id);
        waiting.erase(waiting.begin() + std::ptrdiff_t(next));
    }
}

std::size_t CaptureHandOff::unfiledCount() const {
    return unfiled_ ? unfiled_->captures.size() : 0;
}

// A running backup or restore is cancelled and waited for before the app may quit; a
// recording is ended and finalized first, and its capture filed, before the coordinator
// answers the quit request itself. A decision or a sheet's save the student made lands before
// the app goes, and one that fails calls the quit off (LibraryCommits.cpp).
bool WorkspaceModel::prepareToTerminate() {
    std::shared_ptr<CaptureCoordinator> coordinator = captureHandOff_->sharedCoordinator();
    if (waitForCommitsBeforeQuitting([this, coordinator] {
            if (!prepareToTerminate()) host_.replyToTermination(true);
        }))
        return true;
    if (transfers_->holdsQuit()) {
        return transfers_->waitBeforeQuitting(
            [coordinator] {
                if (coordinator && coordinator->state() == CaptureState::recording)
                    coordinator->stop();
            },
            [coordinator] { return coordinator && coordinator->deferApplicationTermination(); });
    }
    if (!coordinator) return false;
    return coordinator->deferApplicationTermination();
}

}  // namespace velto
