#include "Velto_Desktop/lectures/model/AudioVerification.h"

#include <QPointer>
#include <thread>
#include <utility>

#include "capture/QueuedCall.h"
#include "core/BackgroundFileWork.h"
#include "core/model/Lectures.h"
#include "services/playback/VerifiedAudioRead.h"

namespace velto {

void AudioVerificationHandOff::detach() {
    std::lock_guard guard(mutex_);
    owner_ = nullptr;
}

void AudioVerificationHandOff::post(std::function<void()> step) {
    std::lock_guard guard(mutex_);
    if (!owner_) return;
    QPointer<QObject> target(owner_);
    postQueued(owner_, [target, step = std::move(step)] {
        if (target) step();
    });
}

std::stop_source AudioVerificationHandOff::verifyAudio(
    const std::shared_ptr<AudioVerificationHandOff>& handOff, std::filesystem::path path,
    const LectureRecording& recording, std::function<void(VerifiedAudio)> deliver) {
    std::uint64_t size = recording.sizeBytes;
    std::string digest = recording.sha256;
    std::jthread worker([handOff, path = std::move(path), size, digest = std::move(digest),
                         deliver = std::move(deliver)](std::stop_token token) mutable {
        // Hashing up to 512 MiB is utility work: the window stays ahead of it.
        detail::lowerThreadPriority();
        VerifiedAudio outcome;
        try {
            outcome.bytes = std::make_shared<std::string>(
                readVerifiedAudio(path, size, digest, {.stopToken = token}));
        } catch (...) {
            outcome.failure = std::current_exception();
        }
        handOff->post(
            [deliver = std::move(deliver), outcome = std::move(outcome)] { deliver(outcome); });
    });
    std::stop_source stop = worker.get_stop_source();
    // Nobody waits for the read: neither a newer load nor the owner's destruction blocks on a
    // slow disk. Its stop source stays valid without the thread object.
    worker.detach();
    return stop;
}

}  // namespace velto
