/*
 * Turns the class groups and the pending count into the sidebar's flat list of rows and headers,
 * and separately into the routes the keyboard walks. Both walk the groups in the order given,
 * between the same fixed pages, so a page added, removed or moved in sidebarItems needs the same
 * change in visibleRoutes, or Up and Down would no longer follow the screen. Nothing is kept
 * between calls.
 */
#include "Velto_Desktop/model/SidebarNavigation.h"

#include <algorithm>

#include "Velto_Desktop/model/ClassLabel.h"
#include "core/model/Agents.h"
#include "core/model/ContextState.h"
#include "platform/Text.h"

namespace velto {

namespace {

// The kind stays at its default, row; a count left at 0 means no badge.
SidebarItem pageRow(WorkspaceRoute route, std::string title, std::string icon,
                    std::int64_t count = 0) {
    SidebarItem row;
    row.route = route;
    row.title = std::move(title);
    row.icon = std::move(icon);
    row.count = count;
    return row;
}

// The route stays empty, since a header selects no page.
SidebarItem header(std::string title) {
    SidebarItem item;
    item.kind = SidebarItem::Kind::header;
    item.title = std::move(title);
    return item;
}

}  // namespace

SidebarItem classRow(const ClassEnrollment& enrollment) {
    SidebarItem row =
        pageRow(WorkspaceRoute::classDetail(enrollment.id), classLabel(enrollment), "book.closed");
    // A blank code leaves the row without a subtitle, as does one that differs from the title only
    // in case: "Biology" with "biology" gives none, "CS 9" with "Algorithms" gives "Algorithms".
    const std::string code = trimWhitespace(enrollment.courseCode);
    if (!code.empty() && !equalIgnoringCase(code, enrollment.title))
        row.subtitle = enrollment.title;
    return row;
}

std::string groupHeaderTitle(const std::optional<AcademicTerm>& term) {
    if (!term) return "No term";
    if (term->archived) return term->name + " \u00B7 Archived";
    return term->name;
}

std::int64_t pendingProposalCount(const ContextState& state) {
    // Passes over every proposal; callers that already hold the count use the other sidebarItems
    // overload and avoid this.
    return std::count_if(state.proposals.begin(), state.proposals.end(), isPendingProposal);
}

bool isPendingProposal(const AgentProposal& proposal) {
    return std::string_view(proposal.state) == "pending";
}

std::string rowAccessibleText(const SidebarItem& row) {
    std::string text = row.title;
    if (row.subtitle) text += ", " + *row.subtitle;
    // A count of 3 on "Review Proposals" reads "Review Proposals, 3 pending"; at 0 the count is
    // left out.
    if (row.count >= 1) text += ", " + std::to_string(row.count) + " pending";
    return text;
}

std::vector<SidebarItem> sidebarItems(const std::vector<WorkspaceClassGroup>& groups,
                                      const ContextState& state) {
    return sidebarItems(groups, pendingProposalCount(state));
}

std::vector<SidebarItem> sidebarItems(const std::vector<WorkspaceClassGroup>& groups,
                                      std::int64_t pendingProposals) {
    std::vector<SidebarItem> items{
        pageRow(WorkspaceRoute::welcome(), "Class Library", "square.grid.2x2"),
        pageRow(WorkspaceRoute::capture(), "Capture", "mic"),
        pageRow(WorkspaceRoute::universityConnections(), "Connections", "link"),
    };
    for (const WorkspaceClassGroup& group : groups) {
        SidebarItem groupHeader = header(groupHeaderTitle(group.term));
        groupHeader.term = group.term;
        // Set for the group without a term too, whose `term` is empty: this flag is what tells its
        // header from "Agent Access".
        groupHeader.isGroupHeader = true;
        items.push_back(std::move(groupHeader));
        for (const ClassEnrollment& enrollment : group.classes)
            items.push_back(classRow(enrollment));
    }
    items.push_back(header("Agent Access"));
    items.push_back(pageRow(WorkspaceRoute::connections(), "Agent Connections",
                            "point.3.connected.trianglepath.dotted"));
    items.push_back(pageRow(WorkspaceRoute::review(), "Review Proposals", "checkmark.bubble",
                            pendingProposals));
    return items;
}

// Headers have no route and are left out, so moving by one steps over them from the last class of
// a group to the first of the next.
std::vector<WorkspaceRoute> visibleRoutes(const std::vector<WorkspaceClassGroup>& groups) {
    std::vector<WorkspaceRoute> routes{WorkspaceRoute::welcome(), WorkspaceRoute::capture(),
                                       WorkspaceRoute::universityConnections()};
    for (const WorkspaceClassGroup& group : groups)
        for (const ClassEnrollment& enrollment : group.classes)
            routes.push_back(WorkspaceRoute::classDetail(enrollment.id));
    routes.push_back(WorkspaceRoute::connections());
    routes.push_back(WorkspaceRoute::review());
    return routes;
}

SidebarMove moveSidebarFocus(const std::vector<WorkspaceRoute>& routes,
                             const std::optional<WorkspaceRoute>& focused, int offset) {
    if (!focused) return {};
    auto position = std::find(routes.begin(), routes.end(), *focused);
    if (position == routes.end()) return {};
    // Signed, so that a step above the first row gives -1 rather than wrapping to a huge index.
    const auto target = (position - routes.begin()) + static_cast<std::ptrdiff_t>(offset);
    // With two classes there are seven routes: from the last, at 6, an offset of 1 gives 7, which
    // is past the end, so the key is handled without a target.
    if (target < 0 || target >= static_cast<std::ptrdiff_t>(routes.size())) return {true, {}};
    return {true, routes[static_cast<std::size_t>(target)]};
}

}  // namespace velto
