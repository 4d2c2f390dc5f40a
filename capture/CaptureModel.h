#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Json.h"

namespace velto {

// The states of the capture state machine. Encoded as its raw value, the case's name.
enum class CaptureState {
    idle,                  // no session; nothing blocks a start
    requestingPermission,  // a start waits for the answer to the microphone question
    recording,             // a session records
    finalizing,            // the engine is finishing the audio file and its completion marker
    blocked,               // the last start or finalization failed, or a check reports a problem
};

std::string_view rawValue(CaptureState state);
// The state whose raw value the text is; none for any other text.
std::optional<CaptureState> captureStateFromRawValue(std::string_view text);

// One recording destination; its identity is the course code.
struct CaptureDestination {
    Text name{};  // as the synced class list gives it, or the library class's name
    Text courseCode{};
    // Absent for local recordings and for synced classes without a Drive folder.
    std::optional<Text> driveFolderID{};

    bool operator==(const CaptureDestination&) const = default;
};

// One sample of the input level, in dB relative to full scale.
struct CaptureLevels {
    float averageDBFS = 0;
    float peakDBFS = 0;

    bool operator==(const CaptureLevels&) const = default;
};

// One recording session; its identity is `id`, which is also written into the capture lease
// and into a local recording's file name.
struct CaptureSession {
    Uuid id{};
    std::optional<Uuid> academicClassID{};  // absent when a synced start named no library class
    CaptureDestination destination{};
    Instant startedAt{};
    Text timeZoneIdentifier{};  // the system's zone when the session was made

    bool operator==(const CaptureSession&) const = default;
};

// A finished recording whose completion marker was written and read back.
struct FinalizedCapture {
    CaptureSession session{};
    Text filename{};              // as the marker states it
    std::uint64_t sizeBytes = 0;  // from the marker; never 0
    std::string sha256{};         // from the marker: 64 lower-case hex digits
    std::filesystem::path audioURL{};
    std::filesystem::path readyURL{};  // audioURL with ".ready.json" appended

    bool operator==(const FinalizedCapture&) const = default;
};

// Keys equal to the field names, absent optionals left out; file URLs as absolute paths.
template <>
struct JsonCoder<CaptureState> {
    static void write(JsonWriter& w, CaptureState v);
    static CaptureState read(const JsonValue& v);
};
template <>
struct JsonCoder<CaptureDestination> {
    static void write(JsonWriter& w, const CaptureDestination& v);
    static CaptureDestination read(const JsonValue& v);
};
template <>
struct JsonCoder<CaptureSession> {
    static void write(JsonWriter& w, const CaptureSession& v);
    static CaptureSession read(const JsonValue& v);
};
template <>
struct JsonCoder<FinalizedCapture> {
    static void write(JsonWriter& w, const FinalizedCapture& v);
    static FinalizedCapture read(const JsonValue& v);
};

}  // namespace velto
