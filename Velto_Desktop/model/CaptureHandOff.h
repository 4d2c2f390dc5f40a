#pragma once

#include <QMetaObject>
#include <QString>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "platform/Uuid.h"

namespace velto {

class CaptureCoordinator;
class ContextState;
class WorkspaceModel;
struct LectureRecording;
struct FinalizedCapture;
struct FileIdentity;
struct RecoveredTake;
struct CaptureSession;
struct UnfiledCaptures;  // finished recordings not yet in the library (CaptureHandOff.cpp)

// The capture coordinator's side of the workspace: the one coordinator, created on first use;
// its finished recordings filed into the library; takes cut short by the end of a recording
// process, or left unfinalized by a full disk, recovered and filed; and the class the capture
// page records for. The workspace model owns one.
//
// A finished recording whose filing failed (the library could not be written at that moment)
// is kept in memory and filed again after each successful poll refresh, until the library
// holds it; its take stays in the take journal until then, so an app that ends meanwhile files
// it at its next start. Filing matches by session and by the audio's identity, so filing the
// same capture twice changes nothing more.
//
// Main thread only, like its owner: the coordinator's signals arrive there, and filing is one
// library update on the main thread. Publishes through the workspace model's changed(), only
// when the value changed: Field::capture (the coordinator), Field::captureIsRecording and
// Field::captureClassID. A failed filing of a recording just finished is the alert (once; the
// poll's later attempts are quiet); recovered takes and a class conflict are the notice. What
// goes wrong while recording is the coordinator's own status message, shown by the capture
// controls.
class CaptureHandOff {
  public:
    explicit CaptureHandOff(WorkspaceModel& model);
    ~CaptureHandOff();

    // The one coordinator once created (owned here); null before.
    CaptureCoordinator* coordinator() const { return coordinator_.get(); }
    // The same, for work that must keep it alive: WorkspaceModel::prepareToTerminate, whose
    // quit waits for a running backup or restore and stops a recording meanwhile.
    std::shared_ptr<CaptureCoordinator> sharedCoordinator() const { return coordinator_; }
    void setCoordinator(std::shared_ptr<CaptureCoordinator> coordinator);
    // The coordinator records or finalizes.
    bool isRecording() const { return isRecording_; }
    void setRecording(bool recording);
    // The class the capture page records for.
    const std::optional<Uuid>& classID() const { return classID_; }
    void setClassID(std::optional<Uuid> classID);
    // Recording, finalizing, or asking for microphone permission.
    bool inProgress() const;

    // Creates the one coordinator on first use (the alert tells a failure); opens the page
    // through the command gate.
    void initializeCapture();
    void openCapture();
    // Makes the coordinator initializeCapture() creates (the live configuration's by default; tests
    // give one over temporary folders). May throw: the alert shows the sentence.
    using Factory = std::function<std::shared_ptr<CaptureCoordinator>()>;
    void setFactory(Factory factory);
    // How fileUnfiled() checks a waiting capture's audio against it: the audio's identity after a
    // read that found it holding what the capture says, none when it does not
    // (TakeRecovery::verifiedAudioIdentity by default; tests count the reads).
    using AudioVerification = std::function<std::optional<FileIdentity>(const FinalizedCapture&)>;
    void setAudioVerification(AudioVerification verification);
    // The capture lease beside which the take journal lies; the user's own by default.
    void setLeaseURL(std::filesystem::path leaseURL);

    // Finalizes and files the takes whose recording process ended in the middle (none while a
    // recorder holds the capture lease) and names them in one notice. Run at start-up.
    void recoverInterruptedTakes();
    // The same for a take that could not be finalized when its session ended (its disk was
    // full), once its disk has room for it, and for a take whose folder was away (finalized or
    // not), once it is back; quiet when the library cannot take it yet. Run by each poll;
    // without such a take it reads only the take journal's folder.
    void finalizeWaitingTakes();
    // Files the finished recordings whose filing failed, oldest first, until one fails again.
    // Each is filed only while its audio still holds what it says; one whose audio changed is
    // handed back to the take recovery (the next poll's finalizeWaitingTakes), and one whose
    // audio cannot be read now waits. The audio is read once and then only looked at: it is read
    // again when its identity (file number, size, times) moved. Run after each successful poll
    // refresh.
    void fileUnfiled();
    // Finished recordings whose filing failed.
    std::size_t unfiledCount() const;
    // The notice naming recovered takes: class, start and length of each.
    static QString recoveredTakesNotice(const std::vector<RecoveredTake>& takes);
    // The library's recording of a finished capture, once filing put it there; null before.
    static const LectureRecording* filedRecording(const ContextState& library,
                                                  const FinalizedCapture& capture);

  private:
    void saveFinalizedCapture(const FinalizedCapture& capture);
    // One library update that files the capture, whose take then leaves the take journal;
    // false when it failed (the alert shows why when `reportsFailure`).
    bool file(const FinalizedCapture& capture, bool reportsFailure = true);
    // Keeps a capture whose filing failed for the poll to file (once per session).
    void keepUnfiled(const FinalizedCapture& capture);
    // Files recovered takes of this library's classes and names them in one notice; one that
    // fails is kept for the poll.
    void fileRecoveredTakes(const std::vector<RecoveredTake>& takes, bool reportsFailure);
    // recoverInterrupted() for the takes this workspace takes over (takesOver()).
    std::vector<RecoveredTake> recoverTakesOfThisLibrary(const std::filesystem::path& lease);
    // False for a take handed over already and for one of a class this library does not hold
    // (noted as handed over, so that polls leave it alone).
    bool takesOver(const CaptureSession& session);
    std::filesystem::path leaseURL() const;
    // The coordinator exists and is asking for microphone permission.
    bool requestingPermission() const;

    WorkspaceModel& model_;
    bool isRecording_ = false;     // published
    std::optional<Uuid> classID_;  // published
    Factory factory_;
    AudioVerification verifyAudio_;
    std::filesystem::path leaseURL_;  // empty: the user's own
    std::shared_ptr<UnfiledCaptures> unfiled_;
    // The journalled takes this workspace was handed already (filed, kept for the poll to file,
    // or left for another library): a poll does not recover them again.
    std::set<Uuid> takesHandedOver_;
    std::shared_ptr<CaptureCoordinator> coordinator_;  // published
    std::vector<QMetaObject::Connection> subscriptions_;
};

}  // namespace velto
