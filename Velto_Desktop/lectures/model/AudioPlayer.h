#pragma once

#include <memory>
#include <string>

#include "Velto_Desktop/lectures/model/AudioOutput.h"

namespace velto {

class AudioDecoder;

// The player over one recording's verified bytes: the decoder that holds and decodes them and
// the output that plays them. It keeps the position: the time the output last started from (a
// seek's target, or 0) plus what the output has played since.
class AudioPlayer {
  public:
    // Opens the decoder and makes its output. AudioPlaybackError::unsupportedAudio when the
    // bytes cannot be decoded, give no finite duration above 0, or the output cannot be made.
    AudioPlayer(std::string verifiedBytes, const AudioOutputFactory& makeOutput);
    ~AudioPlayer();
    AudioPlayer(const AudioPlayer&) = delete;
    AudioPlayer& operator=(const AudioPlayer&) = delete;

    double duration() const;
    // Seconds from the start, at most the duration.
    double currentTime() const;
    // Moves playback to `seconds` (0 to the duration), playing on from there when it played.
    // AudioPlaybackError::unsupportedAudio when the audio cannot move there; nothing changes.
    void setCurrentTime(double seconds);

    // Plays from the current position; after the end was reached, from the start again. False
    // when the output cannot start.
    bool play();
    void pause();
    // Ends playback and moves back to the start.
    void stop();
    bool isPlaying() const;

  private:
    // Declared first: the output pulls from the decoder until it is gone.
    std::unique_ptr<AudioDecoder> decoder_;
    std::unique_ptr<AudioOutput> output_;
    double origin_ = 0;
};

}  // namespace velto
