/*
 * Builds the collapsible list of a lecture's class changes and keeps it in step with the library.
 * The constructor lays out the widgets; after that a new history and a change of the model's state
 * both end in refresh(). That method computes what should be shown, compares it with what is
 * shown, and hands the row list new keys and callbacks only when the two differ. The callbacks
 * find their data in shown_ by index, so shown_ has to be replaced before the list is given its
 * rows.
 */
#include "Velto_Desktop/lectures/RecordingAssociationHistoryView.h"

#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>
#include <utility>

#include "Velto_Desktop/common/DisclosureGroup.h"
#include "Velto_Desktop/common/FlowCitationLinks.h"
#include "Velto_Desktop/common/RowList.h"
#include "Velto_Desktop/common/ScrollFocus.h"
#include "Velto_Desktop/lectures/LectureWidgets.h"
#include "Velto_Desktop/lectures/model/LectureClassLabel.h"
#include "Velto_Desktop/lectures/model/RecordingAssociationEditing.h"
#include "Velto_Desktop/model/DateLabels.h"
#include "Velto_Desktop/model/DisplayText.h"
#include "Velto_Desktop/model/WorkspaceModel.h"

namespace velto {

namespace {

// Shared by the row's caption and by rowName(), so the time reads the same on screen and in the
// row's name.
QString changedAtText(const RecordingAssociationRevision& revision) {
    return dateLabel(revision.changedAt, DateLabelStyle::abbreviated, TimeLabelStyle::shortened);
}

}  // namespace

// One class change: when, from which class, to which, and the citations it left with the class
// it left. A change never changes once saved; its class labels follow the library in place.
class AssociationRow : public QWidget {
  public:
    AssociationRow(WorkspaceModel& model, const RecordingAssociationRevision& revision,
                   const std::string& from, const std::string& to) {
        setObjectName(qt(revision.id.string()));
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(7);
        column->addWidget(lectureCaption(changedAtText(revision)));
        // Both class labels start empty. showClasses() fills them at the end of the constructor
        // and again on each update, so the wording lives in one place.
        from_ = lectureCaption(QString(), 0.95, false);
        from_->setWordWrap(true);
        column->addWidget(from_);
        to_ = lectureCaption(QString(), 0.95, false);
        to_->setWordWrap(true);
        column->addWidget(to_);
        // Citations are laid out once, here. An update rewrites only the two class labels, so a
        // kept row is right only while the revision behind its id keeps the same citations.
        if (!revision.retainedCitations.empty()) {
            QLabel* retained =
                lectureCaption(qt(retainedCitationsCaption(revision.retainedCitations.size())));
            retained->setWordWrap(true);
            column->addWidget(retained);
            // The handler holds the model by reference, so the model must outlive the row.
            column->addWidget(new FlowCitationLinks(revision.retainedCitations,
                                                    [&model](const SourceCitation& citation) {
                                                        model.setPresentedCitation(citation);
                                                    }));
        }
        showClasses(from, to);
    }

    void showClasses(const std::string& from, const std::string& to) {
        from_->setText(QStringLiteral("From: ") + qt(from));
        to_->setText(QStringLiteral("To: ") + qt(to));
    }

  private:
    QLabel* from_;
    QLabel* to_;
};

RecordingAssociationHistoryView::RecordingAssociationHistoryView(
    WorkspaceModel& model, std::vector<RecordingAssociationRevision> history, QWidget* parent)
    : QWidget(parent), model_(model), history_(std::move(history)) {
    list_ = new RowList;
    list_->setAccessibleName(QStringLiteral("Class association changes"));
    list_->setItemNouns(QStringLiteral("change"), QStringLiteral("changes"));
    list_->setContentsMargins(0, 8, 8, 8);
    list_->setSpacing(14);
    // The page grows to fill the scroll area, and the stretch below the list takes the spare
    // height, so a short list stays at the top instead of spreading out.
    auto* page = new QWidget;
    auto* pageColumn = new QVBoxLayout(page);
    pageColumn->setContentsMargins(0, 0, 0, 0);
    pageColumn->addWidget(list_);
    pageColumn->addStretch(1);
    scroll_ = new QScrollArea;
    passFocusToContent(*scroll_);
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    // With no way to scroll sideways, long text has to wrap, which is why the rows turn on word
    // wrap for their class labels.
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setWidget(page);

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

    // The title stays empty until refresh() puts in the one made from the number of changes.
    group_ = new DisclosureGroup(QString(), content);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(group_);

    // The class labels are derived from the model's state, so changes to its other fields cannot
    // alter a row.
    connect(&model_, &WorkspaceModel::changed, this, [this](WorkspaceModel::Field field) {
        if (field == WorkspaceModel::Field::state) refresh();
    });
    // shown_ holds no value yet, so this first call gets past the comparison even for an empty
    // history and sets the title and height.
    refresh();
}

void RecordingAssociationHistoryView::setHistory(
    std::vector<RecordingAssociationRevision> history) {
    history_ = std::move(history);
    refresh();
}

std::vector<QWidget*> RecordingAssociationHistoryView::rows() const {
    return list_->builtRows();
}

// Labels go in as pairs while walking the display order, not the order of history_. The revision
// at index i therefore owns labels 2i and 2i + 1: the third one, index 2, has its old class at 4
// and its new class at 5.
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
    // A state change that leaves the revisions and their labels as they were ends here, without
    // touching the list.
    if (shown_ == shown) return;
    shown_ = std::move(shown);
    group_->setTitle(qt(associationHistoryTitle(shown_->revisions.size())));
    // The height depends on the number of changes alone; rows that need more room scroll inside
    // it.
    scroll_->setFixedHeight(associationHistoryHeight(shown_->revisions.size()));

    // A saved change never changes: a row kept shows the same change, with the classes' labels
    // as the library names them now.
    RowList::Rows rows;
    // Keys are revision ids and not positions, so a change that moves down when a newer one
    // arrives is still known as the same row.
    for (const RecordingAssociationRevision& revision : shown_->revisions)
        rows.keys.push_back(qt(revision.id));
    // The callbacks capture this and read shown_ when they run, not as it was when they were made.
    rows.make = [this](std::size_t index) { return buildRow(index); };
    rows.update = [this](QWidget& row, std::size_t index) {
        // The cast holds because buildRow(), the maker of this list's rows, returns nothing but
        // AssociationRow.
        static_cast<AssociationRow&>(row).showClasses(shown_->labels[2 * index],
                                                      shown_->labels[2 * index + 1]);
        return true;
    };
    rows.name = [this](std::size_t index) { return rowName(index); };
    rows.estimate = [this](std::size_t index, int) {
        // The time and the two classes, and the citations kept when there are any.
        return shown_->revisions[index].retainedCitations.empty() ? 70 : 120;
    };
    list_->setRows(std::move(rows));
}

// Needs shown_ to hold a value and the index to lie within its revisions; index 1, for example,
// takes labels 2 and 3.
QWidget* RecordingAssociationHistoryView::buildRow(std::size_t index) {
    return new AssociationRow(model_, shown_->revisions[index], shown_->labels[2 * index],
                              shown_->labels[2 * index + 1]);
}

QString RecordingAssociationHistoryView::rowName(std::size_t index) const {
    return changedAtText(shown_->revisions[index]) + QStringLiteral(", from ") +
           qt(shown_->labels[2 * index]) + QStringLiteral(" to ") +
           qt(shown_->labels[2 * index + 1]);
}

}  // namespace velto
