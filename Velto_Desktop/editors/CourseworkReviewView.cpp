/*
 * Lays out one coursework import as a scrolling sheet and applies it when the frame's save button
 * is pressed. The constructor reads the facts from CourseworkReviewing once; the destination line
 * alone is read again, through showDestination, when the model reports a state change. A press
 * passes through EditorFrame to apply, which hands the write to reviewing_ and then either leaves
 * the closing to a callback or shows the refusal. Rows for earlier values and the Canvas button
 * are made only when there is something to show, so openInCanvas_ can stay null.
 */
#include "Velto_Desktop/editors/CourseworkReviewView.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "Velto_Desktop/common/AnnouncedLabel.h"
#include "Velto_Desktop/common/PlainTextLabel.h"
#include "Velto_Desktop/common/SymbolIcons.h"
#include "Velto_Desktop/common/WorkspacePalette.h"
#include "Velto_Desktop/model/DisplayText.h"
#include "Velto_Desktop/model/ExternalOpening.h"
#include "Velto_Desktop/model/WorkspaceModel.h"

namespace velto {

namespace {

constexpr int kCourseworkReviewHeight = 580;

QLabel* text(const QString& shown, int pixels, QFont::Weight weight = QFont::Normal) {
    QLabel* label = plainTextLabel(shown, nullptr, TextSelection::selectable);
    // Wrapping lets a long title or sentence grow downwards, since the sheet's width is fixed.
    label->setWordWrap(true);
    label->setFont(pixelFont(pixels, weight));
    return label;
}

QLabel* secondary(const QString& shown, int pixels) {
    QLabel* label = text(shown, pixels);
    // A palette role rather than a fixed colour, so the label takes the new shade when the frame
    // replaces its palette on an appearance change.
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

QLabel* sectionHeader(const QString& shown) {
    QLabel* label = text(shown, 12, QFont::DemiBold);
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

// A grouped section: a header over a rounded surface holding the rows.
QVBoxLayout* section(QVBoxLayout* page, QLabel* header) {
    if (header) page->addWidget(header);
    auto* box = new QFrame;
    box->setFrameShape(QFrame::StyledPanel);
    box->setBackgroundRole(QPalette::Base);
    box->setAutoFillBackground(true);
    // Installed on the box, so the rows a caller adds to the returned layout become children of
    // the box and not of the page.
    auto* rows = new QVBoxLayout(box);
    rows->setContentsMargins(14, 10, 14, 12);
    rows->setSpacing(6);
    page->addWidget(box);
    return rows;
}

}  // namespace

// The base class is built before reviewing_ exists, so the title and the save label come from two
// temporary CourseworkReviewing objects given the still intact review. It is moved only into the
// member, last; moving it sooner would leave a later read with a moved-from value. The save
// callback captures this but first runs on a press, after construction.
CourseworkReviewView::CourseworkReviewView(WorkspaceModel& model, CourseworkImportReview review,
                                           QWidget* parent)
    : EditorFrame(
          CourseworkReviewing(model, review).title(), true,
          CourseworkReviewing(model, review).saveLabel(), kCourseworkReviewHeight,
          [this] { apply(); }, new QWidget, parent),
      model_(model),
      reviewing_(model, std::move(review)) {
    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 4, 8, 12);
    column->setSpacing(8);

    QVBoxLayout* destinationRows = section(column, sectionHeader(QStringLiteral("Destination")));
    destination_ = text(QString(), 13);
    destinationRows->addWidget(destination_);
    // Must follow addWidget: making a label without a parent visible would open it as a window of
    // its own.
    showDestination();

    factsHeader_ = sectionHeader(reviewing_.factsHeader());
    column->addSpacing(6);
    QVBoxLayout* facts = section(column, factsHeader_);
    facts->addWidget(text(qt(reviewing_.review().proposed.title), 15, QFont::DemiBold));
    facts->addWidget(text(reviewing_.proposedKind(), 13));
    facts->addWidget(text(reviewing_.proposedDeadline(), 13));
    if (const std::optional<QString> previousTitle = reviewing_.previousTitle())
        facts->addWidget(secondary(*previousTitle, 12));
    if (const std::optional<QString> previous = reviewing_.previouslyRecorded())
        facts->addWidget(secondary(*previous, 12));
    auto* actions = new QHBoxLayout;
    actions->setSpacing(12);
    readSource_ = new QPushButton(QStringLiteral("Read Saved Source"));
    actions->addWidget(readSource_);
    // The address lives only inside this block, so the click handler keeps its own copy; a
    // reference would dangle by the time of a click.
    if (const std::optional<std::string> address = reviewing_.canvasAddress()) {
        openInCanvas_ = new QPushButton(QStringLiteral("Open Assignment in Canvas"));
        openInCanvas_->setFlat(true);
        openInCanvas_->setCursor(Qt::PointingHandCursor);
        // In the link colour of the sheet's appearance, like the other links of the app.
        openInCanvas_->setIcon(SymbolIcons::icon("arrow.up.right", WorkspacePalette::accent()));
        QPalette link;
        link.setColor(QPalette::ButtonText, WorkspacePalette::accent());
        openInCanvas_->setPalette(link);
        actions->addWidget(openInCanvas_);
        // What was checked is what the browser receives.
        connect(openInCanvas_, &QPushButton::clicked, this,
                [this, checked = *address] { openLink(model_, checked); });
    }
    actions->addStretch(1);
    facts->addSpacing(4);
    facts->addLayout(actions);
    // The source is looked up at the click, in the review that reviewing_ holds for as long as the
    // sheet exists.
    connect(readSource_, &QPushButton::clicked, this,
            [this] { model_.setPresentedCitation(reviewing_.review().source); });

    column->addSpacing(6);
    QVBoxLayout* explanation = section(column, nullptr);
    explanation->addWidget(
        text(QStringLiteral("Saving applies these facts to Coursework only after your review. "
                            "Importing or refreshing a material never changes a saved deadline. "
                            "Personal progress, related materials, and your chosen submission link "
                            "are preserved."),
             13));
    explanation->addWidget(
        secondary(QStringLiteral("This uses the saved source, not a live Canvas check. Reimport in "
                                 "University Services to check for newer facts."),
                  11));

    // A failed save is heard, each time it fails.
    feedback_ = new AnnouncedLabel(TextSelection::selectable);
    feedback_->setWordWrap(true);
    feedback_->setFont(pixelFont(13));
    QPalette orange = feedback_->palette();
    orange.setColor(QPalette::WindowText, warningOrange());
    feedback_->setPalette(orange);
    feedback_->hide();
    column->addWidget(feedback_);
    column->addStretch(1);

    // The scroll area takes ownership of the page and its layout is installed on the frame's
    // content widget. A widget holds one layout, so this is called once and content() gets no
    // other.
    setScrollingForm(page);

    // The destination names the class as the library has it now.
    connect(&model_, &WorkspaceModel::changed, this, [this](WorkspaceModel::Field field) {
        if (field == WorkspaceModel::Field::state) showDestination();
    });
}

void CourseworkReviewView::showDestination() {
    const std::optional<QString> line = reviewing_.destination();
    // Without a destination the text is emptied as well as hidden, so no earlier class name
    // lingers in the label; the section's header and box stay.
    destination_->setText(line.value_or(QString()));
    destination_->setVisible(line.has_value());
}

void CourseworkReviewView::apply() {
    // On true nothing is left to do here, because closing is the callback's job. On false the
    // sheet stays open, and the feedback is read only now, after the attempt that produced it.
    if (reviewing_.accept([this] { accept(); })) return;
    const QString sentence = qt(reviewing_.feedback().value_or(std::string()));
    feedback_->setAccessibleName(QStringLiteral("Could not save coursework: ") + sentence);
    feedback_->setMessage(sentence, AnnouncedLabel::Repeat::always);
    feedback_->show();
}

}  // namespace velto
