/*
 * Verifies a recording's file in the background, then plays it from memory and publishes position
 * and state. load() stops whatever was going on, draws a token and starts the read; finishLoad()
 * creates the player only if that token is still the newest. stop() renews the token as well,
 * which is how a load in flight is found to be overtaken. During playback a timer copies the
 * player's position into the published fields. play() and seek() throw without loaded audio, while
 * pause() and stop() accept that state.
 */
#include "Velto_Desktop/lectures/model/AudioPlaybackService.h"

#include <QTimer>
#include <cmath>
#include <utility>

#include "Velto_Desktop/lectures/model/AudioPlayer.h"
#include "core/BackgroundFileWork.h"
#include "platform/Error.h"
#include "services/playback/AudioPlaybackError.h"
#include "services/playback/VerifiedAudioRead.h"

namespace velto {

namespace {

// Reads the file and proves it is the recording's audio, on a worker thread at utility
// priority (hashing up to 512 MiB): the window stays ahead of it. Nobody waits for the read;
// a superseded one is stopped at its next 256 KiB piece.
MainTask<std::shared_ptr<std::string>> verifiedAudio(std::filesystem::path path,
                                                     std::uint64_t sizeBytes, std::string sha256) {
    // The arguments are taken by value and copied again into the closure, because the read goes on
    // after load() has returned and its own arguments may be gone.
    auto read = [path, sizeBytes, sha256](std::stop_token stop) {
        detail::lowerThreadPriority();
        // The shared pointer lets the bytes travel back to the main thread without copying a large
        // file.
        return std::make_shared<std::string>(
            readVerifiedAudio(path, sizeBytes, sha256, {.stopToken = std::move(stop)}));
    };
    co_return co_await onWorker(read);
}

}  // namespace

AudioPlaybackService::AudioPlaybackService(AudioOutputFactory makeOutput, QObject* parent)
    : QObject(parent), makeOutput_(std::move(makeOutput)), monitor_(new QTimer(this)) {
    monitor_->setInterval(kMonitorIntervalMilliseconds);
    // A coarse timer may drift by about 5 percent, so the precise type keeps the ticks closer to
    // their interval.
    monitor_->setTimerType(Qt::PreciseTimer);
    connect(monitor_, &QTimer::timeout, this, &AudioPlaybackService::refreshPlayback);
}

AudioPlaybackService::~AudioPlaybackService() {
    // The timer is a child object, deleted only after player_ and the other members are gone, so
    // it is silenced first.
    monitor_->stop();
}

void AudioPlaybackService::load(const std::filesystem::path& path,
                                const LectureRecording& recording, LoadCompletion completion) {
    // Comes before the player is dropped, since it still has to stop that player. It also cancels
    // an earlier read.
    stop();
    player_.reset();
    setDuration(0);
    setRecordingID(std::nullopt);
    Uuid token = Uuid::random();
    // Drawn after stop(), which renews loadID_ itself and would otherwise make this load look
    // overtaken at once.
    loadID_ = token;
    setStatus(kVerifyingLocalAudio);

    // Kept by token because an overtaken load still reports: after two quick loads, two
    // completions can wait here until each is collected by its own finishLoad().
    pendingLoads_[token] = std::move(completion);
    Uuid recordingID = recording.id;
    verification_ =
        startTask(this, verifiedAudio(path, recording.sizeBytes, recording.sha256.str()),
                  [this, token, recordingID](TaskOutcome<std::shared_ptr<std::string>> outcome) {
                      finishLoad(token, recordingID, std::move(outcome));
                  });
}

void AudioPlaybackService::finishLoad(const Uuid& token, const Uuid& recordingID,
                                      TaskOutcome<std::shared_ptr<std::string>> outcome) {
    // Taken out of the map before any signal or callback runs, so a listener that starts another
    // load finds no leftover entry.
    LoadCompletion completion = std::move(pendingLoads_[token]);
    pendingLoads_.erase(token);
    std::exception_ptr failure;
    try {
        // A superseded load's read was cancelled: whatever it ended with, it is superseded.
        if (loadID_ != token) throw AudioPlaybackError::superseded();
        // Reached only after the token check, so a cancelled read is reported as superseded and
        // not by its own error.
        std::shared_ptr<std::string> bytes = outcome.get();
        // The bytes are moved, not copied. If the constructor throws, player_ stays null, as
        // load() left it.
        player_ = std::make_unique<AudioPlayer>(std::move(*bytes), makeOutput_);
        setDuration(player_->duration());
        setRecordingID(recordingID);
        setStatus(kLocalAudioVerified);
    } catch (const std::exception& error) {
        failure = std::current_exception();
        if (loadID_ == token) setStatus(userSentence(error));
    }
    // Called outside the try block, so an exception from the completion is not mistaken for a
    // failed load. A null pointer means success.
    if (completion) completion(failure);
}

void AudioPlaybackService::play(std::optional<double> from) {
    if (!player_) throw AudioPlaybackError::notLoaded();
    // A refused position throws here, before the output is started.
    if (from) seek(*from);
    if (!player_->play()) throw AudioPlaybackError::unsupportedAudio();
    setIsPlaying(true);
    setStatus(kPlayingVerifiedLocalAudio);
    monitor_->start();
}

void AudioPlaybackService::seek(double to) {
    if (!player_) throw AudioPlaybackError::notLoaded();
    // NaN needs the isfinite() test, as both comparisons are false for it. For audio of 60
    // seconds, 60 is accepted and 60.5 is refused.
    if (!std::isfinite(to) || to < 0 || to > player_->duration()) {
        throw AudioPlaybackError::invalidTime();
    }
    // The published position changes only after the player has moved, so it stays put if the
    // player throws.
    player_->setCurrentTime(to);
    setCurrentTime(to);
}

void AudioPlaybackService::refreshPlayback() {
    if (!player_) return;
    setCurrentTime(player_->currentTime());
    setIsPlaying(player_->isPlaying());
    // pause() and stop() end the timer themselves, so a tick that finds the player no longer
    // playing is taken as the end of the audio.
    if (!player_->isPlaying()) {
        monitor_->stop();
        setStatus(kPlaybackFinished);
    }
}

void AudioPlaybackService::pause() {
    if (player_) player_->pause();
    monitor_->stop();
    // Read after the player is held, so the published position is where it stopped and not the one
    // from the last tick.
    setCurrentTime(player_ ? player_->currentTime() : 0);
    setIsPlaying(false);
    if (player_) setStatus(kPaused);
}

void AudioPlaybackService::stop() {
    // Renewed as well as cancelling, because a read may already have finished without having
    // reported; finishLoad() then still turns it away.
    loadID_ = Uuid::random();
    supersedeVerification();
    if (player_) player_->stop();
    monitor_->stop();
    setCurrentTime(0);
    setIsPlaying(false);
    if (player_) setStatus(kStopped);
}

// A superseded read is of no use to anyone: it may end at its next piece instead of hashing on.
void AudioPlaybackService::supersedeVerification() {
    verification_.cancel();
    verification_ = {};
}

// Like the setters below, it stores the value before the signal, so a slot that calls the getter
// sees the new one.
void AudioPlaybackService::setStatus(const std::string& value) {
    if (status_ == value) return;
    status_ = value;
    emit statusChanged();
}

void AudioPlaybackService::setCurrentTime(double value) {
    if (currentTime_ == value) return;
    currentTime_ = value;
    emit currentTimeChanged();
}

void AudioPlaybackService::setDuration(double value) {
    if (duration_ == value) return;
    duration_ = value;
    emit durationChanged();
}

void AudioPlaybackService::setIsPlaying(bool value) {
    if (isPlaying_ == value) return;
    isPlaying_ = value;
    emit isPlayingChanged();
}

void AudioPlaybackService::setRecordingID(const std::optional<Uuid>& value) {
    if (recordingID_ == value) return;
    recordingID_ = value;
    emit recordingIDChanged();
}

}  // namespace velto
