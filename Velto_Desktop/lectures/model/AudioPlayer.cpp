#include "Velto_Desktop/lectures/model/AudioPlayer.h"

#include <algorithm>

#include "services/playback/AudioDecoder.h"
#include "services/playback/AudioPlaybackError.h"

namespace velto {

AudioPlayer::AudioPlayer(std::string verifiedBytes, const AudioOutputFactory& makeOutput)
    : decoder_(std::make_unique<AudioDecoder>(std::move(verifiedBytes))),
      output_(makeOutput(*decoder_)) {
    if (!output_) throw AudioPlaybackError::unsupportedAudio();
}

AudioPlayer::~AudioPlayer() {
    // The output goes first: it must not pull from a decoder that is gone.
    output_.reset();
}

double AudioPlayer::duration() const {
    return decoder_->duration();
}

double AudioPlayer::currentTime() const {
    // A device reports what it has played with some lag; once the audio ran out it is at the
    // end, whatever the last report said.
    if (output_->hasFinished()) return duration();
    return std::min(origin_ + output_->playedSeconds(), duration());
}

void AudioPlayer::setCurrentTime(double seconds) {
    bool playing = output_->isPlaying();
    // The decoder moves first: if it cannot, playback goes on untouched.
    decoder_->seek(seconds);
    output_->stop();
    origin_ = seconds;
    if (playing) output_->start();
}

bool AudioPlayer::play() {
    if (output_->hasFinished()) setCurrentTime(0);
    return output_->start();
}

void AudioPlayer::pause() {
    // An output that reached the end has nothing left to hold; play() then starts over.
    if (!output_->hasFinished()) output_->pause();
}

void AudioPlayer::stop() {
    output_->stop();
    try {
        setCurrentTime(0);
    } catch (const AudioPlaybackError&) {
        // Stopping cannot fail. A decoder that opened this audio from its start can always
        // return there; if one ever could not, the next play goes on from where it was.
    }
}

bool AudioPlayer::isPlaying() const {
    return output_->isPlaying();
}

}  // namespace velto
