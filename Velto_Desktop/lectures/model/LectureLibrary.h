#pragma once

#include <QString>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/model/Lectures.h"
#include "platform/Instant.h"
#include "platform/Uuid.h"
#include "services/feed/FeedImporter.h"

namespace velto {

class ContextState;
class WorkspaceModel;

// The recordings a class's Lectures tab lists: the class's own, and the ones without a class
// while "Unassigned" is on (retired ones too, never another class's), by file name descending
// in the file manager's order ("Week 10" before "Week 9"); names that compare the same keep
// the library's order. Pointers into `state`, valid while it is.
std::vector<const LectureRecording*> listedRecordings(const ContextState& state,
                                                      const Uuid& classID, bool showUnassigned);

// A class's listing kept with the document it was drawn from, so the listing of the next
// document can merge the few recordings that changed into it instead of sorting them all again.
// How many ids `old` and `now` share at their start and, after that, at their end: what lies
// between is what changed.
struct CommonEnds {
    std::size_t start = 0;
    std::size_t tail = 0;
};
CommonEnds commonEnds(const std::vector<Uuid>& old, const std::vector<Uuid>& now);

struct LectureListing {
    std::shared_ptr<const ContextState> document;
    Uuid classID;
    bool showUnassigned = false;
    // The listed recordings in the library's order, and the same in display order, each
    // beside their ids (kept side by side, so listings compare without reading the records).
    std::vector<const LectureRecording*> members;
    std::vector<Uuid> memberIDs;
    std::vector<const LectureRecording*> sorted;
    std::vector<Uuid> sortedIDs;
    // `sorted` as positions in `members`.
    std::vector<std::size_t> order;
};

// The listing of `document` as listedRecordings() orders it. With `previous` of the same class
// and switch, only the recordings between the longest unchanged run at the start and the one
// at the end of the library's order are placed anew. `changed` (when given) is set to whether
// the listed recordings may differ from `previous`'s.
std::shared_ptr<const LectureListing> listLectures(std::shared_ptr<const ContextState> document,
                                                   const Uuid& classID, bool showUnassigned,
                                                   const LectureListing* previous,
                                                   bool* changed = nullptr);

// The three lines of a recording's row in the list. What the feed wrote (the file name and
// the facts) shows its invisible characters as marks.
struct LectureRowText {
    QString filename;
    // "Unassigned · review class association" (shown as a warning) or the processing fact.
    QString caption;
    bool unassigned = false;
    // "Transcript available" or "Content: <fact>".
    QString content;
    bool operator==(const LectureRowText&) const = default;
};
LectureRowText lectureRowText(const LectureRecording& recording);

// The header's account of the last imported lecture-feed generation.
struct FeedStatusText {
    // "Feed exported <date>"; none before the first import.
    std::optional<std::string> exportedLine;
    // The line under it, or the sentence that says nothing was imported yet.
    std::string detail;
};
// `now` is read when the header is drawn: a generation more than one day old is stale, one
// exported in the future is not. Dates in `zone` and `locale` (empty: the user's).
FeedStatusText feedStatusText(const ContextState& state, Instant now, std::string_view zone = {},
                              std::string_view locale = {});

// The header's line while a feed generation imports, and how far it has come in per cent: its
// transcripts checked (up to 45), then stored (up to 90), then the library update (95).
struct FeedImportProgressText {
    std::string line;
    int percent = 0;
    bool operator==(const FeedImportProgressText&) const = default;
};
FeedImportProgressText feedImportProgressText(const FeedImportProgress& progress);

// What the Lectures tab does besides showing: keeps the page's selected recording valid as the
// list changes, and runs the two manual feed imports. The selection and the "Unassigned" switch
// belong to the class page (references it hands over and outlives this object with).
class LectureLibrary {
  public:
    static constexpr const char* kChooseFeedTitle = "Choose Desktop Snapshot Feed";

    LectureLibrary(WorkspaceModel& model, Uuid classID, std::optional<Uuid>& selectedRecordingID,
                   bool& showUnassigned);

    const Uuid& classID() const { return classID_; }
    std::vector<const LectureRecording*> recordings() const;
    // The same without a copy, valid until the next call; the document it points into is
    // listing()->document.
    std::shared_ptr<const LectureListing> listing() const;
    // The selected recording when it is listed; none otherwise.
    const LectureRecording* selectedRecording() const;

    std::optional<Uuid>& selectedRecordingID() { return selectedRecordingID_; }
    bool showUnassigned() const { return showUnassigned_; }
    void setShowUnassigned(bool show);

    // Call whenever the list may have changed (a new library document, the switch). The first
    // call only remembers the list; later ones clear a selection that is no longer listed when
    // the listed ids changed. True when the selection was cleared.
    bool followListing();

    // "Import Latest Synced Generation": the library's own Feed folder.
    void importLatestSyncedGeneration();
    // "Choose Feed Folder…": a folder from the open panel; cancelling does nothing.
    void chooseFeed();

  private:
    WorkspaceModel& model_;
    Uuid classID_;
    std::optional<Uuid>& selectedRecordingID_;
    bool& showUnassigned_;
    mutable std::shared_ptr<const LectureListing> listing_;
    // Whether the listing changed since the last followListing(), and whether there was one.
    mutable bool listingChanged_ = false;
    bool followed_ = false;
};

}  // namespace velto
