#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Error.h"

namespace velto {

// The sound server could not be reached, did not answer in time, or refused a request. The
// text is the server library's own description ("Connection refused", "No such entity", ...).
class SoundServerError : public Error {
  public:
    using Error::Error;
};

// One input of the sound server, as the server describes it.
struct SoundSource {
    std::uint32_t index = 0;
    std::string name{};         // unique on the server; the identifier to record from
    std::string description{};  // the name shown to people
    bool isMonitor = false;     // records the output of a sink, not an input
    bool isAvailable = true;    // false when its active port is reported unavailable

    bool operator==(const SoundSource&) const = default;
};

enum class SoundServerState { connecting, ready, failed };

// One connection to the PulseAudio server (PipeWire answers the same protocol), with its own
// event thread. It never starts a server: without one the connection fails at once. The
// server is the one the environment names (PULSE_SERVER), else the user's own.
class SoundServerConnection {
  public:
    // Starts connecting. `stateChanged`, when given, runs on the connection's event thread each
    // time the connection becomes ready or fails; it must not call back into the connection.
    explicit SoundServerConnection(std::function<void(SoundServerState)> stateChanged = {});
    ~SoundServerConnection();
    SoundServerConnection(const SoundServerConnection&) = delete;
    SoundServerConnection& operator=(const SoundServerConnection&) = delete;

    // Connects and waits until the connection is ready; SoundServerError when it fails or is not
    // ready within `timeout`.
    static std::unique_ptr<SoundServerConnection> connect(std::chrono::milliseconds timeout);

    SoundServerState state() const;
    // True when it became ready within `timeout`; false once it failed or the time ran out.
    bool waitUntilReady(std::chrono::milliseconds timeout);

    // Every source in the server's order (by index). SoundServerError when the connection is not
    // ready or the server does not answer within `timeout`.
    std::vector<SoundSource> sources(std::chrono::milliseconds timeout);
    // The name of the server's default source; none when the server names none.
    std::optional<std::string> defaultSourceName(std::chrono::milliseconds timeout);

    struct Internals;
    Internals& internals() { return *internals_; }

  private:
    std::unique_ptr<Internals> internals_;
};

}  // namespace velto
