/*
 * Shows one class's history as a list of rows, each with its body, sources, input context and, for
 * one entry at a time, its correction history. A state change in the model or a toggled history
 * leads to a refresh, which takes a new snapshot and lets the list keep the rows that still show
 * the same. Rows are not altered to fit new data but built again, so what the reader has opened is
 * remembered in the view by entry or revision id. Corrections, new entries and citations are
 * handed to an editor or the model.
 */
#include "Velto_Desktop/classes/ActivityHistoryView.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <functional>

#include "Velto_Desktop/classes/InputContextManifestView.h"
#include "Velto_Desktop/classes/model/ActivityHistory.h"
#include "Velto_Desktop/common/DisclosureButton.h"
#include "Velto_Desktop/common/DisclosureGroup.h"
#include "Velto_Desktop/common/Divider.h"
#include "Velto_Desktop/common/FlowCitationLinks.h"
#include "Velto_Desktop/common/FullTextOnRequest.h"
#include "Velto_Desktop/common/KeyboardHandOff.h"
#include "Velto_Desktop/common/ListScrollArea.h"
#include "Velto_Desktop/common/PlainTextLabel.h"
#include "Velto_Desktop/common/RetiredWidget.h"
#include "Velto_Desktop/common/RowList.h"
#include "Velto_Desktop/common/ShadedCard.h"
#include "Velto_Desktop/common/SymbolIcons.h"
#include "Velto_Desktop/common/WorkspacePalette.h"
#include "Velto_Desktop/common/WrappedTextLabel.h"
#include "Velto_Desktop/editors/ActivityEditor.h"
#include "Velto_Desktop/model/DateLabels.h"
#include "Velto_Desktop/model/DisplayText.h"
#include "Velto_Desktop/model/WorkspaceModel.h"

namespace velto {

namespace {

// The height of the box that shows the whole of a long body.
constexpr int kFullTextHeight = 320;

// Draws at twice the size with a pixel ratio of 2, so the icon stays sharp on dense screens: a
// side of 14 gives a 28 by 28 pixmap, still painted in 14-unit coordinates.
QLabel* symbol(std::string_view name, const QColor& color, int side) {
    QPixmap pixmap(side * 2, side * 2);
    pixmap.setDevicePixelRatio(2);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    SymbolIcons::paint(painter, name, QRectF(0, 0, side, side), color);
    // The painter has to let go of the pixmap before the label takes its copy.
    painter.end();
    auto* label = new QLabel;
    label->setPixmap(pixmap);
    label->setFixedSize(side, side);
    return label;
}

QLabel* bold(const QString& text, qreal scale) {
    QLabel* label = captionLabel(text, scale, false);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    return label;
}

// A body as a selectable paragraph the width of its row: a word wider than the row (a pasted
// citation link) breaks where the line ends.
QLabel* paragraph(const QString& text, qreal scale) {
    auto* label = new WrappedTextLabel(text, TextSelection::selectable);
    QFont font = label->font();
    font.setPointSizeF(font.pointSizeF() * scale);
    label->setFont(font);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return label;
}

// Works on an existing button so that the disclosure button, a class of its own, can get the same
// look as the plain ones.
void styleSmallButton(QPushButton& button, const QString& text, qreal scale) {
    button.setText(text);
    // In a dialog, an auto-default button could be pressed by Enter while the keyboard is on it or
    // elsewhere.
    button.setAutoDefault(false);
    QFont font = button.font();
    font.setPointSizeF(font.pointSizeF() * scale);
    button.setFont(font);
}

QPushButton* smallButton(const QString& text, qreal scale) {
    auto* button = new QPushButton;
    styleSmallButton(*button, text, scale);
    return button;
}

// Takes the font of the preview it replaces, so the text keeps its size. The height is fixed: a
// long body scrolls inside the box instead of stretching the row.
QPlainTextEdit* fullTextBox(const QString& body, const QFont& font) {
    auto* full = new QPlainTextEdit;
    full->setObjectName(QStringLiteral("fullText"));
    full->setAccessibleName(QStringLiteral("Full entry text"));
    full->setReadOnly(true);
    full->setFont(font);
    full->setPlainText(body);
    full->setFixedHeight(kFullTextHeight);
    return full;
}

// The body of an entry or revision: in full when it is short, else its preview and a button
// that shows the whole text in a box of its own height, which lays out only what it shows.
// `shownInFull` says the button was pressed before (for a row built again); `onShowFull` is
// told when it is pressed now.
void addBody(QVBoxLayout& column, const QString& body, qreal scale, bool shownInFull,
             std::function<void()> onShowFull) {
    // No preview means the body is short enough to be shown whole, without a button.
    const std::optional<QString> preview = historyBodyPreview(body);
    if (!preview) {
        column.addWidget(paragraph(body, scale));
        return;
    }
    // Built even when the full text is wanted, because its font sets that of the box; in that case
    // it is deleted before it ever enters the layout.
    QLabel* shortened = paragraph(*preview, scale);
    if (shownInFull) {
        column.addWidget(fullTextBox(body, shortened->font()));
        delete shortened;
        return;
    }
    shortened->setObjectName(QStringLiteral("bodyPreview"));
    // The callback runs on a later click, so it holds copies of the body and the font rather than
    // references to this call's arguments.
    addShownWholeOnRequest(
        column, shortened, smallButton(QStringLiteral("Show Full Text"), 0.85),
        [body, font = shortened->font()] { return fullTextBox(body, font); },
        std::move(onShowFull));
}

// A guess of a row's height before it is built: the fixed lines and the wrapped body.
int estimatedRowHeight(const ActivityEntry& entry, int width) {
    const std::size_t shownCharacters =
        std::min<std::size_t>(entry.body.str().size(), kHistoryBodyPreviewLength);
    // Counts about 7 pixels a character, with at least 20 characters a line, which also rules out
    // a division by zero. At width 700 a line holds 100 characters, so 450 shown characters add 4
    // lines of 18 to the 130, giving 202.
    const std::size_t perLine = std::size_t(std::max(width / 7, 20));
    return 130 + int(shownCharacters / perLine) * 18;
}

// The entry's title as its row shows it: an agent's or the feed's text with its invisible
// characters marked.
QString shownTitle(const ActivityEntry& entry) {
    return historyText(entry.title, holdsOutsideText(entry));
}

}  // namespace

// One entry's row. It remembers what it shows (the entry, and its revisions while its history
// is open), so that a refresh keeps it, with the keyboard in it, while it shows the same.
class HistoryRow : public QFrame {
  public:
    HistoryRow(ActivityHistoryView& view, const ActivityEntry& entry, bool expanded,
               const std::vector<const ActivityRevision*>& revisions);

