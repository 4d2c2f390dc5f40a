/*
 * Gives each playback failure its fixed sentence: the constructor looks the text up from the kind,
 * hands it to Error and keeps the kind, so the two are always set together.
 */
#include "services/playback/AudioPlaybackError.h"

#include <string>

namespace velto {

namespace {

std::string describe(AudioPlaybackError::Kind kind) {
    using Kind = AudioPlaybackError::Kind;
    // No default case, so a compiler that checks enum switches can report a new kind without a
    // sentence. The return after the switch serves only a value that is none of the enumerators.
    switch (kind) {
        case Kind::missingAudio:
            return "Audio is unavailable locally. You can continue reading the transcript.";
        case Kind::unsafeFile:
            return "Select a regular local audio file of at most 512 MiB.";
        case Kind::sizeMismatch:
            return "The selected audio file has a different byte count from this recording.";
        case Kind::digestMismatch:
            return "The selected audio file does not match this recording's SHA-256.";
        case Kind::unsupportedAudio:
            return "The verified file could not be decoded for playback.";
        case Kind::invalidTime:
            return "This cue time is outside the available local audio.";
        case Kind::notLoaded:
            return "Select and verify local audio before playback.";
        case Kind::superseded:
            return "A newer audio selection replaced this one.";
    }
    return "The verified file could not be decoded for playback.";
}

}  // namespace

AudioPlaybackError::AudioPlaybackError(Kind kind) : Error(describe(kind)), kind_(kind) {}

}  // namespace velto
