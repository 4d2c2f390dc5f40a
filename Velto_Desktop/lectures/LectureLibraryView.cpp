#include "Velto_Desktop/lectures/LectureLibraryView.h"

namespace velto {

LectureLibraryView::LectureLibraryView(WorkspaceModel& model, Uuid classID,
                                       std::optional<Uuid>& selectedRecordingID,
                                       bool& showUnassigned, QWidget* parent)
    : QWidget(parent),
      model_(model),
      classID_(classID),
      selectedRecordingID_(selectedRecordingID),
      showUnassigned_(showUnassigned) {}

}  // namespace velto
