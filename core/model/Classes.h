#pragma once

#include <optional>

#include "core/model/Dates.h"
#include "core/model/DriveFolders.h"
#include "platform/JsonCoder.h"
#include "platform/Text.h"
#include "platform/Uuid.h"

namespace velto {

// A named period of study. Holds whatever it is given; validation decides whether its dates
// and zone may be stored.
struct AcademicTerm {
    // The zone used for a class that has no term to take one from. Never filled into a stored
    // term that lacks its zone. A Text (not a string_view) so that it compares with and stands
    // in for a term's `timeZoneID` without conversions.
    static inline const Text defaultTimeZoneID{"America/Los_Angeles"};

    Uuid id;
    Text name;
    std::optional<LocalDate> startDate;
    std::optional<LocalDate> endDate;
    Text timeZoneID;  // IANA identifier of the university's zone
    bool archived = false;

    bool operator==(const AcademicTerm&) const = default;
};

// A course of the catalogue.
struct AcademicCourse {
    Uuid id;
    Text code;
    Text title;

    bool operator==(const AcademicCourse&) const = default;
};

// Where a class's lectures are recorded to in the synced Lectures folder.
struct RecordingDestination {
    Text driveFolderID;
    Text exactCourseCode;  // as the synced class list spells it, untrimmed

    bool operator==(const RecordingDestination&) const = default;
};

// One class the student takes; every source, citation and grant names it by `id`.
struct ClassEnrollment {
    Uuid id;
    std::optional<Uuid> termID;
    std::optional<Uuid> courseID;
    Text courseCode;
    Text title;
    Text section;
    Text instructor;
    std::optional<double> credits;
    std::optional<Text> sessionDetails;
    std::optional<Text> location;
    bool archived = false;
    std::optional<RecordingDestination> recordingDestination;
    std::optional<ClassDriveFolder> driveFolder;

    // Takes the twelve values in the order the editors supply them, which is not the order of
    // the fields. A new class has no Drive folder; nothing is trimmed or refused.
    static ClassEnrollment make(Uuid id, std::optional<Uuid> termID, std::optional<Uuid> courseID,
                                Text courseCode, Text title, Text section, Text instructor,
                                std::optional<double> credits, bool archived,
                                std::optional<RecordingDestination> recordingDestination,
                                std::optional<Text> sessionDetails, std::optional<Text> location);

    // The course code trimmed of white space when anything is left, else the title as stored.
    Text shortLabel() const;
    // The title alone when the short label is the title up to letter case, else
    // "<short label> · <title>".
    Text displayLabel() const;

    bool operator==(const ClassEnrollment&) const = default;
};

template <>
struct JsonCoder<AcademicTerm> {
    static void write(JsonWriter& w, const AcademicTerm& v);
    static AcademicTerm read(const JsonValue& v);
};

template <>
struct JsonCoder<AcademicCourse> {
    static void write(JsonWriter& w, const AcademicCourse& v);
    static AcademicCourse read(const JsonValue& v);
};

template <>
struct JsonCoder<RecordingDestination> {
    static void write(JsonWriter& w, const RecordingDestination& v);
    static RecordingDestination read(const JsonValue& v);
};

template <>
struct JsonCoder<ClassEnrollment> {
    static void write(JsonWriter& w, const ClassEnrollment& v);
    static ClassEnrollment read(const JsonValue& v);
};

}  // namespace velto
