#pragma once

#include <QObject>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "capture/AudioConfig.h"
#include "capture/AudioRecording.h"
#include "capture/CaptureModel.h"
#include "capture/IngestManager.h"
#include "capture/MicrophoneDevice.h"
#include "capture/RecordingError.h"

class QTimer;

namespace velto {

// The recording engine behind the capture coordinator. It checks and requests microphone
// permission, lists the microphones, records one lecture at a time into an AAC file (in the
// synced staging folder, or a file the caller names), keeps its duration, stops it, and once
// the file is complete writes its completion marker and tells its owner through
// onSessionEnded whether the marker was published.
//
// It belongs to the main thread and publishes its fields as properties with change signals.
// Recording objects report from other threads; every report continues on the main thread and
// is dropped there unless it comes from the current recording object.
class AudioRecorder : public QObject, private AudioRecordingDelegate {
    Q_OBJECT
    Q_PROPERTY(bool isRecording READ isRecording NOTIFY isRecordingChanged)
    Q_PROPERTY(double duration READ duration NOTIFY durationChanged)
    Q_PROPERTY(std::string courseCode READ courseCode WRITE setCourseCode NOTIFY courseCodeChanged)
    Q_PROPERTY(std::optional<std::string> errorMessage READ errorMessage NOTIFY errorMessageChanged)
    Q_PROPERTY(std::vector<velto::MicrophoneDevice> microphoneDevices READ microphoneDevices NOTIFY
                   microphoneDevicesChanged)
    Q_PROPERTY(std::string selectedMicrophoneID READ selectedMicrophoneID WRITE
                   setSelectedMicrophoneID NOTIFY selectedMicrophoneIDChanged)
    Q_PROPERTY(std::optional<std::string> defaultMicrophoneName READ defaultMicrophoneName NOTIFY
                   defaultMicrophoneNameChanged)
    Q_PROPERTY(std::optional<std::string> activeMicrophoneName READ activeMicrophoneName NOTIFY
                   activeMicrophoneNameChanged)
    Q_PROPERTY(bool isFinishing READ isFinishing NOTIFY isFinishingChanged)

  public:
    enum class AuthorizationStatus { notDetermined, restricted, denied, authorized };

    // The platform operations the engine uses; tests replace them.
    struct Dependencies {
        std::function<bool()> hasMicrophoneUsageDescription;
        std::function<AuthorizationStatus()> authorizationStatus;
        // Asks for access and calls back on the main thread, exactly once, with the answer.
        std::function<void(std::function<void(bool granted)>)> requestAccess;
        // A recording object for the file and settings; used when !routesMicrophone.
        std::function<std::unique_ptr<AudioRecording>(const std::filesystem::path&,
                                                      const AudioSettings&)>
            makeRecorder;
        // Writes the completion marker of a finished recording.
        std::function<void(const std::filesystem::path&)> writeManifest = writeCompletionMarker;
        // True: record through MicrophoneCapture with the chosen microphone.
        bool routesMicrophone = true;
        // Why the last access request was refused, when the platform can say (on Linux the
        // sound server is not running or not answering); none means a plain refusal.
        std::function<std::optional<RecordingError>()> accessProblem = {};

        // On Linux: permission counts as granted while this engine's connection to the sound
        // server is ready; asking connects (never starting a server) and is granted when the
        // connection is ready within kPermissionTimeout. See AudioRecorderDependencies.cpp.
        static Dependencies live();
        // RecordingManifest::write, its result discarded.
        static void writeCompletionMarker(const std::filesystem::path& url);
    };

    // The user default that preselects a microphone; read once, when the engine is made.
    static constexpr const char* kPreferredMicrophoneKey = "preferredMicrophoneID";
    // How long a quitting app or a destroyed engine waits for a running file to be finished.
    static constexpr std::chrono::seconds kFinishTimeout{5};

    // Without an ingest manager the staging folder is ~/Lectures/Incoming, created at once
    // (its error is thrown). With routesMicrophone, the selected microphone starts as the user
    // default "preferredMicrophoneID" and the microphone list is loaded.
    AudioRecorder(std::optional<IngestManager> ingestManager, Dependencies dependencies,
                  QObject* parent = nullptr);
    // A running recording is stopped and its file finished (at most kFinishTimeout); no
    // completion marker is written for it unless its object finalizes synchronously.
    ~AudioRecorder() override;

    bool isRecording() const { return isRecording_; }
    double duration() const { return duration_; }
    const std::string& courseCode() const { return courseCode_; }
    const std::optional<std::string>& errorMessage() const { return errorMessage_; }
    const std::vector<MicrophoneDevice>& microphoneDevices() const { return microphoneDevices_; }
    const std::string& selectedMicrophoneID() const { return selectedMicrophoneID_; }
    const std::optional<std::string>& defaultMicrophoneName() const {
        return defaultMicrophoneName_;
    }
    const std::optional<std::string>& activeMicrophoneName() const { return activeMicrophoneName_; }
    bool isFinishing() const { return isFinishing_; }

    void setCourseCode(std::string courseCode);
    void setSelectedMicrophoneID(std::string id);

    // Called once per started file when it is complete: its path and whether its completion
    // marker was written.
    void setOnSessionEnded(std::function<void(const std::filesystem::path&, bool published)> f);
    // Answers the application's pending quit request; called after a deferred quit's recording
    // has completed.
    void setReplyToTermination(std::function<void()> reply);

