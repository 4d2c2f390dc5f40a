#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Velto_Desktop/model/WorkspaceClassGroup.h"
#include "Velto_Desktop/model/WorkspaceRoute.h"

namespace velto {

class ContextState;
struct AgentProposal;

// What the sidebar lists, worked out from the model's values alone so that the widget only
// paints it and the order of the list can be tested without a screen.

// One line of the sidebar: a row that selects a page, or a section header above rows.
struct SidebarItem {
    enum class Kind { row, header };

    Kind kind = Kind::row;
    std::string title;
    // Rows only: the page, the second line, the symbol name and the badge count (0: none).
    std::optional<WorkspaceRoute> route;
    std::optional<std::string> subtitle;
    std::string icon;
    std::int64_t count = 0;
    // Headers of a term group only: the term the header stands for (its context menu edits and
    // archives it). A header of the classes without a term, or "Agent Access", has none.
    std::optional<AcademicTerm> term;
    bool isGroupHeader = false;

    bool operator==(const SidebarItem&) const = default;
};

// The whole list, top to bottom: the three fixed pages, each term group's header and classes,
// "Agent Access" and the two agent pages.
std::vector<SidebarItem> sidebarItems(const std::vector<WorkspaceClassGroup>& groups,
                                      const ContextState& state);
// The same with the pending proposals already counted (the mirror's index keeps the count).
std::vector<SidebarItem> sidebarItems(const std::vector<WorkspaceClassGroup>& groups,
                                      std::int64_t pendingProposals);

// The row of one class: its label as title, its title as subtitle when that says more.
SidebarItem classRow(const ClassEnrollment& enrollment);
// "No term", the term's name, or "<name> · Archived".
std::string groupHeaderTitle(const std::optional<AcademicTerm>& term);
// Proposals still waiting for the student: the state is exactly "pending".
std::int64_t pendingProposalCount(const ContextState& state);
// Exactly "pending": a state spelt any other way is a decided one.
bool isPendingProposal(const AgentProposal& proposal);
// What a screen reader says for a row: title, subtitle and "<n> pending", joined with ", ".
std::string rowAccessibleText(const SidebarItem& row);

// The pages in keyboard order, which is the order on screen.
std::vector<WorkspaceRoute> visibleRoutes(const std::vector<WorkspaceClassGroup>& groups);

// The outcome of Up or Down on the sidebar: whether the key was the sidebar's, and the page to
// focus and select (none when nothing moves).
struct SidebarMove {
    bool handled = false;
    std::optional<WorkspaceRoute> target;

    bool operator==(const SidebarMove&) const = default;
};

// Moves the focus `offset` rows from the focused one. Without a focused row (or one no longer
// listed) the key is not the sidebar's; at either end it is taken and nothing moves, so the
// focus never jumps round to the other end.
SidebarMove moveSidebarFocus(const std::vector<WorkspaceRoute>& routes,
                             const std::optional<WorkspaceRoute>& focused, int offset);

}  // namespace velto
