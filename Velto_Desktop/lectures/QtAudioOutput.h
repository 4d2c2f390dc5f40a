#pragma once

#include <memory>

#include "Velto_Desktop/lectures/model/AudioOutput.h"

namespace velto {

// The sound output of lecture playback: a QAudioSink on the system's default output device that
// pulls PCM from the decoder as the device needs it (on the main thread). It asks the decoder
// for 16-bit samples at the audio's own rate with at most two channels, or for the device's
// preferred format when the device refuses that.
//
// Without a sound device the output is still made; start() then fails.
class QtAudioOutput : public AudioOutput {
  public:
    explicit QtAudioOutput(AudioDecoder& decoder);
    ~QtAudioOutput() override;

    // The factory for AudioPlaybackService.
    static AudioOutputFactory factory();

    bool start() override;
    void pause() override;
    void stop() override;
    bool isPlaying() const override;
    bool hasFinished() const override;
    double playedSeconds() const override;

  private:
    struct Sink;
    std::unique_ptr<Sink> sink_;
};

}  // namespace velto
