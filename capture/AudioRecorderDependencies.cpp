// The engine's platform operations on Linux.

#include <QCoreApplication>
#include <QTimer>
#include <chrono>
#include <memory>

#include "capture/AudioRecorder.h"
#include "capture/QueuedCall.h"
#include "capture/RecordingError.h"
#include "capture/RecordingManifest.h"
#include "platform/audio/SoundServer.h"

namespace velto {

namespace {

// How long asking for permission waits for the sound server to answer; a start is then
// refused rather than left waiting.
constexpr std::chrono::seconds kPermissionTimeout{10};

// Linux has no microphone permission of its own: recording is possible exactly while the sound
// server answers. This keeps the engine's one connection; it is made when access is requested
// and a failed one (the server stopped) is replaced at the next request, so the answer is
// never a lasting "denied".
class SoundServerAccess {
  public:
    bool isReady() const { return connection_ && connection_->state() == SoundServerState::ready; }

    // Main thread. Calls `completion` on the main thread, once.
    void request(std::function<void(bool)> completion) {
        if (isReady()) {
            completion(true);
            return;
        }
        QCoreApplication* application = QCoreApplication::instance();
        auto answer = std::make_shared<std::function<void(bool)>>(std::move(completion));
        // Both the connection's answer and the timeout land here, on the main thread; the first
        // one answers.
        auto reply = [answer](bool granted) {
            if (!*answer) return;
            auto completion = std::move(*answer);
            *answer = nullptr;
            completion(granted);
        };
        connection_ =
            std::make_unique<SoundServerConnection>([application, reply](SoundServerState state) {
                if (state == SoundServerState::connecting) return;
                const bool ready = state == SoundServerState::ready;
                postQueued(application, [reply, ready] { reply(ready); });
            });
        QTimer::singleShot(kPermissionTimeout, application, [reply] { reply(false); });
    }

  private:
    std::unique_ptr<SoundServerConnection> connection_;
};

}  // namespace

void AudioRecorder::Dependencies::writeCompletionMarker(const std::filesystem::path& url) {
    RecordingManifest::write(url);
}

AudioRecorder::Dependencies AudioRecorder::Dependencies::live() {
    auto access = std::make_shared<SoundServerAccess>();
    return Dependencies{
        // A Linux program declares no usage description; the desktop app always has one.
        .hasMicrophoneUsageDescription = [] { return true; },
        .authorizationStatus =
            [access] {
                return access->isReady() ? AuthorizationStatus::authorized
                                         : AuthorizationStatus::notDetermined;
            },
        .requestAccess =
            [access](std::function<void(bool)> completion) {
                access->request(std::move(completion));
            },
        // Every recording goes through MicrophoneCapture here.
        .makeRecorder = [](const std::filesystem::path&, const AudioSettings&)
            -> std::unique_ptr<AudioRecording> { throw RecordingError::failedToPrepare(); },
        .writeManifest = writeCompletionMarker,
        .routesMicrophone = true,
    };
}

}  // namespace velto
