#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace velto {

class AudioRecording;

// Tells one recording object apart from every other made in this process, also from a later
// one that happens to reuse its memory, so a late report of an earlier recording is never
// taken for the current one.
using RecordingIdentity = std::uint64_t;

// What a recording object that writes its file itself reports: that it finished, and encoding
// errors. May be called on any thread.
class AudioRecordingDelegate {
  public:
    virtual void audioRecorderDidFinishRecording(const AudioRecording& recording,
                                                 bool successfully) = 0;
    // `error` is the failure's description, when the object has one.
    virtual void audioRecorderEncodeErrorDidOccur(const AudioRecording& recording,
                                                  const std::optional<std::string>& error) = 0;

  protected:
    ~AudioRecordingDelegate() = default;
};

// One recording into one file, as the audio recorder engine drives it.
class AudioRecording {
  public:
    AudioRecording() : identity_(nextIdentity()) {}
    virtual ~AudioRecording() = default;
    AudioRecording(const AudioRecording&) = delete;
    AudioRecording& operator=(const AudioRecording&) = delete;

    RecordingIdentity identity() const { return identity_; }

    // Not owned. Set and cleared by the engine on the main thread; read by the object on
    // whatever thread it reports from.
    AudioRecordingDelegate* delegate() const { return delegate_; }
    void setDelegate(AudioRecordingDelegate* delegate) { delegate_ = delegate; }

    // Seconds recorded so far; 0 before any audio.
    virtual double currentTime() const = 0;
    // True when the file is complete only after a later finish report.
    virtual bool finalizesAsynchronously() const = 0;
    virtual bool prepareToRecord() = 0;
    virtual bool record() = 0;
    virtual void stop() = 0;
    // Releases what prepareToRecord() took; called only when no recording was started.
    virtual bool deleteRecording() = 0;

    // Waits until the end of the recording has been handled (the file complete and the reports
    // sent), at most `timeout`; true when it has been, or when nothing is left to wait for. An
    // app that quits cannot wait for the finish report's trip through the event loop, so it
    // stops the object and waits here instead. Objects that finalize synchronously have
    // nothing to wait for.
    virtual bool waitUntilFinished(std::chrono::milliseconds timeout) {
        (void)timeout;
        return true;
    }

  private:
    static RecordingIdentity nextIdentity() {
        static std::atomic<RecordingIdentity> last = 0;
        return ++last;
    }

    const RecordingIdentity identity_;
    std::atomic<AudioRecordingDelegate*> delegate_ = nullptr;
};

}  // namespace velto
