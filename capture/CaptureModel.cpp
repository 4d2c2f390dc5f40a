/*
 * Converts the capture types to and from JSON. The writers emit keys in alphabetical order, while
 * the readers ask for each key by name. A finished capture contains its session, and the session
 * its destination, so a change to an inner coder also changes the JSON of the types around it.
 */
#include "capture/CaptureModel.h"

#include <array>
#include <utility>

namespace velto {

namespace {

// Both directions search this one table, so writing and reading cannot disagree on a name. A new
// state needs a row here and a larger array size. Renaming a text makes JSON written with the old
// one unreadable.
constexpr std::array<std::pair<CaptureState, std::string_view>, 5> kRawValues{{
    {CaptureState::idle, "idle"},
    {CaptureState::requestingPermission, "requestingPermission"},
    {CaptureState::recording, "recording"},
    {CaptureState::finalizing, "finalizing"},
    {CaptureState::blocked, "blocked"},
}};

std::filesystem::path readAbsolutePath(const JsonValue& v) {
    std::filesystem::path path(std::string(v.string()));
    // Checks only the form of the path, not that the file exists: "/takes/a.m4a" passes, "a.m4a"
    // is refused.
    if (!path.is_absolute()) v.fail(JsonDecodeError::Kind::invalidValue, "Expected a file URL.");
    return path;
}

}  // namespace

std::string_view rawValue(CaptureState state) {
    for (const auto& [candidate, text] : kRawValues) {
        if (candidate == state) return text;
    }
    // Reached only by a state that has no row in the table.
    return {};
}

std::optional<CaptureState> captureStateFromRawValue(std::string_view text) {
    for (const auto& [state, candidate] : kRawValues) {
        // The match is exact, including case: "idle" is found, "Idle" is not.
        if (candidate == text) return state;
    }
    return std::nullopt;
}

void JsonCoder<CaptureState>::write(JsonWriter& w, CaptureState v) {
    w.string(rawValue(v));
}

CaptureState JsonCoder<CaptureState>::read(const JsonValue& v) {
    std::optional<CaptureState> state = captureStateFromRawValue(v.string());
    // Relies on fail() not returning, since the next line dereferences the optional.
    if (!state) v.fail(JsonDecodeError::Kind::invalidValue, "Unknown capture state.");
    return *state;
}

void JsonCoder<CaptureDestination>::write(JsonWriter& w, const CaptureDestination& v) {
    w.beginObject();
    w.field("courseCode", v.courseCode);
    w.optionalField("driveFolderID", v.driveFolderID);
    w.field("name", v.name);
    w.endObject();
}

CaptureDestination JsonCoder<CaptureDestination>::read(const JsonValue& v) {
    JsonObject o = v.object();
    // Designated initializers must follow the declaration order of the struct, so name comes first
    // here although write() puts courseCode first.
    return CaptureDestination{
        .name = o.required<Text>("name"),
        .courseCode = o.required<Text>("courseCode"),
        .driveFolderID = o.optional<Text>("driveFolderID"),
    };
}

void JsonCoder<CaptureSession>::write(JsonWriter& w, const CaptureSession& v) {
    w.beginObject();
    // Left out when the session has no library class; read() takes it as optional for that reason,
    // while the other keys of a session are required.
    w.optionalField("academicClassID", v.academicClassID);
    w.field("destination", v.destination);
    w.field("id", v.id);
    w.field("startedAt", v.startedAt);
    w.field("timeZoneIdentifier", v.timeZoneIdentifier);
    w.endObject();
}

CaptureSession JsonCoder<CaptureSession>::read(const JsonValue& v) {
    JsonObject o = v.object();
    return CaptureSession{
        .id = o.required<Uuid>("id"),
        .academicClassID = o.optional<Uuid>("academicClassID"),
        .destination = o.required<CaptureDestination>("destination"),
        .startedAt = o.required<Instant>("startedAt"),
        .timeZoneIdentifier = o.required<Text>("timeZoneIdentifier"),
    };
}

// Paths are written as they stand. Since read() accepts only absolute ones, a capture must hold
// absolute paths to survive the round trip.
void JsonCoder<FinalizedCapture>::write(JsonWriter& w, const FinalizedCapture& v) {
    w.beginObject();
    w.field("audioURL", v.audioURL.string());
    w.field("filename", v.filename);
    w.field("readyURL", v.readyURL.string());
    w.field("session", v.session);
    w.field("sha256", v.sha256);
    w.field("sizeBytes", v.sizeBytes);
    w.endObject();
}

FinalizedCapture JsonCoder<FinalizedCapture>::read(const JsonValue& v) {
    JsonObject o = v.object();
    return FinalizedCapture{
        .session = o.required<CaptureSession>("session"),
        .filename = o.required<Text>("filename"),
        .sizeBytes = o.required<std::uint64_t>("sizeBytes"),
        .sha256 = o.required<std::string>("sha256"),
        .audioURL = o.requiredWith("audioURL", readAbsolutePath),
        .readyURL = o.requiredWith("readyURL", readAbsolutePath),
    };
}

}  // namespace velto