    // Compares by value with the row's own copies, since a new snapshot may hold equal entries at
    // other addresses. The revisions passed in belong to whichever entry is open, so a collapsed
    // row ignores them. Lists of different length count as different, so a newly added revision
    // makes an open row be built again.
    bool shows(const ActivityEntry& entry, bool expanded,
               const std::vector<const ActivityRevision*>& revisions) const {
        if (!(entry == entry_) || expanded != expanded_) return false;
        return !expanded ||
               std::equal(revisions_.begin(), revisions_.end(), revisions.begin(), revisions.end(),
                          [](const ActivityRevision& shown, const ActivityRevision* now) {
                              return shown == *now;
                          });
    }

  private:
    ActivityHistoryView& view_;
    // A copy, because the row can outlive the snapshot it was built from, and both the comparison
    // and the button handlers still need the entry then.
    ActivityEntry entry_;
    bool expanded_;
    std::vector<ActivityRevision> revisions_;  // while expanded
};

// Builds the whole row once from top to bottom. Nothing here changes it later to match new data;
// when shows() says no, a new row takes its place.
HistoryRow::HistoryRow(ActivityHistoryView& view, const ActivityEntry& entry, bool expanded,
                       const std::vector<const ActivityRevision*>& revisions)
    : view_(view), entry_(entry), expanded_(expanded) {
    setObjectName(qt(entry.id.string()));
    setFrameShape(QFrame::NoFrame);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(14, 12, 14, 12);
    column->setSpacing(6);

    // An agent's or the feed's text shows its invisible characters as marks.
    const bool agentWritten = holdsOutsideText(entry);
    const QString title = shownTitle(entry);
    const QString version = versionText(entry.version);
    auto* head = new QHBoxLayout;
    head->setSpacing(6);
    // Separate from the test above: that one decides whether invisible characters are marked, this
    // one only picks the icon and the colour.
    const bool agent = isAgentAttributed(entry);
    head->addWidget(symbol(agent ? "sparkles" : "person.crop.circle",
                           agent ? agentPurple() : WorkspacePalette::muted(), 14));
    QLabel* kind = captionLabel(activityKindLabel(entry.kind.str()), 0.85, false);
    if (agent) {
        QPalette purple = kind->palette();
        purple.setColor(QPalette::WindowText, agentPurple());
        kind->setPalette(purple);
    } else {
        kind->setForegroundRole(QPalette::PlaceholderText);
    }
    head->addWidget(kind);
    if (entry.agentIdentity)
        head->addWidget(captionLabel(agentText(entry.agentIdentity->str()), 0.85));
    head->addStretch(1);
    head->addWidget(captionLabel(
        dateLabel(entry.eventAt, DateLabelStyle::abbreviated, TimeLabelStyle::shortened), 0.85));
    QPushButton* correctButton = smallButton(QStringLiteral("Correct"), 0.85);
    // Each row has a button reading "Correct", so the spoken name adds the title and revision to
    // tell them apart.
    correctButton->setAccessibleName(QStringLiteral("Correct history entry ") + title +
                                     QStringLiteral(", revision ") + version);
    head->addWidget(correctButton);
    column->addLayout(head);

    QLabel* heading = bold(title, 1.1);
    heading->setWordWrap(true);
    column->addWidget(heading);
    // The press is recorded in the view under the entry's id, so a row built again for this entry
    // starts with the full text open.
    addBody(*column, historyText(entry.body, agentWritten), 1.0,
            view_.fullTextShown_.contains(entry.id),
            [&view, id = entry.id] { view.fullTextShown_.insert(id); });
    auto openCitation = [&view](const SourceCitation& citation) { view.open(citation); };
    if (!entry.citations.empty())
        column->addWidget(new FlowCitationLinks(entry.citations, openCitation));
    if (showsInputContext(entry))
        column->addWidget(view.inputContextView(entry.inputContextManifest, entry.id));

    auto* foot = new QHBoxLayout;
    foot->addWidget(captionLabel(
        QStringLiteral("Recorded ") +
            dateLabel(entry.recordedAt, DateLabelStyle::abbreviated, TimeLabelStyle::shortened) +
            QStringLiteral(" \u00B7 revision ") + version,
        0.75));
    foot->addStretch(1);
    auto* historyButton = new DisclosurePushButton;
    // The wording and the expanded state are set once, for the state the row is built in; a press
    // leads to a new row with the opposite ones.
    styleSmallButton(
        *historyButton,
        expanded ? QStringLiteral("Hide Corrections") : QStringLiteral("Correction History"), 0.85);
    historyButton->setExpanded(expanded);
    historyButton->setAccessibleName((expanded ? QStringLiteral("Hide") : QStringLiteral("Show")) +
                                     QStringLiteral(" correction history for ") + title);
    foot->addWidget(historyButton);
    column->addLayout(foot);

    // Copies of the revisions are kept along with their cards, so that shows() can compare them at
    // the next refresh.
    if (expanded) {
        for (const ActivityRevision* revision : revisions) {
            revisions_.push_back(*revision);
            column->addWidget(view_.buildRevisionCard(*revision, entry));
        }
    }

    column->addSpacing(4);
    column->addWidget(new Divider);

    // Uses the stored copy, as the constructor's argument may be gone by the time of the click.
    connect(correctButton, &QPushButton::clicked, this, [this] { view_.correct(entry_); });
    // The toggle refreshes the list, which replaces this very row, so nothing of the row may be
    // used after the call.
    connect(historyButton, &QPushButton::clicked, this, [this] { view_.toggleHistory(entry_.id); });
}

// Builds the header, the empty state and the list side by side. Both of the latter sit in the
// layout with the same stretch, and refreshList() shows one and hides the other.
ActivityHistoryView::ActivityHistoryView(WorkspaceModel& model, Uuid classID, QWidget* parent)
    : QWidget(parent), model_(model), classID_(classID) {
    auto* header = new QHBoxLayout;
    header->addWidget(captionLabel(QStringLiteral("Class and study history"), 1.0));
    header->addStretch(1);
    logButton_ = new QPushButton(QStringLiteral("Log an Entry…"));
    logButton_->setAutoDefault(false);
    header->addWidget(logButton_);

    emptyState_ = new QWidget;
    auto* empty = new QVBoxLayout(emptyState_);
    empty->setContentsMargins(80, 0, 80, 0);
    empty->addStretch(1);
    QLabel* icon = symbol("square.and.pencil", WorkspacePalette::muted(), 40);
    empty->addWidget(icon, 0, Qt::AlignHCenter);
    QLabel* emptyTitle = bold(QStringLiteral("Build Your Class History"), 1.25);
    emptyTitle->setForegroundRole(QPalette::WindowText);
    empty->addWidget(emptyTitle, 0, Qt::AlignHCenter);
    QLabel* description = captionLabel(
        QStringLiteral("Log a lecture topic, study session, open question, or selected "
                       "agent answer. Sources and authorship stay visible."),
        1.0);
    description->setWordWrap(true);
    description->setAlignment(Qt::AlignHCenter);
    empty->addWidget(description);
    empty->addStretch(2);

    list_ = new RowList;
    list_->setAccessibleName(QStringLiteral("History entries"));
    list_->setItemNouns(QStringLiteral("entry"), QStringLiteral("entries"));
    // The button has to exist before the list is given it, which is why the header is built first.
    list_->setFallbackFocus(logButton_);
    auto* page = new QWidget;
    auto* pageColumn = new QVBoxLayout(page);
    pageColumn->setContentsMargins(0, 0, 0, 0);
    pageColumn->addWidget(list_);
    // Takes up the spare height, so that a few rows stay at the top instead of spreading out.
    pageColumn->addStretch(1);
    scroll_ = listScrollArea(page, QFrame::StyledPanel);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 16, 20, 16);
    column->setSpacing(12);
    column->addLayout(header);
    column->addWidget(emptyState_, 1);
    column->addWidget(scroll_, 1);

