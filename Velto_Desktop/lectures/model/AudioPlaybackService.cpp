#include "Velto_Desktop/lectures/model/AudioPlaybackService.h"

#include <QTimer>
#include <cmath>
#include <utility>

#include "Velto_Desktop/lectures/model/AudioPlayer.h"
#include "Velto_Desktop/lectures/model/AudioVerification.h"
#include "services/playback/AudioPlaybackError.h"

namespace velto {

AudioPlaybackService::AudioPlaybackService(AudioOutputFactory makeOutput, QObject* parent)
    : QObject(parent),
      makeOutput_(std::move(makeOutput)),
      monitor_(new QTimer(this)),
      handOff_(std::make_shared<AudioVerificationHandOff>(this)) {
    monitor_->setInterval(kMonitorIntervalMilliseconds);
    monitor_->setTimerType(Qt::PreciseTimer);
    connect(monitor_, &QTimer::timeout, this, &AudioPlaybackService::refreshPlayback);
}

AudioPlaybackService::~AudioPlaybackService() {
    handOff_->detach();
    verification_.request_stop();
    monitor_->stop();
}

void AudioPlaybackService::load(const std::filesystem::path& path,
                                const LectureRecording& recording, LoadCompletion completion) {
    stop();
    player_.reset();
    setDuration(0);
    setRecordingID(std::nullopt);
    Uuid token = Uuid::random();
    loadID_ = token;
    setStatus(kVerifyingLocalAudio);

    pendingLoads_[token] = std::move(completion);
    Uuid recordingID = recording.id;
    verification_ = AudioVerificationHandOff::verifyAudio(
        handOff_, path, recording, [this, token, recordingID](const VerifiedAudio& outcome) {
            finishLoad(token, recordingID, outcome);
        });
}

void AudioPlaybackService::finishLoad(const Uuid& token, const Uuid& recordingID,
                                      const VerifiedAudio& outcome) {
    LoadCompletion completion = std::move(pendingLoads_[token]);
    pendingLoads_.erase(token);
    std::exception_ptr failure;
    try {
        if (loadID_ != token) throw AudioPlaybackError::superseded();
        if (outcome.failure) std::rethrow_exception(outcome.failure);
        player_ = std::make_unique<AudioPlayer>(std::move(*outcome.bytes), makeOutput_);
        setDuration(player_->duration());
        setRecordingID(recordingID);
        setStatus(kLocalAudioVerified);
    } catch (const std::exception& error) {
        failure = std::current_exception();
        if (loadID_ == token) setStatus(error.what());
    }
    if (completion) completion(failure);
}

void AudioPlaybackService::play(std::optional<double> from) {
    if (!player_) throw AudioPlaybackError::notLoaded();
    if (from) seek(*from);
    if (!player_->play()) throw AudioPlaybackError::unsupportedAudio();
    setIsPlaying(true);
    setStatus(kPlayingVerifiedLocalAudio);
    monitor_->start();
}

void AudioPlaybackService::seek(double to) {
    if (!player_) throw AudioPlaybackError::notLoaded();
    if (!std::isfinite(to) || to < 0 || to > player_->duration()) {
        throw AudioPlaybackError::invalidTime();
    }
    player_->setCurrentTime(to);
    setCurrentTime(to);
}

void AudioPlaybackService::refreshPlayback() {
    if (!player_) return;
    setCurrentTime(player_->currentTime());
    setIsPlaying(player_->isPlaying());
    if (!player_->isPlaying()) {
        monitor_->stop();
        setStatus(kPlaybackFinished);
    }
}

void AudioPlaybackService::pause() {
    if (player_) player_->pause();
    monitor_->stop();
    setCurrentTime(player_ ? player_->currentTime() : 0);
    setIsPlaying(false);
    if (player_) setStatus(kPaused);
}

void AudioPlaybackService::stop() {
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
    verification_.request_stop();
    verification_ = std::stop_source(std::nostopstate);
}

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
