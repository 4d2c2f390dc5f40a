/*
 * Compares the JSON of the capture records and the sentences of the two error types with exact
 * literals, so a change of wording, key or key order there fails a test. One helper builds the
 * sessions for the record tests, which check the encoded text and then decode it to compare
 * values. The error tests build each error through its named factory and read the sentence back.
 * The tests share no mutable state and can run in any order.
 */
#include <gtest/gtest.h>

#include <string>

#include "capture/CaptureError.h"
#include "capture/CaptureModel.h"
#include "capture/RecordingError.h"
#include "platform/Json.h"

namespace velto {
namespace capture_model_test {

// Varies just the two optionals and fixes the rest. The start time ends in .5, which a double
// holds exactly, so it can be matched as the text 780000000.5 without rounding.
CaptureSession session(std::optional<Uuid> academicClassID, std::optional<Text> driveFolderID) {
    return CaptureSession{
        .id = *Uuid::parse("6F1C2E59-0C1B-4C8A-9E3B-2D5A7B0C1D2E"),
        .academicClassID = academicClassID,
        .destination = {.name = "Data Structures",
                        .courseCode = "CS 101",
                        .driveFolderID = driveFolderID},
        .startedAt = Instant{780'000'000.5},
        .timeZoneIdentifier = "America/Los_Angeles",
    };
}

TEST(CaptureState, EachRawValueIsItsCaseAndNothingElseIsAState) {
    // The list is written by hand, so a state added to the enum is not covered until it is added
    // here.
    for (CaptureState state :
         {CaptureState::idle, CaptureState::requestingPermission, CaptureState::recording,
          CaptureState::finalizing, CaptureState::blocked}) {
        EXPECT_EQ(captureStateFromRawValue(rawValue(state)), state) << rawValue(state);
        EXPECT_EQ(encodeJson(state), "\"" + std::string(rawValue(state)) + "\"");
    }
    // The round trip above would still pass if a name changed in both directions; this literal
    // ties one of them to its spelling.
    EXPECT_EQ(rawValue(CaptureState::requestingPermission), "requestingPermission");
    // Near misses show that matching is exact: no case folding for "Idle", no trimming for
    // "blocked ".
    for (const char* text : {"", "Idle", "requesting_permission", "blocked ", "paused"}) {
        EXPECT_EQ(captureStateFromRawValue(text), std::nullopt) << text;
    }
}

TEST(CaptureRecords, EncodeWithTheirFieldNamesAndLeaveAbsentOptionalsOut) {
    CaptureSession local = session(std::nullopt, std::nullopt);
    // Keys come out in alphabetical order, not in the order of the fields: courseCode precedes
    // name. The empty driveFolderID leaves no key at all, not a null.
    EXPECT_EQ(encodeJson(local.destination), R"({"courseCode":"CS 101","name":"Data Structures"})");
    EXPECT_EQ(encodeJson(local),
              R"({"destination":{"courseCode":"CS 101","name":"Data Structures"},)"
              R"("id":"6F1C2E59-0C1B-4C8A-9E3B-2D5A7B0C1D2E","startedAt":780000000.5,)"
              R"("timeZoneIdentifier":"America/Los_Angeles"})");

    FinalizedCapture finished{
        .session = session(*Uuid::parse("0B3F0E2A-1111-4222-8333-444455556666"), Text("1AbC")),
        .filename = "CS 101_2026-09-28_1405.m4a",
        .sizeBytes = 28'800'000,
        .sha256 = std::string(64, 'a'),
        .audioURL = "/home/a/Lectures/Incoming/CS 101_2026-09-28_1405.m4a",
        .readyURL = "/home/a/Lectures/Incoming/CS 101_2026-09-28_1405.m4a.ready.json",
    };
    std::string json = encodeJson(finished);
    // With both optionals set their keys must appear. These checks look for fragments; the round
    // trip below covers the remaining fields, such as sizeBytes and sha256.
    EXPECT_NE(json.find(R"("academicClassID":"0B3F0E2A-1111-4222-8333-444455556666")"),
              std::string::npos);
    EXPECT_NE(json.find(R"("driveFolderID":"1AbC")"), std::string::npos);
    // The slashes of the path must stay bare, not escaped with backslashes.
    EXPECT_NE(json.find(R"("audioURL":"/home/a/Lectures/Incoming/CS 101_2026-09-28_1405.m4a")"),
              std::string::npos);
    EXPECT_EQ(decodeJson<FinalizedCapture>(json), finished);
    // Here the two absent keys must decode to empty optionals instead of failing.
    EXPECT_EQ(decodeJson<CaptureSession>(encodeJson(local)), local);
}

TEST(CaptureRecords, AFileURLMustBeAnAbsolutePath) {
    // EXPECT_THROW cannot tell which field was refused, so audioURL should stay the one bad value;
    // keep the others decodable when the record gains fields.
    std::string json =
        R"({"audioURL":"relative.m4a","filename":"a.m4a","readyURL":"/a.ready.json",)"
        R"("session":)" +
        encodeJson(session(std::nullopt, std::nullopt)) + R"(,"sha256":"00","sizeBytes":1})";
    EXPECT_THROW(decodeJson<FinalizedCapture>(json), JsonDecodeError);
}

TEST(CaptureError, EveryCaseSaysItsSentence) {
    using Kind = CaptureError::Kind;
    const std::pair<CaptureError, const char*> cases[] = {
        {CaptureError::invalidConfiguration(),
         "Capture requires local staging, catalog and lease paths."},
        {CaptureError::captureInUse(),
         "Another Velto recording or microphone check is active or still finalizing. Wait for "
         "it to finish."},
        {CaptureError::leaseUnavailable(),
         "The shared recording lease could not be opened. Check local capture storage "
         "permissions."},
        {CaptureError::invalidDestination(),
         "Choose a destination from the current synced class catalog. Organizer classes alone "
         "cannot authorize recording."},
        {CaptureError::destinationChanged(),
         "The synced Drive folder no longer matches this class mapping. Review and explicitly "
         "update the recording destination before starting."},
        {CaptureError::permissionDenied(),
         "Allow microphone access in the system's sound settings."},
        {CaptureError::cancelled(), "Recording start was cancelled."},
        {CaptureError::incompatibleRecorder("Any sentence."), "Any sentence."},
    };
    for (const auto& [error, sentence] : cases) {
        // what() is a C string: EXPECT_STREQ compares its characters, where EXPECT_EQ would
        // compare pointers.
        EXPECT_STREQ(error.what(), sentence);
        EXPECT_EQ(error.errorDescription(), sentence);
    }
    // Index 7 is the last of the eight rows, so a row inserted before it shifts the index.
    EXPECT_EQ(cases[7].first.kind(), Kind::incompatibleRecorder);
}

TEST(CaptureError, EqualByCaseAndForIncompatibleRecorderByText) {
    EXPECT_EQ(CaptureError::captureInUse(), CaptureError::captureInUse());
    EXPECT_NE(CaptureError::captureInUse(), CaptureError::leaseUnavailable());
    // Both sides have the same kind here, so the text has to take part in the comparison: "A."
    // equals "A." but not "B.".
    EXPECT_EQ(CaptureError::incompatibleRecorder("A."), CaptureError::incompatibleRecorder("A."));
    EXPECT_NE(CaptureError::incompatibleRecorder("A."), CaptureError::incompatibleRecorder("B."));
}

TEST(RecordingError, SentencesCarryTheirNameOrReason) {
    EXPECT_STREQ(RecordingError::outputAlreadyExists("CS 101_2026-09-28_1405.m4a").what(),
                 "A recording named CS 101_2026-09-28_1405.m4a already exists. Wait until the "
                 "next minute or use a different course code.");
    // The reason brings its own full stop and the result shows just one, so the sentence ends with
    // the reason as given.
    EXPECT_STREQ(RecordingError::manifestWriteFailed("The disk is full.").what(),
                 "Audio was saved, but its completion marker could not be written: The disk is "
                 "full.");
    EXPECT_STREQ(RecordingError::invalidCourseCode().what(),
                 "Enter a course code using letters, numbers, spaces, underscores, or hyphens.");
    // The same text is expected of CaptureError::permissionDenied above; a change of wording has
    // to reach both.
    EXPECT_STREQ(RecordingError::microphonePermissionRequired().what(),
                 "Allow microphone access in the system's sound settings.");
    EXPECT_NE(RecordingError::outputAlreadyExists("a"), RecordingError::outputAlreadyExists("b"));
}

}  // namespace capture_model_test
}  // namespace velto
