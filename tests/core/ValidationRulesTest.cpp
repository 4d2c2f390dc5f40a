// The rules of whole-document validation at their boundaries, its order, and the small checks
// it shares with the rest of the repository.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "core/ContextRepositoryError.h"
#include "core/StateValidation.h"
#include "tests/support/ValidationFixtures.h"

namespace velto {
namespace validation_rules_test {

using namespace fixtures;

// Validates without payload bytes and returns the text of the repository error that comes out, so
// a test can tell which rule refused the state and not merely that one did.
std::string reasonOf(const ContextState& state) {
    return repositoryErrorOf([&] { validate(state, false, noPayloadReads()); }).reason();
}

// Sets TZ for the life of the object, then restores it.
class ScopedTimeZone {
  public:
    // Changes the environment of the whole process, so the zone applies to every thread and not
    // just to the scope that holds the object.
    explicit ScopedTimeZone(const char* zone) {
        // The old value is copied into a string because the pointer from getenv may no longer be
        // good once setenv changes the variable. A null result leaves saved_ empty, which records
        // that TZ was not set at all.
        if (const char* old = std::getenv("TZ")) saved_ = old;
        setenv("TZ", zone, 1);
        // The C library keeps its own parsed zone; tzset makes it read the new TZ, here and again
        // after the restore.
        tzset();
    }
    ~ScopedTimeZone() {
        // An unset TZ has to be removed again, not set to an empty string: unset means the
        // system's default zone, while an empty value is commonly taken as UTC.
        if (saved_) {
            setenv("TZ", saved_->c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }

  private:
    std::optional<std::string> saved_;
};

// Runs the whole table under each zone, so a date passes or fails by the calendar alone and never
// by what the local clock did on that day.
TEST(ValidationDates, OnlyRealProlepticGregorianDaysOfYearsOneTo9999Pass) {
    struct Case {
        LocalDate date;
        bool valid;
    };
    // The leap rule shows in the centuries: 2000 divides by 400 and has a 29 February, 1900 and
    // 1500 divide only by 100 and have none. 1582-10-10 lies among the days dropped when the
    // Gregorian calendar came in, yet passes because the rule is carried back unchanged. The int64
    // extremes would go wrong in a check that narrowed a field or did arithmetic on it before
    // testing its range.
    const std::vector<Case> cases = {
        {{2024, 2, 29}, true},
        {{2023, 2, 29}, false},
        {{2000, 2, 29}, true},
        {{1900, 2, 29}, false},
        {{2024, 4, 30}, true},
        {{2024, 4, 31}, false},
        {{2024, 12, 31}, true},
        {{2024, 13, 1}, false},
        {{2024, 0, 1}, false},
        {{2024, 1, 0}, false},
        {{1, 1, 1}, true},
        {{0, 1, 1}, false},
        {{9999, 12, 31}, true},
        {{10000, 1, 1}, false},
        {{-4, 2, 29}, false},
        {{1582, 10, 10}, true},
        {{1500, 2, 29}, false},  // proleptic, not Julian
        {{2011, 12, 30}, true},  // the day Samoa skipped
        {{std::numeric_limits<std::int64_t>::max(), 1, 1}, false},
        {{2024, std::numeric_limits<std::int64_t>::min(), 1}, false},
    };
    // These zones catch a check made through local time: Apia had no 30 December 2011, and São
    // Paulo and Tehran have had clock changes at midnight, so some of their days lack a 00:00.
    for (const char* zone : {"UTC", "Pacific/Apia", "America/Sao_Paulo", "Asia/Tehran"}) {
        ScopedTimeZone tz(zone);
        for (const Case& c : cases) {
            SCOPED_TRACE(::testing::Message()
                         << zone << " " << c.date.year << "-" << c.date.month << "-" << c.date.day);
            if (c.valid) {
                EXPECT_NO_THROW(validateDate(c.date));
            } else {
                EXPECT_EQ(repositoryErrorOf([&] { validateDate(c.date); }).reason(),
                          "date-only value is invalid");
            }
        }
    }
}

// A range is a byte offset and a byte length. It passes when it is not empty, lies inside the
// text, and has both ends on character boundaries.
TEST(ValidationRanges, Utf8RangesMustHoldWholeCharacters) {
    const std::string text = "a\xC3\xA9z\xF0\x9F\x98\x80";  // "aéz😀": 1 + 2 + 1 + 4 bytes
    struct Case {
        std::int64_t start, length;
        bool valid;
    };
    const std::int64_t max = std::numeric_limits<std::int64_t>::max();
    // In bytes, "a" is 0, "é" is 1 to 2, "z" is 3 and the emoji is 4 to 7. So 1+2 covers "é"
    // exactly, 4+4 ends at the text's end, and 4+3 stops at byte 7 inside the emoji. For {1, max}
    // the sum start + length does not fit in an int64, so a check that adds before comparing would
    // overflow.
    for (const Case& c : std::vector<Case>{{0, 1, true},
                                           {0, 8, true},
                                           {1, 2, true},
                                           {4, 4, true},
                                           {0, 2, false},  // ends inside "é"
                                           {2, 1, false},  // begins inside "é"
                                           {4, 3, false},  // cuts the emoji
                                           {0, 9, false},
                                           {8, 1, false},
                                           {0, 0, false},
                                           {-1, 2, false},
                                           {1, max, false},
                                           {max, 1, false}}) {
        EXPECT_EQ(validUTF8Range(c.start, c.length, text), c.valid) << c.start << "+" << c.length;
    }
}

// Each refused string differs from a good one in a single respect: one digit short, one too many,
// an upper-case digit, or "g", the first letter past the hex digits.
TEST(ValidationDigests, OnlySixtyFourLowerCaseHexDigits) {
    const std::string good(64, 'a');
    EXPECT_TRUE(validDigest(good));
    EXPECT_TRUE(validDigest(std::string(32, '0') + std::string(32, 'f')));
    EXPECT_FALSE(validDigest(std::string(63, 'a')));
    EXPECT_FALSE(validDigest(std::string(65, 'a')));
    EXPECT_FALSE(validDigest(std::string(63, 'a') + "A"));
    EXPECT_FALSE(validDigest(std::string(63, 'a') + "g"));
    EXPECT_FALSE(validDigest(""));
}

// No context at all and an empty list both pass; the class is compared only for citations that are
// there.
TEST(ValidationInputContext, AtMost128CitationsOfTheEntrysClass) {
    const Uuid classID = uuid(3);
    const SourceCitation citation = blankCitation(uuid(9), classID);
    const std::string reason = "agent input context exceeds its bound or belongs to another class";
    EXPECT_NO_THROW(validateInputContext(std::nullopt, classID));
    EXPECT_NO_THROW(validateInputContext(std::vector<SourceCitation>{}, classID));
    EXPECT_NO_THROW(validateInputContext(std::vector<SourceCitation>(128, citation), classID));
    EXPECT_EQ(repositoryErrorOf([&] {
                  validateInputContext(std::vector<SourceCitation>(129, citation), classID);
              }).reason(),
              reason);
    std::vector<SourceCitation> mixed(3, citation);
    // Only the last of three citations differs, so a check that looked at the first alone would
    // let this list through. The count is far below 128, which leaves the class as the sole cause
    // of the shared error text.
    mixed[2].classID = uuid(4);
    EXPECT_EQ(repositoryErrorOf([&] { validateInputContext(mixed, classID); }).reason(), reason);
}

// An empty state refers to no payloads, so it passes with payload checking switched on even though
// the source given has nothing to offer.
TEST(Validation, EmptyLibraryPassesWithoutReadingAnything) {
    EXPECT_NO_THROW(validate(ContextState(), false, noPayloadReads()));
    EXPECT_NO_THROW(validate(ContextState(), true, noPayloadReads()));
}

TEST(Validation, CollectionsHoldAtMostOneHundredThousandRecords) {
    ContextState state;
    state.courses.resize(100'000);
    // Resizing gives every course the same default id, and duplicates raise the same error as too
    // many records. Distinct ids 1 to 100,000 keep the limit the only thing under test.
    for (std::size_t i = 0; i < state.courses.size(); ++i) state.courses[i].id = uuid(i + 1);
    EXPECT_NO_THROW(validate(state, false, noPayloadReads()));
    // Id 200,000 is not among those already used, so the refusal can come only from the count
    // reaching 100,001.
    state.courses.push_back(AcademicCourse{.id = uuid(200'000), .code = "", .title = ""});
    EXPECT_EQ(reasonOf(state), "duplicate identifiers or record limit exceeded");

    // One UUID may name records of two different collections.
    ContextState shared;
    shared.courses = {AcademicCourse{.id = uuid(1), .code = "", .title = ""}};
    shared.classes = {enrollment(uuid(1))};
    EXPECT_NO_THROW(validate(shared, false, noPayloadReads()));
}

TEST(Validation, TheEarliestBrokenRuleIsReported) {
    MemoryPayloads payloads;
    ContextState state = citedLibrary(payloads);
    // Both faults are present at once and the term's is reported. Repairing the term then brings
    // out the class's, which shows that terms are checked before classes.
    state.classes[0].title = " ";
    state.terms[0].name = " \n";
    EXPECT_EQ(reasonOf(state), "term metadata is invalid");
    state.terms[0].name = "Fall";
    EXPECT_EQ(reasonOf(state), "class identity or metadata is invalid");
}

// Each case makes one change to a fresh copy of a valid library, so the reason found belongs to
// that change and nothing carries over to the next case.
TEST(Validation, FieldLimitsAtTheirBoundaries) {
    MemoryPayloads payloads;
    const ContextState base = citedLibrary(payloads);
    struct Case {
        const char* name;
        std::function<void(ContextState&)> change;
        const char* reason;  // empty when accepted
    };
    const std::vector<Case> cases = {
        {"credits 0", [](ContextState& s) { s.classes[0].credits = 0; }, ""},
        {"credits NaN",
         [](ContextState& s) { s.classes[0].credits = std::numeric_limits<double>::quiet_NaN(); },
         "class identity or metadata is invalid"},
        {"session details 16384 bytes",
         [](ContextState& s) { s.classes[0].sessionDetails = std::string(16'384, 'x'); }, ""},
        {"session details 16385 bytes",
         [](ContextState& s) { s.classes[0].sessionDetails = std::string(16'385, 'x'); },
         "class identity or metadata is invalid"},
        {"location of 2049 two-byte characters",
         [](ContextState& s) {
             std::string location;
             // Each pass appends the two UTF-8 bytes of one "é", so the location ends up 2,049
             // characters but 4,098 bytes long.
             for (int i = 0; i < 2'049; ++i) location += "\xC3\xA9";
             s.classes[0].location = location;
         },
         "class identity or metadata is invalid"},
        {"material titled with a space", [](ContextState& s) { s.materials[0].title = " "; }, ""},
        {"class titled with a space", [](ContextState& s) { s.classes[0].title = " "; },
         "class identity or metadata is invalid"},
        {"term dates in any order",
         [](ContextState& s) { std::swap(s.terms[0].startDate, s.terms[0].endDate); }, ""},
        {"transcript without duration",
         [](ContextState& s) {
             // A duration of 0 means the length is not known, and then it sets no upper bound: a
             // cue ending at 10,000 passes here, while 9.5 is refused against a known 9.25.
             s.transcriptRevisions[0].duration = 0;
             s.transcriptRevisions[0].cues[1].end = 10'000;
         },
         ""},
        {"cue past the duration",
         [](ContextState& s) { s.transcriptRevisions[0].cues[1].end = 9.5; },
         "transcript speech endpoints are invalid"},
        {"cues with one start", [](ContextState& s) { s.transcriptRevisions[0].cues[1].start = 0; },
         ""},
        {"grant window of one instant",
         [](ContextState& s) {
             // Both ends of the window may be the same instant; the end need not be later than the
             // start.
             s.grants[0].eventFrom = kSampleInstant;
             s.grants[0].eventUntil = kSampleInstant;
         },
         ""},
        {"grant without classes", [](ContextState& s) { s.grants[0].allowedClassIDs.clear(); }, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ContextState state = base;
        c.change(state);
        if (std::string(c.reason).empty()) {
            EXPECT_NO_THROW(validate(state, false, noPayloadReads()));
        } else {
            EXPECT_EQ(reasonOf(state), c.reason);
        }
    }
}

// A lecture feed may send a point event (applause has no length) and an event without words;
// the library must keep both, or the whole generation they came in is refused. Nothing else
// about events or cues loosens with them.
TEST(Validation, AudioEventsMayBePointsOrWordlessButStayInTheirBounds) {
    MemoryPayloads payloads;
    const ContextState base = citedLibrary(payloads);  // its transcript lasts 9.25 s
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    // Builds an event of the transcript audio type unless told otherwise. The allowance for no
    // length and no words belongs to that type, so the cases passing "music" or an empty type are
    // refused.
    auto event = [](double start, double end, std::string text = "applause",
                    std::string type = std::string(kTranscriptAudioEventType)) {
        return TranscriptAudioEvent{
            .start = start, .end = end, .text = Text(std::move(text)), .type = Text(type)};
    };
    const char* const kEvents = "transcript event endpoints are invalid";
    const char* const kCues = "transcript speech endpoints are invalid";
    struct Case {
        const char* name;
        std::function<void(TranscriptRevision&)> change;
        const char* reason;  // empty when accepted
    };
    // Accepted events come first, then refused events, then refused cues. NaN needs its own cases
    // because every ordered comparison with it is false, so a test such as end < start would not
    // catch it.
    const std::vector<Case> cases = {
        {"point event", [&](auto& t) { t.audioEvents = {event(3, 3)}; }, ""},
        {"point event at the start", [&](auto& t) { t.audioEvents = {event(0, 0)}; }, ""},
        {"point event at the end", [&](auto& t) { t.audioEvents = {event(9.25, 9.25)}; }, ""},
        {"event without text", [&](auto& t) { t.audioEvents = {event(1, 2, "")}; }, ""},
        {"wordless point event", [&](auto& t) { t.audioEvents = {event(4, 4, "")}; }, ""},
        {"events in any order",
         [&](auto& t) {
             // The event at 5 comes before the one at 1 and still passes; events need no order,
             // whereas cues must not start before the one ahead of them.
             t.audioEvents = {event(5, 6), event(1, 1, "")};
         },
         ""},
        {"point event without a duration",
         [&](auto& t) {
             t.duration = 0;
             t.audioEvents = {event(10'000, 10'000)};
         },
         ""},

        {"event ending before it starts", [&](auto& t) { t.audioEvents = {event(3, 2)}; }, kEvents},
        {"negative start", [&](auto& t) { t.audioEvents = {event(-1, 1)}; }, kEvents},
        {"negative point event", [&](auto& t) { t.audioEvents = {event(-1, -1)}; }, kEvents},
        {"NaN start", [&](auto& t) { t.audioEvents = {event(nan, 1)}; }, kEvents},
        {"NaN point event", [&](auto& t) { t.audioEvents = {event(nan, nan)}; }, kEvents},
        {"infinite end", [&](auto& t) { t.audioEvents = {event(1, infinity)}; }, kEvents},
        {"infinite point event", [&](auto& t) { t.audioEvents = {event(infinity, infinity)}; },
         kEvents},
        {"event past the duration", [&](auto& t) { t.audioEvents = {event(9, 9.5)}; }, kEvents},
        {"point event past the duration", [&](auto& t) { t.audioEvents = {event(9.5, 9.5)}; },
         kEvents},
        {"point event of another type",
         [&](auto& t) { t.audioEvents = {event(3, 3, "applause", "music")}; }, kEvents},
        {"wordless event of another type", [&](auto& t) { t.audioEvents = {event(1, 2, "", "")}; },
         kEvents},
        {"a bad event after a point event",
         [&](auto& t) {
             // The point event is valid and the one after it runs backwards, so the check has to
             // go on past an event it has let through with no length.
             t.audioEvents = {event(3, 3), event(4, 2)};
         },
         kEvents},

        {"cue of no length", [](auto& t) { t.cues[1].start = t.cues[1].end; }, kCues},
        {"cue without text", [](auto& t) { t.cues[1].text = ""; }, kCues},
        {"cue of blanks", [](auto& t) { t.cues[1].text = " \n\t"; }, kCues},
        {"cue ending before it starts", [](auto& t) { t.cues[1].end = 4; }, kCues},
        {"cue with a negative start", [](auto& t) { t.cues[0].start = -1; }, kCues},
        {"cues out of order", [](auto& t) { t.cues[1].start = t.cues[0].start - 0.5; }, kCues},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ContextState state = base;
        c.change(state.transcriptRevisions[0]);
        if (std::string(c.reason).empty()) {
            EXPECT_NO_THROW(validate(state, false, noPayloadReads()));
            // The change touches only the revision in the state. The stored payloads are still
            // those made for the unchanged library, and the full check must accept the events with
            // them too.
            EXPECT_NO_THROW(validate(state, true, payloads.source()));
        } else {
            EXPECT_EQ(reasonOf(state), c.reason);
        }
    }
}

TEST(Validation, CourseworkEvidenceHoldsAtMost65Citations) {
    MemoryPayloads payloads;
    ContextState state = citedLibrary(payloads);
    const SourceCitation evidence = state.activities[0].citations[0];  // a material citation
    // The same citation is repeated 65 times, so repeats are allowed and only the count is tested;
    // the push below makes it 66.
    state.coursework[0].relatedCitations = std::vector<SourceCitation>(65, evidence);
    EXPECT_NO_THROW(validate(state, false, noPayloadReads()));
    state.coursework[0].relatedCitations->push_back(evidence);
    EXPECT_EQ(reasonOf(state), "coursework evidence belongs to another class or exceeds its limit");
}

TEST(Validation, CorrectionChainsPassAndLoopsDoNot) {
    MemoryPayloads payloads;
    ContextState state = citedLibrary(payloads);
    // The step of 2 leaves n + 1 free for the second id of each pair. Every new entry supersedes
    // the last one in the list, giving 27 to 25 to 23 to the fixture's own activity.
    for (std::uint64_t n : {23, 25, 27}) {
        auto extra = activity(uuid(3), uuid(n), uuid(n + 1), "Another.");
        extra.entry.supersedesID = state.activities.back().id;
        state.activities.push_back(extra.entry);
        state.activityRevisions.push_back(extra.revision);
    }
    EXPECT_NO_THROW(validate(state, false, noPayloadReads()));
    // Following supersedesID from 27 now arrives at 27 again. A walk along the chain without a
    // cycle check would never end.
    state.activities[0].supersedesID = uuid(27);  // the chain's end now leads back
    EXPECT_EQ(reasonOf(state), "activity correction history contains a cycle");
}

TEST(Validation, PayloadBytesAreReadOnlyWhenAskedFor) {
    MemoryPayloads payloads;
    const ContextState state = citedLibrary(payloads);
    // Holds no bytes but counts the reads, so a count of 0 shows the check without payloads asked
    // for none. With reading on, the same source fails with its own MissingPayload.
    MemoryPayloads empty;
    EXPECT_NO_THROW(validate(state, false, empty.source()));
    EXPECT_EQ(empty.reads(), 0);

    EXPECT_THROW(validate(state, true, empty.source()), MissingPayload);

    // A damaged blob: the payload read's own failure comes through.
    ContextState damaged = state;
    // Nothing in this test puts the transcript's bytes back, so the misfiled check further down
    // runs against the same altered store.
    payloads.corrupt(state.transcriptRevisions[0].content, "{}");
    EXPECT_EQ(repositoryErrorOf([&] { validate(damaged, true, payloads.source()); }).kind(),
              ContextRepositoryError::Kind::invalidPayload);

    // Verified bytes that are not the entry's text.
    ContextState misfiled = state;
    // The entry and its revision are both pointed at the new blob, so they agree with each other
    // and the blob itself is sound. Only comparing its bytes with the entry's text shows the
    // mismatch, which is why the check without payloads still passes.
    const PayloadReference otherText = payloads.put("Other text.", kHistoryBodyMediaType);
    misfiled.activities[0].content = otherText;
    misfiled.activityRevisions[0].content = otherText;
    EXPECT_NO_THROW(validate(misfiled, false, noPayloadReads()));
    EXPECT_EQ(repositoryErrorOf([&] { validate(misfiled, true, payloads.source()); }).reason(),
              "activity revision or content is invalid");
}

TEST(Validation, AssociationHistoryFollowsTheRecordingsClass) {
    MemoryPayloads payloads;
    ContextState state = citedLibrary(payloads);
    const Uuid classA = uuid(3), classB = uuid(4);
    auto change = [](std::uint64_t id, std::optional<Uuid> from, std::optional<Uuid> to) {
        return RecordingAssociationRevision{.id = uuid(id),
                                            .fromClassID = from,
                                            .toClassID = to,
                                            .changedAt = kSampleInstant,
                                            .retainedCitations = {}};
    };
    // A reference into state.recordings: the push_back below may move the elements, so it must not
    // be used after that.
    LectureRecording& lecture = state.recordings[0];
    lecture.associationHistory = std::vector{change(60, std::nullopt, classA)};
    EXPECT_NO_THROW(validate(state, false, noPayloadReads()));

    // The last step now leads to class B while the recording itself is still in class A; a history
    // has to end at the current class.
    lecture.associationHistory = std::vector{change(60, std::nullopt, classB)};
    EXPECT_EQ(reasonOf(state),
              "recording association history is empty or differs from its current class");

    // One association revision id in two recordings' histories.
    lecture.associationHistory = std::vector{change(60, std::nullopt, classA)};
    auto other = recording(classA, uuid(43), uuid(44));
    // Only the recording is added to the state, so its link to a transcript revision is cleared;
    // otherwise it would name one the state does not hold.
    other.recording.currentTranscriptRevisionID.reset();
    // This history would pass by itself, as the same one did for the first recording. What breaks
    // the rule is id 60 appearing twice across recordings.
    other.recording.associationHistory = std::vector{change(60, std::nullopt, classA)};
    state.recordings.push_back(other.recording);
    EXPECT_EQ(reasonOf(state), "recording association chain or retained source is invalid");
}

}  // namespace validation_rules_test
}  // namespace velto
