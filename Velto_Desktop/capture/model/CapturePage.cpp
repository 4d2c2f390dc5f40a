/*
 * Derives the capture page in two steps. The model and its capture hand-off are first copied into
 * plain inputs, and the page is then computed from those inputs alone. Within that second step the
 * order matters: the groups and classes come first, then the selected class, and the row, body and
 * picker entries are read off them. The current picker entry is looked up later, from the finished
 * page.
 */
#include "Velto_Desktop/capture/model/CapturePage.h"

#include <algorithm>

#include "Velto_Desktop/model/CaptureHandOff.h"
#include "Velto_Desktop/model/WorkspaceModel.h"
#include "capture/CaptureCoordinator.h"
#include "core/model/Lookups.h"

namespace velto {

namespace {

constexpr const char* kSeparator = " \u00b7 ";

std::string sectionHeader(const WorkspaceClassGroup& group) {
    if (!group.term) return "No term";
    if (group.term->archived) return group.term->name + kSeparator + "Archived";
    return group.term->name;
}

// An absent id finds nothing, so callers can pass an optional straight in and fall through to
// their next case.
const ClassEnrollment* findClass(const std::vector<ClassEnrollment>& classes,
                                 const std::optional<Uuid>& id) {
    return id ? findByID(classes, *id) : nullptr;
}

}  // namespace

std::string captureEntryText(const ClassEnrollment& enrollment) {
    std::string label = enrollment.displayLabel();
    if (enrollment.section.empty()) return label;
    if (label.empty()) return enrollment.section;
    return label + kSeparator + enrollment.section;
}

CapturePageInputs CapturePageInputs::of(const WorkspaceModel& model) {
    CapturePageInputs inputs;
    inputs.visibleClassGroups = model.visibleClassGroups();
    inputs.allClasses = model.state().classes;
    inputs.captureInProgress = model.captureHandOff().inProgress();
    inputs.captureClassID = model.captureHandOff().classID();
    // Without a coordinator, captureExists stays false and no session class is set.
    if (const CaptureCoordinator* capture = model.captureHandOff().coordinator()) {
        inputs.captureExists = true;
        if (capture->activeSession())
            inputs.sessionClassID = capture->activeSession()->academicClassID;
    }
    return inputs;
}

CapturePage CapturePage::of(const CapturePageInputs& inputs) {
    CapturePage page;
    for (const WorkspaceClassGroup& group : inputs.visibleClassGroups) {
        // An empty group is dropped, so the picker gets no header without entries below it.
        if (group.classes.empty()) continue;
        page.groups.push_back(group);
        page.classes.insert(page.classes.end(), group.classes.begin(), group.classes.end());
    }
    page.activeClassID = inputs.sessionClassID ? inputs.sessionClassID : inputs.captureClassID;

    // The class shown: while capturing, the recorded one among all classes of the library;
    // otherwise the chosen one among the visible classes, or the only one there is.
    if (inputs.captureInProgress) {
        // A recorded class that the library lacks leaves the selection empty; falling back to a
        // visible class would show the wrong one as being recorded.
        if (const ClassEnrollment* found = findClass(inputs.allClasses, page.activeClassID))
            page.selected = *found;
    } else if (const ClassEnrollment* found = findClass(page.classes, inputs.captureClassID)) {
        page.selected = *found;
    } else if (page.classes.size() == 1) {
        page.selected = page.classes.front();
    }

    if (inputs.captureInProgress) {
        page.classRow = page.selected ? ClassRow::readOnly : ClassRow::none;
    } else {
        page.classRow = page.classes.empty() ? ClassRow::none : ClassRow::picker;
    }

    if (page.selected) {
        page.body = Body::classCapture;
    } else if (inputs.captureInProgress && inputs.captureExists) {
        page.body = Body::captureBlock;
    } else {
        page.body = page.classes.empty() ? Body::noClasses : Body::chooseClass;
    }

    // A lone class is already selected when nothing is captured, so the prompt entry is added from
    // two classes up.
    if (page.classes.size() >= 2) {
        page.pickerEntries.push_back({CaptureClassEntry::Kind::choose, "Choose a class", {}});
    }
    for (const WorkspaceClassGroup& group : page.groups) {
        page.pickerEntries.push_back({CaptureClassEntry::Kind::section, sectionHeader(group), {}});
        for (const ClassEnrollment& enrollment : group.classes) {
            page.pickerEntries.push_back(
                {CaptureClassEntry::Kind::classEntry, captureEntryText(enrollment), enrollment.id});
        }
    }
    return page;
}

// With nothing selected, the empty id matches the prompt entry. Headers have an empty id too, so
// they are skipped. With two classes in one group, no selection gives 0 and the first class gives
// 2, after prompt and header.
std::optional<std::size_t> CapturePage::currentEntry() const {
    const std::optional<Uuid> shown = selected ? std::optional(selected->id) : std::nullopt;
    for (std::size_t i = 0; i < pickerEntries.size(); ++i) {
        const CaptureClassEntry& entry = pickerEntries[i];
        if (entry.kind == CaptureClassEntry::Kind::section) continue;
        if (entry.classID == shown) return i;
    }
    return std::nullopt;
}

}  // namespace velto
