#include "Velto_Desktop/capture/ClassCaptureView.h"

#include <utility>

namespace velto {

ClassCaptureView::ClassCaptureView(WorkspaceModel& model, ClassEnrollment enrollment,
                                   QWidget* parent)
    : QWidget(parent), model_(model), enrollment_(std::move(enrollment)) {}

}  // namespace velto
