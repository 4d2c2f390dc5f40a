// What the History tab lists: the class's entries in order, each entry's revisions, the kind
// labels and which entries show an agent's input context.

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "Velto_Desktop/classes/model/ActivityHistory.h"
#include "tests/support/ModelFixtures.h"

namespace velto {
namespace activity_history_test {

// Each test starts from fixture records, overwrites just the fields it is about, and compares what
// the history functions return with literal values. The two listing tests fill a ContextState in
// an order other than the expected one and add a record of another class or entry that has to be
// left out. The label and input-context tests need no state and walk tables of cases, naming the
// failing row in the message.
const Uuid kClassID = fixtures::uuid(1);
const Uuid kOtherClassID = fixtures::uuid(2);

ActivityEntry entryAt(Uuid id, Uuid classID, double eventAt) {
    ActivityEntry entry = fixtures::activity(classID, id, fixtures::uuid(900)).entry;
    entry.eventAt = Instant{eventAt};
    return entry;
}

// The parse result is dereferenced unchecked, so the text has to be a well-formed id.
Uuid parsed(const char* text) {
    return *Uuid::parse(text);
}

TEST(ActivityHistoryTest, EntriesAreTheClassesNewestFirstWithTiesByIdText) {
    // Lower-case ids sort as their upper-case text: "0A…" after "09…" and before "B0…".
    const Uuid a = parsed("b0000000-0000-4000-8000-000000000000");
    const Uuid b = parsed("0a000000-0000-4000-8000-000000000000");
    const Uuid c = parsed("09000000-0000-4000-8000-000000000000");
    const Uuid later = parsed("ff000000-0000-4000-8000-000000000000");
    ContextState state;
    state.activities = {
        entryAt(a, kClassID, 100),
        entryAt(b, kClassID, 100),
        entryAt(fixtures::uuid(7), kOtherClassID, 500),
        entryAt(later, kClassID, 101),
        entryAt(c, kClassID, 100),
    };
    std::vector<Uuid> order;
    for (const ActivityEntry* entry : historyEntries(state, kClassID)) order.push_back(entry->id);
    // The entry at 101 leads; the three at 100 follow by id: 09, 0a, b0. They were added as b0,
    // 0a, 09, so a stable sort on time alone would list them the other way round.
    EXPECT_EQ(order, (std::vector<Uuid>{later, c, b, a}));
    EXPECT_TRUE(historyEntries(state, fixtures::uuid(3)).empty());
}

TEST(ActivityHistoryTest, RevisionsAreTheEntrysHighestVersionFirst) {
    ContextState state;
    // Added as 1, 3, 2, so neither the stored order nor its reverse gives 3, 2, 1.
    for (std::uint64_t version : {1u, 3u, 2u}) {
        ActivityRevision revision =
            fixtures::activity(kClassID, fixtures::uuid(10), fixtures::uuid(100 + version))
                .revision;
        revision.version = version;
        state.activityRevisions.push_back(revision);
    }
    state.activityRevisions.push_back(
        fixtures::activity(kClassID, fixtures::uuid(11), fixtures::uuid(200)).revision);
    std::vector<std::uint64_t> versions;
    for (const ActivityRevision* revision : correctionHistory(state, fixtures::uuid(10)))
        versions.push_back(revision->version);
    EXPECT_EQ(versions, (std::vector<std::uint64_t>{3, 2, 1}));
}

TEST(ActivityHistoryTest, KindsAndVersionsReadAsTheyAreStored) {
    const std::pair<const char*, const char*> labels[] = {
        {"note", "Note"},
        {"study_log", "Study Log"},
        {"class_activity", "Class Activity"},
        {"question", "Question"},
        {"agent_artifact", "Agent Artifact"},
        {"agent_note", "Agent Note"},
        {"agent_study_log", "Agent Study Log"},
    };
    for (const auto& [kind, label] : labels) EXPECT_EQ(activityKindLabel(kind), label) << kind;
    EXPECT_EQ(versionText(12345), "12345");
    // The largest 64-bit value exposes a detour through a signed type, which would give -1, or
    // through a double, which would round up to 18446744073709551616.
    EXPECT_EQ(versionText(std::numeric_limits<std::uint64_t>::max()), "18446744073709551615");
}

TEST(ActivityHistoryTest, TheInputContextFollowsIdentityOrTheAgentArtifactKind) {
    struct Case {
        const char* name;
        const char* kind;
        // An empty Text counts as an identity; only nullopt means there is none.
        std::optional<Text> identity;
        std::optional<Text> revisionIdentity;
        bool attributed;
        bool entryPanel;
        bool revisionPanel;
    };
    // In these rows the entry panel shows if the entry has an identity or its kind is exactly
    // agent_artifact, while the revision panel shows if either record has an identity. The
    // artifact row is therefore true for the entry and false for its revision.
    const Case cases[] = {
        {"an accepted proposal", "agent_note", Text("Claude"), Text("Claude"), true, true, true},
        {"an empty identity", "note", Text(""), std::nullopt, true, true, true},
        {"an agent artifact without identity", "agent_artifact", std::nullopt, std::nullopt, false,
         true, false},
        {"a kind that only looks like one", "Agent_Artifact", std::nullopt, std::nullopt, false,
         false, false},
        {"a plain note", "note", std::nullopt, std::nullopt, false, false, false},
        {"an identity only on an old revision", "note", std::nullopt, Text("Claude"), false, false,
         true},
    };
    for (const Case& c : cases) {
        fixtures::ActivityWithRevision records =
            fixtures::activity(kClassID, fixtures::uuid(1), fixtures::uuid(2));
        records.entry.kind = c.kind;
        records.entry.agentIdentity = c.identity;
        records.revision.agentIdentity = c.revisionIdentity;
        EXPECT_EQ(isAgentAttributed(records.entry), c.attributed) << c.name;
        EXPECT_EQ(showsInputContext(records.entry), c.entryPanel) << c.name;
        EXPECT_EQ(showsInputContext(records.revision, records.entry), c.revisionPanel) << c.name;
    }
}

}  // namespace activity_history_test
}  // namespace velto
