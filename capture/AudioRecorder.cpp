#include "capture/AudioRecorder.h"

#include <sys/stat.h>

#include <QCoreApplication>
#include <QPointer>
#include <QSettings>
#include <QTimer>
#include <algorithm>
#include <mutex>

#include "capture/CaptureError.h"
#include "capture/MicrophoneCapture.h"
#include "capture/QueuedCall.h"
#include "capture/RecordingError.h"
#include "capture/RecordingFailureState.h"
#include "capture/RecordingManifest.h"
#include "platform/Error.h"
#include "platform/Files.h"
#include "platform/Instant.h"
#include "platform/UserFolders.h"

namespace velto {

namespace {

constexpr int kDurationTickMilliseconds = 1000;

}  // namespace

// What the report callbacks of recording objects hold instead of the engine. They may run on
// any thread and after the engine is gone: the failure record is written at once, under its
// own lock, and the rest continues on the main thread only while the engine exists.
struct AudioRecorder::Reports {
    RecordingFailureState failures;

    explicit Reports(AudioRecorder* engine) : engine_(engine) {}

    // The engine is being destroyed: nothing is posted to it any more.
    void detach() {
        std::lock_guard guard(mutex_);
        engine_ = nullptr;
    }

    static void didFinish(const std::shared_ptr<Reports>& reports, RecordingIdentity identity,
                          bool successfully) {
        if (!successfully) {
            reports->failures.record(identity, RecordingError::recordingFailed().what());
        }
        reports->post([identity, successfully](AudioRecorder& engine) {
            engine.finishRecording(identity, successfully);
        });
    }

    static void didFail(const std::shared_ptr<Reports>& reports, RecordingIdentity identity,
                        const std::string& message) {
        reports->failures.record(identity, message);
        reports->post([identity, message](AudioRecorder& engine) {
            engine.failRecording(identity, message);
        });
    }

  private:
    // Queues `step` for the engine's thread. Under the lock the engine cannot be destroyed
    // while its event is posted; Qt drops events still queued for an engine destroyed later.
    void post(std::function<void(AudioRecorder&)> step) {
        std::lock_guard guard(mutex_);
        if (!engine_) return;
        QPointer<AudioRecorder> target(engine_);
        postQueued(engine_, [target, step = std::move(step)] {
            if (target) step(*target);
        });
    }

