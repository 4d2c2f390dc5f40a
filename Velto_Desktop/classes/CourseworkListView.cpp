/*
 * Shows a class's coursework as a header with two buttons above either an empty-state message or a
 * scrolling list of cards. refresh() takes a fresh copy of the entries, gives the RowList keys and
 * callbacks for making, updating and naming rows, and then picks the page; it runs at the end of
 * the constructor and on each state change of the model. A card takes a changed item in place, or
 * refuses when that would remove a link holding the keyboard. Its buttons act through the view,
 * which opens the edit and review sheets, or through the view's list object, which opens citations
 * and submission links.
 */
#include "Velto_Desktop/classes/CourseworkListView.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedLayout>
#include <QVBoxLayout>
#include <functional>
#include <tuple>

#include "Velto_Desktop/common/FirstFittingLayout.h"
#include "Velto_Desktop/common/FlowCitationLinks.h"
#include "Velto_Desktop/common/KeyboardHandOff.h"
#include "Velto_Desktop/common/PlainTextLabel.h"
#include "Velto_Desktop/common/RetiredWidget.h"
#include "Velto_Desktop/common/RowList.h"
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

// A fixed colour, unlike the muted one of the open circle, which is passed as a function.
const QColor kDoneGreen(0x2F, 0xA8, 0x4F);

// The label has no parent yet; adding it to a widget's layout gives it one, and with it an owner.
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
    // Only the one role is set, so the button goes on inheriting its other colours.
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

// One item's card. Its done mark, texts and Edit button follow the item in place, so a change
// the student made through Edit leaves the keyboard where it was; its links (the reviewed Canvas
// source, related materials, submission link) are made again only when they change.
class CourseworkRow : public QFrame {
  public:
    CourseworkRow(CourseworkListView& view, const CourseworkItem& item) : view_(view) {
        setFrameShape(QFrame::StyledPanel);
        setBackgroundRole(QPalette::Base);
        setAutoFillBackground(true);
        setObjectName(qt(item.id.string()));
        // The done mark, the facts and Edit side by side at the top; the links under the facts.
        // A grid, so that the order the card shows is its order to Tab too (common/ShownOrder
        // reads a grid row by row): Edit, beside the title, before the links below it.
        grid_ = new QGridLayout(this);
        grid_->setContentsMargins(14, 12, 14, 12);
        grid_->setHorizontalSpacing(12);
        grid_->setVerticalSpacing(4);
        // Columns are the done mark, the texts and Edit; the middle one takes all spare width,
        // which keeps Edit at the right edge.
        grid_->setColumnStretch(1, 1);
        auto* details = new QVBoxLayout;
        details->setSpacing(4);
        title_ = text(QString(), pixelFont(14, QFont::DemiBold));
        kindAndStatus_ = text(QString(), pixelFont(11), true);
        deadline_ = text(QString(), pixelFont(13));
        details->addWidget(title_);
        details->addWidget(kindAndStatus_);
        details->addWidget(deadline_);
        grid_->addLayout(details, 0, 1);
        edit_ = new QPushButton(QStringLiteral("Edit"));
        // Reads item_ at the moment of the press, so the editor gets the item last shown, not the
        // one the row was built with.
        connect(edit_, &QPushButton::clicked, this, [this] { view_.edit(item_); });
        grid_->addWidget(edit_, 0, 2, Qt::AlignTop);
        // Must come last: it writes into the labels and Edit made above, and makeLinks() starts
        // its Tab order from Edit. With links_ still null it cannot return false here, so the
        // result is not needed.
        showItem(item);
    }

    // Shows `item`; false when that would remake links while one of them has the keyboard (the
    // list then builds the row again and hands the keyboard on).
    bool showItem(const CourseworkItem& item) {
        // Both comparisons need the old item_, so they come before the assignment below. A null
        // links_ or mark_ means a first showing, which builds that part whatever the item holds.
        const bool linksChange = !links_ || linksOf(item) != linksOf(item_);
        // Refuses before anything is changed, so the row goes on showing the old item as a whole
        // rather than a mixture of the two.
        if (linksChange && links_ && holdsKeyboard(*links_)) return false;
        // Compares done with not done, not the statuses themselves: a move between two statuses
        // that both count as not done keeps the mark.
        const bool doneChanges =
            !mark_ || CourseworkList::isDone(item.status) != CourseworkList::isDone(item_.status);
        item_ = item;
        if (doneChanges) showDoneMark();
        const QString title = qt(item.title);
        title_->setText(title);
        kindAndStatus_->setText(CourseworkList::kindAndStatus(item));
        deadline_->setText(CourseworkList::deadline(item));
        edit_->setAccessibleName(QStringLiteral("Edit coursework ") + title);
        if (linksChange) makeLinks();
        // Comes after makeLinks(), which may have replaced or dropped the button. It also runs
        // when the links stay, because a new title alone must still reach the accessible name.
        if (review_)
            review_->setAccessibleName(QStringLiteral("Review saved Canvas facts for ") + title);
        if (submission_)
            submission_->setAccessibleName(QStringLiteral("Submission link for ") + title);
        return true;
    }

