#include "Velto_Desktop/classes/CourseworkListView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedLayout>
#include <QVBoxLayout>

#include "Velto_Desktop/common/FirstFittingLayout.h"
#include "Velto_Desktop/common/FlowCitationLinks.h"
#include "Velto_Desktop/common/KeyboardAfterSheets.h"
#include "Velto_Desktop/common/PlainTextLabel.h"
#include "Velto_Desktop/common/ScrollFocus.h"
#include "Velto_Desktop/common/SymbolIcons.h"
#include "Velto_Desktop/common/SymbolMark.h"
#include "Velto_Desktop/common/WorkspacePalette.h"
#include "Velto_Desktop/editors/CourseworkEditor.h"
#include "Velto_Desktop/editors/CourseworkReviewView.h"
#include "Velto_Desktop/model/DisplayText.h"
#include "Velto_Desktop/model/WorkspaceModel.h"
#include "services/library/CourseworkService.h"

namespace velto {

namespace {

const QColor kDoneGreen(0x2F, 0xA8, 0x4F);

QLabel* text(const QString& shown, const QFont& font, bool secondary = false) {
    QLabel* label = plainTextLabel(shown, nullptr, TextSelection::selectable);
    label->setWordWrap(true);
    label->setFont(font);
    if (secondary) label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

// A small button in the look of a link, for actions that leave the page.
QPushButton* linkButton(const QString& title) {
    auto* button = new QPushButton(title);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setFont(pixelFont(11));
    button->setIcon(SymbolIcons::icon("arrow.up.right", WorkspacePalette::accent()));
    QPalette link;
    link.setColor(QPalette::ButtonText, WorkspacePalette::accent());
    button->setPalette(link);
    return button;
}

QPushButton* smallButton(const QString& title) {
    auto* button = new QPushButton(title);
    button->setFont(pixelFont(11));
    return button;
}

}  // namespace

CourseworkListView::CourseworkListView(WorkspaceModel& model, Uuid classID, QWidget* parent)
    : QWidget(parent), model_(model), list_(model, classID) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 16, 24, 16);
    column->setSpacing(12);

    // Side by side while it fits; on a narrow page the buttons go under the text.
    auto* header = new QWidget;
    auto* headerLine = new FirstFittingLayout(header);
    headerLine->setContentsMargins(0, 0, 0, 0);
    QLabel* purpose = text(QStringLiteral("Assignments, readings, and exams as class context"),
                           pixelFont(13), true);
    purpose->setWordWrap(false);
    purpose->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    headerLine->addWidget(purpose);
    universityServices_ = new QPushButton(QStringLiteral("University Services…"));
    add_ = new QPushButton(QStringLiteral("Add Coursework…"));
    auto* buttons = new QWidget;
    auto* buttonRow = new QHBoxLayout(buttons);
    buttonRow->setContentsMargins(0, 0, 0, 0);
    buttonRow->addWidget(universityServices_);
    buttonRow->addWidget(add_);
    headerLine->addWidget(buttons);
    column->addWidget(header);
    connect(universityServices_, &QPushButton::clicked, this, [this] {
        model_.setPresentedEditor(
            WorkspaceEditor::UniversityServices{list_.classID(), UniversitySource::canvas});
    });
    connect(add_, &QPushButton::clicked, this,
            [this] { model_.setPresentedEditor(WorkspaceEditor::NewCoursework{}); });

    emptyState_ = new QWidget;
    auto* empty = new QVBoxLayout(emptyState_);
    empty->addStretch(1);
    auto* symbol = new SymbolMark("checklist", WorkspacePalette::muted, 40);
    empty->addWidget(symbol, 0, Qt::AlignHCenter);
    QLabel* emptyTitle =
        text(QStringLiteral("Keep Coursework in Context"), pixelFont(17, QFont::DemiBold));
    emptyTitle->setAlignment(Qt::AlignHCenter);
    empty->addWidget(emptyTitle);
    QLabel* emptyText = text(QStringLiteral("Save official dates, submission links, and "
                                            "progress. Date-only deadlines stay date-only."),
                             pixelFont(13), true);
    emptyText->setAlignment(Qt::AlignHCenter);
    empty->addWidget(emptyText);
    empty->addStretch(2);

    auto* scroll = new QScrollArea;

    passFocusToContent(*scroll);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    listPage_ = new QWidget;
    rows_ = new QVBoxLayout(listPage_);
    rows_->setContentsMargins(0, 0, 0, 0);
    rows_->setSpacing(8);
    scroll->setWidget(listPage_);

    auto* stack = new QWidget;
    pages_ = new QStackedLayout(stack);
    pages_->addWidget(emptyState_);
    pages_->addWidget(scroll);
    column->addWidget(stack, 1);

