/*
 * Turns terms, courses, recording destinations and classes into JSON objects and back, builds new
 * classes, and derives the labels that name a class. Each write issues its members in ascending
 * key order and the matching read fetches them by name, so a pair must agree on every key, its
 * type and whether it may be absent. Labels are worked out from the stored code and title at each
 * call and are not written out.
 */
#include "core/model/Classes.h"

#include <utility>

#include "platform/Json.h"

namespace velto {
namespace {

// Equal up to letter case alone: full case folding, no locale, with canonically equivalent
// spellings (precomposed or decomposed accents) counting as the same text. Accents, width
// and spacing still count.
bool equalUpToLetterCase(std::string_view a, std::string_view b) {
    // The first test settles equal texts without folding either one. The second folds both sides
    // and again compares by canonical equivalence, since folding alone would leave a precomposed
    // and a decomposed accent as different bytes.
    return canonicallyEquivalent(a, b) || canonicallyEquivalent(foldCase(a), foldCase(b));
}

}  // namespace

ClassEnrollment ClassEnrollment::make(Uuid id, std::optional<Uuid> termID,
                                      std::optional<Uuid> courseID, Text courseCode, Text title,
                                      Text section, Text instructor, std::optional<double> credits,
                                      bool archived,
                                      std::optional<RecordingDestination> recordingDestination,
                                      std::optional<Text> sessionDetails,
                                      std::optional<Text> location) {
    // Designated initializers must follow the order of the fields, so `archived` comes after the
    // two optional texts here although it is passed before them. The folder is set to nullopt
    // explicitly because the parameters offer no way to supply one.
    return ClassEnrollment{
        .id = id,
        .termID = termID,
        .courseID = courseID,
        .courseCode = std::move(courseCode),
        .title = std::move(title),
        .section = std::move(section),
        .instructor = std::move(instructor),
        .credits = credits,
        .sessionDetails = std::move(sessionDetails),
        .location = std::move(location),
        .archived = archived,
        .recordingDestination = std::move(recordingDestination),
        .driveFolder = std::nullopt,
    };
}

Text ClassEnrollment::shortLabel() const {
    std::string trimmedCode = trimWhitespace(courseCode);
    // A code of spaces only counts as no code. The stored code keeps its spaces; only the returned
    // copy is trimmed.
    if (!trimmedCode.empty()) return Text(std::move(trimmedCode));
    return title;
}

Text ClassEnrollment::displayLabel() const {
    Text label = shortLabel();
    // This also covers a class without a code: the short label is then the title itself, so the
    // title is not doubled. Code "BIOLOGY" with title "Biology" gives "Biology", in the title's
    // own spelling; code " CS 101 " with title "Algorithms" gives "CS 101 · Algorithms".
    if (equalUpToLetterCase(label, title)) return title;
    return Text(label + " \u00B7 " + title);
}

void JsonCoder<AcademicTerm>::write(JsonWriter& w, const AcademicTerm& v) {
    w.beginObject();
    w.field("archived", v.archived);
    w.optionalField("endDate", v.endDate);
    w.field("id", v.id);
    w.field("name", v.name);
    w.optionalField("startDate", v.startDate);
    w.field("timeZoneID", v.timeZoneID);
    w.endObject();
}

AcademicTerm JsonCoder<AcademicTerm>::read(const JsonValue& v) {
    JsonObject o = v.object();
    // The braces evaluate their initializers from left to right, so members are looked up in field
    // order, not in the sorted order they were written in. With several bad members, the first in
    // field order fails first.
    return AcademicTerm{
        .id = o.required<Uuid>("id"),
        .name = o.required<Text>("name"),
        .startDate = o.optional<LocalDate>("startDate"),
        .endDate = o.optional<LocalDate>("endDate"),
        .timeZoneID = o.required<Text>("timeZoneID"),
        .archived = o.required<bool>("archived"),
    };
}

void JsonCoder<AcademicCourse>::write(JsonWriter& w, const AcademicCourse& v) {
    w.beginObject();
    w.field("code", v.code);
    w.field("id", v.id);
    w.field("title", v.title);
    w.endObject();
}

AcademicCourse JsonCoder<AcademicCourse>::read(const JsonValue& v) {
    JsonObject o = v.object();
    return AcademicCourse{
        .id = o.required<Uuid>("id"),
        .code = o.required<Text>("code"),
        .title = o.required<Text>("title"),
    };
}

void JsonCoder<RecordingDestination>::write(JsonWriter& w, const RecordingDestination& v) {
    w.beginObject();
    w.field("driveFolderID", v.driveFolderID);
    w.field("exactCourseCode", v.exactCourseCode);
    w.endObject();
}

RecordingDestination JsonCoder<RecordingDestination>::read(const JsonValue& v) {
    JsonObject o = v.object();
    return RecordingDestination{
        .driveFolderID = o.required<Text>("driveFolderID"),
        .exactCourseCode = o.required<Text>("exactCourseCode"),
    };
}

void JsonCoder<ClassEnrollment>::write(JsonWriter& w, const ClassEnrollment& v) {
    w.beginObject();
    w.field("archived", v.archived);
    w.field("courseCode", v.courseCode);
    // Capitals sort before small letters, so "courseCode" precedes "courseID" by C before I. A new
    // member belongs at its sorted place.
    w.optionalField("courseID", v.courseID);
    w.optionalField("credits", v.credits);
    w.optionalField("driveFolder", v.driveFolder);
    w.field("id", v.id);
    w.field("instructor", v.instructor);
    w.optionalField("location", v.location);
    w.optionalField("recordingDestination", v.recordingDestination);
    w.field("section", v.section);
    w.optionalField("sessionDetails", v.sessionDetails);
    w.optionalField("termID", v.termID);
    w.field("title", v.title);
    w.endObject();
}

ClassEnrollment JsonCoder<ClassEnrollment>::read(const JsonValue& v) {
    JsonObject o = v.object();
    // Six members must be present: `id`, the four plain texts and `archived`. An empty section
    // therefore still has to be written as an empty text, while a missing term or credits reads as
    // no value.
    return ClassEnrollment{
        .id = o.required<Uuid>("id"),
        .termID = o.optional<Uuid>("termID"),
        .courseID = o.optional<Uuid>("courseID"),
        .courseCode = o.required<Text>("courseCode"),
        .title = o.required<Text>("title"),
        .section = o.required<Text>("section"),
        .instructor = o.required<Text>("instructor"),
        .credits = o.optional<double>("credits"),
        .sessionDetails = o.optional<Text>("sessionDetails"),
        .location = o.optional<Text>("location"),
        .archived = o.required<bool>("archived"),
        .recordingDestination = o.optional<RecordingDestination>("recordingDestination"),
        .driveFolder = o.optional<ClassDriveFolder>("driveFolder"),
    };
}

}  // namespace velto
