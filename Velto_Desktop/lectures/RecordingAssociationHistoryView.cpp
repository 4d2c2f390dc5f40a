#include "Velto_Desktop/lectures/RecordingAssociationHistoryView.h"

#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

#include "Velto_Desktop/common/DisclosureGroup.h"
#include "Velto_Desktop/common/FlowCitationLinks.h"
#include "Velto_Desktop/common/ScrollFocus.h"
#include "Velto_Desktop/lectures/LectureWidgets.h"
#include "Velto_Desktop/lectures/model/LectureClassLabel.h"
#include "Velto_Desktop/lectures/model/RecordingAssociationEditing.h"
#include "Velto_Desktop/model/DateLabels.h"
#include "Velto_Desktop/model/DisplayText.h"
#include "Velto_Desktop/model/WorkspaceModel.h"

namespace velto {

RecordingAssociationHistoryView::RecordingAssociationHistoryView(
    WorkspaceModel& model, std::vector<RecordingAssociationRevision> history, QWidget* parent)
    : QWidget(parent), model_(model), history_(std::move(history)) {
    list_ = new QWidget;
    rows_ = new QVBoxLayout(list_);
    rows_->setContentsMargins(0, 8, 8, 8);
    rows_->setSpacing(14);
    scroll_ = new QScrollArea;
    passFocusToContent(*scroll_);
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setWidget(list_);

    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 4, 0, 0);
    column->setSpacing(6);
    column->addWidget(scroll_);
    QLabel* caption = lectureCaption(
        QStringLiteral("Association history is retained automatically. Correcting a class "
                       "association does not rewrite an earlier saved citation."),
        0.77);
    caption->setWordWrap(true);
    column->addWidget(caption);

    group_ = new DisclosureGroup(QString(), content);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(group_);

    connect(&model_, &WorkspaceModel::changed, this, [this](WorkspaceModel::Field field) {
        if (field == WorkspaceModel::Field::state) refresh();
    });
    refresh();
}

void RecordingAssociationHistoryView::setHistory(
    std::vector<RecordingAssociationRevision> history) {
    history_ = std::move(history);
    refresh();
}

std::vector<QWidget*> RecordingAssociationHistoryView::rows() const {
    std::vector<QWidget*> shown;
    for (int i = 0; i < rows_->count(); ++i)
        if (QWidget* row = rows_->itemAt(i)->widget()) shown.push_back(row);
    return shown;
}

RecordingAssociationHistoryView::Shown RecordingAssociationHistoryView::computeShown() const {
    Shown shown;
    shown.revisions = associationHistoryInDisplayOrder(history_);
    for (const RecordingAssociationRevision& revision : shown.revisions) {
        shown.labels.push_back(lectureAcademicClassLabel(revision.fromClassID, model_.state()));
        shown.labels.push_back(lectureAcademicClassLabel(revision.toClassID, model_.state()));
    }
    return shown;
}

void RecordingAssociationHistoryView::refresh() {
    Shown shown = computeShown();
    if (shown_ == shown) return;
    shown_ = std::move(shown);
    group_->setTitle(qt(associationHistoryTitle(shown_->revisions.size())));
    scroll_->setFixedHeight(associationHistoryHeight(shown_->revisions.size()));
    while (QLayoutItem* item = rows_->takeAt(0)) {
        if (QWidget* old = item->widget()) {
            old->hide();
            old->setParent(nullptr);
            old->deleteLater();
        }
        delete item;
    }
    for (std::size_t i = 0; i < shown_->revisions.size(); ++i)
        rows_->addWidget(
            buildRow(shown_->revisions[i], shown_->labels[2 * i], shown_->labels[2 * i + 1]));
    rows_->addStretch(1);
}

QWidget* RecordingAssociationHistoryView::buildRow(const RecordingAssociationRevision& revision,
                                                   const std::string& from, const std::string& to) {
    auto* row = new QWidget(list_);
    row->setObjectName(qt(revision.id.string()));
    auto* column = new QVBoxLayout(row);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(7);
    column->addWidget(lectureCaption(
        dateLabel(revision.changedAt, DateLabelStyle::abbreviated, TimeLabelStyle::shortened)));
    QLabel* fromLine = lectureCaption(QStringLiteral("From: ") + qt(from), 0.95, false);
    fromLine->setWordWrap(true);
    column->addWidget(fromLine);
    QLabel* toLine = lectureCaption(QStringLiteral("To: ") + qt(to), 0.95, false);
    toLine->setWordWrap(true);
    column->addWidget(toLine);
    if (!revision.retainedCitations.empty()) {
        QLabel* retained =
            lectureCaption(qt(retainedCitationsCaption(revision.retainedCitations.size())));
        retained->setWordWrap(true);
        column->addWidget(retained);
        column->addWidget(new FlowCitationLinks(
            revision.retainedCitations,
            [this](const SourceCitation& citation) { model_.setPresentedCitation(citation); }));
    }
    return row;
}

}  // namespace velto
