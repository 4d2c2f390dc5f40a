/*
 * Drives ProposalService from proposal to review against a library that the fixture fills, and
 * checks both what the calls return and what the library then holds. A request goes through
 * propose, which bounds it, checks its grant and citations and either stores it as pending or
 * answers a retry with the stored proposal. Review goes through accept, which turns the proposal
 * into an activity entry, or reject, which closes it. Refusals are compared by error kind, and
 * several tests also compare the library's revision to show whether a call wrote. Where a test
 * looks at what was stored after a refusal, it usually refreshes the repository first.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/ContextRepositoryError.h"
#include "services/library/ProposalService.h"
#include "services/retrieval/RetrievalService.h"
#include "tests/services/library/ProposalTesting.h"

namespace velto {
namespace proposal_service_test {

using fixtures::uuid;
using Kind = ProposalError::Kind;
using testing::proposalErrorOf;

// Adds nothing to the shared fixture; it gives these tests a suite name of their own.
class ProposalServiceTest : public testing::ProposalLibraryTest {};

// Works through a table in which each row changes one thing in an otherwise valid request. Where a
// limit is tested from both sides, the largest allowed value and the one just past it sit
// together, such as a title of 512 and of 513 bytes, so moving a limit by one breaks a row.
TEST_F(ProposalServiceTest, boundsAndCompletenessAreInvalidInput) {
    std::vector<SourceCitation> thirtyTwo(32, noteCitation());
    std::vector<SourceCitation> manifest128(128, noteCitation());
    // The change is a plain function pointer, so the lambdas below cannot capture anything. That
    // is why the two prepared citation lists are passed in as arguments.
    struct Case {
        const char* what;
        void (*change)(ProposalRequest&, const std::vector<SourceCitation>&,
                       const std::vector<SourceCitation>&);
        bool accepted;
    };
    // A blank title is refused but an empty body is allowed. A target and its expected version
    // must come together: either one alone is invalid input.
    const Case cases[] = {
        {"blank title", [](auto& r, auto&, auto&) { r.title = " \n\t "; }, false},
        {"title of 512 bytes", [](auto& r, auto&, auto&) { r.title = std::string(512, 't'); },
         true},
        {"title of 513 bytes", [](auto& r, auto&, auto&) { r.title = std::string(513, 't'); },
         false},
        {"empty body", [](auto& r, auto&, auto&) { r.body = ""; }, true},
        {"body of 262,144 bytes", [](auto& r, auto&, auto&) { r.body = std::string(262'144, 'b'); },
         true},
        {"body of 262,145 bytes", [](auto& r, auto&, auto&) { r.body = std::string(262'145, 'b'); },
         false},
        {"empty identity", [](auto& r, auto&, auto&) { r.agentIdentity = ""; }, false},
        {"identity of 513 bytes",
         [](auto& r, auto&, auto&) { r.agentIdentity = std::string(513, 'a'); }, false},
        {"key of 256 bytes",
         [](auto& r, auto&, auto&) { r.idempotencyKey = std::string(256, 'k'); }, true},
        {"key of 257 bytes",
         [](auto& r, auto&, auto&) { r.idempotencyKey = std::string(257, 'k'); }, false},
        {"empty key", [](auto& r, auto&, auto&) { r.idempotencyKey = ""; }, false},
        {"32 citations", [](auto& r, auto& c, auto&) { r.citations = c; }, true},
        {"33 citations, no manifest",
         [](auto& r, auto& c, auto&) {
             // Starts from the 32 that the row above shows to be allowed and adds one more, giving
             // 33.
             r.citations = c;
             r.citations.push_back(c.front());
         },
         false},
        {"manifest of 128", [](auto& r, auto&, auto& m) { r.contextManifest = m; }, true},
        {"manifest of 129",
         [](auto& r, auto&, auto& m) {
             // Assigning the list gives the optional manifest a value, which the arrow on the next
             // line relies on. 128 entries plus one make 129.
             r.contextManifest = m;
             r.contextManifest->push_back(m.front());
         },
         false},
        {"target without version", [](auto& r, auto&, auto&) { r.targetID = uuid(50); }, false},
        {"version without target", [](auto& r, auto&, auto&) { r.expectedVersion = 1; }, false},
    };
    // Numbers the keys "bounds-0", "bounds-1" and so on. With one shared key, the second accepted
    // row would meet the first one's stored proposal and fail as an idempotency conflict.
    int n = 0;
    for (const Case& c : cases) {
        ProposalRequest request = noteRequest("bounds-" + std::to_string(n++));
        c.change(request, thirtyTwo, manifest128);
        const std::uint64_t revisionBefore = library.state().revision;
        if (c.accepted) {
            EXPECT_NO_THROW(service.propose(request)) << c.what;
        } else {
            // Invalid input must be refused before anything is written, so the revision taken
            // ahead of the call still has to match afterwards.
            EXPECT_EQ(proposalErrorOf([&] { service.propose(request); }), Kind::invalidInput)
                << c.what;
            EXPECT_EQ(library.state().revision, revisionBefore) << c.what << " stored nothing";
        }
    }
}

// Under a grant the service does not keep the identity in the request: the stored name is
// "Claude". The retry key is stored behind the connection's ID and a colon, so "retry-1" becomes
// the connection's ID followed by ":retry-1".
TEST_F(ProposalServiceTest, underAGrantTheConnectionNameAndKeyAreStored) {
    ProposalRequest request = noteRequest("retry-1");
    request.agentIdentity = "Whatever the agent says";
    request.citations = {noteCitation()};
    request.grantID = proposingGrant;
    const AgentProposal proposal = service.propose(request);

    EXPECT_EQ(proposal.agentIdentity.str(), "Claude");
    EXPECT_EQ(proposal.idempotencyKey.str(), proposingConnection.string() + ":retry-1");
    EXPECT_EQ(proposal.state.str(), kProposalPending);
    EXPECT_EQ(proposal.targetKind.str(), "note");
    EXPECT_EQ(proposal.contextManifest, request.citations) << "no manifest: the citations";
    library.repository().refresh();
    ASSERT_EQ(library.state().proposals.size(), 1u);
    EXPECT_EQ(library.state().proposals.front(), proposal);
}

// A retry is recognised by its key and content. The proposal stored first comes back unchanged,
// and the retry's own differing details are dropped.
TEST_F(ProposalServiceTest, sameKeyAndContentReturnsTheSameProposal) {
    ProposalRequest request = noteRequest("retry");
    request.citations = {noteCitation()};
    request.grantID = proposingGrant;
    const AgentProposal first = service.propose(request);

    ProposalRequest again = request;
    // These three changes do not count as other content: a citation's label, its ID, and a
    // manifest that is present but empty where the first request had none.
    again.citations.front().label = "another label";
    again.citations.front().id = uuid(777);
    again.contextManifest = std::vector<SourceCitation>{};
    const AgentProposal second = service.propose(again);
    EXPECT_EQ(second, first);

    // Compares IDs alone from here on, because the review has changed the stored proposal's state
    // and it no longer equals the copy in first.
    service.reject(first.id);
    EXPECT_EQ(service.propose(request).id, first.id) << "also after review, in any state";
    library.repository().refresh();
    EXPECT_EQ(library.state().proposals.size(), 1u);
}

// The counterpart of the retry test: a key already used for one proposal cannot carry another.
// Title, body, kind, a citation's locator and the set of citations all count as content.
TEST_F(ProposalServiceTest, sameKeyWithOtherContentIsAnIdempotencyConflict) {
    ProposalRequest request = noteRequest("retry");
    request.citations = {noteCitation()};
    request.grantID = proposingGrant;
    service.propose(request);

    struct Change {
        const char* what;
        void (*apply)(ProposalRequest&);
    };
    const Change changes[] = {
        {"title", [](ProposalRequest& r) { r.title = "Another title"; }},
        {"body", [](ProposalRequest& r) { r.body = "Another body"; }},
        {"kind", [](ProposalRequest& r) { r.kind = ProposalKind::studyLog; }},
        {"locator",
         [](ProposalRequest& r) { r.citations.front().locator = SourceLocator::text(0, 5); }},
        {"citations", [](ProposalRequest& r) { r.citations.clear(); }},
    };
    for (const Change& change : changes) {
        // Copies the stored request afresh for each change, so exactly one thing differs and the
        // failing row names it.
        ProposalRequest other = request;
        change.apply(other);
        EXPECT_EQ(proposalErrorOf([&] { service.propose(other); }), Kind::idempotencyConflict)
            << change.what;
    }
    library.repository().refresh();
    EXPECT_EQ(library.state().proposals.size(), 1u);
}

// Two agents may use the same key without a grant, since the identity tells them apart. The key
// itself is stored bare, as "shared", with no connection in front.
TEST_F(ProposalServiceTest, withoutAGrantTheIdentityIsPartOfTheKey) {
    ProposalRequest first = noteRequest("shared");
    ProposalRequest second = first;
    second.agentIdentity = "Another agent";
    EXPECT_NE(service.propose(first).id, service.propose(second).id);
    EXPECT_EQ(service.propose(first).idempotencyKey.str(), "shared");

    // One key, two connections: each connection has its own key space.
    ProposalRequest underGrant = first;
    // The second propose call below is a retry and returns the proposal made at the start. The one
    // under the grant gets a new ID, because its stored key begins with the connection's ID.
    underGrant.grantID = proposingGrant;
    EXPECT_NE(service.propose(underGrant).id, service.propose(first).id);
}

// Covers the refusals that depend on who proposes and what is cited. A missing class has its own
// error kind; the grant and foreign-citation cases give accessDenied.
TEST_F(ProposalServiceTest, grantAndCitationRefusals) {
    const Uuid revokedGrant = uuid(80), otherClassGrant = uuid(81), readOnlyGrant = uuid(82);
    library.addGrant(revokedGrant, proposingConnection, {classID});
    library.revokeGrant(revokedGrant);
    library.addGrant(otherClassGrant, proposingConnection, {otherClassID});
    library.addGrant(readOnlyGrant, uuid(83), {classID});

    // Four grants that must not allow a note in this class: a revoked one, one for the other
    // class, one added without naming a capability, and an ID that this test adds nowhere.
    for (Uuid grant : {revokedGrant, otherClassGrant, readOnlyGrant, uuid(84)}) {
        ProposalRequest request = noteRequest("denied");
        request.grantID = grant;
        EXPECT_EQ(proposalErrorOf([&] { service.propose(request); }), Kind::accessDenied)
            << grant.string();
    }

    ProposalRequest studyLog = noteRequest("study-log");
    studyLog.kind = ProposalKind::studyLog;
    studyLog.grantID = noteOnlyGrant;
    EXPECT_EQ(proposalErrorOf([&] { service.propose(studyLog); }), Kind::accessDenied);
    // Keeps the key "study-log" on purpose. Had the refused study log been stored, the changed
    // kind would now be an idempotency conflict instead of an accepted note.
    ProposalRequest note = studyLog;
    note.kind = ProposalKind::note;
    EXPECT_NO_THROW(service.propose(note));

    // Carries no grant, so the refusal comes from the citation: it must belong to the class that
    // the proposal is for.
    ProposalRequest foreign = noteRequest("foreign");
    SourceCitation otherClass = noteCitation();
    otherClass.classID = otherClassID;
    foreign.citations = {otherClass};
    EXPECT_EQ(proposalErrorOf([&] { service.propose(foreign); }), Kind::accessDenied);

    ProposalRequest missingClass = noteRequest("missing");
    missingClass.classID = uuid(99);
    EXPECT_EQ(proposalErrorOf([&] { service.propose(missingClass); }), Kind::classUnavailable);

    // A citation the grant may not read fails in the resolver, before the grant's own check.
    ProposalRequest outOfScope = noteRequest("scope");
    // The same revoked grant gave accessDenied above, where nothing was cited. With a citation the
    // error is a ContextServiceError, hence the other helper, which callers of propose must also
    // be ready to handle.
    outOfScope.citations = {noteCitation()};
    outOfScope.grantID = revokedGrant;
    EXPECT_EQ(testing::serviceErrorOf([&] { service.propose(outOfScope); }),
              ContextServiceError::Kind::revokedGrant);
}

// Accepting copies the proposal's content into an entry that takes over the proposal's ID. Without
// a target the entry starts at version 1 and supersedes nothing.
TEST_F(ProposalServiceTest, acceptCreatesTheEntryOnce) {
    ProposalRequest request = noteRequest("accept");
    request.citations = {noteCitation()};
    request.grantID = proposingGrant;
    const AgentProposal proposal = service.propose(request);
    EXPECT_TRUE(library.state().activities.empty());

    const ActivityEntry entry = service.accept(proposal.id);
    EXPECT_EQ(entry.id, proposal.id);
    EXPECT_EQ(entry.kind.str(), "agent_note");
    EXPECT_EQ(entry.version, 1u);
    EXPECT_EQ(entry.title, proposal.title);
    EXPECT_EQ(entry.body, proposal.body);
    EXPECT_EQ(entry.citations, proposal.citations);
    EXPECT_EQ(entry.agentIdentity, std::optional<Text>(Text("Claude")));
    EXPECT_EQ(entry.inputContextManifest, proposal.contextManifest);
    EXPECT_FALSE(entry.supersedesID);

    // Taken after the first accept, so the comparison below shows that a repeated accept returns
    // the same entry without another write.
    const std::uint64_t revision = library.state().revision;
    EXPECT_EQ(service.accept(proposal.id), entry) << "the same entry, nothing written";
    EXPECT_EQ(library.state().revision, revision);
    EXPECT_EQ(library.state().activities.size(), 1u);
    EXPECT_EQ(proposalErrorOf([&] { service.reject(proposal.id); }), Kind::alreadyReviewed);
    EXPECT_TRUE(service.pending().empty());

    const AgentProposal& stored = library.state().proposals.front();
    EXPECT_EQ(stored.state.str(), kProposalAccepted);
    EXPECT_TRUE(stored.reviewedAt);
}

// Accepted as the student saw it: a proposal another writer changed since (a new title, a
// new body) is refused before anything is written; one stored as shown is accepted.
TEST_F(ProposalServiceTest, acceptAsShownRefusesAProposalChangedSince) {
    const AgentProposal shown = service.propose(noteRequest("shown"));
    for (const auto& change : std::vector<std::function<void(AgentProposal&)>>{
             [](AgentProposal& proposal) { proposal.title = Text("Retitled"); },
             [](AgentProposal& proposal) { proposal.body = Text("Rewritten."); }}) {
        // Plays the other writer by changing the stored proposal through the repository, without
        // going through the service.
        library.repository().update([&](ContextState& state) { change(state.proposals.front()); });
        const ContextState before = library.state();
        EXPECT_EQ(proposalErrorOf([&] { service.accept(shown.id, shown); }), Kind::staleTarget);
        library.repository().refresh();
        EXPECT_EQ(library.state().revision, before.revision) << "nothing written";
        EXPECT_EQ(library.state().proposals.front().state.str(), kProposalPending);
        // Puts the proposal back as it was shown, so that the next round differs in one field
        // again and the accept after the loop finds a match.
        library.repository().update([&](ContextState& state) { state.proposals.front() = shown; });
    }
    // Succeeds although the repository was updated four times since the proposal was shown. What
    // counts is that the stored proposal matches the one passed in, not that the library was left
    // alone.
    const ActivityEntry entry = service.accept(shown.id, shown);
    EXPECT_EQ(entry.title, shown.title);
    EXPECT_EQ(library.state().proposals.front().state.str(), kProposalAccepted);
}

TEST_F(ProposalServiceTest, studyLogBecomesAnAgentStudyLog) {
    ProposalRequest request = noteRequest("log");
    request.kind = ProposalKind::studyLog;
    EXPECT_EQ(service.accept(service.propose(request).id).kind.str(), "agent_study_log");
}

TEST_F(ProposalServiceTest, rejectIsIdempotentAndFinal) {
    const AgentProposal proposal = service.propose(noteRequest("reject"));
    service.reject(proposal.id);
    const std::uint64_t revision = library.state().revision;
    EXPECT_NO_THROW(service.reject(proposal.id));
    // A second reject is no error but still writes, unlike a second accept, which leaves the
    // revision as it was.
    EXPECT_EQ(library.state().revision, revision + 1) << "every reject is one update";
    EXPECT_EQ(library.state().proposals.front().state.str(), kProposalRejected);
    EXPECT_EQ(proposalErrorOf([&] { service.accept(proposal.id); }), Kind::alreadyReviewed);
    EXPECT_EQ(proposalErrorOf([&] { service.accept(uuid(404)); }), Kind::missingProposal);
    EXPECT_EQ(proposalErrorOf([&] { service.reject(uuid(404)); }), Kind::missingProposal);
}

// A correction names the entry and the version it was written against. That version is checked
// when proposing and again when accepting, as the entry can change in between.
TEST_F(ProposalServiceTest, correctionsAgainstAChangedEntryAreStale) {
    library.addHistory(classID, entryID, uuid(41), "First version.");
    ProposalRequest correction = noteRequest("correct");
    correction.targetID = entryID;
    correction.expectedVersion = 1;
    const AgentProposal pending = service.propose(correction);

    // The student corrects the entry meanwhile: both a new proposal naming the old version
    // and the pending one are now stale.
    reviseEntry(entryID, "Second version.");
    // Needs a key of its own: with the old key and the same content it would be answered as a
    // retry of the pending proposal, and the version check would not be seen.
    ProposalRequest late = correction;
    late.idempotencyKey = "correct-late";
    EXPECT_EQ(proposalErrorOf([&] { service.propose(late); }), Kind::staleTarget);
    EXPECT_EQ(proposalErrorOf([&] { service.accept(pending.id); }), Kind::staleTarget);
    library.repository().refresh();
    EXPECT_EQ(library.state().proposals.front().state.str(), kProposalPending);

    // A target that does not exist is reported as staleTarget too, not as a kind of its own.
    ProposalRequest missing = correction;
    missing.idempotencyKey = "missing-target";
    missing.targetID = uuid(404);
    missing.expectedVersion = 2;
    EXPECT_EQ(proposalErrorOf([&] { service.propose(missing); }), Kind::staleTarget);
    ProposalRequest otherClass = correction;
    otherClass.idempotencyKey = "other-class";
    otherClass.classID = otherClassID;
    // Version 2 is the entry's current one after the revision, so the class is the one thing wrong
    // with this request.
    otherClass.expectedVersion = 2;
    EXPECT_EQ(proposalErrorOf([&] { service.propose(otherClass); }), Kind::staleTarget)
        << "the entry belongs to another class";
}

// Two corrections compete for the same version. The first accepted wins, becoming a new entry at
// version 3 + 1 = 4 that points back to the corrected one.
TEST_F(ProposalServiceTest, acceptedCorrectionSupersedesAndStalesTheOthers) {
    library.addHistory(classID, entryID, uuid(41), "Version one.");
    reviseEntry(entryID, "Version two.");
    reviseEntry(entryID, "Version three.");
    ProposalRequest first = noteRequest("first");
    first.targetID = entryID;
    first.expectedVersion = 3;
    ProposalRequest second = first;
    second.idempotencyKey = "second";
    const AgentProposal a = service.propose(first);
    const AgentProposal b = service.propose(second);

    const ActivityEntry entry = service.accept(a.id);
    EXPECT_EQ(entry.version, 4u);
    EXPECT_EQ(entry.supersedesID, entryID);
    const ActivityEntry* corrected = nullptr;
    for (const ActivityEntry& stored : library.state().activities)
        if (stored.id == entryID) corrected = &stored;
    ASSERT_TRUE(corrected);
    EXPECT_EQ(corrected->version, 3u) << "the corrected entry is left unchanged";

    // The corrected entry still stands at version 3, just as this proposal expects, so comparing
    // versions alone would let it through. It is stale because another entry now supersedes its
    // target.
    EXPECT_EQ(proposalErrorOf([&] { service.accept(b.id); }), Kind::staleTarget);
    ProposalRequest third = first;
    third.idempotencyKey = "third";
    EXPECT_EQ(proposalErrorOf([&] { service.propose(third); }), Kind::staleTarget)
        << "only the newest entry of a chain can be corrected";
}

// A correction is refused under a grant narrowed to an empty list of materials, and under one
// whose window carries 2'000 while the entry dates from 1'000.
TEST_F(ProposalServiceTest, correctionsUnderNarrowGrantsAreDenied) {
    library.addHistory(classID, entryID, uuid(41), "Entry.", Instant{1'000});
    const Uuid materialsGrant = uuid(85), windowGrant = uuid(86);
    library.addGrant(materialsGrant, proposingConnection, {classID}, std::vector<Uuid>{});
    library.addGrant(windowGrant, proposingConnection, {classID}, std::nullopt, Instant{2'000});
    for (Uuid grant : {materialsGrant, windowGrant}) {
        ProposalRequest correction = noteRequest("narrow-" + grant.string());
        correction.targetID = entryID;
        correction.expectedVersion = 1;
        correction.grantID = grant;
        EXPECT_EQ(proposalErrorOf([&] { service.propose(correction); }), Kind::accessDenied);
    }
}

// Citations are resolved again on accept, so one that was good when proposed can still block it.
// The failure must leave the proposal pending and create no entry, so that it can be reviewed
// later.
TEST_F(ProposalServiceTest, acceptFailsWhileACitationNoLongerResolves) {
    ProposalRequest request = noteRequest("broken");
    request.citations = {noteCitation()};
    const AgentProposal proposal = service.propose(request);
    removePayload(*notes.text);
    EXPECT_ANY_THROW(service.accept(proposal.id));
    library.repository().refresh();
    EXPECT_EQ(library.state().proposals.front().state.str(), kProposalPending);
    EXPECT_TRUE(library.state().activities.empty());
}

TEST_F(ProposalServiceTest, pendingIsOldestFirstThenByIDText) {
    const Instant sameInstant{5'000};
    // Deliberately out of order, so that returning the proposals as they were inserted would fail
    // the test.
    std::vector<Uuid> ids{uuid(0xB0), uuid(0xA0), uuid(0xC0)};
    library.repository().update([&](ContextState& state) {
        for (Uuid id : ids) {
            AgentProposal proposal = fixtures::proposal(id, classID);
            proposal.createdAt = sameInstant;
            state.proposals.push_back(proposal);
        }
        // Inserted after the three and given a higher ID, so its earlier time is what can bring it
        // to the front. It belongs to the other class and must be missing from the list for
        // classID.
        AgentProposal older = fixtures::proposal(uuid(0xF0), otherClassID);
        older.createdAt = Instant{4'000};
        state.proposals.push_back(older);
        // Its low ID would put it ahead of the three at the same instant if reviewed proposals
        // were listed.
        AgentProposal rejected = fixtures::proposal(uuid(0x10), classID);
        rejected.state = Text(kProposalRejected);
        rejected.reviewedAt = sameInstant;
        state.proposals.push_back(rejected);
    });
    auto idsOf = [](const std::vector<AgentProposal>& proposals) {
        std::vector<Uuid> result;
        for (const AgentProposal& proposal : proposals) result.push_back(proposal.id);
        return result;
    };
    EXPECT_EQ(idsOf(service.pending(classID)),
              (std::vector<Uuid>{uuid(0xA0), uuid(0xB0), uuid(0xC0)}));
    EXPECT_EQ(idsOf(service.pending()).front(), uuid(0xF0));
    // The three of this class and the older one of the other class make four; the rejected one is
    // left out.
    EXPECT_EQ(service.pending().size(), 4u);
}

}  // namespace proposal_service_test
}  // namespace velto