    connect(logButton_, &QPushButton::clicked, this,
            [this] { model_.setPresentedEditor(WorkspaceEditor::NewActivity{}); });
    // Other fields of the model do not feed the list, so only a change of the state refreshes it.
    connect(&model_, &WorkspaceModel::changed, this, [this](WorkspaceModel::Field field) {
        if (field == WorkspaceModel::Field::state) refreshList();
    });
    // The first fill comes last because it uses the empty state, the scroll area and the list.
    refreshList();
}

// Returns copies, since the pointers from the lookup lead into the model's state and could dangle
// after the next change.
std::vector<ActivityEntry> ActivityHistoryView::entries() const {
    std::vector<ActivityEntry> copies;
    for (const ActivityEntry* entry : historyEntries(model_.state(), classID_))
        copies.push_back(*entry);
    return copies;
}

// A single id is remembered, so opening one history closes another: going from entry A to B
// changes the expanded flag of both rows, and both are built again. The id may be a reference into
// the pressed row, which the refresh can destroy, so it is read only before that.
void ActivityHistoryView::toggleHistory(const Uuid& entryID) {
    if (showHistory_ == entryID) {
        showHistory_.reset();
    } else {
        showHistory_ = entryID;
    }
    // The entry's row is built again with its history shown or hidden; the list hands the
    // keyboard on the button that was pressed to the same button of the new row.
    refreshList();
}

