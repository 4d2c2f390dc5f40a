// The shared start of synced and local recordings: the checks in their order, the one wait
// for the microphone permission answer, and the single path by which a failed start gives back
// what it had taken.

#include <QTimer>

#include "capture/AudioRecorder.h"
#include "capture/CaptureCoordinator.h"
#include "capture/CaptureError.h"
#include "capture/CaptureLease.h"
#include "capture/IngestManager.h"
#include "capture/RecordingError.h"
#include "capture/TakeJournal.h"
#include "platform/Error.h"
#include "platform/TimeZones.h"

namespace velto {

// What a start carries across the permission question.
struct CaptureCoordinator::PendingStart {
    std::optional<Uuid> academicClassID;
    Resolver resolve;
    LocalOutput localOutput;  // empty for a synced start
    StartCompletion completion;
    std::shared_ptr<bool> cancelled;
};

CaptureStartHandle CaptureCoordinator::start(const Text& destinationID,
                                             std::optional<Uuid> academicClassID,
                                             std::optional<Text> expectedDriveFolderID,
                                             StartCompletion completion) {
    Resolver resolve = [this, destinationID, expectedDriveFolderID] {
        return currentDestination(destinationID, expectedDriveFolderID);
    };
    return startSession(academicClassID, std::move(resolve), {}, std::move(completion));
}

CaptureStartHandle CaptureCoordinator::startLocal(const Uuid& academicClassID,
                                                  const Text& className,
                                                  const std::filesystem::path& recordingsDirectory,
                                                  StartCompletion completion) {
    Resolver resolve = [className] {
        return CaptureDestination{.name = className, .courseCode = className};
    };
    // Never inside the synced staging folder, where the transcription server would take it.
    LocalOutput output = [this, academicClassID,
                          recordingsDirectory](const CaptureSession& session) {
        return IngestManager::localRecordingURL(
            recordingsDirectory, configuration_.stagingDirectory, academicClassID, session);
    };
    return startSession(academicClassID, std::move(resolve), std::move(output),
                        std::move(completion));
}

CaptureStartHandle CaptureCoordinator::startSession(std::optional<Uuid> academicClassID,
                                                    Resolver resolve, LocalOutput localOutput,
                                                    StartCompletion completion) {
    if (activeSession_ || startPending_) throw CaptureError::captureInUse();
    startPending_ = true;

    CaptureStartHandle handle;
    startCancelled_ = handle.cancelled_;
    auto pending = std::make_shared<PendingStart>(PendingStart{
        .academicClassID = academicClassID,
        .resolve = std::move(resolve),
        .localOutput = std::move(localOutput),
        .completion = std::move(completion),
        .cancelled = handle.cancelled_,
    });
    try {
        checkCompatibility();
        // Before the microphone is asked for: a synced class that is not in the list is
        // refused at once. Only a check; the class is looked up again once access is granted.
        if (!pending->localOutput) pending->resolve();
        setState(CaptureState::requestingPermission);
        setStatusMessage(std::nullopt);
    } catch (const std::exception& error) {
        failStart(*pending, userSentence(error), std::current_exception());
        return handle;
    }

    // The start's one wait. It keeps the coordinator alive until the answer comes.
    engine_->requestPermission([self = shared_from_this(), pending](bool granted) {
        self->continueStart(*pending, granted);
    });
    return handle;
}

void CaptureCoordinator::continueStart(const PendingStart& pending, bool granted) {
    try {
        if (!granted) {
            // On Linux the refusal has a cause worth more than the generic sentence.
            if (const std::optional<RecordingError>& cause = engine_->permissionRefusal())
                throw CaptureError::permissionDenied(cause->what());
            throw CaptureError::permissionDenied();
        }
        if (*pending.cancelled) throw CaptureError::cancelled();

        Uuid sessionID = Uuid::random();
        lease_ = CaptureLease::acquire(configuration_.leaseURL, sessionID);
        // Both may have changed while the permission question was open.
        checkCompatibility();
        CaptureDestination destination = pending.resolve();

        CaptureSession session{.id = sessionID,
                               .academicClassID = pending.academicClassID,
                               .destination = destination,
                               .startedAt = now_(),
                               .timeZoneIdentifier = currentTimeZoneIdentifier()};
        // In the table before it is published, so the two are never seen apart.
        retainUntilSessionEnds(sessionID);
        setActiveSession(session);

        engine_->setCourseCode(destination.courseCode);
        std::optional<std::filesystem::path> output;
        if (pending.localOutput) output = pending.localOutput(session);
        // The engine waits for the sound server off the main thread; the state stays at
        // requestingPermission (the views show the start under way) until it answers.
        std::weak_ptr<CaptureCoordinator> weak = weak_from_this();
        engine_->startRecording(output, [weak, pending](std::exception_ptr failure) {
            if (auto self = weak.lock()) self->finishStart(pending, failure);
        });
    } catch (const std::exception& error) {
        failStart(pending, userSentence(error), std::current_exception());
        return;
    }
}

void CaptureCoordinator::finishStart(const PendingStart& pending, std::exception_ptr failure) {
    if (failure) {
        try {
            std::rethrow_exception(failure);
        } catch (const std::exception& error) {
            failStart(pending, userSentence(error), failure);
        }
        return;
    }
    // Entered once the file exists: if this process ends in the middle, the next start
    // finds the take and finalizes what was recorded.
    if (activeSession_ && engine_->outputURL()) {
        try {
            TakeJournal(configuration_.leaseURL).enter(*activeSession_, *engine_->outputURL());
        } catch (const std::exception&) {
            // The take records all the same; only its recovery after a crash is lost.
        }
    }
    setState(CaptureState::recording);
    startLevelTimer();
    startPending_ = false;
    startCancelled_.reset();
    if (pending.completion) pending.completion(nullptr);
}

// Whatever the start had taken is given back: the lease, the session and its table entry.
void CaptureCoordinator::failStart(const PendingStart& pending, const std::string& description,
                                   std::exception_ptr failure) {
    releaseSession();
    setState(CaptureState::blocked);
    setStatusMessage(description);
    startPending_ = false;
    startCancelled_.reset();
    if (pending.completion) pending.completion(failure);
    // A quit that came while the start was under way waited for it to give up.
    if (quitAfterStart_) {
        quitAfterStart_ = false;
        if (replyToTermination_) replyToTermination_();
    }
}

// Qt timers also fire while a menu is open, so the level keeps moving during menu tracking.
void CaptureCoordinator::startLevelTimer() {
    levelTimer_ = new QTimer(this);
    connect(levelTimer_, &QTimer::timeout, this, &CaptureCoordinator::refreshLevels);
    levelTimer_->start(kLevelInterval);
}

}  // namespace velto
