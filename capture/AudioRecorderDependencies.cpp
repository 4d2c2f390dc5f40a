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
    // Why the last request was refused: the server is not running, or it did not answer.
    std::optional<RecordingError> problem() const { return *problem_; }

    // Main thread. Calls `completion` on the main thread, once.
    void request(std::function<void(bool)> completion) {
        if (isReady()) {
            completion(true);
            return;
        }
        QCoreApplication* application = QCoreApplication::instance();
        auto answer = std::make_shared<std::function<void(bool)>>(std::move(completion));
        *problem_ = std::nullopt;
        // Both the connection's answer and the timeout land here, on the main thread; the first
        // one answers, and a refusal keeps its cause for the sentence the start shows.
        auto reply = [answer, problem = problem_](std::optional<RecordingError> refusal) {
            if (!*answer) return;
            auto completion = std::move(*answer);
            *answer = nullptr;
            *problem = refusal;
            completion(!refusal);
        };
        connection_ =
            std::make_unique<SoundServerConnection>([application, reply](SoundServerState state) {
                if (state == SoundServerState::connecting) return;
                std::optional<RecordingError> refusal;
                if (state != SoundServerState::ready)
                    refusal = RecordingError::soundServerNotRunning();
                postQueued(application, [reply, refusal] { reply(refusal); });
            });
        QTimer::singleShot(kPermissionTimeout, application,
                           [reply] { reply(RecordingError::soundServerNotResponding()); });
    }

  private:
    std::unique_ptr<SoundServerConnection> connection_;
    std::shared_ptr<std::optional<RecordingError>> problem_ =
        std::make_shared<std::optional<RecordingError>>();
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
        .accessProblem = [access] { return access->problem(); },
    };
}

}  // namespace velto
