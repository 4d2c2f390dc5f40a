#pragma once

// A sound output for tests of lecture playback: it plays only when the test says time passed.
// advance(seconds) pulls that much PCM from the decoder, as a device would while that time
// passes; when the decoder runs out the output goes idle, as a device does at the end of data.

#include <cstddef>
#include <memory>
#include <vector>

#include "Velto_Desktop/lectures/model/AudioOutput.h"
#include "services/playback/AudioDecoder.h"

namespace velto::testing {

class FakeAudioOutput : public AudioOutput {
  public:
    enum class State { stopped, playing, paused, finished };

    // What the test controls and sees across the outputs one factory makes.
    struct Controls {
        bool refuseStart = false;
        int outputsMade = 0;
        int starts = 0;
        FakeAudioOutput* current = nullptr;  // the newest output while it lives
    };

    FakeAudioOutput(AudioDecoder& decoder, std::shared_ptr<Controls> controls)
        : decoder_(decoder), controls_(std::move(controls)) {
        controls_->current = this;
        ++controls_->outputsMade;
    }
    ~FakeAudioOutput() override {
        if (controls_->current == this) controls_->current = nullptr;
    }

    // A factory whose outputs share `controls`.
    static AudioOutputFactory factory(const std::shared_ptr<Controls>& controls) {
        return [controls](AudioDecoder& decoder) -> std::unique_ptr<AudioOutput> {
            return std::make_unique<FakeAudioOutput>(decoder, controls);
        };
    }

    bool start() override {
        if (controls_->refuseStart) return false;
        if (state_ == State::playing) return true;
        if (state_ != State::paused) played_ = 0;
        state_ = State::playing;
        ++controls_->starts;
        return true;
    }
    void pause() override {
        if (state_ == State::playing) state_ = State::paused;
    }
    void stop() override {
        state_ = State::stopped;
        played_ = 0;
    }
    bool isPlaying() const override { return state_ == State::playing; }
    bool hasFinished() const override { return state_ == State::finished; }
    double playedSeconds() const override { return played_; }

    State state() const { return state_; }

    // Plays `seconds` of audio while playing: pulls it from the decoder. Returns the seconds
    // that were there.
    double advance(double seconds) {
        if (state_ != State::playing) return 0;
        const PcmFormat& format = decoder_.outputFormat();
        std::size_t wanted = std::size_t(seconds * format.sampleRate) * format.bytesPerFrame();
        std::vector<char> buffer(wanted);
        std::size_t got = 0;
        while (got < wanted) {
            std::size_t count = decoder_.read(buffer.data() + got, wanted - got);
            if (count == 0) break;
            got += count;
        }
        double pulled = double(got / format.bytesPerFrame()) / format.sampleRate;
        played_ += pulled;
        if (got < wanted) state_ = State::finished;
        return pulled;
    }

  private:
    AudioDecoder& decoder_;
    std::shared_ptr<Controls> controls_;
    State state_ = State::stopped;
    double played_ = 0;
};

}  // namespace velto::testing
