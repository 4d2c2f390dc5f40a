/*
 * Decides what the capture controls show and carries out their two actions, saving a destination
 * and starting a recording. CaptureControlsFacts copies what matters from the coordinator and the
 * library, and CaptureControlsView::of turns those facts, the class and the picked destination
 * into a complete view without touching anything else. The picked destination is kept apart from
 * the one saved with the class, and a synced start needs the two to agree. Saving and starting
 * both check again at the moment they act, since the library may have changed after the view was
 * made.
 */
#include "Velto_Desktop/capture/model/CaptureControlsModel.h"

#include <QMetaObject>
#include <algorithm>
#include <exception>

#include "Velto_Desktop/model/CaptureHandOff.h"
#include "Velto_Desktop/model/DesktopUIError.h"
#include "Velto_Desktop/model/DisplayText.h"
#include "Velto_Desktop/model/DurationLabel.h"
#include "Velto_Desktop/model/WorkspaceModel.h"
#include "capture/CaptureCoordinator.h"
#include "core/ContextRepository.h"
#include "core/model/Lookups.h"
#include "platform/Error.h"

namespace velto {

namespace {

const char* kRefreshCatalog = "Refresh the recording catalog to use a synced destination.";
const char* kUnavailable =
    "This synced destination is unavailable. Choose another destination or refresh the catalog.";
const char* kSaveMapping = "Save this mapping to record to the selected synced folder.";
const char* kSyncedCaption = "Send recordings to the lecture server using this synced folder.";
const char* kLocalCaption =
    "Save audio on this computer in this class\u2019s Lectures. Choose a synced folder to send "
    "recordings for transcription.";

// Byte for byte: a course code or a Drive folder is the same only when written the same.
bool sameText(const std::string& a, const std::string& b) {
    return a == b;
}

// An empty result stands for recording on this computer; the rest of the code reads a missing
// destinationID the same way.
std::optional<std::string> destinationIDOf(const ClassEnrollment& enrollment) {
    if (!enrollment.recordingDestination) return std::nullopt;
    return enrollment.recordingDestination->exactCourseCode;
}

}  // namespace

QString captureStatusText(CaptureState state) {
    switch (state) {
        case CaptureState::idle:
            return QStringLiteral("Idle");
        case CaptureState::requestingPermission:
            return QStringLiteral("Requesting permission");
        case CaptureState::recording:
            return QStringLiteral("Recording");
        case CaptureState::finalizing:
            return QStringLiteral("Finalizing");
        case CaptureState::blocked:
            return QStringLiteral("Blocked");
    }
    return {};
}

CaptureControlsFacts CaptureControlsFacts::of(const CaptureCoordinator& capture,
                                              const ContextState& library) {
    // The values are matched to the fields by position, so this list has to follow the order of
    // the struct. The filed take starts empty and is filled in below.
    CaptureControlsFacts facts{capture.state(),
                               capture.statusMessage(),
                               capture.duration(),
                               capture.destinations(),
                               capture.catalogIsUsable(),
                               capture.catalogIssue(),
                               capture.compatibilityIssue(),
                               capture.activeSession(),
                               std::nullopt};
    if (const std::optional<FinalizedCapture>& take = capture.lastFinalized()) {
        // A finished take counts as filed once the library holds its recording. The class it was
        // recorded for and the class it is filed under are kept separately because they can
        // differ.
        if (const LectureRecording* filed = CaptureHandOff::filedRecording(library, *take))
            facts.filedTake = FiledTake{take->session.academicClassID, filed->classID};
    }
    return facts;
}

CaptureControlsView CaptureControlsView::of(const ClassEnrollment& enrollment,
                                            const std::optional<std::string>& destinationID,
                                            const CaptureControlsFacts& capture,
                                            bool restorePending) {
    CaptureControlsView view;
    view.shortLabel = qt(enrollment.shortLabel());
    // Idle and blocked are the two states that do not count as busy. Busy locks the picker, the
    // refresh and the mapping button, and hides old issues and results.
    view.busy = capture.state == CaptureState::requestingPermission ||
                capture.state == CaptureState::recording ||
                capture.state == CaptureState::finalizing;

    if (destinationID) {
        auto found = std::find_if(capture.destinations.begin(), capture.destinations.end(),
                                  [&](const CaptureDestination& each) {
                                      return sameText(each.courseCode, *destinationID);
                                  });
        // If the picked course code is not in the list, the destination stays empty while
        // destinationID keeps its value. That difference is what marks a choice as unavailable
        // further down.
        if (found != capture.destinations.end()) view.destination = *found;
    }
    // A destination without a folder id cannot be saved or recorded to, so it yields no mapping
    // even though it was found.
    if (view.destination && view.destination->driveFolderID &&
        !view.destination->driveFolderID->empty()) {
        view.selectedMapping =
            RecordingDestination{*view.destination->driveFolderID, view.destination->courseCode};
    }

    // Which of the mapping's problems blocks a synced start, the first that applies.
    if (!destinationID) {
        view.mappingIssue = std::nullopt;
    } else if (!capture.catalogIsUsable) {
        // An unusable catalog is reported before the destination is judged, because a missing
        // entry means little while the list itself cannot be used.
        view.mappingIssue = capture.catalogIssue.value_or(kRefreshCatalog);
    } else if (!view.selectedMapping) {
        view.mappingIssue = kUnavailable;
    } else if (view.selectedMapping == enrollment.recordingDestination) {
        // Folder and course code must both match what is saved. If the class has folder A saved
        // for a course and the catalog now gives folder B for it, the mapping differs and has to
        // be saved again before recording.
        view.mappingIssue = std::nullopt;
    } else {
        view.mappingIssue = kSaveMapping;
    }

    // Blocked only because the synced class list cannot be used, which a recording kept on
    // this computer does not need.
    view.localCatalogBlock = !destinationID && capture.catalogIssue &&
                             capture.statusMessage == capture.catalogIssue &&
                             !capture.compatibilityIssue;

    const bool recording = capture.state == CaptureState::recording;
    // A local recording is not held up by the catalog, so the coordinator's blocked state is shown
    // as idle in that case.
    view.statusText = view.localCatalogBlock && capture.state == CaptureState::blocked
                          ? QStringLiteral("Idle")
                          : captureStatusText(capture.state);
    view.statusSymbol = recording ? "record.circle.fill" : "mic";
    view.statusIsRed = recording;
    view.durationText = formatDuration(capture.duration);

    if (capture.activeSession)
        view.sessionDestination = qt(capture.activeSession->destination.name);
    view.pickerEntries.push_back(
        {false, view.shortLabel + QStringLiteral(" \u00b7 On this computer"), std::nullopt});
    // Keeps a lost choice visible in the picker. With two synced folders and a picked code
    // matching neither, the list has five rows: local, unavailable, the heading and the two
    // folders. If the code matches one, it has four.
    if (destinationID && !view.destination)
        view.pickerEntries.push_back(
            {false, qt(*destinationID) + QStringLiteral(" \u00b7 Unavailable"), destinationID});
    if (!capture.destinations.empty()) {
        view.pickerEntries.push_back({true, QStringLiteral("Synced folders"), std::nullopt});
        for (const CaptureDestination& each : capture.destinations)
            view.pickerEntries.push_back({false, qt(each.name), each.courseCode});
    }
    view.pickerEnabled = !view.busy;
    view.caption = destinationID ? kSyncedCaption : kLocalCaption;
    view.refreshEnabled = !view.busy;

    // Comparing the optionals also covers the empty cases. A saved destination that has vanished
    // from the catalog differs from the empty mapping, so the button appears but is disabled; if
    // nothing is saved and no mapping can be made, both are empty and there is no button.
    if (destinationID && view.selectedMapping != enrollment.recordingDestination) {
        view.mappingButton = MappingButton::saveMapping;
        view.mappingButtonEnabled = !view.busy && capture.catalogIsUsable && view.selectedMapping;
        view.mappingAccessibleName =
            QStringLiteral("Save recording destination mapping for ") + view.shortLabel;
    } else if (!destinationID && enrollment.recordingDestination) {
        view.mappingButton = MappingButton::makeLocalDefault;
        view.mappingButtonEnabled = !view.busy;
    }

    // One issue is shown at a time: compatibility first, then the mapping, then the coordinator's
    // own message. That message is held back when it merely repeats the catalog issue a local
    // recording can ignore.
    if (!view.busy) {
        if (capture.compatibilityIssue) {
            view.issue = capture.compatibilityIssue;
        } else if (view.mappingIssue) {
            view.issue = view.mappingIssue;
        } else if (!view.localCatalogBlock) {
            view.issue = capture.statusMessage;
        }
    }

    const std::optional<FiledTake>& take = capture.filedTake;
    // A take recorded for another class is not mentioned here. One recorded for this class but now
    // filed under a different one gets its own wording.
    if (!view.busy && take && take->recordedFor == enrollment.id) {
        view.result = take->filedUnder == enrollment.id
                          ? qt(CaptureControlsModel::kTakeSaved)
                          : qt(CaptureControlsModel::kTakeKeptElsewhere);
    }

    if (recording) {
        view.action = Action::stop;
    } else if (capture.state == CaptureState::finalizing) {
        view.action = Action::saving;
    } else {
        view.action = Action::start;
    }
    // The state blocked does not disable start by itself, and neither does a status message. A
    // local start thus stays possible while the catalog is unusable.
    view.startEnabled =
        !restorePending && !view.busy && !capture.compatibilityIssue && !view.mappingIssue;
    view.startAccessibleName = QStringLiteral("Start recording for ") + view.shortLabel;
    return view;
}

// ---------------------------------------------------------------------------------------------

CaptureControlsModel::CaptureControlsModel(WorkspaceModel& model, ClassEnrollment enrollment,
                                           QObject* parent)
    : QObject(parent),
      model_(model),
      enrollment_(std::move(enrollment)),
      destinationID_(destinationIDOf(enrollment_)) {}

void CaptureControlsModel::setEnrollment(ClassEnrollment enrollment) {
    // Compared before the move below overwrites the old value. The picked destination is reset
    // only when the saved one changed, so renaming the class does not discard a choice that is
    // still unsaved.
    const bool destinationChanged =
        enrollment.recordingDestination != enrollment_.recordingDestination;
    enrollment_ = std::move(enrollment);
    if (destinationChanged) setDestinationID(destinationIDOf(enrollment_));
}

void CaptureControlsModel::setDestinationID(std::optional<std::string> destinationID) {
    // Setting the same value again emits nothing, so listeners hear of real changes only.
    if (destinationID == destinationID_) return;
    destinationID_ = std::move(destinationID);
    emit destinationIDChanged();
}

CaptureControlsView CaptureControlsModel::view() const {
    // Without a coordinator the view is made from default facts, so there is still something to
    // show.
    CaptureControlsFacts facts;
    if (const CaptureCoordinator* capture = model_.captureHandOff().coordinator())
        facts = CaptureControlsFacts::of(*capture, model_.state());
    return CaptureControlsView::of(enrollment_, destinationID_, facts, model_.restorePending());
}

void CaptureControlsModel::updateMapping(const std::optional<RecordingDestination>& destination) {
    ContextRepository* repository = model_.repository();
    if (!repository) return;
    const Uuid classID = enrollment_.id;
    // Remembers the destination this panel last knew, to be compared with the stored one inside
    // the update. An empty new destination clears the mapping.
    const std::optional<RecordingDestination> expected = enrollment_.recordingDestination;
    try {
        repository->update([&](ContextState& document) {
            ClassEnrollment* stored = findByID(document.classes, classID);
            // If the class is gone or its destination was changed elsewhere, the exception leaves
            // before anything is written, so the other change is not overwritten.
            if (!stored || stored->recordingDestination != expected)
                throw DesktopUIError::message(kDestinationChanged);
            stored->recordingDestination = destination;
        });
    } catch (const std::exception& error) {
        model_.setErrorMessage(userSentence(error));
        return;
    }
    model_.refresh();
}

void CaptureControlsModel::start() {
    const CaptureControlsView now = view();
    // Repeats the conditions of startEnabled on a fresh view, because the button may have been
    // drawn from older facts.
    if (model_.restorePending() || now.busy ||
        (model_.captureHandOff().coordinator() &&
         model_.captureHandOff().coordinator()->compatibilityIssue()) ||
        now.mappingIssue)
        return;
    if (!model_.captureHandOff().coordinator()) return;

    // What the student chose at the press; the task runs with these even if the screen moves on.
    const std::optional<std::string> destinationID = destinationID_;
    // Past the checks above, a synced choice has a mapping equal to the saved one, so the folder
    // id is empty just for a local recording.
    const std::optional<std::string> driveFolderID =
        now.selectedMapping ? std::optional<std::string>(now.selectedMapping->driveFolderID)
                            : std::nullopt;
    const Uuid classID = enrollment_.id;
    WorkspaceModel* model = &model_;
    // The start is queued on the model and captures no part of this object, so it can still run
    // after the panel is gone. Qt drops the call if the model is destroyed first.
    QMetaObject::invokeMethod(
        model,
        [model, classID, destinationID, driveFolderID] {
            CaptureCoordinator* capture = model->captureHandOff().coordinator();
            // Things may have changed while the call was queued, so the conditions are tested
            // again; a second quick press ends here once a capture is in progress.
            if (!capture || model->restorePending() || model->captureHandOff().inProgress()) return;
            const ClassEnrollment* found = findClass(model->state(), classID);
            if (!found) return;
            // Copied because found points into the model's state, which the calls below may cause
            // to change.
            const ClassEnrollment enrollment = *found;
            model->captureHandOff().setClassID(enrollment.id);

            auto reportFailure = [model](std::exception_ptr failure) {
                // An empty exception pointer means there is no failure to report.
                if (failure) model->setErrorMessage(userSentence(failure));
            };
            try {
                if (!destinationID) {
                    capture->startLocal(enrollment.id, enrollment.shortLabel(),
                                        model->rootURL() / "Recordings", reportFailure);
                    return;
                }
                const std::optional<RecordingDestination>& saved = enrollment.recordingDestination;
                // The saved mapping must still be the one chosen at the press. If it was changed
                // or cleared in between, nothing is started and the student is asked to review it,
                // so a recording does not go to a folder that no longer matches.
                if (!driveFolderID || !saved || !sameText(saved->driveFolderID, *driveFolderID) ||
                    !sameText(saved->exactCourseCode, *destinationID)) {
                    model->setErrorMessage(kReviewBeforeStarting);
                    return;
                }
                capture->start(*destinationID, enrollment.id, *driveFolderID, reportFailure);
            } catch (const std::exception& error) {
                model->setErrorMessage(userSentence(error));
            }
        },
        Qt::QueuedConnection);
}

}  // namespace velto