    // Reloads the microphones (sorted by name, then identifier, by code point) and the
    // default input's name; publishes only what changed.
    void refreshMicrophones();

    // The permission step of a start. `completion` gets the answer on the main thread: at
    // once unless the platform must be asked.
    void requestPermission(std::function<void(bool granted)> completion);

    // Starts recording into `url`, or into the synced staging folder under a name made from
    // the course code. Does nothing while a recording runs. Failures set errorMessage and are
    // thrown (RecordingError and the platform's errors); they leave no recording and no file.
    void startRecording(const std::optional<std::filesystem::path>& url = std::nullopt);

    // The same start with the waits for the sound server (microphone lookup, stream set-up) on
    // a worker thread: `completion` gets the failure, or null once the recording runs, on the
    // main thread. Without routesMicrophone everything happens before this returns.
    // A call while a start is under way or a recording runs completes at once with null.
    using StartCompletion = std::function<void(std::exception_ptr failure)>;
    void startRecording(const std::optional<std::filesystem::path>& url,
                        StartCompletion completion);
    // The start under way gives up: a recording it got is stopped and its file removed, and it
    // completes with CaptureError::cancelled.
    void cancelStart();

    // The file of the running recording.
    const std::optional<std::filesystem::path>& outputURL() const { return outputURL_; }
    // The cause of the last refused permission request, when the platform named one.
    const std::optional<RecordingError>& permissionRefusal() const { return permissionRefusal_; }
    // The last recording ended because its file could not be written for lack of space. Set
    // when it completes, before onSessionEnded.
    bool ranOutOfSpace() const { return ranOutOfSpace_; }

    // Ends the running recording; its marker is written only if `publishManifest` is true and
    // nothing went wrong.
    void endRecording(bool publishManifest);

    // The running microphone capture's input levels; none while finishing or for other
    // recording objects.
    std::optional<CaptureLevels> sampleAudioLevels() const;

    // A quit request: with a recording that finalizes asynchronously, ends it (the marker
    // wanted), answers true and replies to the quit request once it completed; otherwise
    // false.
    bool deferTermination();

    // The application is quitting now (connected to QCoreApplication::aboutToQuit). A running
    // recording is ended with its marker wanted and finished here, synchronously and within
    // kFinishTimeout, since no event loop will deliver its finish report any more.
    void applicationWillTerminate();

  signals:
    void isRecordingChanged();
    void durationChanged();
    void courseCodeChanged();
    void errorMessageChanged();
    void microphoneDevicesChanged();
    void selectedMicrophoneIDChanged();
    void defaultMicrophoneNameChanged();
    void activeMicrophoneNameChanged();
    void isFinishingChanged();

  private:
    struct Reports;

    // AudioRecordingDelegate: any thread.
    void audioRecorderDidFinishRecording(const AudioRecording& recording,
                                         bool successfully) override;
    void audioRecorderEncodeErrorDidOccur(const AudioRecording& recording,
                                          const std::optional<std::string>& error) override;

    struct OpenedRecording {
        std::unique_ptr<AudioRecording> recording;
        std::optional<std::string> microphoneName;
    };
    struct StartOutcome {
        OpenedRecording opened;
        std::exception_ptr failure;
    };
    std::filesystem::path checkStart(const std::optional<std::filesystem::path>& url);
    OpenedRecording openRecording(const std::filesystem::path& file,
                                  const std::string& microphoneID);
    void installRecording(OpenedRecording opened, const std::filesystem::path& file);
    void finishStart(StartOutcome outcome, const std::filesystem::path& file,
                     const StartCompletion& completion);
    void discardRecording(std::unique_ptr<AudioRecording> recording,
                          const std::filesystem::path& file);
    void refusePermission();
    void cleanUpFailedStart(std::unique_ptr<AudioRecording> recording);
    void finishRecording(RecordingIdentity identity, bool successfully);
    void failRecording(RecordingIdentity identity, const std::string& message);
    void complete(bool wantsMarker);
    void updateDuration();
    void stopDurationTimer();

    void setIsRecording(bool value);
    void setDuration(double value);
    void setErrorMessage(std::optional<std::string> value);
    void setActiveMicrophoneName(std::optional<std::string> value);
    void setIsFinishing(bool value);

    bool isRecording_ = false;
    double duration_ = 0;
    std::string courseCode_;
    std::optional<std::string> errorMessage_;
    std::vector<MicrophoneDevice> microphoneDevices_;
    std::string selectedMicrophoneID_;
    std::optional<std::string> defaultMicrophoneName_;
    std::optional<std::string> activeMicrophoneName_;
    bool isFinishing_ = false;

    std::function<void(const std::filesystem::path&, bool)> onSessionEnded_;
    std::function<void()> replyToTermination_;
    IngestManager ingestManager_;
    Dependencies dependencies_;
    AudioConfig configuration_;
    std::unique_ptr<AudioRecording> recorder_;
    std::optional<std::filesystem::path> outputURL_;
    QTimer* durationTimer_ = nullptr;
    bool publishOnFinish_ = true;
    bool terminationDeferred_ = false;
    // Shared with the report callbacks, which may outlive the engine.
    std::shared_ptr<Reports> reports_;
    std::optional<RecordingError> permissionRefusal_;
    bool ranOutOfSpace_ = false;
    bool starting_ = false;
    bool startCancelled_ = false;
    std::jthread startWorker_;  // the waits of the last asynchronous start
};

}  // namespace velto
