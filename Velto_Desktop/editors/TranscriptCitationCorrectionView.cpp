/*
 * Shows the current transcript's cues beside a saved passage, filters them as the student types
 * and turns the chosen one into a replacement. The constructor builds the widgets, then connects
 * them, then calls showSelection() to set the state with nothing chosen. A cue is known by its
 * index in review_.current.cues throughout: list rows, item data, search results and selection_
 * share that numbering. Picking a row sets selection_ and redraws the right-hand column. The use
 * button passes the index to review_.choose() and hands the result to choose_.
 */
#include "Velto_Desktop/editors/TranscriptCitationCorrectionView.h"

#include <QFontDatabase>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "Velto_Desktop/common/PlainTextLabel.h"
#include "Velto_Desktop/common/WorkspacePalette.h"
#include "Velto_Desktop/editors/model/TranscriptCueSearch.h"
#include "Velto_Desktop/model/DisplayText.h"
#include "Velto_Desktop/model/DurationLabel.h"
#include "platform/Error.h"

namespace velto {

namespace {

// Caps the comparison, so a long passage scrolls in its column and the height gained by enlarging
// the sheet goes to the cue list.
constexpr int kComparisonHeight = 160;

// Times in a fixed-width face, so the digits of every row line up.
QFont timeFont(const QFont& body) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // The system's fixed font brings its own size, so the body's size is copied to keep the times
    // level with the cue texts.
    font.setPointSizeF(body.pointSizeF());
    return font;
}

QLabel* headline(const QString& text) {
    auto* label = new QLabel(text);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    return label;
}

// Selectable text that scrolls within its column.
QPlainTextEdit* passageText(const QString& text) {
    auto* edit = new QPlainTextEdit(text);
    edit->setReadOnly(true);
    // Has to follow setReadOnly(), which resets the interaction flags. The keyboard flag lets the
    // passage be selected without a mouse.
    edit->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    edit->setFrameShape(QFrame::NoFrame);
    // An always present bar keeps the wrapping width the same for short and long passages.
    edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    edit->viewport()->setAutoFillBackground(false);
    return edit;
}

// Cue texts wrap to at most two lines.
class TwoLineDelegate : public QStyledItemDelegate {
  public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // Only lowers the height the base class asks for. With a line spacing of 16 the cap is 16 * 2
    // + 6 = 38, so a hint of 70 becomes 38 while a one-line hint of 22 stays as it is.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        const int twoLines = option.fontMetrics.lineSpacing() * 2 + 6;
        size.setHeight(std::min(size.height(), twoLines));
        return size;
    }
};

}  // namespace

// The list is filled once from review_ and not rebuilt, so the indices held in its rows are good
// only while review_.current.cues keeps its order.
TranscriptCitationCorrectionView::TranscriptCitationCorrectionView(TranscriptCitationReview review,
                                                                   Choose choose, QWidget* parent)
    : QDialog(parent), review_(std::move(review)), choose_(std::move(choose)) {
    setWindowModality(Qt::WindowModal);
    setWindowTitle(QStringLiteral("Choose a Replacement Cue"));
    setMinimumSize(640, 460);
    setPalette(WorkspacePalette::qtPalette(currentAppearance()));

    auto* title = new QLabel(QStringLiteral("Choose a Replacement Cue"));
    QFont titleFont = title->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.4);
    titleFont.setBold(true);
    title->setFont(titleFont);
    // What the transcription server wrote (the file name, the cues, the saved passage) shows
    // its invisible characters as marks, as the lecture's page shows it.
    QLabel* recording = plainTextLabel(agentText(review_.recordingName.str()));
    // Only the WindowText role is changed. The same palette goes to createComparison() for the
    // note shown while no cue is chosen.
    QPalette muted = recording->palette();
    muted.setColor(QPalette::WindowText, WorkspacePalette::muted());
    recording->setPalette(muted);

    search_ = new QLineEdit;
    search_->setPlaceholderText(
        QStringLiteral("Find words or a start time in the current transcript"));
    search_->setAccessibleName(search_->placeholderText());
    search_->setClearButtonEnabled(true);

    const QFont times = timeFont(font());
    createCueList(times);

    QWidget* comparison = createComparison(muted, times);

    failure_ = plainTextLabel(QString());
    failure_->setWordWrap(true);
    QPalette red = failure_->palette();
    red.setColor(QPalette::WindowText, QColor(0xD7, 0x26, 0x26));
    failure_->setPalette(red);
    // Takes no room in the layout until useSelectedCue() has a refusal to show.
    failure_->hide();

    QHBoxLayout* buttons = createButtons();

    // The widgets above were made without a parent. Adding them to the sheet's own layout makes
    // them its children, so they are destroyed with it.
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(12);
    column->addWidget(title);
    column->addWidget(recording);
    column->addWidget(search_);
    column->addWidget(list_, 1);
    column->addWidget(comparison);
    column->addWidget(failure_);
    column->addLayout(buttons);

    // showSelection() reads every widget of the comparison and the use button, so it can run only
    // after all the parts exist.
    connectControls();
    showSelection();
}

