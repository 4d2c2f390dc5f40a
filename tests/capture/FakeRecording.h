#pragma once

// A recording object for the engine's tests and the coordinator's: it writes a few bytes into
// its file when it starts and reports only when the test tells it to (or, with finishesOnStop,
// as soon as it is stopped).

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "capture/AudioRecording.h"

namespace velto::testing {

class FakeRecording : public AudioRecording {
  public:
    struct Script {
        bool asynchronous = true;
        bool prepares = true;
        bool records = true;
        bool finishesOnStop = false;
    };

    // What record() writes into the file.
    static constexpr const char* kAudioBytes = "encoded audio";

    FakeRecording(std::filesystem::path url, Script script, std::vector<std::string>& calls)
        : url_(std::move(url)), script_(script), calls_(calls) {}

    double time = 0;

    double currentTime() const override { return time; }
    bool finalizesAsynchronously() const override { return script_.asynchronous; }
    bool prepareToRecord() override {
        calls_.push_back("prepare");
        return script_.prepares;
    }
    bool record() override {
        calls_.push_back("record");
        if (script_.records) std::ofstream(url_, std::ios::binary) << kAudioBytes;
        return script_.records;
    }
    void stop() override {
        calls_.push_back("stop");
        if (script_.finishesOnStop) finish(true);
    }
    bool deleteRecording() override {
        calls_.push_back("delete");
        return true;
    }
    bool waitUntilFinished(std::chrono::milliseconds) override {
        return !script_.asynchronous || finished_;
    }

    const std::filesystem::path& url() const { return url_; }

    // Reports the end of the recording, as the platform would: through the delegate.
    void finish(bool successfully) {
        finished_ = true;
        if (AudioRecordingDelegate* d = delegate()) {
            d->audioRecorderDidFinishRecording(*this, successfully);
        }
    }
    void failEncoding(const std::string& message) {
        if (AudioRecordingDelegate* d = delegate())
            d->audioRecorderEncodeErrorDidOccur(*this, message);
    }

  private:
    std::filesystem::path url_;
    Script script_;
    std::vector<std::string>& calls_;
    bool finished_ = false;
};

}  // namespace velto::testing
