#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "capture/AudioConfig.h"
#include "capture/AudioLevelMeter.h"
#include "capture/AudioRecording.h"
#include "capture/CaptureFileOutput.h"
#include "capture/CaptureModel.h"
#include "capture/MicrophoneDevice.h"
#include "capture/RecordingError.h"
#include "capture/SampleStallWatch.h"

namespace velto {

class AudioFileError;
class Folder;
class SoundRecordStream;
class SoundServerConnection;

// Records one lecture from one microphone into one AAC file: a sound-server record stream
// pinned to its source, whose samples the capture queue encodes into the file. It finalizes
// asynchronously: the end of the recording (the file completed, flushed to disk and checked)
// is reported through `onFinish`, preceded by `onFailure` when the file is not usable. A
// stream that delivers nothing for kStallTimeout is reported like a server that failed.
//
// Threads: prepareToRecord(), record() and deleteRecording() run on the capture queue and
// block the caller until they are done; stop() does not block. The sound server's thread only
// copies samples into the queue. Reports run on the queue (end of recording), on the sound
// server's thread (disconnection, server failure) or on the stall watch's (no samples): not
// on the main thread.
class MicrophoneCapture final : public AudioRecording {
  public:
    using OnFinish = std::function<void(RecordingIdentity, bool successfully)>;
    using OnFailure = std::function<void(RecordingIdentity, const std::string& sentence)>;

    // The longest a start waits for the sound server at each step, so that a server that hangs
    // cannot freeze the caller.
    static constexpr std::chrono::seconds kServerTimeout{5};
    // The size of the blocks the server hands over, and so of each level measurement.
    static constexpr std::chrono::milliseconds kFragment{100};
    // How long a recording waits for its microphone's next samples before it ends as a
    // microphone that stopped responding (about as long as a start waits for the server).
    static constexpr std::chrono::seconds kStallTimeout{10};

    static constexpr const char* kDisconnectedSentence =
        "The selected microphone was disconnected.";
    static constexpr const char* kStoppedRespondingSentence = "The microphone stopped responding.";

    // The inputs a recording can use, in the server's order: every source that is not the
    // monitor of an output (which would record the computer's own sound) and whose active port
    // is not unavailable. Empty when the sound server cannot be reached.
    static std::vector<MicrophoneDevice> devices();
    // With an identifier, that input; with an empty one, the server's default source. Either
    // must be among devices(); otherwise RecordingError::microphoneUnavailable.
    static MicrophoneDevice device(const std::string& id);

    // Connects to the sound server and sets up the encoder (`output`, a CaptureFileOutput
    // when none is given). RecordingError::failedToPrepare when either cannot be set up.
    MicrophoneCapture(MicrophoneDevice device, std::filesystem::path url, AudioSettings settings,
                      OnFinish onFinish, OnFailure onFailure,
                      std::unique_ptr<CaptureFileOutput> output = nullptr);
    // No report is sent once destruction begins. A recording still running is stopped and its
    // file finished (flushed, without reports) before this returns.
    ~MicrophoneCapture() override;

    const MicrophoneDevice& microphone() const { return device_; }

    // Sample frames encoded, divided by the sample rate.
    double currentTime() const override;
    bool finalizesAsynchronously() const override { return true; }
    // Connects a paused stream to the microphone and checks the encoder's settings; false
    // (and the stream stopped) when the source is gone, the server does not answer within
    // kServerTimeout, or the encoder did not take the settings exactly.
    bool prepareToRecord() override;
    // Creates the file (exclusively, never through a link), writes its header and lets the
    // stream flow; false (the stream stopped, no file left) when anything of it fails or the
    // server does not confirm within kServerTimeout.
    bool record() override;
    // Why the last record() answered false, when the file could not be made: the folder and
    // the system's error. Read after record() has returned.
    std::optional<RecordingError> startError() const { return startError_; }
    // Asks the recording to end; the end is reported later.
    void stop() override;
    // Stops the stream; deletes nothing (no recording was started).
    bool deleteRecording() override;
    bool waitUntilFinished(std::chrono::milliseconds timeout) override;

    // Average (RMS) and peak level of the last 100 ms block in dBFS; none unless the stream is
    // ready and the last block had finite levels (digital silence has none).
    std::optional<CaptureLevels> sampleAudioLevels() const;

    // The recording ended because its file could not be written for lack of space (the disk,
    // or the user's share of it, is full). Read once the end was reported.
    bool ranOutOfSpace() const { return ranOutOfSpace_; }

  private:
    enum class Phase { idle, recording, ended };

    // Capture queue only.
    void encode(std::span<const std::int16_t> samples);
    void endRecording(std::optional<AudioFileError> error);
    void stopStream();
    void reportFailure(const std::string& sentence);

    const MicrophoneDevice device_;
    const std::filesystem::path url_;
    const AudioSettings settings_;
    const double sampleRate_;
    std::unique_ptr<SoundServerConnection> server_;

    // Touched only on the capture queue.
    std::unique_ptr<CaptureFileOutput> output_;
    std::unique_ptr<SoundRecordStream> stream_;
    std::unique_ptr<Folder> folder_;
    bool stopRequested_ = false;
    Phase phase_ = Phase::idle;
    std::optional<RecordingError> startError_;

    // The reports; emptied when destruction begins.
    std::mutex reportMutex_;
    OnFinish onFinish_;
    OnFailure onFailure_;

    // Read from any thread.
    std::atomic<bool> started_ = false;
    std::atomic<bool> streamReady_ = false;
    std::atomic<std::uint64_t> framesEncoded_ = 0;
    std::atomic<bool> ranOutOfSpace_ = false;
    AudioLevelMeter levels_;  // fed on the capture queue
    // Fed by the sound server's thread; started and stopped on the capture queue.
    SampleStallWatch stallWatch_;

    std::mutex endMutex_;
    std::condition_variable endHandled_;
    bool endDone_ = false;  // guarded by endMutex_
};

}  // namespace velto
