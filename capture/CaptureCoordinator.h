#pragma once

#include <QObject>
#include <chrono>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "capture/CaptureConfiguration.h"
#include "capture/CaptureModel.h"
#include "capture/ClassManifestStore.h"

class QTimer;

namespace velto {

class AudioRecorder;
class CaptureLease;

// What the caller of a start keeps while the start may still wait for the microphone
// permission answer.
class CaptureStartHandle {
  public:
    // Asks the start to give up. Honoured only once the permission question is answered: a
    // start then granted access fails with CaptureError::cancelled (one refused fails with
    // permissionDenied as always). A start already past that point is not affected.
    void cancel() { *cancelled_ = true; }
    bool isCancelled() const { return *cancelled_; }

  private:
    friend class CaptureCoordinator;
    std::shared_ptr<bool> cancelled_ = std::make_shared<bool>(false);
};

// The capture state machine and the one object through which the desktop app records a
// lecture. A start checks, in this order, the separate recorder application, the synced class
// list, the microphone permission and the shared capture lease before the recorder engine
// writes a file. While a session records, the coordinator holds the lease, samples the input
// level ten times a second and mirrors the engine's duration; when the engine has finished the
// file and its completion marker, it reads the marker back and publishes the finished
// recording as lastFinalized, which the workspace model files into the library.
//
// It belongs to the main thread and publishes its fields as properties with change signals
// (emitted only when a value changes). It is always owned through a shared_ptr (create()):
// while a session is active a process-wide table holds it too, so it outlives every other
// owner until that session has ended.
class CaptureCoordinator : public QObject, public std::enable_shared_from_this<CaptureCoordinator> {
    Q_OBJECT
    Q_PROPERTY(velto::CaptureState state READ state NOTIFY stateChanged)
    Q_PROPERTY(
        std::optional<std::string> statusMessage READ statusMessage NOTIFY statusMessageChanged)
    Q_PROPERTY(double duration READ duration NOTIFY durationChanged)
    Q_PROPERTY(std::optional<velto::CaptureLevels> levels READ levels NOTIFY levelsChanged)
    Q_PROPERTY(std::vector<velto::CaptureDestination> destinations READ destinations NOTIFY
                   destinationsChanged)
    Q_PROPERTY(bool catalogIsUsable READ catalogIsUsable NOTIFY catalogIsUsableChanged)
    Q_PROPERTY(std::optional<std::string> catalogIssue READ catalogIssue NOTIFY catalogIssueChanged)
    Q_PROPERTY(std::optional<std::string> compatibilityIssue READ compatibilityIssue NOTIFY
                   compatibilityIssueChanged)
    Q_PROPERTY(std::optional<velto::CaptureSession> activeSession READ activeSession NOTIFY
                   activeSessionChanged)
    Q_PROPERTY(std::optional<velto::FinalizedCapture> lastFinalized READ lastFinalized NOTIFY
                   lastFinalizedChanged)

  public:
    // Throws when the recorder application blocks desktop capture (the sentence is shown).
    using CompatibilityCheck = std::function<void()>;
    using Clock = std::function<Instant()>;
    // Receives the start's failure, or null when the session records.
    using StartCompletion = std::function<void(std::exception_ptr failure)>;

    // How old the synced class list may be for recording.
    static constexpr double kCatalogMaximumAge = 86'400;
    // How often the input level is sampled while a session is active.
    static constexpr std::chrono::milliseconds kLevelInterval{100};
    // The status text of a finished file whose completion marker cannot be used, before the
    // reason.
    static constexpr std::string_view kUnreadableIdentityPrefix =
        "Audio finalized, but its identity could not be read: ";
    // Added to the reason a session ended early when the audio recorded until then was kept.
    static constexpr std::string_view kKeptAudioSentence =
        "The audio recorded until then was saved and added to your lectures.";
    // The reason a session ended when its file could not be written for lack of space.
    static constexpr std::string_view kDiskFullSentence = "The disk is full.";
    // Added to it when the take cannot even be finalized now: it waits in the take journal
    // and is finalized and filed at the next start, or at the next poll once there is room.
    static constexpr std::string_view kWaitingForRoomSentence =
        "The audio recorded until then was kept and will be added to your lectures once there "
        "is room.";
    // The status text of a session that ended without a marker when the engine gave no reason.
    static constexpr std::string_view kNotFinalizedSentence =
        "Recording was not finalized successfully; no completion marker was published.";

