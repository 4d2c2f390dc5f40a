#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "platform/audio/SoundServer.h"

namespace velto {

// Why a record stream ended without being stopped.
enum class SoundStreamFailure {
    sourceRemoved,  // the server killed the stream: its source went away
    serverFailed,   // the connection or the stream failed otherwise (the server stopped, ...)
};

// A record stream of 16-bit mono samples from one source of a connection. The stream never
// moves to another source: when its source goes away the stream fails instead, so a recording
// cannot silently continue from a different input.
class SoundRecordStream {
  public:
    struct Callbacks {
        // Samples as the server hands them over; a gap the server reports (a hole) arrives as
        // silence of the same length. Runs on the connection's event thread.
        std::function<void(std::span<const std::int16_t>)> samples;
        // Once, when the stream fails after it was ready. Runs on the connection's event thread.
        std::function<void(SoundStreamFailure)> failed;
    };

    // Connects a paused stream to the source named `sourceName` at `sampleRate` with fragments
    // of `fragment`, and waits until it is ready. SoundServerError when the source does not
    // exist, the server refuses, or it is not ready within `timeout`. The connection must
    // outlive the stream.
    SoundRecordStream(SoundServerConnection& connection, const std::string& sourceName,
                      int sampleRate, std::chrono::milliseconds fragment, Callbacks callbacks,
                      std::chrono::milliseconds timeout);
    // Stops the stream.
    ~SoundRecordStream();
    SoundRecordStream(const SoundRecordStream&) = delete;
    SoundRecordStream& operator=(const SoundRecordStream&) = delete;

    // Lets samples flow; SoundServerError when the server does not confirm within `timeout`.
    void start(std::chrono::milliseconds timeout);
    // Disconnects; no callback runs after this returns. Safe to call more than once.
    void stop();
    // Ready and not stopped.
    bool isReady() const;

    struct Internals;

  private:
    std::unique_ptr<Internals> internals_;
};

}  // namespace velto
