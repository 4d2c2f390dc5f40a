#include "capture/CaptureCoordinator.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <map>

#include "capture/AudioRecorder.h"
#include "capture/CaptureCompatibility.h"
#include "capture/CaptureError.h"
#include "capture/CaptureLease.h"
#include "capture/RecordingManifest.h"
#include "capture/TakeJournal.h"
#include "capture/TakeRecovery.h"
#include "platform/Files.h"

namespace velto {

namespace {

// A read of a file that failed (an I/O error, a file away) or saw the file change meanwhile:
// the same read may pass later.
bool isPassingReadFailure(const std::exception& error) {
    return dynamic_cast<const FileSystemError*>(&error) ||
           dynamic_cast<const FileChangedError*>(&error);
}

// The synced class list's entry for trying the recorder out; never a lecture's destination.
constexpr std::string_view kTestClassName = "Velto Test";

bool isTestClass(const LectureClass& lectureClass) {
    return equalIgnoringCaseAndDiacritics(lectureClass.name, kTestClassName) ||
           equalIgnoringCaseAndDiacritics(lectureClass.courseCode, kTestClassName);
}

// The coordinators of active sessions, by session. The engine's callbacks hold a coordinator
// only weakly, so this keeps it alive until its session has ended. Main thread only. Never
// destroyed: a coordinator still held when the program ends is not torn down after Qt.
std::map<Uuid, std::shared_ptr<CaptureCoordinator>>& retainedSessions() {
    static auto* table = new std::map<Uuid, std::shared_ptr<CaptureCoordinator>>();
    return *table;
}

// Removes the session's entry. The coordinator is usually inside a call from its own engine
// then, so if the entry was its last owner it is let go on the next turn of the event loop
// rather than in the middle of that call.
void forgetRetainedSession(const Uuid& sessionID) {
    auto entry = retainedSessions().extract(sessionID);
    if (entry.empty()) return;
    if (QCoreApplication* application = QCoreApplication::instance()) {
        QMetaObject::invokeMethod(
            application, [coordinator = std::move(entry.mapped())] {}, Qt::QueuedConnection);
    }
}

}  // namespace

std::shared_ptr<CaptureCoordinator> CaptureCoordinator::create(
    const CaptureConfiguration& configuration) {
    for (const std::filesystem::path* url :
         {&configuration.stagingDirectory, &configuration.catalogURL, &configuration.leaseURL}) {
        if (!CaptureConfiguration::isFileURL(*url)) throw CaptureError::invalidConfiguration();
    }
    auto engine = std::make_unique<AudioRecorder>(
        IngestManager{.stagingDirectory = configuration.stagingDirectory},
        AudioRecorder::Dependencies::live());
    CompatibilityCheck check = [configuration] { CaptureCompatibility::check(configuration); };
    return create(std::move(engine), configuration, std::move(check),
                  [] { return Instant::now(); });
}

std::shared_ptr<CaptureCoordinator> CaptureCoordinator::create(
    std::unique_ptr<AudioRecorder> engine, CaptureConfiguration configuration,
    CompatibilityCheck compatibilityCheck, Clock now) {
    // Not make_shared: the constructor is private so that every coordinator has a shared owner.
    return std::shared_ptr<CaptureCoordinator>(
        new CaptureCoordinator(std::move(engine), std::move(configuration),
                               std::move(compatibilityCheck), std::move(now)));
}

CaptureCoordinator::CaptureCoordinator(std::unique_ptr<AudioRecorder> engine,
                                       CaptureConfiguration configuration,
                                       CompatibilityCheck compatibilityCheck, Clock now)
    : engine_(std::move(engine)),
      configuration_(std::move(configuration)),
      catalog_{.manifestURL = configuration_.catalogURL, .maximumAge = kCatalogMaximumAge},
      compatibilityCheck_(std::move(compatibilityCheck)),
      now_(std::move(now)) {
    QPointer<CaptureCoordinator> self(this);
    engine_->setOnSessionEnded([self](const std::filesystem::path& url, bool published) {
        if (self) self->sessionEnded(url, published);
    });
    connect(engine_.get(), &AudioRecorder::durationChanged, this,
            [this] { setDuration(engine_->duration()); });
    // Only the start of finishing matters here; its end is the session's end.
    connect(engine_.get(), &AudioRecorder::isFinishingChanged, this, [this] {
        if (engine_->isFinishing()) setState(CaptureState::finalizing);
    });
    setDuration(engine_->duration());
    reloadDestinations();
}

CaptureCoordinator::~CaptureCoordinator() {
    // The engine finishes a running file as it goes; nothing of that reaches this object.
    engine_->setOnSessionEnded(nullptr);
    disconnect(engine_.get(), nullptr, this, nullptr);
    engine_.reset();
}

// -------------------------------------------------------------------------------------------
// The class list and the recorder check

void CaptureCoordinator::reloadDestinations() {
    try {
        refreshCatalog();
    } catch (const std::exception&) {
        // Shown through catalogIssue.
    }
    // A session or a start waiting for permission keeps its own state and status.
    if (activeSession_ || startPending_) return;
    try {
        checkCompatibility();
    } catch (const std::exception&) {
        // Shown through compatibilityIssue.
    }
    showReadiness();
}

void CaptureCoordinator::showReadiness() {
    setStatusMessage(compatibilityIssue_ ? compatibilityIssue_ : catalogIssue_);
    setState(statusMessage_ ? CaptureState::blocked : CaptureState::idle);
}

void CaptureCoordinator::refreshCatalog() {
    try {
        std::vector<CaptureDestination> eligible = eligibleDestinations();
        setDestinations(std::move(eligible));
        setCatalogIsUsable(true);
        setCatalogIssue(std::nullopt);
    } catch (const std::exception& error) {
        setDestinations({});
        setCatalogIsUsable(false);
        setCatalogIssue(userSentence(error));
        throw;
    }
}

std::vector<CaptureDestination> CaptureCoordinator::eligibleDestinations() const {
    LectureClassManifest manifest = catalog_.load(now_());
    std::vector<CaptureDestination> destinations;
    for (const LectureClass& lectureClass : manifest.classes) {
        if (isTestClass(lectureClass)) continue;
        destinations.push_back(CaptureDestination{.name = lectureClass.name,
                                                  .courseCode = lectureClass.courseCode,
                                                  .driveFolderID = lectureClass.driveFolderID});
    }
    return destinations;
}

void CaptureCoordinator::checkCompatibility() {
    try {
        compatibilityCheck_();
        setCompatibilityIssue(std::nullopt);
    } catch (const std::exception& error) {
        setCompatibilityIssue(userSentence(error));
        throw;
    }
}

CaptureDestination CaptureCoordinator::currentDestination(
    const Text& id, const std::optional<Text>& expectedDriveFolderID) {
    refreshCatalog();
    auto found = std::find_if(destinations_.begin(), destinations_.end(),
                              [&](const CaptureDestination& d) { return d.courseCode == id; });
    if (found == destinations_.end()) throw CaptureError::invalidDestination();
    // A class whose folder moved, or that lost it, is not silently recorded elsewhere.
    if (expectedDriveFolderID && found->driveFolderID != expectedDriveFolderID) {
        throw CaptureError::destinationChanged();
    }
    return *found;
}

// -------------------------------------------------------------------------------------------
// Stopping, quitting and the end of a session

void CaptureCoordinator::stop() {
    if (startPending_) {
        cancelPendingStart();
        return;
    }
    engine_->endRecording(true);
}

// A start still waiting for the microphone answer or for the sound server gives up when it
// is answered; nothing it started is kept.
void CaptureCoordinator::cancelPendingStart() {
    if (startCancelled_) *startCancelled_ = true;
    engine_->cancelStart();
}

bool CaptureCoordinator::deferApplicationTermination() {
    if (startPending_) {
        // The quit waits for the start to give up, so that no half-made recording is left.
        cancelPendingStart();
        quitAfterStart_ = true;
        return true;
    }
    return engine_->deferTermination();
}

void CaptureCoordinator::setReplyToTermination(std::function<void()> reply) {
    replyToTermination_ = reply;
    engine_->setReplyToTermination(std::move(reply));
}

void CaptureCoordinator::refreshLevels() {
    setLevels(engine_->sampleAudioLevels());
}

void CaptureCoordinator::retainUntilSessionEnds(const Uuid& sessionID) {
    retainedSessions()[sessionID] = shared_from_this();
}

bool CaptureCoordinator::isRetained(const Uuid& sessionID) {
    return retainedSessions().contains(sessionID);
}

// The take's journal entry stays until the workspace has filed the take (takeFiled()), so that
// a take finished here but not yet in the library is found again at the next start.
void CaptureCoordinator::sessionEnded(const std::filesystem::path& url, bool published) {
    if (published && activeSession_) {
        try {
            // The recorder wrote the marker from the audio a moment ago, in this call: it is
            // read back without checking the audio against it again.
            setLastFinalized(TakeRecovery::readBackOwnMarker(url, *activeSession_));
            setStatusMessage(std::nullopt);
            setState(CaptureState::idle);
        } catch (const std::exception& error) {
            // A marker that could not be read now (a read that failed or saw the file change)
            // leaves the take in the journal, for the recovery to finalize it again; one that
            // cannot stand for the file leaves nothing to file.
            if (!isPassingReadFailure(error))
                TakeJournal(configuration_.leaseURL).remove(activeSession_->id);
            setStatusMessage(std::string(kUnreadableIdentityPrefix) + userSentence(error));
            setState(CaptureState::blocked);
        }
    } else {
        keepCutShortTake(url);
    }
    // The lease covers the whole finalization.
    releaseSession();
}

void CaptureCoordinator::keepCutShortTake(const std::filesystem::path& url) {
    std::string reason = engine_->ranOutOfSpace()
                             ? std::string(kDiskFullSentence)
                             : engine_->errorMessage().value_or(std::string(kNotFinalizedSentence));
    // The sound server, the microphone or the disk gave out mid-take: what was recorded until
    // then is a lecture all the same, finalized and filed like any other.
    if (activeSession_) {
        try {
            RecoveredTake kept = TakeRecovery::salvage(url, *activeSession_);
            setLastFinalized(kept.capture);
            reason += std::string(" ") + std::string(kKeptAudioSentence);
        } catch (const NoRoomForTakeError&) {
            // Not even its marker fits: the take waits in the journal until there is room.
            reason = std::string(kDiskFullSentence) + " " + std::string(kWaitingForRoomSentence);
            takeWaitingForRoom_ = activeSession_->id;
        } catch (const UnusableTakeError&) {
            // No usable audio: the file stays as the engine left it, and nothing is filed.
            TakeJournal(configuration_.leaseURL).remove(activeSession_->id);
        } catch (const std::exception&) {
            // A marker that cannot be written now, or a folder that went away while the take
            // was judged: tried again at the next start, and by a poll.
        }
    }
    setStatusMessage(std::move(reason));
    setState(CaptureState::blocked);
}

void CaptureCoordinator::takeFiled(const Uuid& sessionID) {
    TakeJournal(configuration_.leaseURL).remove(sessionID);
    if (takeWaitingForRoom_ != sessionID) return;
    takeWaitingForRoom_.reset();
    if (!activeSession_ && !startPending_) showReadiness();
}

void CaptureCoordinator::releaseSession() {
    if (levelTimer_) {
        levelTimer_->stop();
        levelTimer_->deleteLater();
        levelTimer_ = nullptr;
    }
    setLevels(std::nullopt);
    if (lease_) {
        lease_->release();
        lease_.reset();
    }
    if (activeSession_) forgetRetainedSession(activeSession_->id);
    setActiveSession(std::nullopt);
}

// -------------------------------------------------------------------------------------------
// Published fields: each change is signalled at once.

void CaptureCoordinator::setState(CaptureState value) {
    if (state_ == value) return;
    state_ = value;
    emit stateChanged();
}

void CaptureCoordinator::setStatusMessage(std::optional<std::string> value) {
    if (statusMessage_ == value) return;
    statusMessage_ = std::move(value);
    emit statusMessageChanged();
}

void CaptureCoordinator::setDuration(double value) {
    if (duration_ == value) return;
    duration_ = value;
    emit durationChanged();
}

void CaptureCoordinator::setLevels(std::optional<CaptureLevels> value) {
    if (levels_ == value) return;
    levels_ = value;
    emit levelsChanged();
}

void CaptureCoordinator::setDestinations(std::vector<CaptureDestination> value) {
    if (destinations_ == value) return;
    destinations_ = std::move(value);
    emit destinationsChanged();
}

void CaptureCoordinator::setCatalogIsUsable(bool value) {
    if (catalogIsUsable_ == value) return;
    catalogIsUsable_ = value;
    emit catalogIsUsableChanged();
}

void CaptureCoordinator::setCatalogIssue(std::optional<std::string> value) {
    if (catalogIssue_ == value) return;
    catalogIssue_ = std::move(value);
    emit catalogIssueChanged();
}

void CaptureCoordinator::setCompatibilityIssue(std::optional<std::string> value) {
    if (compatibilityIssue_ == value) return;
    compatibilityIssue_ = std::move(value);
    emit compatibilityIssueChanged();
}

void CaptureCoordinator::setActiveSession(std::optional<CaptureSession> value) {
    if (activeSession_ == value) return;
    activeSession_ = std::move(value);
    emit activeSessionChanged();
}

void CaptureCoordinator::setLastFinalized(std::optional<FinalizedCapture> value) {
    if (lastFinalized_ == value) return;
    lastFinalized_ = std::move(value);
    emit lastFinalizedChanged();
}

}  // namespace velto
