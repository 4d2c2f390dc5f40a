#pragma once

#include <QObject>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

#include "Velto_Desktop/lectures/model/AudioOutput.h"
#include "Velto_Desktop/model/MainThreadTask.h"
#include "core/model/Lectures.h"
#include "platform/Uuid.h"

class QTimer;

namespace velto {

class AudioPlayer;

// Plays the local audio file of one lecture recording, but only after proving that the file is
// the recording the library knows: a regular file of at most 512 MiB whose byte count and
// SHA-256 equal the recording's sizeBytes and sha256. The file is read and hashed once, away
// from the main thread, and played from memory; it is never opened again.
//
// It belongs to the main thread and publishes its fields with change signals, each sent only
// when the value changed. The lecture detail makes one per view and keeps it while it lives.
// Failures are AudioPlaybackError (services/playback/AudioPlaybackError.h).
class AudioPlaybackService : public QObject {
    Q_OBJECT

  public:
    static constexpr const char* kAudioNotSelected = "Audio not selected";
    static constexpr const char* kVerifyingLocalAudio = "Verifying local audio\u2026";
    static constexpr const char* kLocalAudioVerified = "Local audio verified";
    static constexpr const char* kPlayingVerifiedLocalAudio = "Playing verified local audio";
    static constexpr const char* kPlaybackFinished = "Playback finished";
    static constexpr const char* kPaused = "Paused";
    static constexpr const char* kStopped = "Stopped";
    // How often the position is copied into the published fields while audio plays.
    static constexpr int kMonitorIntervalMilliseconds = 100;

    // Gets the outcome of a load on the main thread: no failure when the verified audio is
    // ready to play, else the load's error (an AudioPlaybackError, or CancellationError never:
    // a stopped read reports superseded). Never called after the service is destroyed.
    using LoadCompletion = std::function<void(std::exception_ptr failure)>;

    // An idle service; `makeOutput` makes the output of each loaded recording.
    explicit AudioPlaybackService(AudioOutputFactory makeOutput, QObject* parent = nullptr);
    // Stops the monitor and any playback. A verification still running is asked to stop (its
    // task goes with its owner) and left to end on its own; its outcome reaches nobody.
    ~AudioPlaybackService() override;

    // One line for the user: the texts above, or the sentence of the newest failed load.
    const std::string& status() const { return status_; }
    double currentTime() const { return currentTime_; }
    // Of the loaded, verified audio; 0 without.
    double duration() const { return duration_; }
    bool isPlaying() const { return isPlaying_; }
    // The recording whose verified audio is loaded.
    const std::optional<Uuid>& recordingID() const { return recordingID_; }

    // Stops playback, drops the loaded audio and verifies the file at `path` against the
    // recording's sizeBytes and sha256 away from the main thread (status "Verifying local
    // audio…"); then opens it for playback (status "Local audio verified", duration and
    // recordingID set) and calls `completion`. A failed load sets the status to its sentence
    // only while it is still the newest; a load overtaken by a newer load or a stop() fails
    // with superseded and leaves the status alone.
    void load(const std::filesystem::path& path, const LectureRecording& recording,
              LoadCompletion completion = {});

    // Plays from `from` seconds (after seek()), or on from the current position. notLoaded
    // without verified audio; seek()'s failures, after which nothing starts; unsupportedAudio
    // when the output does not start.
    void play(std::optional<double> from = std::nullopt);
    // Moves the position to `to` (0 to the duration, inclusive); playing state and status stay.
    // notLoaded without verified audio; invalidTime outside the audio.
    void seek(double to);
    // Holds playback; status "Paused" when audio is loaded.
    void pause();
    // Ends playback, rewinds to 0 and supersedes a load in flight; status "Stopped" when audio
    // is loaded. The loaded audio stays.
    void stop();

  signals:
    void statusChanged();
    void currentTimeChanged();
    void durationChanged();
    void isPlayingChanged();
    void recordingIDChanged();

  private:
    void finishLoad(const Uuid& token, const Uuid& recordingID,
                    TaskOutcome<std::shared_ptr<std::string>> outcome);
    // The monitor's tick: copies the player's position and state; ends monitoring and reports
    // "Playback finished" once the player no longer plays.
    void refreshPlayback();
    void supersedeVerification();

    void setStatus(const std::string& value);
    void setCurrentTime(double value);
    void setDuration(double value);
    void setIsPlaying(bool value);
    void setRecordingID(const std::optional<Uuid>& value);

    std::string status_ = kAudioNotSelected;
    double currentTime_ = 0;
    double duration_ = 0;
    bool isPlaying_ = false;
    std::optional<Uuid> recordingID_;

    AudioOutputFactory makeOutput_;
    std::unique_ptr<AudioPlayer> player_;
    QTimer* monitor_ = nullptr;
    // The newest load's token; renewed by every load and stop.
    Uuid loadID_ = Uuid::random();
    // The newest load's verifying read, stopped once it is superseded.
    TaskHandle verification_;
    // The completions of loads whose verification has not reported yet, by token.
    std::map<Uuid, LoadCompletion> pendingLoads_;
};

}  // namespace velto