// The current transcript's cues, one row each: start time and text.
void TranscriptCitationCorrectionView::createCueList(const QFont& times) {
    list_ = new QTreeWidget;
    list_->setAccessibleName(QStringLiteral("Current transcript cues"));
    list_->setColumnCount(2);
    list_->setHeaderHidden(true);
    list_->setRootIsDecorated(false);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setWordWrap(true);
    // A view does not take ownership of its delegate, so the list is also made its parent.
    list_->setItemDelegate(new TwoLineDelegate(list_));
    list_->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    list_->header()->setStretchLastSection(true);
    // Cue texts come from the transcription server: items show them as plain text.
    for (std::size_t index = 0; index < review_.current.cues.size(); ++index) {
        const TranscriptCue& cue = review_.current.cues[index];
        auto* item =
            new QTreeWidgetItem(list_, {formatDuration(cue.start), agentText(cue.text.str())});
        item->setFont(0, times);
        item->setTextAlignment(0, Qt::AlignLeft | Qt::AlignTop);
        item->setTextAlignment(1, Qt::AlignLeft | Qt::AlignTop);
        // The selection handler reads this index back. As cues are added in order and none is
        // skipped, the third cue has both row 2 and index 2, and applySearch() relies on that
        // match.
        item->setData(0, Qt::UserRole, static_cast<qulonglong>(index));
    }
}

// The comparison: the saved passage beside the selected cue.
QWidget* TranscriptCitationCorrectionView::createComparison(const QPalette& muted,
                                                            const QFont& times) {
    QString savedText = agentText(review_.original.text.str());
    // Added after agentText() and only to the shown string, so the saved passage in review_ is
    // unchanged.
    if (review_.original.isTruncated) savedText += QChar(0x2026);
    saved_ = passageText(savedText);
    saved_->setAccessibleName(QStringLiteral("Saved passage"));
    auto* left = new QVBoxLayout;
    left->setSpacing(5);
    left->addWidget(headline(QStringLiteral("Saved passage")));
    left->addWidget(saved_, 1);
    noSelection_ = new QLabel(QStringLiteral("Select a cue above."));
    noSelection_->setPalette(muted);
    selectedRange_ = new QLabel;
    selectedRange_->setFont(times);
    selectedText_ = passageText(QString());
    selectedText_->setAccessibleName(QStringLiteral("Selected replacement"));
    auto* right = new QVBoxLayout;
    right->setSpacing(5);
    right->addWidget(headline(QStringLiteral("Selected replacement")));
    right->addWidget(noSelection_);
    right->addWidget(selectedRange_);
    right->addWidget(selectedText_, 1);
    // While the text pane is hidden this spacer takes the free height and holds the note up under
    // its heading. Once the pane shows, its stretch of 1 wins that height over the 0 here.
    right->addStretch(0);
    auto* divider = new QFrame;
    divider->setFrameShape(QFrame::VLine);
    divider->setFrameShadow(QFrame::Plain);
    divider->setForegroundRole(QPalette::Mid);
    auto* comparison = new QWidget;
    comparison->setMaximumHeight(kComparisonHeight);
    auto* columns = new QHBoxLayout(comparison);
    columns->setContentsMargins(0, 0, 0, 0);
    columns->setSpacing(9);
    columns->addLayout(left, 1);
    columns->addWidget(divider);
    columns->addLayout(right, 1);
    return comparison;
}

