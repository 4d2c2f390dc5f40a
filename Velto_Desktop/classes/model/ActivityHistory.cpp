/*
 * Selects and orders history records and turns their stored values into display text. The list
 * functions scan one vector of the library state and return pointers into it, so a result must not
 * be used after that vector changes. Marking invisible characters takes two steps:
 * citesAgentOrFeedText() judges a citation, and historyText() applies such a judgement to a text.
 */
#include "Velto_Desktop/classes/model/ActivityHistory.h"

#include <algorithm>

#include "Velto_Desktop/model/DisplayText.h"
#include "core/model/Lookups.h"

namespace velto {

std::optional<QString> historyBodyPreview(const QString& body) {
    // At 4,000 characters the body counts as short and gets no preview; at 4,001 it is cut to
    // about 3,000, so a cut hides roughly a thousand characters or more.
    if (body.size() <= kHistoryBodyPreviewThreshold) return std::nullopt;
    return textPreview(body, kHistoryBodyPreviewLength);
}

std::vector<const ActivityEntry*> historyEntries(const ContextState& state, const Uuid& classID) {
    std::vector<const ActivityEntry*> entries;
    for (const ActivityEntry& entry : state.activities)
        if (entry.classID == classID) entries.push_back(&entry);
    // Ids compare byte by byte, which is the order of their upper-case hexadecimal text.
    std::sort(entries.begin(), entries.end(), [](const ActivityEntry* a, const ActivityEntry* b) {
        if (a->eventAt != b->eventAt) return a->eventAt > b->eventAt;
        // Distinct ids leave no ties, so the order is the same on every call although std::sort is
        // not stable.
        return a->id < b->id;
    });
    return entries;
}

std::vector<const ActivityRevision*> correctionHistory(const ContextState& state,
                                                       const Uuid& entryID) {
    std::vector<const ActivityRevision*> revisions;
    for (const ActivityRevision& revision : state.activityRevisions)
        if (revision.activityID == entryID) revisions.push_back(&revision);
    std::stable_sort(revisions.begin(), revisions.end(),
                     [](const ActivityRevision* a, const ActivityRevision* b) {
                         return a->version > b->version;
                     });
    return revisions;
}

QString activityKindLabel(const std::string& kind) {
    QString spaced = QString::fromStdString(kind);
    spaced.replace(QLatin1Char('_'), QLatin1Char(' '));
    return capitalizedWords(spaced);
}

QString versionText(std::uint64_t version) {
    return QString::number(static_cast<qulonglong>(version));
}

bool showsInputContext(const ActivityEntry& entry) {
    return isAgentWritten(entry);
}

QString historyText(const Text& text, bool agentWritten) {
    return agentWritten ? agentText(text.str()) : qt(text.str());
}

bool citesAgentOrFeedText(const ContextState& state, const SourceCitation& citation) {
    if (citation.sourceKind.str() == kTranscriptSourceKind) return true;
    if (citation.sourceKind.str() != kActivitySourceKind) return false;
    const ActivityEntry* entry = findByID(state.activities, citation.sourceID);
    if (!entry) return false;
    const ActivityRevision* revision = findByID(state.activityRevisions, citation.revisionID);
    // The entry is judged as it stands now and the revision as it was cited, and either is enough.
    // When the cited revision is not found, the entry alone decides.
    return holdsOutsideText(*entry) || (revision && showsInputContext(*revision, *entry));
}

}  // namespace velto
