#include "Velto_Desktop/lectures/model/LectureLibrary.h"

#include <algorithm>
#include <numeric>
#include <unordered_map>

#include "Velto_Desktop/model/DesktopHost.h"
#include "Velto_Desktop/model/DisplayText.h"
#include "Velto_Desktop/model/LectureFeed.h"
#include "Velto_Desktop/model/WorkspaceModel.h"
#include "core/model/ContextState.h"
#include "platform/Calendar.h"
#include "platform/Text.h"

namespace velto {

namespace {

// One day: a generation older than this no longer says much about the server.
constexpr double kStaleAfterSeconds = 86'400;

// The sort keys of the names seen, kept for the next listing: a key costs a collation of the
// name, and a class of many recordings is listed again after every change of the library.
// Bounded, and used on the main thread only (the views' listings).
constexpr std::size_t kMaximumKeptSortKeys = 400'000;

std::unordered_map<std::string, std::string>& keptSortKeys() {
    static std::unordered_map<std::string, std::string> keys;
    return keys;
}

// Called before a listing, never during one: the keys' references stay valid while it sorts.
void trimSortKeys() {
    if (keptSortKeys().size() >= kMaximumKeptSortKeys) keptSortKeys().clear();
}

const std::string& lectureSortKey(const std::string& filename) {
    auto [found, added] = keptSortKeys().try_emplace(filename);
    if (added) found->second = localizedStandardSortKey(filename);
    return found->second;
}

// A change of at most this many listed recordings is merged into the previous order; more are
// sorted afresh.
constexpr std::size_t kMaximumMergedRecordings = 256;

// The last listing made by any tab, so a tab shown again for the same document starts from it.
// Main thread only, like the sort keys.
std::shared_ptr<const LectureListing>& lastListing() {
    static std::shared_ptr<const LectureListing> listing;
    return listing;
}

std::vector<const LectureRecording*> listingMembers(const ContextState& state, const Uuid& classID,
                                                    bool showUnassigned) {
    std::vector<const LectureRecording*> members;
    for (const LectureRecording& recording : state.recordings) {
        const bool ofThisClass = recording.classID == classID;
        const bool unassigned = showUnassigned && !recording.classID;
        if (ofThisClass || unassigned) members.push_back(&recording);
    }
    return members;
}

// Display order as positions in `members`: names descending, the library's order among names
// that compare the same.
std::vector<std::size_t> sortedPositions(const std::vector<const LectureRecording*>& members) {
    trimSortKeys();
    std::vector<const std::string*> keys;
    keys.reserve(members.size());
    for (const LectureRecording* recording : members)
        keys.push_back(&lectureSortKey(recording->filename));
    std::vector<std::size_t> order(members.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [&keys](std::size_t a, std::size_t b) { return *keys[b] < *keys[a]; });
    return order;
}

// `previous`'s order with the positions between `start` and its `end` replaced by those of
// `members` between `start` and `end`, each placed by a binary search. None when too many
// changed to be worth it.
std::optional<std::vector<std::size_t>> mergedPositions(
    const LectureListing& previous, const std::vector<const LectureRecording*>& members,
    std::size_t start, std::size_t previousEnd, std::size_t end) {
    if ((previousEnd - start) + (end - start) > kMaximumMergedRecordings) return std::nullopt;
    trimSortKeys();
    // The kept ones in their old order; those after the change move by the change in size.
    const std::ptrdiff_t shift =
        std::ptrdiff_t(members.size()) - std::ptrdiff_t(previous.members.size());
    std::vector<std::size_t> order;
    order.reserve(members.size());
    for (std::size_t position : previous.order) {
        if (position < start)
            order.push_back(position);
        else if (position >= previousEnd)
            order.push_back(std::size_t(std::ptrdiff_t(position) + shift));
    }
    const auto before = [&members](std::size_t a, std::size_t b) {
        const std::string& keyA = lectureSortKey(members[a]->filename);
        const std::string& keyB = lectureSortKey(members[b]->filename);
        if (keyA != keyB) return keyB < keyA;
        return a < b;
    };
    for (std::size_t position = start; position < end; ++position)
        order.insert(std::upper_bound(order.begin(), order.end(), position, before), position);
    return order;
}

}  // namespace

CommonEnds commonEnds(const std::vector<Uuid>& old, const std::vector<Uuid>& now) {
    const std::size_t shorter = std::min(old.size(), now.size());
    CommonEnds ends;
    while (ends.start < shorter && old[ends.start] == now[ends.start]) ++ends.start;
    while (ends.tail < shorter - ends.start &&
           old[old.size() - 1 - ends.tail] == now[now.size() - 1 - ends.tail])
        ++ends.tail;
    return ends;
}

std::vector<const LectureRecording*> listedRecordings(const ContextState& state,
                                                      const Uuid& classID, bool showUnassigned) {
    const std::vector<const LectureRecording*> listed =
        listingMembers(state, classID, showUnassigned);
    std::vector<const LectureRecording*> sorted;
    sorted.reserve(listed.size());
    for (std::size_t index : sortedPositions(listed)) sorted.push_back(listed[index]);
    return sorted;
}

std::shared_ptr<const LectureListing> listLectures(std::shared_ptr<const ContextState> document,
                                                   const Uuid& classID, bool showUnassigned,
                                                   const LectureListing* previous, bool* changed) {
    auto listing = std::make_shared<LectureListing>();
    listing->classID = classID;
    listing->showUnassigned = showUnassigned;
    listing->members = listingMembers(*document, classID, showUnassigned);
    const std::vector<const LectureRecording*>& members = listing->members;
    listing->memberIDs.reserve(members.size());
    for (const LectureRecording* recording : members) listing->memberIDs.push_back(recording->id);
    const std::vector<Uuid>& ids = listing->memberIDs;
    const bool comparable =
        previous && previous->classID == classID && previous->showUnassigned == showUnassigned;
    std::optional<std::vector<std::size_t>> order;
    if (comparable) {
        // The unchanged runs at both ends of the library's order. A recording keeps its file
        // name for good (the library refuses to change it), so its id says it is the same.
        const std::vector<Uuid>& old = previous->memberIDs;
        const auto [start, tail] = commonEnds(old, ids);
        const std::size_t previousEnd = old.size() - tail;
        const std::size_t end = ids.size() - tail;
        if (changed) *changed = start != previousEnd || start != end;
        order = mergedPositions(*previous, members, start, previousEnd, end);
    } else if (changed) {
        *changed = true;
    }
    listing->order = order ? std::move(*order) : sortedPositions(members);
    listing->sorted.reserve(members.size());
    listing->sortedIDs.reserve(members.size());
    for (std::size_t position : listing->order) {
        listing->sorted.push_back(members[position]);
        listing->sortedIDs.push_back(ids[position]);
    }
    listing->document = std::move(document);
    return listing;
}

LectureRowText lectureRowText(const LectureRecording& recording) {
    LectureRowText row;
    row.filename = agentText(recording.filename);
    row.unassigned = !recording.classID;
    row.caption = row.unassigned ? QStringLiteral("Unassigned \u00B7 review class association")
                                 : agentText(recording.status.processing);
    // Only the two words the feed uses for it; anything else is shown as reported.
    const std::string& available = recording.status.transcriptAvailable;
    row.content = available == "available" || available == "yes"
                      ? QStringLiteral("Transcript available")
                      : QStringLiteral("Content: ") + agentText(available);
    return row;
}

FeedStatusText feedStatusText(const ContextState& state, Instant now, std::string_view zone,
                              std::string_view locale) {
    FeedStatusText status;
    if (!state.feedGeneration) {
        status.detail = "No server generation imported. Local recordings still appear here.";
        return status;
    }
    const Instant exportedAt = state.feedGeneration->exportedAt;
    status.exportedLine =
        "Feed exported " + formatDateLabel(exportedAt, DateLabelStyle::abbreviated,
                                           TimeLabelStyle::shortened, zone, locale);
    const double age = now.secondsSinceReferenceDate - exportedAt.secondsSinceReferenceDate;
    status.detail = age > kStaleAfterSeconds
                        ? "Cached feed is stale. Current server activity is unknown."
                        : "Last verified complete generation";
    return status;
}

namespace {

// Whole megabytes, what is done rounded down and the total up, so a step ends at its total and
// never shows more than it has.
std::string megabytesOf(std::uint64_t doneBytes, std::uint64_t totalBytes) {
    constexpr std::uint64_t kMegabyte = 1'000'000;
    return std::to_string(doneBytes / kMegabyte) + " of " +
           std::to_string((totalBytes + kMegabyte - 1) / kMegabyte) + " MB";
}

int percentOf(std::uint64_t doneBytes, std::uint64_t totalBytes, int from, int to) {
    if (totalBytes == 0) return from;
    const double share = double(std::min(doneBytes, totalBytes)) / double(totalBytes);
    return from + int(share * double(to - from));
}

}  // namespace

FeedImportProgressText feedImportProgressText(const FeedImportProgress& progress) {
    const std::string lead = "Importing the lecture feed generation";
    using Step = FeedImportProgress::Step;
    switch (progress.step) {
        case Step::checking:
            if (progress.totalBytes == 0) return {lead + "\u2026", 0};
            return {lead + ": checking transcripts, " +
                        megabytesOf(progress.doneBytes, progress.totalBytes),
                    percentOf(progress.doneBytes, progress.totalBytes, 0, 45)};
        case Step::storing:
            return {lead + ": storing transcripts, " +
                        megabytesOf(progress.doneBytes, progress.totalBytes),
                    percentOf(progress.doneBytes, progress.totalBytes, 45, 90)};
        case Step::saving:
            return {lead + ": adding it to the library\u2026", 95};
    }
    return {lead + "\u2026", 0};
}

LectureLibrary::LectureLibrary(WorkspaceModel& model, Uuid classID,
                               std::optional<Uuid>& selectedRecordingID, bool& showUnassigned)
    : model_(model),
      classID_(classID),
      selectedRecordingID_(selectedRecordingID),
      showUnassigned_(showUnassigned) {}

std::vector<const LectureRecording*> LectureLibrary::recordings() const {
    return listing()->sorted;
}

std::shared_ptr<const LectureListing> LectureLibrary::listing() const {
    const bool current = listing_ && listing_->document.get() == &model_.state() &&
                         listing_->classID == classID_ &&
                         listing_->showUnassigned == showUnassigned_;
    if (current) return listing_;
    // A tab made anew starts from the last listing of any tab.
    const LectureListing* previous = listing_ ? listing_.get() : lastListing().get();
    bool changed = false;
    listing_ = listLectures(model_.stateSnapshot(), classID_, showUnassigned_, previous, &changed);
    listingChanged_ = listingChanged_ || changed;
    lastListing() = listing_;
    return listing_;
}

const LectureRecording* LectureLibrary::selectedRecording() const {
    if (!selectedRecordingID_) return nullptr;
    const std::shared_ptr<const LectureListing> listed = listing();
    const auto found =
        std::find(listed->sortedIDs.begin(), listed->sortedIDs.end(), *selectedRecordingID_);
    if (found == listed->sortedIDs.end()) return nullptr;
    return listed->sorted[std::size_t(found - listed->sortedIDs.begin())];
}

void LectureLibrary::setShowUnassigned(bool show) {
    showUnassigned_ = show;
}

bool LectureLibrary::followListing() {
    listing();
    const bool firstLook = !followed_;
    const bool changed = !firstLook && listingChanged_;
    followed_ = true;
    listingChanged_ = false;
    if (!changed || !selectedRecordingID_) return false;
    if (selectedRecording()) return false;
    selectedRecordingID_.reset();
    return true;
}

void LectureLibrary::importLatestSyncedGeneration() {
    if (!model_.repository()) return;
    model_.feed().importFeed(model_.rootURL() / WorkspaceModel::kFeedFolderName);
}

void LectureLibrary::chooseFeed() {
    if (!model_.repository()) return;
    std::optional<std::filesystem::path> folder = model_.host().chooseFolder(kChooseFeedTitle);
    if (!folder || folder->empty()) return;
    model_.feed().importFeed(*folder);
}

}  // namespace velto
