/*
 * Records one microphone into one audio file. The stream's callback copies each block of samples
 * to the shared capture queue, where it is encoded; the phase changes on that queue too, so it
 * needs no lock, while one mutex guards the callbacks and another the end flag. Call
 * prepareToRecord(), then record(), then stop(), which ends the file behind the blocks already
 * queued. A stall or a lost device is only reported, whereas an encoding error ends the recording.
 */
#include "capture/MicrophoneCapture.h"

#include <unistd.h>

#include <algorithm>
#include <system_error>

#include "capture/CaptureFileEncoding.h"
#include "capture/CaptureFileFinalization.h"
#include "capture/CaptureFileOutput.h"
#include "capture/CaptureQueue.h"
#include "capture/RecordingError.h"
#include "platform/Files.h"
#include "platform/audio/AudioFileError.h"
#include "platform/audio/SoundRecordStream.h"
#include "platform/audio/SoundServer.h"

namespace velto {

namespace {

// Monitors record what the computer plays, never a voice, so they are not offered as inputs.
std::vector<MicrophoneDevice> microphonesAmong(std::vector<SoundSource> sources) {
    // Sorted so that the list does not depend on the order in which the server names its sources.
    std::sort(sources.begin(), sources.end(),
              [](const SoundSource& a, const SoundSource& b) { return a.index < b.index; });
    std::vector<MicrophoneDevice> microphones;
    for (const SoundSource& source : sources) {
        if (source.isMonitor || !source.isAvailable) continue;
        microphones.push_back(MicrophoneDevice{.id = source.name, .name = source.description});
    }
    return microphones;
}

}  // namespace

std::vector<MicrophoneDevice> MicrophoneCapture::devices() {
    try {
        std::unique_ptr<SoundServerConnection> server =
            SoundServerConnection::connect(kServerTimeout);
        return microphonesAmong(server->sources(kServerTimeout));
    } catch (const SoundServerError&) {
        return {};
    }
}

MicrophoneDevice MicrophoneCapture::device(const std::string& id) {
    try {
        std::unique_ptr<SoundServerConnection> server =
            SoundServerConnection::connect(kServerTimeout);
        std::vector<MicrophoneDevice> microphones =
            microphonesAmong(server->sources(kServerTimeout));
        // An empty id asks for the server's default. If that default is a monitor or unavailable,
        // it is not in the filtered list, so nothing matches and the search ends in
        // microphoneUnavailable.
        std::optional<std::string> wanted =
            id.empty() ? server->defaultSourceName(kServerTimeout) : id;
        auto found = std::find_if(microphones.begin(), microphones.end(),
                                  [&](const MicrophoneDevice& m) { return m.id == wanted; });
        if (found != microphones.end()) return *found;
    } catch (const SoundServerError&) {
        // An unreachable server has no microphone to offer.
    }
    throw RecordingError::microphoneUnavailable();
}

// levels_ is given the number of samples in one fragment: a rate of 48000 with 20 ms fragments
// would give 48000 * 20 / 1000 = 960.
MicrophoneCapture::MicrophoneCapture(MicrophoneDevice device, std::filesystem::path url,
                                     AudioSettings settings, OnFinish onFinish, OnFailure onFailure,
                                     std::unique_ptr<CaptureFileOutput> output)
    : device_(std::move(device)),
      url_(std::move(url)),
      settings_(std::move(settings)),
      sampleRate_(settings_.sampleRate.value_or(AudioConfig{}.sampleRate)),
      output_(output ? std::move(output) : std::make_unique<CaptureFileOutput>()),
      onFinish_(std::move(onFinish)),
      onFailure_(std::move(onFailure)),
      levels_(std::size_t(sampleRate_ * double(kFragment.count()) / 1000.0)),
      stallWatch_(kStallTimeout, [this] { reportFailure(kStoppedRespondingSentence); }) {
    try {
        server_ = SoundServerConnection::connect(kServerTimeout);
    } catch (const SoundServerError&) {
        throw RecordingError::failedToPrepare();
    }
    // Whether the settings were taken exactly is checked again before recording; here it only
    // matters that an encoder could be opened at all.
    CaptureFileEncoding::apply(settings_, *output_);
    if (!output_->audioSettings()) throw RecordingError::failedToPrepare();
}

MicrophoneCapture::~MicrophoneCapture() {
    {
        // Taking the mutex waits for a report in progress, and clearing both callbacks silences
        // later ones, including those of a recording ended below.
        std::lock_guard guard(reportMutex_);
        onFinish_ = nullptr;
        onFailure_ = nullptr;
    }
    CaptureQueue& queue = CaptureQueue::shared();
    // First stop the stream, so that no further samples are queued; the second task then runs
    // after every block queued before, and no task of this object is left behind.
    queue.sync([this] {
        stopRequested_ = true;
        stopStream();
    });
    queue.sync([this] { endRecording(std::nullopt); });
}

// Counts only samples already written, not blocks still waiting in the queue: 96000 at a rate of
// 48000 make 2.0 seconds.
double MicrophoneCapture::currentTime() const {
    return double(framesEncoded_) / sampleRate_;
}

bool MicrophoneCapture::prepareToRecord() {
    return CaptureQueue::shared().sync([this] {
        SoundRecordStream::Callbacks callbacks{
            .samples =
                [this](std::span<const std::int16_t> samples) {
                    // Fed on arrival rather than when encoding, so a backlog on the queue is not
                    // mistaken for a stalled stream.
                    stallWatch_.fed();
                    // Copied because the encoding task may run after this callback has returned
                    // and its span has expired.
                    std::vector<std::int16_t> block(samples.begin(), samples.end());
                    CaptureQueue::shared().async(
                        [this, block = std::move(block)] { encode(block); });
                },
            .failed =
                [this](SoundStreamFailure failure) {
                    if (!started_) return;  // before record(), the start itself fails
                    reportFailure(failure == SoundStreamFailure::sourceRemoved
                                      ? kDisconnectedSentence
                                      : kStoppedRespondingSentence);
                },
        };
        try {
            stream_ = std::make_unique<SoundRecordStream>(*server_, device_.id, int(sampleRate_),
                                                          kFragment, std::move(callbacks),
                                                          kServerTimeout);
        } catch (const SoundServerError&) {
            return false;
        }
        streamReady_ = true;
        if (!CaptureFileEncoding::apply(settings_, *output_)) {
            stopStream();
            return false;
        }
        return true;
    });
}

bool MicrophoneCapture::record() {
    return CaptureQueue::shared().sync([this] {
        bool ready = phase_ == Phase::idle && stream_ && stream_->isReady() &&
                     CaptureFileEncoding::apply(settings_, *output_);
        if (!ready) {
            stopStream();
            return false;
        }
        try {
            folder_ = std::make_unique<Folder>(Folder::openFollowingLinks(url_.parent_path()));
            output_->create(*folder_, url_.filename().string());
        } catch (const FileSystemError& error) {
            // Something is at the path already, or the folder cannot be written: the folder and
            // the system's reason tell the student what to fix.
            startError_ = RecordingError::failedToStartIn(
                url_.parent_path(), std::generic_category().message(error.errorNumber()));
            stopStream();
            return false;
        } catch (const std::exception&) {
            stopStream();
            return false;
        }
        stopRequested_ = false;
        phase_ = Phase::recording;
        // Set before the stream starts, because the failed callback drops what it hears while
        // started_ is false. If the start fails, flag and phase are put back, and the idle phase
        // makes encode() ignore any block already queued.
        started_ = true;
        try {
            stream_->start(kServerTimeout);
        } catch (const SoundServerError&) {
            started_ = false;
            phase_ = Phase::idle;
            output_->discard();
            stopStream();
            return false;
        }
        // Watched only from here, so the time the start itself takes does not count as a stall.
        stallWatch_.start();
        return true;
    });
}

// Returns without waiting for the end; waitUntilFinished() does that. A second stop() may queue
// another ending, which endRecording() ignores.
void MicrophoneCapture::stop() {
    CaptureQueue::shared().async([this] {
        stopRequested_ = true;
        stopStream();
        // Queued behind the blocks the stream delivered before it stopped, so they are kept.
        if (phase_ == Phase::recording) {
            CaptureQueue::shared().async([this] { endRecording(std::nullopt); });
        }
    });
}

bool MicrophoneCapture::deleteRecording() {
    CaptureQueue::shared().sync([this] { stopStream(); });
    return true;
}

// A recording that never started has no end to wait for. Do not call this on the capture queue's
// worker: the end is handled there, so waiting would block it until the timeout.
bool MicrophoneCapture::waitUntilFinished(std::chrono::milliseconds timeout) {
    if (!started_) return true;
    std::unique_lock guard(endMutex_);
    return endHandled_.wait_for(guard, timeout, [&] { return endDone_; });
}

std::optional<CaptureLevels> MicrophoneCapture::sampleAudioLevels() const {
    if (!streamReady_) return std::nullopt;
    return levels_.latest();
}

void MicrophoneCapture::encode(std::span<const std::int16_t> samples) {
    // Drops a block that comes up outside the recording phase, such as one queued behind the block
    // whose error ended the recording.
    if (phase_ != Phase::recording) return;
    levels_.add(samples);
    try {
        output_->write(samples);
        framesEncoded_ += samples.size();
    } catch (const AudioFileError& error) {
        // A full disk or a failing encoder ends the recording with that error.
        stopStream();
        endRecording(error);
    }
}

void MicrophoneCapture::endRecording(std::optional<AudioFileError> error) {
    if (phase_ != Phase::recording) return;
    // Changed first so that the end runs once, whether stop(), the destructor or an encoding error
    // gets here first.
    phase_ = Phase::ended;
    stopStream();
    try {
        output_->finish();
    } catch (const AudioFileError& finishError) {
        if (!error) error = finishError;  // the first failure is the one to report
    }
    ranOutOfSpace_ = error && error->isOutOfSpace();
    std::optional<std::string> problem =
        CaptureFileFinalization::problem(url_, stopRequested_, error);
    {
        std::lock_guard guard(reportMutex_);
        // A failure is reported before the finish, whose flag is then false.
        if (problem && onFailure_) onFailure_(identity(), *problem);
        if (onFinish_) onFinish_(identity(), !problem);
    }
    {
        std::lock_guard guard(endMutex_);
        // Set after the callbacks have returned, so a waiter that gets true knows the reports are
        // done.
        endDone_ = true;
    }
    endHandled_.notify_all();
}

void MicrophoneCapture::stopStream() {
    streamReady_ = false;
    // The watch ends before the stream does, since the silence that follows is intended.
    stallWatch_.stop();
    if (stream_) stream_->stop();
}

// Only passes the sentence on: neither the stream nor the phase changes here, so the recording
// stays open until something else ends it.
void MicrophoneCapture::reportFailure(const std::string& sentence) {
    std::lock_guard guard(reportMutex_);
    if (onFailure_) onFailure_(identity(), sentence);
}

}  // namespace velto
