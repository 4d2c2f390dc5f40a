#pragma once

#include <QObject>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>

namespace velto {

struct LectureRecording;

// What a verifying read ended with: the verified bytes, or its failure.
struct VerifiedAudio {
    std::shared_ptr<std::string> bytes;
    std::exception_ptr failure;
};

// Runs verifying reads of lecture audio (readVerifiedAudio) away from the main thread, each on a
// thread of its own at utility priority that nobody waits for, and hands each outcome back to
// its owner's thread.
//
// The owner may be destroyed while a read runs: it detaches the hand-off first, after which no
// outcome reaches it, and a read whose stop was requested ends at its next 256 KiB piece. A read
// holds only its own copies of what it needs and this shared hand-off, never the owner.
class AudioVerificationHandOff {
  public:
    explicit AudioVerificationHandOff(QObject* owner) : owner_(owner) {}

    // Main thread, from the owner's destructor: nothing is delivered from now on.
    void detach();

    // Starts reading `path`, expected to hold the recording's sizeBytes with its sha256.
    // `deliver` runs on the owner's thread with the outcome, unless the owner was detached or
    // destroyed first. The returned source stops the read early; its outcome is then a
    // CancellationError.
    static std::stop_source verifyAudio(const std::shared_ptr<AudioVerificationHandOff>& handOff,
                                        std::filesystem::path path,
                                        const LectureRecording& recording,
                                        std::function<void(VerifiedAudio)> deliver);

  private:
    // Any thread: queues `step` for the owner's thread while the owner is attached. Under the
    // lock the owner cannot finish detaching while its event is posted; Qt drops events still
    // queued for an object that is destroyed later.
    void post(std::function<void()> step);

    std::mutex mutex_;
    QObject* owner_;
};

}  // namespace velto
