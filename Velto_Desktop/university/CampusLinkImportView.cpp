/*
 * Joins the shared link form and its feedback plate over one import state, which this view owns
 * and the form edits by reference.
 */
#include "Velto_Desktop/university/CampusLinkImportView.h"

#include <QLabel>
#include <QVBoxLayout>

#include "Velto_Desktop/university/CampusLinkForm.h"

namespace velto {

CampusLinkImportView::CampusLinkImportView(WorkspaceModel& model, Uuid classID,
                                           ZanticCampusLink::Kind kind, QWidget* parent)
    : QWidget(parent), kind_(kind), state_(model, std::move(classID), campusLinkService(kind)) {
    setObjectName(QStringLiteral("campusLinkImport"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(CampusLinkForm::kSpacing);
    form_ = new CampusLinkForm(state_);
    column->addWidget(form_);
    feedback_ = new CampusFeedback;
    column->addWidget(feedback_);
    // The form changes the state before it emits, so the plate reads the new result. Until the
    // first signal it stays hidden, as it was built.
    connect(form_, &CampusLinkForm::changed, this, [this] { feedback_->follow(state_); });
}

QLabel* CampusLinkImportView::feedbackLabel() const {
    return feedback_->label();
}

}  // namespace velto
