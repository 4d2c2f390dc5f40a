#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Velto_Desktop/model/WorkspaceClassGroup.h"

namespace velto {

class WorkspaceModel;

// One entry of the capture page's class picker.
struct CaptureClassEntry {
    enum class Kind { choose, section, classEntry };
    Kind kind = Kind::classEntry;
    std::string text;
    std::optional<Uuid> classID;  // the class an entry picks; none for "Choose a class"

    bool operator==(const CaptureClassEntry&) const = default;
};

// What the capture page reads of the model.
struct CapturePageInputs {
    std::vector<WorkspaceClassGroup> visibleClassGroups;
    std::vector<ClassEnrollment> allClasses;  // the library's, archived and hidden ones too
    bool captureInProgress = false;
    bool captureExists = false;
    std::optional<Uuid> sessionClassID;  // the class of the running session
    std::optional<Uuid> captureClassID;

    static CapturePageInputs of(const WorkspaceModel& model);
};

// The capture page, derived afresh from the model on every change. The page answers one
// question, which class is recorded; while a capture is in progress it is pinned to the class
// being recorded and offers no choice.
struct CapturePage {
    enum class ClassRow { none, readOnly, picker };
    enum class Body {
        classCapture,  // the class capture view of `selected`
        captureBlock,  // the tray's capture block: a capture of a class the library lacks
        chooseClass,   // "Choose a class to record"
        noClasses,     // "No classes to record", with "New Class…"
    };

    std::vector<WorkspaceClassGroup> groups;  // the visible groups that hold classes
    std::vector<ClassEnrollment> classes;     // their classes, group after group
    std::optional<Uuid> activeClassID;
    std::optional<ClassEnrollment> selected;
    ClassRow classRow = ClassRow::none;
    Body body = Body::noClasses;
    std::vector<CaptureClassEntry> pickerEntries;

    static CapturePage of(const CapturePageInputs& inputs);
    // The picker entry whose class is the one shown: the selected class, or "Choose a class".
    std::optional<std::size_t> currentEntry() const;
};

// The picker's text for a class: its display label and its section joined by " · ", without
// the empty one.
std::string captureEntryText(const ClassEnrollment& enrollment);

}  // namespace velto
