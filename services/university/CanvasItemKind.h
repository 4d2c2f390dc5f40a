#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace velto {

// The kinds of Canvas course content the student can browse. The raw value is the name of
// the Canvas API collection; announcements are nevertheless listed from
// "discussion_topics" and calendar events from the user-level "calendar_events" collection.
enum class CanvasItemKind {
    assignments,
    quizzes,
    files,
    pages,
    syllabus,
    modules,
    discussionTopics,
    announcements,
    calendarEvents,
};

// Every kind, in the order the source browser's picker offers them.
inline constexpr std::array<CanvasItemKind, 9> kAllCanvasItemKinds = {
    CanvasItemKind::assignments,
    CanvasItemKind::quizzes,
    CanvasItemKind::files,
    CanvasItemKind::pages,
    CanvasItemKind::syllabus,
    CanvasItemKind::modules,
    CanvasItemKind::discussionTopics,
    CanvasItemKind::announcements,
    CanvasItemKind::calendarEvents,
};

// "discussion_topics" for discussionTopics.
std::string_view rawValue(CanvasItemKind kind);
// "Discussions" for discussionTopics.
std::string_view displayName(CanvasItemKind kind);
// The kind of exactly this raw value (case-sensitive: "Assignments" is no kind).
std::optional<CanvasItemKind> canvasItemKindFromRawValue(std::string_view text);

}  // namespace velto
