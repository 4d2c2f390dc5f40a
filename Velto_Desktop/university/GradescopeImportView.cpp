/*
 * Puts a link form and a PDF import button for one class on top of a single state object. The form
 * edits that state and reports changes, the button runs the import on it, and after either one
 * follow() brings the button and the feedback line up to date.
 */
#include "Velto_Desktop/university/GradescopeImportView.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "Velto_Desktop/common/Divider.h"
#include "Velto_Desktop/university/CampusLinkForm.h"
#include "Velto_Desktop/university/ConnectionControls.h"

namespace velto {

GradescopeImportView::GradescopeImportView(WorkspaceModel& model, Uuid classID, QWidget* parent)
    : QWidget(parent), state_(model, std::move(classID)) {
    setObjectName(QStringLiteral("gradescopeImport"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(CampusLinkForm::kSpacing);
    form_ = new CampusLinkForm(state_);
    column->addWidget(form_);
    column->addWidget(new Divider);
    column->addWidget(campusParagraph(
        QStringLiteral("For graded work, choose Download Submission in Gradescope, then import "
                       "the PDF with its assignment or submission address.")));
    importButton_ = new QPushButton(QStringLiteral("Import Graded PDF\u2026"));
    importButton_->setObjectName(QStringLiteral("gradescopeImportPDF"));
    // In a dialog, an auto-default button can be pressed by Enter typed in a text field, which
    // here would start an import.
    importButton_->setAutoDefault(false);
    column->addWidget(importButton_, 0, Qt::AlignLeft);
    feedback_ = new CampusFeedback;
    column->addWidget(feedback_);

    connect(form_, &CampusLinkForm::changed, this, &GradescopeImportView::follow);
    connect(importButton_, &QPushButton::clicked, this, [this] {
        // The state is read again after the import however it ended, so its outcome reaches the
        // feedback line.
        state_.importPDF();
        follow();
    });
    // Sets the first enabled state and feedback, since no change has been reported yet.
    follow();
}

void GradescopeImportView::follow() {
    importButton_->setEnabled(state_.canImportPDF());
    feedback_->follow(state_);
}

QLabel* GradescopeImportView::feedbackLabel() const {
    return feedback_->label();
}

}  // namespace velto
