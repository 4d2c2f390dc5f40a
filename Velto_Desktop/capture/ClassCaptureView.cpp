/*
 * Shows the recording controls of one class in a scrolling column, or a button that asks for the
 * capture coordinator while there is none. Coming on screen requests the coordinator; the model's
 * capture change then leads to showBody, which swaps the button for the controls. Library changes
 * take a separate path through followLibrary, which updates enrollment_ and hands it on to the
 * controls without rebuilding them.
 */
#include "Velto_Desktop/capture/ClassCaptureView.h"

#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <utility>

#include "Velto_Desktop/capture/CaptureControls.h"
#include "Velto_Desktop/common/HeadingLabel.h"
#include "Velto_Desktop/common/ScrollFocus.h"
#include "Velto_Desktop/common/WorkspacePalette.h"
#include "Velto_Desktop/model/CaptureHandOff.h"
#include "Velto_Desktop/model/WorkspaceModel.h"
#include "capture/CaptureCoordinator.h"
#include "core/model/Lookups.h"

namespace velto {

ClassCaptureView::ClassCaptureView(WorkspaceModel& model, ClassEnrollment enrollment,
                                   QWidget* parent)
    : QWidget(parent), model_(model), enrollment_(std::move(enrollment)) {
    auto* scroll = new QScrollArea;
    passFocusToContent(*scroll);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    auto* content = new QWidget;
    content->setAutoFillBackground(false);
    column_ = new QVBoxLayout(content);
    column_->setContentsMargins(24, 24, 24, 24);
    column_->setSpacing(20);
    auto* title = new HeadingLabel(QStringLiteral("Record a lecture"), 2);
    title->setFont(pixelFont(20, QFont::Bold));
    column_->addWidget(title);
    // The stretch keeps title and body at the top. showBody relies on this order: title at 0, body
    // at 1, stretch last.
    column_->addStretch(1);
    scroll->setWidget(content);
    scroll->viewport()->setAutoFillBackground(false);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scroll);

    connect(&model_, &WorkspaceModel::changed, this, [this](WorkspaceModel::Field field) {
        if (field == WorkspaceModel::Field::capture) showBody();
        if (field == WorkspaceModel::Field::state) followLibrary();
    });
    showBody();
}

void ClassCaptureView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    model_.captureHandOff().initializeCapture();
}

void ClassCaptureView::showBody() {
    CaptureCoordinator* capture = model_.captureHandOff().coordinator();
    // Existing controls are kept, because rebuilding them would lose a destination that was picked
    // but not yet saved.
    if (controls_ && capture) return;
    if (body_) {
        column_->removeWidget(body_);
        // Deletion is deferred because this can run inside the button's own click, by way of
        // initializeCapture; the sender must survive until its signal has returned.
        body_->deleteLater();
        controls_ = nullptr;
    }
    if (capture) {
        controls_ = new CaptureControls(model_, *capture, enrollment_);
        body_ = controls_;
    } else {
        auto* initialize = new QPushButton(QStringLiteral("Initialize Local Capture"));
        initialize->setObjectName(QStringLiteral("initializeCapture"));
        initialize->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
        connect(initialize, &QPushButton::clicked, this,
                [this] { model_.captureHandOff().initializeCapture(); });
        body_ = initialize;
    }
    column_->insertWidget(1, body_);
}

// The class as the library has it now: a saved destination changed elsewhere reaches the
// controls.
void ClassCaptureView::followLibrary() {
    const ClassEnrollment* stored = findClass(model_.state(), enrollment_.id);
    // A class no longer in the library leaves the last known copy in place. An equal copy is not
    // passed on.
    if (!stored || *stored == enrollment_) return;
    enrollment_ = *stored;
    // Without controls the new copy just waits in enrollment_, from which showBody builds them
    // later.
    if (controls_) controls_->setEnrollment(enrollment_);
}

}  // namespace velto