void ActivityHistoryView::correct(const ActivityEntry& entry) {
    // One correction at a time: a further request is ignored while a sheet is held.
    if (correctionSheet_) return;
    auto* sheet = new ActivityEditor(model_, entry, window());
    // open() returns at once, so the sheet lives on the heap and deletes itself when it closes.
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    correctionSheet_ = sheet;
    sheet->open();
}

QWidget* ActivityHistoryView::row(const Uuid& entryID) const {
    return list_->row(qt(entryID.string()));
}

// Gives null for an entry that is not in the list.
QWidget* ActivityHistoryView::revealRow(const Uuid& entryID) {
    const std::optional<std::size_t> index = list_->indexOf(qt(entryID.string()));
    return index ? list_->reveal(*index, true) : nullptr;
}

// Everything is derived from one snapshot, held in the result, because the entries and revisions
// are pointers into it. Reading the model's state directly would leave them dangling once that
// changes.
ActivityHistoryView::Shown ActivityHistoryView::computeShown() const {
    Shown shown;
    shown.document = model_.stateSnapshot();
    shown.entries = historyEntries(*shown.document, classID_);
    for (const ActivityEntry* entry : shown.entries) {
        // If the remembered entry is no longer listed, nothing is expanded; showHistory_ keeps its
        // id, so the history opens again should the entry return.
        if (entry->id != showHistory_) continue;
        shown.expanded = entry->id;
        shown.revisions = correctionHistory(*shown.document, entry->id);
    }
    return shown;
}