    connect(&model_, &WorkspaceModel::changed, this, [this](WorkspaceModel::Field field) {
        if (field == WorkspaceModel::Field::state) rebuild();
    });
    rebuild();
}

CourseworkListView::~CourseworkListView() {
    // The sheets belong to the window; this page's sheets end with it.
    delete editSheet_;
    delete reviewSheet_;
}

bool CourseworkListView::showsEmptyState() const {
    return pages_->currentWidget() == emptyState_;
}

QList<QWidget*> CourseworkListView::rows() const {
    QList<QWidget*> shown;
    for (int index = 0; index < rows_->count(); ++index)
        if (QWidget* widget = rows_->itemAt(index)->widget()) shown.push_back(widget);
    return shown;
}

void CourseworkListView::rebuild() {
    while (QLayoutItem* item = rows_->takeAt(0)) {
        // Later: the change may come from a button of the row being replaced.
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    const std::vector<CourseworkItem> entries = list_.entries();
    for (const CourseworkItem& item : entries) rows_->addWidget(row(item));
    rows_->addStretch(1);
    pages_->setCurrentIndex(entries.empty() ? 0 : 1);
}

QWidget* CourseworkListView::row(const CourseworkItem& item) {
    auto* card = new QFrame;
    card->setFrameShape(QFrame::StyledPanel);
    card->setBackgroundRole(QPalette::Base);
    card->setAutoFillBackground(true);
    card->setObjectName(qt(item.id.string()));
    setRowRecord(*card, card->objectName());
    auto* line = new QHBoxLayout(card);
    line->setContentsMargins(14, 12, 14, 12);
    line->setSpacing(12);

    const bool done = CourseworkList::isDone(item.status);
    auto* mark = new SymbolMark(done ? "checkmark.circle.fill" : "circle",
                                done ? std::function<QColor()>([] { return kDoneGreen; })
                                     : std::function<QColor()>(WorkspacePalette::muted),
                                20);
    line->addWidget(mark, 0, Qt::AlignTop);

    auto* details = new QVBoxLayout;
    details->setSpacing(4);
    details->addWidget(text(qt(item.title), pixelFont(14, QFont::DemiBold)));
    details->addWidget(text(CourseworkList::kindAndStatus(item), pixelFont(11), true));
    details->addWidget(text(CourseworkList::deadline(item), pixelFont(13)));
    auto open = [this](const SourceCitation& citation) { list_.openCitation(citation); };
    if (item.sourceCitation) {
        details->addSpacing(4);
        details->addWidget(text(QStringLiteral("Reviewed Canvas source"), pixelFont(11), true));
        details->addWidget(new FlowCitationLinks({*item.sourceCitation}, open));
        QPushButton* reviewButton = smallButton(QStringLiteral("Review Saved Canvas Facts…"));
        reviewButton->setAccessibleName(QStringLiteral("Review saved Canvas facts for ") +
                                        qt(item.title));
        connect(reviewButton, &QPushButton::clicked, this, [this, item] { review(item); });
        details->addWidget(reviewButton, 0, Qt::AlignLeft);
    }
    if (item.relatedCitations && !item.relatedCitations->empty()) {
        details->addSpacing(4);
        details->addWidget(text(QStringLiteral("Related class materials"), pixelFont(11), true));
        details->addWidget(new FlowCitationLinks(*item.relatedCitations, open));
    }
    if (CourseworkList::submissionLink(item)) {
        QPushButton* link = linkButton(QStringLiteral("Submission Link"));
        link->setAccessibleName(QStringLiteral("Submission link for ") + qt(item.title));
        connect(link, &QPushButton::clicked, this,
                [this, item] { list_.openSubmissionLink(item); });
        details->addWidget(link, 0, Qt::AlignLeft);
    }
    line->addLayout(details, 1);

    auto* editButton = new QPushButton(QStringLiteral("Edit"));
    editButton->setAccessibleName(QStringLiteral("Edit coursework ") + qt(item.title));
    connect(editButton, &QPushButton::clicked, this, [this, item] { edit(item); });
    line->addWidget(editButton, 0, Qt::AlignTop);
    return card;
}

void CourseworkListView::edit(const CourseworkItem& item) {
    if (editSheet_) return;
    editSheet_ = new CourseworkEditor(model_, item, window());
    editSheet_->setAttribute(Qt::WA_DeleteOnClose);
    editSheet_->open();
}

void CourseworkListView::review(const CourseworkItem& item) {
    if (reviewSheet_) return;
    std::optional<CourseworkImportReview> prepared = list_.reviewSavedCanvasFacts(item);
    if (!prepared) return;
    reviewSheet_ = new CourseworkReviewView(model_, std::move(*prepared), window());
    reviewSheet_->setAttribute(Qt::WA_DeleteOnClose);
    reviewSheet_->open();
}

}  // namespace velto
