#pragma once

#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/model/ContextState.h"
#include "platform/Uuid.h"

namespace velto {

// What the History tab of a class lists, computed from the library document on every drawing.

// The class's entries, newest event first; entries of the same moment by the upper-case text
// of their ids, smallest first. The pointers are into `state` and live as long as it does.
std::vector<const ActivityEntry*> historyEntries(const ContextState& state, const Uuid& classID);

// Every kept revision of one entry, highest version first (stable for equal versions).
std::vector<const ActivityRevision*> correctionHistory(const ContextState& state,
                                                       const Uuid& entryID);

// The stored kind as a label: "study_log" reads "Study Log", "agent_note" "Agent Note".
QString activityKindLabel(const std::string& kind);

// A version as a plain decimal without grouping: 12345, never 12,345.
QString versionText(std::uint64_t version);

// A row shows the body of an entry in full up to kHistoryBodyPreviewThreshold characters, and a
// longer one by its first kHistoryBodyPreviewLength or so: a label lays out all of its text
// whenever the list is laid out, and one entry may hold hundreds of kilobytes. The whole body
// opens on request in a scrolling box.
inline constexpr qsizetype kHistoryBodyPreviewThreshold = 4'000;
inline constexpr qsizetype kHistoryBodyPreviewLength = 3'000;
std::optional<QString> historyBodyPreview(const QString& body);

// An entry is an agent's when it carries an identity, even an empty one.
inline bool isAgentAttributed(const ActivityEntry& entry) {
    return entry.agentIdentity.has_value();
}
// The input context is shown for an agent's entry and for every "agent_artifact".
bool showsInputContext(const ActivityEntry& entry);
// On a revision card: when the revision or its entry carries an identity.
inline bool showsInputContext(const ActivityRevision& revision, const ActivityEntry& entry) {
    return revision.agentIdentity.has_value() || entry.agentIdentity.has_value();
}

// A title or body of an entry (or of one of its revisions) as the History tab shows it: an
// agent's or the feed's text (holdsOutsideText(), or a revision an agent wrote) with its
// invisible characters as marks (agentText()); the student's own as written.
QString historyText(const Text& text, bool agentWritten);

// Whether a citation's passage is text an agent or the lecture feed wrote: a lecture's
// transcript (its file name, cues, speakers and job), or a history entry of the library that
// holds outside text or whose cited revision an agent wrote. Such a passage is shown with its
// invisible characters as marks wherever it is read (a search result, the reader).
bool citesAgentOrFeedText(const ContextState& state, const SourceCitation& citation);

}  // namespace velto