    // The coordinator of the app: the engine over `configuration.stagingDirectory` with the
    // platform's microphone, the recorder compatibility check of this configuration and the
    // real clock. CaptureError::invalidConfiguration when the staging folder, the class list
    // or the lease is not a file URL; the engine's failure passes unchanged.
    static std::shared_ptr<CaptureCoordinator> create(const CaptureConfiguration& configuration);
    // The coordinator over the given parts. Loads the class list and runs the compatibility
    // check once, as reloadDestinations() does.
    static std::shared_ptr<CaptureCoordinator> create(std::unique_ptr<AudioRecorder> engine,
                                                      CaptureConfiguration configuration,
                                                      CompatibilityCheck compatibilityCheck,
                                                      Clock now);

    CaptureCoordinator(const CaptureCoordinator&) = delete;
    CaptureCoordinator& operator=(const CaptureCoordinator&) = delete;
    // Ends a running recording as the engine does when destroyed and releases the lease.
    ~CaptureCoordinator() override;

    // The published fields, in their order.
    CaptureState state() const { return state_; }
    // What the capture views show: a problem or a failure; none when all is well.
    const std::optional<std::string>& statusMessage() const { return statusMessage_; }
    // Seconds recorded, the engine's figure.
    double duration() const { return duration_; }
    // The last input level while a session is active; none otherwise.
    const std::optional<CaptureLevels>& levels() const { return levels_; }
    // The eligible classes of the synced class list, in file order.
    const std::vector<CaptureDestination>& destinations() const { return destinations_; }
    // The synced class list loaded, passed its checks and is fresh.
    bool catalogIsUsable() const { return catalogIsUsable_; }
    const std::optional<std::string>& catalogIssue() const { return catalogIssue_; }
    const std::optional<std::string>& compatibilityIssue() const { return compatibilityIssue_; }
    // From its creation during a start until the session has ended.
    const std::optional<CaptureSession>& activeSession() const { return activeSession_; }
    // The most recently finished recording, its marker read back.
    const std::optional<FinalizedCapture>& lastFinalized() const { return lastFinalized_; }

    // Reloads the class list (its failure becomes catalogIssue). Unless a session is active or
    // a start waits for permission, also runs the compatibility check and shows the first
    // problem: the recorder's, else the class list's; the state becomes blocked with it, or
    // idle without.
    void reloadDestinations();

    // A recording for the synced Lectures folder, into the class of the synced class list
    // whose course code is `destinationID`; with `expectedDriveFolderID`, that class must
    // still have exactly that Drive folder. A recording kept on this computer, into the class
    // folder of `academicClassID` inside `recordingsDirectory`, named after `className`; the
    // synced class list is not consulted.
    //
    // Both throw CaptureError::captureInUse at once, changing nothing, while another start is
    // pending or a session is active (until it has ended). Otherwise the start goes on and
    // ends through `completion`, on the main thread: at once when it fails before asking for
    // the microphone or when the permission answer comes at once, otherwise when it comes. A
    // failure leaves the state blocked with its sentence and gives back whatever the start
    // had taken (the lease, the session).
    CaptureStartHandle start(const Text& destinationID, std::optional<Uuid> academicClassID,
                             std::optional<Text> expectedDriveFolderID,
                             StartCompletion completion = {});
    CaptureStartHandle startLocal(const Uuid& academicClassID, const Text& className,
                                  const std::filesystem::path& recordingsDirectory,
                                  StartCompletion completion = {});

    // Asks the engine to end the recording and publish its completion marker. The state then
    // follows the engine: finalizing, and idle or blocked once the session has ended. While a
    // start is under way, that start gives up instead (it fails with CaptureError::cancelled
    // and leaves no file).
    void stop();

    // The application asks to quit. False when nothing must be waited for (nothing is ended).
    // While a start is under way: true; the start gives up and then the reply is called.
    // True when a recording is being finalized: it is ended with its marker wanted, and once
    // the session has ended (the finished capture published) the reply set with
    // setReplyToTermination() is called.
    bool deferApplicationTermination();
    // Tells the application that a deferred quit may go on.
    void setReplyToTermination(std::function<void()> reply);

    // Samples the input level once into levels.
    void refreshLevels();