// The new data has to be in place before the rows are set, since the callbacks capture the view
// and look into shown_ by index when the list calls them. The keys follow the same order as the
// entries, so one index serves both.
void ActivityHistoryView::refreshList() {
    // The old document stays alive until the list has let go of the rows built from it.
    const Shown previous = std::exchange(shown_, computeShown());
    emptyState_->setVisible(shown_.entries.empty());
    scroll_->setVisible(!shown_.entries.empty());

    RowList::Rows rows;
    rows.keys.reserve(shown_.entries.size());
    for (const ActivityEntry* entry : shown_.entries) rows.keys.push_back(qt(entry->id));
    rows.make = [this](std::size_t index) -> QWidget* {
        const ActivityEntry& entry = *shown_.entries[index];
        return new HistoryRow(*this, entry, shown_.expanded == entry.id, shown_.revisions);
    };
    // True keeps the row as it is, false has it built again. The cast holds because the callback
    // above makes nothing but HistoryRow.
    rows.update = [this](QWidget& row, std::size_t index) {
        const ActivityEntry& entry = *shown_.entries[index];
        return static_cast<HistoryRow&>(row).shows(entry, shown_.expanded == entry.id,
                                                   shown_.revisions);
    };
    rows.name = [this](std::size_t index) { return shownTitle(*shown_.entries[index]); };
    // Lets the list plan for a row it has not built yet, from the text length alone.
    rows.estimate = [this](std::size_t index, int width) {
        return estimatedRowHeight(*shown_.entries[index], width);
    };
    list_->setRows(std::move(rows));
}

// Builds the card of one past revision inside an open row. It follows the row's pattern at smaller
// sizes, and takes the entry as well because the revision alone does not settle how its text is
// treated.
QWidget* ActivityHistoryView::buildRevisionCard(const ActivityRevision& revision,
                                                const ActivityEntry& entry) {
    auto* card = new ShadedCard;
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(10, 10, 10, 10);
    column->setSpacing(4);
    const QString version = versionText(revision.version);
    column->addWidget(bold(QStringLiteral("Revision ") + version + QStringLiteral(" \u00B7 ") +
                               dateLabel(revision.recordedAt),
                           0.85));
    // Either sign is enough: the revision shows an input context, or the entry itself holds
    // outside text.
    const bool agentWritten = showsInputContext(revision, entry) || holdsOutsideText(entry);
    QLabel* title = captionLabel(historyText(revision.title, agentWritten), 0.95, false);
    title->setWordWrap(true);
    column->addWidget(title);
    // Revisions share the set with entries but use their own ids, so opening a long revision
    // leaves the entry's body shortened.
    addBody(*column, historyText(revision.body, agentWritten), 0.85,
            fullTextShown_.contains(revision.id),
            [this, id = revision.id] { fullTextShown_.insert(id); });
    auto openCitation = [this](const SourceCitation& citation) { open(citation); };
    if (!revision.citations.empty()) {
        column->addWidget(bold(QStringLiteral("Sources cited in revision ") + version, 0.85));
        column->addWidget(new FlowCitationLinks(revision.citations, openCitation));
    }
    if (showsInputContext(revision, entry))
        column->addWidget(inputContextView(revision.inputContextManifest, revision.id));
    return card;
}

// Used for entries and revisions alike; `shownBy` is the id of the one showing the context, so
// each remembers its own open or closed state.
QWidget* ActivityHistoryView::inputContextView(
    const std::optional<std::vector<SourceCitation>>& manifest, const Uuid& shownBy) {
    auto* context = new InputContextManifestView(
        manifest, [this](const SourceCitation& citation) { open(citation); });
    // The context may come without a group to open, and then there is no state to restore or
    // record.
    if (DisclosureGroup* group = context->group()) {
        // Restored before the signal is connected, so that only later changes are written to the
        // set.
        group->setExpanded(inputContextShown_.contains(shownBy));
        connect(group, &DisclosureGroup::expandedChanged, this, [this, shownBy](bool expanded) {
            if (expanded)
                inputContextShown_.insert(shownBy);
            else
                inputContextShown_.erase(shownBy);
        });
    }
    return context;
}

// Links in rows, revision cards and input contexts all end here; the view only tells the model
// which citation to present.
void ActivityHistoryView::open(const SourceCitation& citation) {
    model_.setPresentedCitation(citation);
}

}  // namespace velto
