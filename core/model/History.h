#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "core/model/Citations.h"
#include "core/model/Dates.h"
#include "platform/Instant.h"
#include "platform/JsonCoder.h"
#include "platform/Text.h"
#include "platform/Uuid.h"

namespace velto {

// Media type under which the body of every recorded history version is stored.
inline constexpr std::string_view kHistoryBodyMediaType = "text/plain; charset=utf-8";

// An entry accepted from an agent proposal has this prefix followed by the proposal's target
// kind, so "agent_note" or "agent_study_log".
inline constexpr std::string_view kAgentEntryKindPrefix = "agent_";

// The status a coursework item made from a reviewed Canvas assignment starts with.
inline constexpr std::string_view kCourseworkStatusNotStarted = "not_started";

// One entry of a class's history: a note, a study log, an accepted agent answer. Corrections
// change the entry; the repository records each version as an immutable ActivityRevision so
// that citations of an older version keep resolving to its exact text.
//
// Build it with designated initializers: positional arguments elsewhere give supersedesID
// before inputContextManifest, the reverse of the declaration order below.
struct ActivityEntry {
    Uuid id;
    Uuid classID;
    Text kind;  // a lower-case word chosen by the writer
    Text title;
    Text body;
    Instant eventAt;  // when the activity took place; what time windows compare
    Instant recordedAt;
    std::uint64_t version = 0;
    Uuid revisionID;  // the ActivityRevision that records the current version
    // The body's bytes as stored by the repository when it records a version; a writer may
    // leave it absent.
    std::optional<PayloadReference> content;
    std::vector<SourceCitation> citations;
    std::optional<Text> agentIdentity;  // only for entries that came from an agent
    // The citations an agent was given as input; an empty list differs from an absent one.
    std::optional<std::vector<SourceCitation>> inputContextManifest;
    std::optional<Uuid> supersedesID;  // an earlier entry of the same class this one replaces

    bool operator==(const ActivityEntry&) const = default;
};

// The kind of an agent's answer the student chose to keep as an entry of their own.
inline constexpr std::string_view kAgentArtifactKind = "agent_artifact";

// Whether an entry's title and body are an agent's text: it carries an agent identity (even an
// empty one), or it is an agent's answer the student kept. Views show such text with its
// invisible characters as marks.
inline bool isAgentWritten(const ActivityEntry& entry) {
    return entry.agentIdentity.has_value() || entry.kind.str() == kAgentArtifactKind;
}

// The kind of an entry that bookmarks a lecture's cue: titled by the lecture's file name and the
// cue's time, its body the cue's words, all as the lecture feed wrote them.
inline constexpr std::string_view kBookmarkKind = "bookmark";

// Whether an entry's title and body came from outside the student: an agent's text, or a
// bookmarked cue's. Views show such text with its invisible characters as marks.
inline bool holdsOutsideText(const ActivityEntry& entry) {
    return isAgentWritten(entry) || entry.kind.str() == kBookmarkKind;
}

// One recorded version of an entry, made only by the repository and never changed afterwards.
// It keeps neither the entry's kind, eventAt nor supersedesID.
struct ActivityRevision {
    Uuid id;  // the entry's revisionID at that version
    Uuid activityID;
    Uuid classID;
    std::uint64_t version = 0;
    Text title;
    Text body;  // "text" locators of activity citations are UTF-8 byte ranges of it
    PayloadReference content;
    std::vector<SourceCitation> citations;
    Instant recordedAt;
    std::optional<Text> agentIdentity;
    std::optional<std::vector<SourceCitation>> inputContextManifest;

    bool operator==(const ActivityRevision&) const = default;
};

// One assignment, quiz or other piece of work of a class. Its version starts at 1 and rises
// by one with every saved change, so an editor can refuse to overwrite a change it did not see.
struct CourseworkItem {
    Uuid id;
    Uuid classID;
    Text title;
    Text kind;  // a lower-case word, e.g. "assignment"
    std::optional<AcademicDeadline> due;
    Text status;                        // a lower-case word, e.g. "not_started"
    std::optional<Text> submissionURL;  // kept as text, not parsed as an address
    std::uint64_t version = 0;
    // The imported assignment or quiz the item was reviewed from; absent when entered by hand.
    std::optional<SourceCitation> sourceCitation;
    // Further evidence the student linked; absent when none was linked.
    std::optional<std::vector<SourceCitation>> relatedCitations;

    bool operator==(const CourseworkItem&) const = default;
};

template <>
struct JsonCoder<ActivityEntry> {
    static void write(JsonWriter& w, const ActivityEntry& v);
    static ActivityEntry read(const JsonValue& v);
};

template <>
struct JsonCoder<ActivityRevision> {
    static void write(JsonWriter& w, const ActivityRevision& v);
    static ActivityRevision read(const JsonValue& v);
};

template <>
struct JsonCoder<CourseworkItem> {
    static void write(JsonWriter& w, const CourseworkItem& v);
    static CourseworkItem read(const JsonValue& v);
};

}  // namespace velto