    std::mutex mutex_;
    AudioRecorder* engine_;
};

AudioRecorder::AudioRecorder(std::optional<IngestManager> ingestManager, Dependencies dependencies,
                             QObject* parent)
    : QObject(parent),
      dependencies_(std::move(dependencies)),
      reports_(std::make_shared<Reports>(this)) {
    if (ingestManager) {
        ingestManager_ = std::move(*ingestManager);
    } else {
        ingestManager_.stagingDirectory = homeFolder() / "Lectures" / "Incoming";
        ingestManager_.prepareDirectory();
    }
    if (dependencies_.routesMicrophone) {
        QVariant preferred = QSettings().value(kPreferredMicrophoneKey);
        if (preferred.typeId() == QMetaType::QString) {
            selectedMicrophoneID_ = preferred.toString().toStdString();
        }
        refreshMicrophones();
    }
    if (QCoreApplication* application = QCoreApplication::instance()) {
        connect(application, &QCoreApplication::aboutToQuit, this,
                &AudioRecorder::applicationWillTerminate);
    }
}

AudioRecorder::~AudioRecorder() {
    // A start still under way ends first; its outcome, posted to this engine, is dropped.
    if (startWorker_.joinable()) startWorker_.join();
    reports_->detach();
    stopDurationTimer();
    if (!recorder_) return;
    recorder_->setDelegate(nullptr);
    if (!isFinishing_) recorder_->stop();
    bool finished = recorder_->waitUntilFinished(kFinishTimeout);
    std::optional<std::string> message = reports_->failures.finish(recorder_->identity());
    // An object that writes its file synchronously is complete once stopped; the marker of an
    // asynchronous one waits for a finish report that can no longer arrive.
    if (!recorder_->finalizesAsynchronously() && !message && outputURL_) {
        try {
            dependencies_.writeManifest(*outputURL_);
        } catch (const std::exception&) {
            // Nobody is left to tell; the audio stays without a marker.
        }
    }
    // An object that did not finish in time is left to its worker rather than waited for.
    if (!finished) (void)recorder_.release();
}

void AudioRecorder::setCourseCode(std::string courseCode) {
    if (courseCode_ == courseCode) return;
    courseCode_ = std::move(courseCode);
    emit courseCodeChanged();
}

void AudioRecorder::setSelectedMicrophoneID(std::string id) {
    if (selectedMicrophoneID_ == id) return;
    selectedMicrophoneID_ = std::move(id);
    emit selectedMicrophoneIDChanged();
}

void AudioRecorder::setOnSessionEnded(
    std::function<void(const std::filesystem::path&, bool published)> f) {
    onSessionEnded_ = std::move(f);
}

void AudioRecorder::setReplyToTermination(std::function<void()> reply) {
    replyToTermination_ = std::move(reply);
}

void AudioRecorder::refreshMicrophones() {
    std::vector<MicrophoneDevice> devices = MicrophoneCapture::devices();
    // Plain code-point order (UTF-8 bytes compare in that order): letter case matters and no
    // locale rule applies, so the list is stable everywhere.
    std::sort(devices.begin(), devices.end(),
              [](const MicrophoneDevice& a, const MicrophoneDevice& b) {
                  return std::tie(a.name, a.id) < std::tie(b.name, b.id);
              });
    std::optional<std::string> defaultName;
    try {
        defaultName = MicrophoneCapture::device("").name;
    } catch (const RecordingError&) {
        // No default input.
    }
    if (devices != microphoneDevices_) {
        microphoneDevices_ = std::move(devices);
        emit microphoneDevicesChanged();
    }
    if (defaultName != defaultMicrophoneName_) {
        defaultMicrophoneName_ = std::move(defaultName);
        emit defaultMicrophoneNameChanged();
    }
}

void AudioRecorder::requestPermission(std::function<void(bool granted)> completion) {
    permissionRefusal_.reset();
    if (!dependencies_.hasMicrophoneUsageDescription()) {
        setErrorMessage(RecordingError::missingMicrophoneUsageDescription().what());
        completion(false);
        return;
    }
    switch (dependencies_.authorizationStatus()) {
        case AuthorizationStatus::notDetermined: {
            QPointer<AudioRecorder> self(this);
            dependencies_.requestAccess([self, completion = std::move(completion)](bool granted) {
                if (self) {
                    if (granted) {
                        self->setErrorMessage(std::nullopt);
                    } else {
                        self->refusePermission();
                    }
                }
                completion(granted);
            });
            return;
        }
        case AuthorizationStatus::authorized:
            setErrorMessage(std::nullopt);
            completion(true);
            return;
        case AuthorizationStatus::denied:
        case AuthorizationStatus::restricted:
            break;
    }
    refusePermission();
    completion(false);
}

// The sentence of a refusal: the platform's cause when it names one.
void AudioRecorder::refusePermission() {
    if (dependencies_.accessProblem) permissionRefusal_ = dependencies_.accessProblem();
    setErrorMessage(std::string(permissionRefusal_
                                    ? permissionRefusal_->what()
                                    : RecordingError::microphonePermissionRequired().what()));
}

void AudioRecorder::startRecording(const std::optional<std::filesystem::path>& url) {
    if (isRecording_ || starting_) return;
    try {
        std::filesystem::path file = checkStart(url);
        OpenedRecording opened = openRecording(file, selectedMicrophoneID_);
        installRecording(std::move(opened), file);
    } catch (const std::exception& error) {
        setErrorMessage(userSentence(error));
        throw;
    }
}

void AudioRecorder::startRecording(const std::optional<std::filesystem::path>& url,
                                   StartCompletion completion) {
    if (isRecording_ || starting_) {
        completion(nullptr);
        return;
    }
    std::filesystem::path file;
    try {
        file = checkStart(url);
        if (!dependencies_.routesMicrophone) {
            installRecording(openRecording(file, selectedMicrophoneID_), file);
            completion(nullptr);
            return;
        }
    } catch (const std::exception& error) {
        setErrorMessage(userSentence(error));
        completion(std::current_exception());
        return;
    }

    // The microphone lookup and the stream set-up wait for the sound server, up to its
    // timeouts at each step: a worker does them, and the main thread stays free.
    starting_ = true;
    startCancelled_ = false;
    auto outcome = std::make_shared<StartOutcome>();
    QPointer<AudioRecorder> self(this);
    if (startWorker_.joinable()) startWorker_.join();  // the last one has posted its outcome
    startWorker_ = std::jthread([this, self, outcome, file, microphoneID = selectedMicrophoneID_,
                                 completion = std::move(completion)] {
        try {
            outcome->opened = openRecording(file, microphoneID);
        } catch (const std::exception&) {
            outcome->failure = std::current_exception();
        }
        postQueued(this, [self, outcome, file, completion] {
            if (self) self->finishStart(std::move(*outcome), file, completion);
        });
    });
}

void AudioRecorder::cancelStart() {
    if (starting_) startCancelled_ = true;
}

void AudioRecorder::finishStart(StartOutcome outcome, const std::filesystem::path& file,
                                const StartCompletion& completion) {
    starting_ = false;
    try {
        if (outcome.failure) std::rethrow_exception(outcome.failure);
        if (startCancelled_) {
            // Asked to stop while it started: nothing of it is kept.
            discardRecording(std::move(outcome.opened.recording), file);
            throw CaptureError::cancelled();
        }
        installRecording(std::move(outcome.opened), file);
    } catch (const std::exception& error) {
        setErrorMessage(userSentence(error));
        completion(std::current_exception());
        return;
    }
    completion(nullptr);
}

std::filesystem::path AudioRecorder::checkStart(const std::optional<std::filesystem::path>& url) {
    setErrorMessage(std::nullopt);
    if (!dependencies_.hasMicrophoneUsageDescription()) {
        throw RecordingError::missingMicrophoneUsageDescription();
    }
    if (dependencies_.authorizationStatus() != AuthorizationStatus::authorized) {
        throw RecordingError::microphonePermissionRequired();
    }
    std::filesystem::path file =
        url ? *url : ingestManager_.syncedRecordingPath(courseCode_, Instant::now());
    if (somethingExistsAt(file) || somethingExistsAt(RecordingManifest::markerPath(file))) {
        throw RecordingError::outputAlreadyExists(file.filename().string());
    }
    return file;
}

// Any thread when the engine records through MicrophoneCapture (it touches only what is given
// and the shared report record); the main thread otherwise.
AudioRecorder::OpenedRecording AudioRecorder::openRecording(const std::filesystem::path& file,
                                                            const std::string& microphoneID) {
    OpenedRecording opened;
    std::unique_ptr<AudioRecording> recording;
    if (dependencies_.routesMicrophone) {
        // No fallback: a lecture is never recorded from an input the student did not choose.
        MicrophoneDevice microphone = MicrophoneCapture::device(microphoneID);
        std::weak_ptr<Reports> reports = reports_;
        recording = std::make_unique<MicrophoneCapture>(
            microphone, file, configuration_.recorderSettings(),
            [reports](RecordingIdentity identity, bool successfully) {
                if (auto r = reports.lock()) Reports::didFinish(r, identity, successfully);
            },
            [reports](RecordingIdentity identity, const std::string& sentence) {
                if (auto r = reports.lock()) Reports::didFail(r, identity, sentence);
            });
        opened.microphoneName = microphone.name;
    } else {
        recording = dependencies_.makeRecorder(file, configuration_.recorderSettings());
    }

    recording->setDelegate(this);
    reports_->failures.begin(recording->identity());
    if (!recording->prepareToRecord()) {
        cleanUpFailedStart(std::move(recording));
        throw RecordingError::failedToPrepare();
    }
    if (!recording->record()) {
        std::optional<RecordingError> reason;
        if (auto* capture = dynamic_cast<MicrophoneCapture*>(recording.get()))
            reason = capture->startError();
        cleanUpFailedStart(std::move(recording));
        throw reason.value_or(RecordingError::failedToStart());
    }
    opened.recording = std::move(recording);
    return opened;
}

void AudioRecorder::installRecording(OpenedRecording opened, const std::filesystem::path& file) {
    recorder_ = std::move(opened.recording);
    outputURL_ = file;
    setActiveMicrophoneName(opened.microphoneName);
    publishOnFinish_ = true;
    setDuration(0);
    setIsRecording(true);
    durationTimer_ = new QTimer(this);
    connect(durationTimer_, &QTimer::timeout, this, [this] {
        if (isRecording_ && recorder_) updateDuration();
    });
    durationTimer_->start(kDurationTickMilliseconds);
    // A report that arrived while the start was still on its way here found no recording
    // to end; it is acted on now.
    if (std::optional<std::string> failure = reports_->failures.pending(recorder_->identity()))
        failRecording(recorder_->identity(), *failure);
}

// A recording started for nothing: its stream is stopped, its file finished without reports
// and removed (it was created for this start alone).
void AudioRecorder::discardRecording(std::unique_ptr<AudioRecording> recording,
                                     const std::filesystem::path& file) {
    recording->setDelegate(nullptr);
    reports_->failures.finish(recording->identity());
    recording.reset();
    std::error_code ignored;
    std::filesystem::remove(file, ignored);
}

void AudioRecorder::cleanUpFailedStart(std::unique_ptr<AudioRecording> recording) {
    recording->setDelegate(nullptr);
    recording->stop();
    reports_->failures.finish(recording->identity());
    recording->deleteRecording();
}

void AudioRecorder::endRecording(bool publishManifest) {
    stopDurationTimer();
    if (!recorder_) return;
    updateDuration();
    if (recorder_->finalizesAsynchronously()) {
        publishOnFinish_ = publishOnFinish_ && publishManifest;
        if (!isFinishing_) {
            setIsFinishing(true);
            recorder_->stop();
        }
        return;  // completes when the object's finish report arrives
    }
    recorder_->setDelegate(nullptr);
    recorder_->stop();
    complete(publishManifest);
}

std::optional<CaptureLevels> AudioRecorder::sampleAudioLevels() const {
    if (isFinishing_) return std::nullopt;
    if (auto* capture = dynamic_cast<const MicrophoneCapture*>(recorder_.get())) {
        return capture->sampleAudioLevels();
    }
    return std::nullopt;
}

bool AudioRecorder::deferTermination() {
    if (!recorder_ || !recorder_->finalizesAsynchronously()) return false;
    terminationDeferred_ = true;
    endRecording(true);
    return true;
}

void AudioRecorder::applicationWillTerminate() {
    if (!recorder_) return;
    endRecording(true);
    if (!recorder_) return;  // a synchronous object completed at once
    RecordingIdentity identity = recorder_->identity();
    if (!recorder_->waitUntilFinished(kFinishTimeout)) {
        reports_->failures.record(identity, RecordingError::recordingFailed().what());
        complete(false);
        return;
    }
    // The finish report is queued for an event loop that has ended; an unsuccessful finish has
    // already left its message in the failure record, which keeps the marker back.
    complete(publishOnFinish_);
}

void AudioRecorder::audioRecorderDidFinishRecording(const AudioRecording& recording,
                                                    bool successfully) {
    Reports::didFinish(reports_, recording.identity(), successfully);
}

void AudioRecorder::audioRecorderEncodeErrorDidOccur(const AudioRecording& recording,
                                                     const std::optional<std::string>& error) {
    Reports::didFail(reports_, recording.identity(),
                     error.value_or(RecordingError::encodingFailed().what()));
}

void AudioRecorder::finishRecording(RecordingIdentity identity, bool successfully) {
    if (!recorder_ || recorder_->identity() != identity) return;
    if (!successfully) setErrorMessage(std::string(RecordingError::recordingFailed().what()));
    if (recorder_->finalizesAsynchronously()) {
        updateDuration();
        stopDurationTimer();
        complete(successfully && publishOnFinish_);
    } else {
        endRecording(successfully);  // the platform recorder stopped by itself
    }
}

void AudioRecorder::failRecording(RecordingIdentity identity, const std::string& message) {
    if (!recorder_ || recorder_->identity() != identity) return;
    setErrorMessage(message);
    endRecording(false);
}

void AudioRecorder::complete(bool wantsMarker) {
    std::optional<std::filesystem::path> url = outputURL_;
    bool published = false;
    auto* capture = dynamic_cast<const MicrophoneCapture*>(recorder_.get());
    ranOutOfSpace_ = capture && capture->ranOutOfSpace();
    if (recorder_) {
        recorder_->setDelegate(nullptr);
        std::optional<std::string> message = reports_->failures.finish(recorder_->identity());
        if (message) {
            setErrorMessage(message);
        } else if (wantsMarker && url) {
            try {
                dependencies_.writeManifest(*url);
                published = true;
            } catch (const std::exception& error) {
                setErrorMessage(
                    std::string(RecordingError::manifestWriteFailed(userSentence(error)).what()));
            }
        }
    }
    recorder_.reset();
    outputURL_.reset();
    setActiveMicrophoneName(std::nullopt);
    setIsFinishing(false);
    setIsRecording(false);
    if (url && onSessionEnded_) onSessionEnded_(*url, published);
    if (terminationDeferred_) {
        terminationDeferred_ = false;
        if (replyToTermination_) replyToTermination_();
    }
}

void AudioRecorder::updateDuration() {
    if (recorder_) setDuration(std::max(duration_, recorder_->currentTime()));
}

void AudioRecorder::stopDurationTimer() {
    if (!durationTimer_) return;
    durationTimer_->stop();
    durationTimer_->deleteLater();
    durationTimer_ = nullptr;
}

void AudioRecorder::setIsRecording(bool value) {
    if (isRecording_ == value) return;
    isRecording_ = value;
    emit isRecordingChanged();
}

void AudioRecorder::setDuration(double value) {
    if (duration_ == value) return;
    duration_ = value;
    emit durationChanged();
}

void AudioRecorder::setErrorMessage(std::optional<std::string> value) {
    if (errorMessage_ == value) return;
    errorMessage_ = std::move(value);
    emit errorMessageChanged();
}

void AudioRecorder::setActiveMicrophoneName(std::optional<std::string> value) {
    if (activeMicrophoneName_ == value) return;
    activeMicrophoneName_ = std::move(value);
    emit activeMicrophoneNameChanged();
}

void AudioRecorder::setIsFinishing(bool value) {
    if (isFinishing_ == value) return;
    isFinishing_ = value;
    emit isFinishingChanged();
}

}  // namespace velto