  private:
    // What the links are made of; the names that carry the title change in place.
    using Links =
        std::tuple<std::optional<SourceCitation>, std::optional<std::vector<SourceCitation>>,
                   std::optional<std::string>>;
    // An absent list of related citations and an empty one compare as different, so going from one
    // to the other remakes the links although neither shows any materials.
    static Links linksOf(const CourseworkItem& item) {
        return std::tuple(item.sourceCitation, item.relatedCitations,
                          CourseworkList::submissionLink(item));
    }

    void showDoneMark() {
        const bool done = CourseworkList::isDone(item_.status);
        // The two branches are a lambda and a plain function, so each is wrapped in std::function
        // to give the conditional a common type.
        auto* mark = new SymbolMark(done ? "checkmark.circle.fill" : "circle",
                                    done ? std::function<QColor()>([] { return kDoneGreen; })
                                         : std::function<QColor()>(WorkspacePalette::muted),
                                    20);
        if (mark_) {
            // replaceWidget() hands back the old layout item, which the caller then owns. The
            // delete frees that item only; the old mark itself is retired on the next line.
            delete grid_->replaceWidget(mark_, mark);
            retireWidget(mark_);
        } else {
            grid_->addWidget(mark, 0, 0, Qt::AlignTop);
        }
        mark_ = mark;
    }

    // Builds the whole link block from item_, so showItem() must have stored the new item first.
    void makeLinks() {
        if (links_) {
            grid_->removeWidget(links_);
            retireWidget(links_);
        }
        // These point into the block just retired. Cleared here, they stay null when the new item
        // lacks that link, and showItem() then skips naming it.
        review_ = nullptr;
        submission_ = nullptr;
        links_ = new QWidget;
        auto* column = new QVBoxLayout(links_);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(4);
        auto open = [this](const SourceCitation& citation) { view_.list_.openCitation(citation); };
        if (item_.sourceCitation) {
            column->addSpacing(4);
            column->addWidget(text(QStringLiteral("Reviewed Canvas source"), pixelFont(11), true));
            column->addWidget(new FlowCitationLinks({*item_.sourceCitation}, open));
            review_ = smallButton(QStringLiteral("Review Saved Canvas Facts…"));
            connect(review_, &QPushButton::clicked, this, [this] { view_.review(item_); });
            column->addWidget(review_, 0, Qt::AlignLeft);
        }
        // An absent list and an empty one both leave out the heading, so it never stands above
        // nothing.
        if (item_.relatedCitations && !item_.relatedCitations->empty()) {
            column->addSpacing(4);
            column->addWidget(text(QStringLiteral("Related class materials"), pixelFont(11), true));
            column->addWidget(new FlowCitationLinks(*item_.relatedCitations, open));
        }
        // The same call linksOf() compares, so whatever makes this button appear, change or go
        // also makes showItem() rebuild the block.
        if (CourseworkList::submissionLink(item_)) {
            submission_ = linkButton(QStringLiteral("Submission Link"));
            connect(submission_, &QPushButton::clicked, this,
                    [this] { view_.list_.openSubmissionLink(item_); });
            column->addWidget(submission_, 0, Qt::AlignLeft);
        }
        // Joining the grid gives the block its parent and brings its controls into Edit's window,
        // which setTabOrder() below requires.
        grid_->addWidget(links_, 1, 1);
        // Made after the Edit button, at the end of the window's Tab order when the row is
        // shown already: put back right after Edit, as they show below it.
        QWidget* previous = edit_;
        for (QWidget* control : links_->findChildren<QWidget*>()) {
            // Labels and containers that Tab does not reach are passed over, so the chain runs
            // from control to control: Edit, then the first link, then the next.
            if (!(control->focusPolicy() & Qt::TabFocus)) continue;
            QWidget::setTabOrder(previous, control);
            previous = control;
        }
    }

