/*
 * Defines the exception that playback code throws: a kind to branch on, with the message derived
 * from it. Equality and hashing rest on the kind alone, so errors can be compared or used as keys
 * in unordered containers.
 */
#pragma once

#include <cstddef>
#include <functional>

#include "platform/Error.h"

namespace velto {

// The failures of verified lecture audio playback, each with its sentence for the user.
class AudioPlaybackError : public Error {
  public:
    // In declaration order.
    enum class Kind {
        missingAudio,
        unsafeFile,
        sizeMismatch,
        digestMismatch,
        unsupportedAudio,
        invalidTime,
        notLoaded,
        superseded,
    };

    explicit AudioPlaybackError(Kind kind);

    // The named makers return by value, so a failing step can write `throw
    // AudioPlaybackError::missingAudio()` without spelling out the kind.
    static AudioPlaybackError missingAudio() { return AudioPlaybackError(Kind::missingAudio); }
    static AudioPlaybackError unsafeFile() { return AudioPlaybackError(Kind::unsafeFile); }
    static AudioPlaybackError sizeMismatch() { return AudioPlaybackError(Kind::sizeMismatch); }
    static AudioPlaybackError digestMismatch() { return AudioPlaybackError(Kind::digestMismatch); }
    static AudioPlaybackError unsupportedAudio() {
        return AudioPlaybackError(Kind::unsupportedAudio);
    }
    static AudioPlaybackError invalidTime() { return AudioPlaybackError(Kind::invalidTime); }
    static AudioPlaybackError notLoaded() { return AudioPlaybackError(Kind::notLoaded); }
    static AudioPlaybackError superseded() { return AudioPlaybackError(Kind::superseded); }

    Kind kind() const { return kind_; }

    friend bool operator==(const AudioPlaybackError& a, const AudioPlaybackError& b) {
        return a.kind_ == b.kind_;
    }

  private:
    Kind kind_;
};

}  // namespace velto

template <>
struct std::hash<velto::AudioPlaybackError> {
    std::size_t operator()(const velto::AudioPlaybackError& error) const noexcept {
        // Must use the same field as operator==, or equal errors could hash differently. The
        // kind's position is hashed: sizeMismatch, third in the enum, goes in as 2.
        return std::hash<int>()(int(error.kind()));
    }
};
