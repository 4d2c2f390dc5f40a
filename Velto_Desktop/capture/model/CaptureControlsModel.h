#pragma once

#include <QObject>
#include <QString>
#include <optional>
#include <string>
#include <vector>

#include "capture/CaptureModel.h"
#include "core/model/Classes.h"
#include "core/model/ContextState.h"

namespace velto {

class CaptureCoordinator;
class WorkspaceModel;

// The coordinator's last finished take, once the library holds it.
struct FiledTake {
    std::optional<Uuid> recordedFor;  // the class the take was recorded for
    std::optional<Uuid> filedUnder;   // the class the library keeps the recording under
};

// What the capture controls read of the coordinator (and of the library, for its last take).
struct CaptureControlsFacts {
    CaptureState state = CaptureState::idle;
    std::optional<std::string> statusMessage;
    double duration = 0;
    std::vector<CaptureDestination> destinations;
    bool catalogIsUsable = false;
    std::optional<std::string> catalogIssue;
    std::optional<std::string> compatibilityIssue;
    std::optional<CaptureSession> activeSession;
    std::optional<FiledTake> filedTake;

    // `library` tells whether the last take was filed, and under which class.
    static CaptureControlsFacts of(const CaptureCoordinator& capture, const ContextState& library);
};

// One entry of the recording-destination picker.
struct DestinationEntry {
    bool isSection = false;  // a header, not choosable
    QString text;
    std::optional<std::string> tag;  // the course code chosen; none for this computer

    bool operator==(const DestinationEntry&) const = default;
};

// Everything the capture controls show, derived afresh from the class, the chosen destination
// and the coordinator.
struct CaptureControlsView {
    enum class MappingButton { none, saveMapping, makeLocalDefault };
    enum class Action { start, stop, saving };

    bool busy = false;
    std::optional<CaptureDestination> destination;
    std::optional<RecordingDestination> selectedMapping;
    std::optional<std::string> mappingIssue;
    bool localCatalogBlock = false;
    QString shortLabel;

    // The status row.
    QString statusText;
    std::string statusSymbol;
    bool statusIsRed = false;
    QString durationText;

    // The destination area: the session row while a session exists, else the picker.
    std::optional<QString> sessionDestination;
    std::vector<DestinationEntry> pickerEntries;
    bool pickerEnabled = true;
    QString caption;
    MappingButton mappingButton = MappingButton::none;
    bool mappingButtonEnabled = false;
    QString mappingAccessibleName;
    bool refreshEnabled = true;

    std::optional<std::string> issue;
    // What became of this class's last take, while nothing records: filed into the library.
    std::optional<QString> result;

    Action action = Action::start;
    bool startEnabled = false;
    QString startAccessibleName;

    static CaptureControlsView of(const ClassEnrollment& enrollment,
                                  const std::optional<std::string>& destinationID,
                                  const CaptureControlsFacts& capture, bool restorePending);
};

// The controls' own state and actions for one class: the chosen destination (reset whenever
// the class's saved destination changes), saving that choice on the class, and starting a
// recording. The widgets show view() and call the actions.
class CaptureControlsModel : public QObject {
    Q_OBJECT

  public:
    static constexpr const char* kDestinationChanged =
        "This class\u2019s recording destination changed. Review its current mapping and try "
        "again.";
    static constexpr const char* kReviewBeforeStarting =
        "Review and save the current synced destination before starting.";
    static constexpr const char* kTakeSaved =
        "Recording finalized and saved in this class\u2019s Lectures.";
    // The library already kept the same audio under another class, as the notice then says.
    static constexpr const char* kTakeKeptElsewhere =
        "Recording finalized and local audio facts retained.";

    CaptureControlsModel(WorkspaceModel& model, ClassEnrollment enrollment,
                         QObject* parent = nullptr);

    const ClassEnrollment& enrollment() const { return enrollment_; }
    // The class as the hosting view passes it now; a changed saved destination replaces the
    // choice made on screen.
    void setEnrollment(ClassEnrollment enrollment);
    const std::optional<std::string>& destinationID() const { return destinationID_; }
    void setDestinationID(std::optional<std::string> destinationID);

    CaptureControlsView view() const;

    // Saves `destination` as the class's recording destination, if the stored one is still the
    // one these controls were given.
    void updateMapping(const std::optional<RecordingDestination>& destination);
    // Starts a recording for the class to the chosen destination, on the next turn of the
    // event loop, after checking again that nothing else records and no restore waits.
    void start();

  signals:
    void destinationIDChanged();

  private:
    WorkspaceModel& model_;
    ClassEnrollment enrollment_;
    std::optional<std::string> destinationID_;
};

// The state in words for the status row: "Idle", "Requesting permission", "Recording",
// "Finalizing", "Blocked".
QString captureStatusText(CaptureState state);

}  // namespace velto