    CourseworkListView& view_;
    // The row's own copy, which its button handlers can use whatever refresh() does to the view's
    // entries_.
    CourseworkItem item_;
    QGridLayout* grid_;
    SymbolMark* mark_ = nullptr;
    QLabel* title_;
    QLabel* kindAndStatus_;
    QLabel* deadline_;
    QWidget* links_ = nullptr;
    QPushButton* review_ = nullptr;
    QPushButton* submission_ = nullptr;
    QPushButton* edit_;
};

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
    // text() turns wrapping on. Off again, the label asks for its full one-line width, which shows
    // whether the buttons fit beside it.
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
    // The two header buttons only tell the model which editor to present, unlike edit() and
    // review(), which open sheets this view keeps track of.
    connect(universityServices_, &QPushButton::clicked, this, [this] {
        model_.setPresentedEditor(
            WorkspaceEditor::UniversityServices{list_.classID(), UniversitySource::canvas});
    });
    connect(add_, &QPushButton::clicked, this,
            [this] { model_.setPresentedEditor(WorkspaceEditor::NewCoursework{}); });

    emptyState_ = new QWidget;
    auto* empty = new QVBoxLayout(emptyState_);
    // One part of the spare height goes above and two below: of 300 spare pixels, 100 above and
    // 200 below, which sets the message a little over the middle.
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
    // The list page follows the viewport's width, so long texts wrap within the cards.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* listPage = new QWidget;
    auto* listColumn = new QVBoxLayout(listPage);
    listColumn->setContentsMargins(0, 0, 0, 0);
    rowList_ = new RowList;
    rowList_->setAccessibleName(QStringLiteral("Coursework"));
    rowList_->setItemNouns(QStringLiteral("item"), QStringLiteral("items"));
    rowList_->setSpacing(8);
    rowList_->setFallbackFocus(add_);
    listColumn->addWidget(rowList_);
    // Takes the spare height, so that a few cards stay together at the top.
    listColumn->addStretch(1);
    scroll->setWidget(listPage);

    auto* stack = new QWidget;
    pages_ = new QStackedLayout(stack);
    // The order matters: refresh() picks a page by index, 0 for the empty state and 1 for the
    // list.
    pages_->addWidget(emptyState_);
    pages_->addWidget(scroll);
    column->addWidget(stack, 1);

    connect(&model_, &WorkspaceModel::changed, this, [this](WorkspaceModel::Field field) {
        if (field == WorkspaceModel::Field::state) refresh();
    });
    // The first fill needs rowList_ and pages_, so it follows all of the construction above.
    refresh();
}

CourseworkEditor* CourseworkListView::editSheet() const {
    return editSheet_;
}

CourseworkReviewView* CourseworkListView::reviewSheet() const {
    return reviewSheet_;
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
    for (QWidget* row : rowList_->builtRows()) shown.push_back(row);
    return shown;
}

void CourseworkListView::refresh() {
    // The callbacks below look entries up by index when they are called, so entries_ and the rows
    // must be replaced together, entries first.
    entries_ = list_.entries();
    RowList::Rows rows;
    // Rows are keyed by the item's id, so a new title or position does not make it a different
    // item.
    for (const CourseworkItem& item : entries_) rows.keys.push_back(qt(item.id));
    rows.make = [this](std::size_t index) { return new CourseworkRow(*this, entries_[index]); };
    rows.update = [this](QWidget& row, std::size_t index) {
        // The cast holds because the make callback above creates nothing but CourseworkRow. The
        // result of showItem() is passed on, false meaning that the row could not take the item in
        // place.
        return static_cast<CourseworkRow&>(row).showItem(entries_[index]);
    };
    rows.name = [this](std::size_t index) { return qt(entries_[index].title); };
    rowList_->setRows(std::move(rows));
    pages_->setCurrentIndex(entries_.empty() ? 0 : 1);
}

void CourseworkListView::edit(const CourseworkItem& item) {
    // One edit sheet at a time: a further press is ignored while it exists.
    if (editSheet_) return;
    editSheet_ = new CourseworkEditor(model_, item, window());
    // Closing destroys the sheet, which sets editSheet_ to null and so lets the next edit()
    // through.
    editSheet_->setAttribute(Qt::WA_DeleteOnClose);
    editSheet_->open();
}

void CourseworkListView::review(const CourseworkItem& item) {
    if (reviewSheet_) return;
    std::optional<CourseworkImportReview> prepared = list_.reviewSavedCanvasFacts(item);
    // With no review to show for the item, nothing opens and reviewSheet_ stays null, so a later
    // press tries again.
    if (!prepared) return;
    reviewSheet_ = new CourseworkReviewView(model_, std::move(*prepared), window());
    reviewSheet_->setAttribute(Qt::WA_DeleteOnClose);
    reviewSheet_->open();
}

}  // namespace velto
