#include "Velto_Desktop/lectures/model/LectureLibrary.h"

#include <algorithm>
#include <numeric>
#include <unordered_map>

#include "Velto_Desktop/model/DesktopHost.h"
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

const std::string& lectureSortKey(const std::string& filename) {
    static std::unordered_map<std::string, std::string> keys;
    if (keys.size() >= kMaximumKeptSortKeys) keys.clear();
    auto [found, added] = keys.try_emplace(filename);
    if (added) found->second = localizedStandardSortKey(filename);
    return found->second;
}

}  // namespace

std::vector<const LectureRecording*> listedRecordings(const ContextState& state,
                                                      const Uuid& classID, bool showUnassigned) {
    std::vector<const LectureRecording*> listed;
    for (const LectureRecording& recording : state.recordings) {
        const bool ofThisClass = recording.classID == classID;
        const bool unassigned = showUnassigned && !recording.classID;
        if (ofThisClass || unassigned) listed.push_back(&recording);
    }
    // Each name's sort key once; descending, stable for names that compare the same.
    std::vector<const std::string*> keys;
    keys.reserve(listed.size());
    for (const LectureRecording* recording : listed)
        keys.push_back(&lectureSortKey(recording->filename));
    std::vector<std::size_t> order(listed.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [&keys](std::size_t a, std::size_t b) { return *keys[b] < *keys[a]; });
    std::vector<const LectureRecording*> sorted;
    sorted.reserve(listed.size());
    for (std::size_t index : order) sorted.push_back(listed[index]);
    return sorted;
}

LectureRowText lectureRowText(const LectureRecording& recording) {
    LectureRowText row;
    row.filename = recording.filename;
    row.unassigned = !recording.classID;
    row.caption =
        row.unassigned ? "Unassigned \u00B7 review class association" : recording.status.processing;
    // Only the two words the feed uses for it; anything else is shown as reported.
    const std::string& available = recording.status.transcriptAvailable;
    row.content = available == "available" || available == "yes" ? "Transcript available"
                                                                 : "Content: " + available;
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

LectureLibrary::LectureLibrary(WorkspaceModel& model, Uuid classID,
                               std::optional<Uuid>& selectedRecordingID, bool& showUnassigned)
    : model_(model),
      classID_(classID),
      selectedRecordingID_(selectedRecordingID),
      showUnassigned_(showUnassigned) {}

std::vector<const LectureRecording*> LectureLibrary::recordings() const {
    return listedRecordings(model_.state(), classID_, showUnassigned_);
}

const LectureRecording* LectureLibrary::selectedRecording() const {
    if (!selectedRecordingID_) return nullptr;
    // Listed exactly when the listing's rule admits it; no need to sort the list for that.
    for (const LectureRecording& recording : model_.state().recordings) {
        if (recording.id != *selectedRecordingID_) continue;
        const bool listed =
            recording.classID == classID_ || (showUnassigned_ && !recording.classID);
        return listed ? &recording : nullptr;
    }
    return nullptr;
}

void LectureLibrary::setShowUnassigned(bool show) {
    showUnassigned_ = show;
}

bool LectureLibrary::followListing() {
    return followListing(recordings());
}

bool LectureLibrary::followListing(const std::vector<const LectureRecording*>& listed) {
    std::vector<Uuid> ids;
    ids.reserve(listed.size());
    for (const LectureRecording* recording : listed) ids.push_back(recording->id);
    const bool firstLook = !lastListedIDs_;
    const bool changed = !firstLook && *lastListedIDs_ != ids;
    lastListedIDs_ = ids;
    if (!changed || !selectedRecordingID_) return false;
    if (std::find(ids.begin(), ids.end(), *selectedRecordingID_) != ids.end()) return false;
    selectedRecordingID_.reset();
    return true;
}

void LectureLibrary::importLatestSyncedGeneration() {
    if (!model_.repository()) return;
    model_.importFeed(model_.rootURL() / WorkspaceModel::kFeedFolderName);
}

void LectureLibrary::chooseFeed() {
    if (!model_.repository()) return;
    std::optional<std::filesystem::path> folder = model_.host().chooseFolder(kChooseFeedTitle);
    if (!folder || folder->empty()) return;
    model_.importFeed(*folder);
}

}  // namespace velto
