#pragma once

#include <functional>
#include <memory>

namespace velto {

class AudioDecoder;

// Where a player's decoded audio is heard. An output is made for one decoder: when it is made
// it sets the decoder's output format to what its device takes, and while it plays it pulls
// PCM from the decoder on the main thread. The real one is a QAudioSink
// (Velto_Desktop/lectures/QtAudioOutput.h); tests use a fake.
class AudioOutput {
  public:
    virtual ~AudioOutput() = default;

    // Starts pulling from the decoder's current position, or resumes after pause(). False when
    // the device cannot start.
    virtual bool start() = 0;
    // Holds playback; start() resumes where it was held.
    virtual void pause() = 0;
    // Ends playback and drops what was pulled but not yet heard; the next start() begins at the
    // decoder's position then.
    virtual void stop() = 0;

    virtual bool isPlaying() const = 0;
    // The decoder ran out of audio and the device went idle: playback reached the end.
    virtual bool hasFinished() const = 0;
    // Seconds of audio played since the last start() that followed a stop() (or the first).
    virtual double playedSeconds() const = 0;
};

// Makes the output for a decoder, which outlives it. May throw
// AudioPlaybackError::unsupportedAudio when the output cannot be prepared for that audio.
using AudioOutputFactory = std::function<std::unique_ptr<AudioOutput>(AudioDecoder&)>;

}  // namespace velto