    // The workspace has filed the take of `sessionID` into the library: its entry leaves the
    // take journal (until then a crash, a kill or a full disk cannot lose it), and a status
    // that said the take waits for room gives way.
    void takeFiled(const Uuid& sessionID);

    // True while the session's coordinator is held by the process-wide table, that is, while
    // the session is active.
    static bool isRetained(const Uuid& sessionID);

  signals:
    void stateChanged();
    void statusMessageChanged();
    void durationChanged();
    void levelsChanged();
    void destinationsChanged();
    void catalogIsUsableChanged();
    void catalogIssueChanged();
    void compatibilityIssueChanged();
    void activeSessionChanged();
    void lastFinalizedChanged();

  private:
    // Yields the destination of a start; throws when there is none.
    using Resolver = std::function<CaptureDestination()>;
    // Yields the file of a local recording.
    using LocalOutput = std::function<std::filesystem::path(const CaptureSession&)>;
    struct PendingStart;

    CaptureCoordinator(std::unique_ptr<AudioRecorder> engine, CaptureConfiguration configuration,
                       CompatibilityCheck compatibilityCheck, Clock now);

    // The class list and the recorder check (CaptureCoordinator.cpp).
    void refreshCatalog();
    std::vector<CaptureDestination> eligibleDestinations() const;
    void checkCompatibility();
    CaptureDestination currentDestination(const Text& id,
                                          const std::optional<Text>& expectedDriveFolderID);

    // The shared start (CaptureCoordinatorStart.cpp). No local output means a synced start.
    CaptureStartHandle startSession(std::optional<Uuid> academicClassID, Resolver resolve,
                                    LocalOutput localOutput, StartCompletion completion);
    void continueStart(const PendingStart& pending, bool granted);
    void finishStart(const PendingStart& pending, std::exception_ptr failure);
    void cancelPendingStart();
    void failStart(const PendingStart& pending, const std::string& description,
                   std::exception_ptr failure);
    void startLevelTimer();

    // The end of a session (CaptureCoordinator.cpp).
    // Holds this coordinator in the process-wide table while the session is active.
    void retainUntilSessionEnds(const Uuid& sessionID);
    void sessionEnded(const std::filesystem::path& url, bool published);
    // A session ended without a completion marker: keeps what was recorded if it can, and
    // says why it ended and what became of the audio.
    void keepCutShortTake(const std::filesystem::path& url);
    void releaseSession();
    // The state and status of a coordinator with nothing under way: the recorder check's
    // problem, else the class list's, as last found.
    void showReadiness();

    void setState(CaptureState value);
    void setStatusMessage(std::optional<std::string> value);
    void setDuration(double value);
    void setLevels(std::optional<CaptureLevels> value);
    void setDestinations(std::vector<CaptureDestination> value);
    void setCatalogIsUsable(bool value);
    void setCatalogIssue(std::optional<std::string> value);
    void setCompatibilityIssue(std::optional<std::string> value);
    void setActiveSession(std::optional<CaptureSession> value);
    void setLastFinalized(std::optional<FinalizedCapture> value);

    CaptureState state_ = CaptureState::idle;
    std::optional<std::string> statusMessage_;
    double duration_ = 0;
    std::optional<CaptureLevels> levels_;
    std::vector<CaptureDestination> destinations_;
    bool catalogIsUsable_ = false;
    std::optional<std::string> catalogIssue_;
    std::optional<std::string> compatibilityIssue_;
    std::optional<CaptureSession> activeSession_;
    std::optional<FinalizedCapture> lastFinalized_;

    std::unique_ptr<AudioRecorder> engine_;
    CaptureConfiguration configuration_;
    ClassManifestStore catalog_;
    CompatibilityCheck compatibilityCheck_;
    Clock now_;
    std::unique_ptr<CaptureLease>
        lease_;                     // taken once permission is granted; kept until the session ends
    QTimer* levelTimer_ = nullptr;  // while a session is active
    bool startPending_ = false;     // a start is between its first check and its end
    std::shared_ptr<bool> startCancelled_;    // the pending start's cancellation flag
    bool quitAfterStart_ = false;             // a quit waits for the pending start to give up
    std::optional<Uuid> takeWaitingForRoom_;  // the session whose status says it waits for room
    std::function<void()> replyToTermination_;
};

}  // namespace velto
