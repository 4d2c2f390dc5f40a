/*
 * Keeps the raw value and the display name of each Canvas item kind in one table, which is scanned
 * from the top for lookups by kind and by raw value alike.
 */
#include "services/university/CanvasItemKind.h"

namespace velto {

namespace {

struct KindRow {
    CanvasItemKind kind;
    std::string_view rawValue;
    std::string_view displayName;
};

// A new kind needs a row here and a higher count; without the row, rowOf falls back to the first
// one and the kind passes for "assignments".
constexpr std::array<KindRow, 9> kKindRows = {{
    {CanvasItemKind::assignments, "assignments", "Assignments"},
    {CanvasItemKind::quizzes, "quizzes", "Quizzes"},
    {CanvasItemKind::files, "files", "Files"},
    {CanvasItemKind::pages, "pages", "Pages"},
    {CanvasItemKind::syllabus, "syllabus", "Syllabus"},
    {CanvasItemKind::modules, "modules", "Modules"},
    {CanvasItemKind::discussionTopics, "discussion_topics", "Discussions"},
    {CanvasItemKind::announcements, "announcements", "Announcements"},
    {CanvasItemKind::calendarEvents, "calendar_events", "Calendar events"},
}};

const KindRow& rowOf(CanvasItemKind kind) {
    for (const KindRow& row : kKindRows)
        if (row.kind == kind) return row;
    return kKindRows.front();  // unreachable: every case has a row
}

}  // namespace

std::string_view rawValue(CanvasItemKind kind) {
    return rowOf(kind).rawValue;
}

std::string_view displayName(CanvasItemKind kind) {
    return rowOf(kind).displayName;
}

std::optional<CanvasItemKind> canvasItemKindFromRawValue(std::string_view text) {
    // The match is exact and covers raw values only, so "Discussions" finds nothing while
    // "discussion_topics" does.
    for (const KindRow& row : kKindRows)
        if (row.rawValue == text) return row.kind;
    return std::nullopt;
}

}  // namespace velto