// Cancel, and the default button that uses the selected cue. Return on "Cancel" cancels
// (ReturnPressesButtons), and "Cancel" is drawn as the default while it has the keyboard.
QHBoxLayout* TranscriptCitationCorrectionView::createButtons() {
    cancel_ = new QPushButton(QStringLiteral("Cancel"));
    use_ = new QPushButton(QStringLiteral("Use Selected Cue"));
    // Return in the search field reaches this button through the dialog, and does nothing while no
    // cue is chosen because the button is disabled then.
    use_->setDefault(true);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(cancel_);
    buttons->addWidget(use_);
    return buttons;
}

// Searching, choosing a cue, and the two buttons.
void TranscriptCitationCorrectionView::connectControls() {
    connect(search_, &QLineEdit::textChanged, this, [this] { applySearch(); });
    connect(list_, &QTreeWidget::itemSelectionChanged, this, [this] {
        // A search that hides the selected cue keeps it selected here.
        const QList<QTreeWidgetItem*> picked = list_->selectedItems();
        if (picked.isEmpty()) return;
        selection_ = picked.front()->data(0, Qt::UserRole).toULongLong();
        showSelection();
    });
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    connect(use_, &QPushButton::clicked, this, [this] { useSelectedCue(); });
}

// The qualified name is needed to reach the free function. Inside the class, the bare name finds
// this member, which takes no arguments.
std::vector<std::size_t> TranscriptCitationCorrectionView::matchingCues() const {
    return velto::matchingCues(review_.current.cues, search_->text());
}

// Turns the matching indices into one flag per cue, then sets every row, so rows hidden by an
// earlier search come back. With five cues and matches 1 and 3, rows 0, 2 and 4 are hidden.
// selection_ is left alone.
void TranscriptCitationCorrectionView::applySearch() {
    const std::vector<std::size_t> shown = matchingCues();
    std::vector<bool> visible(review_.current.cues.size(), false);
    for (std::size_t index : shown) visible[index] = true;
    // Holds back repainting until all the rows have changed, so a long transcript does not redraw
    // row by row.
    list_->setUpdatesEnabled(false);
    for (int row = 0; row < list_->topLevelItemCount(); ++row)
        list_->topLevelItem(row)->setHidden(!visible[static_cast<std::size_t>(row)]);
    list_->setUpdatesEnabled(true);
}

// Brings the button and the right-hand column into line with selection_, and has to be called
// after each change to it. The index must be within the cues, as at() throws otherwise.
void TranscriptCitationCorrectionView::showSelection() {
    use_->setEnabled(selection_.has_value());
    noSelection_->setVisible(!selection_);
    selectedRange_->setVisible(selection_.has_value());
    selectedText_->setVisible(selection_.has_value());
    if (!selection_) return;
    const TranscriptCue& cue = review_.current.cues.at(*selection_);
    selectedRange_->setText(formatDuration(cue.start) + QChar(0x2013) + formatDuration(cue.end));
    selectedText_->setPlainText(agentText(cue.text.str()));
}

void TranscriptCitationCorrectionView::useSelectedCue() {
    if (!selection_) return;
    std::optional<TranscriptCitationReplacement> replacement;
    // Only the making of the replacement is guarded. An exception from choose_ itself is not shown
    // as a refusal of the cue.
    try {
        replacement = review_.choose(static_cast<std::int64_t>(*selection_));
    } catch (const std::exception& error) {
        failure_->setText(QString::fromStdString(userSentence(error)));
        failure_->show();
        return;
    }
    // Comes last, and no member is read after it, because the callback may close the sheet.
    choose_(*replacement);
}

}  // namespace velto
