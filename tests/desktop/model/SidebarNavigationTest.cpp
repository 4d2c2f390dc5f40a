// What the sidebar lists and how Up and Down move through it, worked out from plain values.

#include <gtest/gtest.h>

#include "Velto_Desktop/model/SidebarNavigation.h"
#include "tests/support/ModelFixtures.h"

namespace velto {
namespace sidebar_navigation_test {

// Checks how class groups become sidebar routes and rows, and how arrow keys step through them.
// twoGroups supplies the common input; visibleRoutes flattens it into one ordered list, and
// moveSidebarFocus looks up the focused route in such a list and moves from there. sidebarItems
// builds the rows on display from the same groups and adds the headers, which the routes leave
// out, so the keys pass over them.
const Uuid kTermID = fixtures::uuid(1);
const Uuid kFirstClass = fixtures::uuid(11);
const Uuid kSecondClass = fixtures::uuid(12);
const Uuid kLoneClass = fixtures::uuid(13);

// Two groups: a term with two classes, then the classes without a term (one).
std::vector<WorkspaceClassGroup> twoGroups() {
    WorkspaceClassGroup term{
        fixtures::term(kTermID, "Fall 2026"),
        {fixtures::enrollment(kFirstClass, kTermID), fixtures::enrollment(kSecondClass, kTermID)}};
    // An empty term marks the group of classes without one; its header reads "No term".
    WorkspaceClassGroup noTerm{std::nullopt, {fixtures::enrollment(kLoneClass)}};
    return {term, noTerm};
}

TEST(SidebarNavigationTest, RoutesRunFromTheFixedPagesThroughEveryClassToTheAgentPages) {
    EXPECT_EQ(
        visibleRoutes(twoGroups()),
        (std::vector<WorkspaceRoute>{
            WorkspaceRoute::welcome(), WorkspaceRoute::capture(),
            WorkspaceRoute::universityConnections(), WorkspaceRoute::classDetail(kFirstClass),
            WorkspaceRoute::classDetail(kSecondClass), WorkspaceRoute::classDetail(kLoneClass),
            WorkspaceRoute::connections(), WorkspaceRoute::review()}));
}

// The focused route is found in the list and the offset added to its position, without wrapping.
// With classes there are eight routes: the second class at index 4 plus 1 gives the lone class at
// 5, while the last at 7 plus 1 is past the end, so focus stays.
TEST(SidebarNavigationTest, ArrowKeysMoveOneRowAndStopAtTheEnds) {
    const std::vector<WorkspaceRoute> withClasses = visibleRoutes(twoGroups());
    const std::vector<WorkspaceRoute> noClasses = visibleRoutes({});
    struct Case {
        const char* what;
        // A reference, so the lists have to be named variables that outlive the table; a temporary
        // from visibleRoutes would be gone by the time the loop runs.
        const std::vector<WorkspaceRoute>& routes;
        std::optional<WorkspaceRoute> focused;
        int offset;
        // The first value tells whether the sidebar takes the key, the second where focus goes, if
        // anywhere. At an end the key is taken with no target; the default value leaves the key to
        // others.
        SidebarMove expected;
    };
    const Case cases[] = {
        {"Up from the first row is taken and moves nothing",
         withClasses,
         WorkspaceRoute::welcome(),
         -1,
         {true, std::nullopt}},
        {"Down from the last row is taken and moves nothing",
         withClasses,
         WorkspaceRoute::review(),
         1,
         {true, std::nullopt}},
        {"no focused row: the key is not the sidebar's", withClasses, std::nullopt, 1, {}},
        {"a focused row no longer listed: not the sidebar's",
         withClasses,
         WorkspaceRoute::classDetail(fixtures::uuid(99)),
         1,
         {}},
        {"Down from Connections reaches the first class",
         withClasses,
         WorkspaceRoute::universityConnections(),
         1,
         {true, WorkspaceRoute::classDetail(kFirstClass)}},
        {"Down from the last class reaches Agent Connections",
         withClasses,
         WorkspaceRoute::classDetail(kLoneClass),
         1,
         {true, WorkspaceRoute::connections()}},
        {"Down crosses from one group into the next",
         withClasses,
         WorkspaceRoute::classDetail(kSecondClass),
         1,
         {true, WorkspaceRoute::classDetail(kLoneClass)}},
        {"Up from the first class reaches Connections",
         withClasses,
         WorkspaceRoute::classDetail(kFirstClass),
         -1,
         {true, WorkspaceRoute::universityConnections()}},
        {"without classes Down from Connections reaches Agent Connections",
         noClasses,
         WorkspaceRoute::universityConnections(),
         1,
         {true, WorkspaceRoute::connections()}},
    };
    for (const Case& each : cases) {
        EXPECT_EQ(moveSidebarFocus(each.routes, each.focused, each.offset), each.expected)
            << each.what;
    }
}

TEST(SidebarNavigationTest, ClassRowsShowTheLabelAndTheTitleOnlyWhenItSaysMore) {
    struct Case {
        const char* code;
        const char* title;
        std::string expectedTitle;
        std::optional<std::string> expectedSubtitle;
    };
    // Blanks and line breaks around the code are removed first. A code that is then empty gives
    // its place to the title, and the row has no subtitle. A title that differs from the code only
    // in case adds nothing, so "BIOLOGY" is dropped under "Biology".
    const Case cases[] = {
        {"CS 101", "Data Structures", "CS 101", "Data Structures"},
        {"  CS 101\n", "Data Structures", "CS 101", "Data Structures"},
        {" \n ", "Data Structures", "Data Structures", std::nullopt},
        {"Biology", "BIOLOGY", "Biology", std::nullopt},
    };
    for (const Case& each : cases) {
        ClassEnrollment enrollment = fixtures::enrollment(kFirstClass);
        enrollment.courseCode = each.code;
        enrollment.title = each.title;
        const SidebarItem row = classRow(enrollment);
        EXPECT_EQ(row.title, each.expectedTitle) << each.code;
        EXPECT_EQ(row.subtitle, each.expectedSubtitle) << each.code;
        EXPECT_EQ(row.icon, "book.closed");
        EXPECT_EQ(row.route, WorkspaceRoute::classDetail(kFirstClass));
    }
}

TEST(SidebarNavigationTest, TheListHasHeadersForEachGroupAndForAgentAccess) {
    std::vector<WorkspaceClassGroup> groups = twoGroups();
    // The first group is the one with a term, so dereferencing it is valid here; the group without
    // a term would have nothing to archive.
    groups.front().term->archived = true;
    std::vector<std::string> lines;
    for (const SidebarItem& item : sidebarItems(groups, ContextState{})) {
        // The prefix sets headers apart from rows, so a header turning into an ordinary row fails
        // the comparison even if its text stays the same.
        lines.push_back((item.kind == SidebarItem::Kind::header ? "# " : "") + item.title);
    }
    EXPECT_EQ(lines, (std::vector<std::string>{"Class Library", "Capture", "Connections",
                                               "# Fall 2026 \u00B7 Archived", "CS 101", "CS 101",
                                               "# No term", "CS 101", "# Agent Access",
                                               "Agent Connections", "Review Proposals"}));
}

TEST(SidebarNavigationTest, OnlyPendingProposalsAreCountedAndSpoken) {
    ContextState state;
    // The state is matched exactly, so "Pending" with a capital is not counted and these five
    // proposals give 2.
    for (const char* proposalState : {"pending", "accepted", "rejected", "Pending", "pending"}) {
        // The list grows with each pass, which makes the ids run from 50 to 54 with no duplicates.
        AgentProposal proposal =
            fixtures::proposal(fixtures::uuid(state.proposals.size() + 50), kFirstClass);
        proposal.state = proposalState;
        state.proposals.push_back(proposal);
    }
    // Relies on the review row being the last one in the list.
    const SidebarItem review = sidebarItems({}, state).back();
    EXPECT_EQ(review.count, 2);
    EXPECT_EQ(rowAccessibleText(review), "Review Proposals, 2 pending");

    for (AgentProposal& proposal : state.proposals) proposal.state = "accepted";
    // With nothing pending the count is 0, and the spoken text leaves out the number altogether.
    EXPECT_EQ(sidebarItems({}, state).back().count, 0);
    EXPECT_EQ(rowAccessibleText(sidebarItems({}, state).back()), "Review Proposals");
    // A row without a count is read as its title followed by its subtitle, separated by a comma.
    EXPECT_EQ(rowAccessibleText(classRow(fixtures::enrollment(kFirstClass))),
              "CS 101, " + fixtures::enrollment(kFirstClass).title);
}

}  // namespace sidebar_navigation_test
}  // namespace velto
