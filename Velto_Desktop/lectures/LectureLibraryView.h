#pragma once

#include <QWidget>
#include <optional>

#include "platform/Uuid.h"

namespace velto {

class WorkspaceModel;

// The Lectures tab of a class page. The selected recording and the "Unassigned" switch belong
// to the class page, which outlives this tab page, so they survive a visit to another tab.
class LectureLibraryView : public QWidget {
    Q_OBJECT

  public:
    LectureLibraryView(WorkspaceModel& model, Uuid classID,
                       std::optional<Uuid>& selectedRecordingID, bool& showUnassigned,
                       QWidget* parent = nullptr);

  private:
    WorkspaceModel& model_;
    Uuid classID_;
    std::optional<Uuid>& selectedRecordingID_;
    bool& showUnassigned_;
};

}  // namespace velto
