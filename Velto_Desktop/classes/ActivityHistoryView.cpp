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

#include "Velto_Desktop/classes/FlowCitationLinks.h"
#include "Velto_Desktop/classes/InputContextManifestView.h"
#include "Velto_Desktop/classes/model/ActivityHistory.h"
#include "Velto_Desktop/common/PlainTextLabel.h"
#include "Velto_Desktop/common/RetiredWidget.h"
#include "Velto_Desktop/common/SymbolIcons.h"
#include "Velto_Desktop/common/WorkspacePalette.h"
#include "Velto_Desktop/editors/ActivityEditor.h"
#include "Velto_Desktop/model/DateLabels.h"
#include "Velto_Desktop/model/DisplayText.h"
#include "Velto_Desktop/model/WorkspaceModel.h"

namespace velto {

namespace {

// The height of the box that shows the whole of a long body.
constexpr int kFullTextHeight = 320;

QLabel* symbol(std::string_view name, const QColor& color, int side) {
    QPixmap pixmap(side * 2, side * 2);
    pixmap.setDevicePixelRatio(2);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    SymbolIcons::paint(painter, name, QRectF(0, 0, side, side), color);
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

QLabel* paragraph(const QString& text, qreal scale) {
    QLabel* label = plainTextLabel(text, nullptr, TextSelection::selectable);
    QFont font = label->font();
    font.setPointSizeF(font.pointSizeF() * scale);
    label->setFont(font);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return label;
}

QPushButton* smallButton(const QString& text, qreal scale) {
    auto* button = new QPushButton(text);
    button->setAutoDefault(false);
    QFont font = button->font();
    font.setPointSizeF(font.pointSizeF() * scale);
    button->setFont(font);
    return button;
}

// The body of an entry or revision: in full when it is short, else its preview and a button
// that shows the whole text in a box of its own height, which lays out only what it shows.
void addBody(QVBoxLayout& column, const QString& body, qreal scale) {
    const std::optional<QString> preview = historyBodyPreview(body);
    if (!preview) {
        column.addWidget(paragraph(body, scale));
        return;
    }
    QLabel* shortened = paragraph(*preview, scale);
    shortened->setObjectName(QStringLiteral("bodyPreview"));
    column.addWidget(shortened);
    QPushButton* more = smallButton(QStringLiteral("Show Full Text"), 0.85);
    column.addWidget(more, 0, Qt::AlignLeft);
    QObject::connect(more, &QPushButton::clicked, shortened, [&column, shortened, more, body] {
        auto* full = new QPlainTextEdit;
        full->setObjectName(QStringLiteral("fullText"));
        full->setAccessibleName(QStringLiteral("Full entry text"));
        full->setReadOnly(true);
        full->setFont(shortened->font());
        full->setPlainText(body);
        full->setFixedHeight(kFullTextHeight);
        delete column.replaceWidget(shortened, full);  // the layout hands its old item back
        column.removeWidget(more);
        retireWidget(shortened);
        retireWidget(more);
        full->show();
    });
}

// One revision's card: a rounded panel a shade off the page.
class RevisionCard : public QFrame {
  public:
    RevisionCard() { setContentsMargins(0, 0, 0, 0); }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        QColor fill = palette().color(QPalette::WindowText);
        fill.setAlphaF(0.06);
        painter.setBrush(fill);
        painter.drawRoundedRect(QRectF(rect()), 8, 8);
    }
};

}  // namespace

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

    list_ = new QWidget;
    rows_ = new QVBoxLayout(list_);
    rows_->setContentsMargins(0, 0, 0, 0);
    rows_->setSpacing(0);
    scroll_ = new QScrollArea;
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::StyledPanel);
    scroll_->setWidget(list_);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 16, 20, 16);
    column->setSpacing(12);
    column->addLayout(header);
    column->addWidget(emptyState_, 1);
    column->addWidget(scroll_, 1);

    connect(logButton_, &QPushButton::clicked, this,
            [this] { model_.setPresentedEditor(WorkspaceEditor::NewActivity{}); });
    connect(&model_, &WorkspaceModel::changed, this, [this](WorkspaceModel::Field field) {
        if (field == WorkspaceModel::Field::state) refreshList();
    });
    refreshList();
}

std::vector<ActivityEntry> ActivityHistoryView::entries() const {
    std::vector<ActivityEntry> copies;
    for (const ActivityEntry* entry : historyEntries(model_.state(), classID_))
        copies.push_back(*entry);
    return copies;
}

void ActivityHistoryView::toggleHistory(const Uuid& entryID) {
    if (showHistory_ == entryID) {
        showHistory_.reset();
    } else {
        showHistory_ = entryID;
    }
    refreshList();
}

void ActivityHistoryView::correct(const ActivityEntry& entry) {
    if (correctionSheet_) return;
    auto* sheet = new ActivityEditor(model_, entry, window());
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    correctionSheet_ = sheet;
    sheet->open();
}

QWidget* ActivityHistoryView::row(const Uuid& entryID) const {
    return list_->findChild<QWidget*>(qt(entryID.string()), Qt::FindDirectChildrenOnly);
}

ActivityHistoryView::Shown ActivityHistoryView::computeShown() const {
    Shown shown;
    shown.entries = entries();
    for (const ActivityEntry& entry : shown.entries) {
        if (entry.id != showHistory_) continue;
        shown.expanded = entry.id;
        for (const ActivityRevision* revision : correctionHistory(model_.state(), entry.id))
            shown.revisions.push_back(*revision);
    }
    return shown;
}

void ActivityHistoryView::refreshList() {
    Shown shown = computeShown();
    // A refresh that changed nothing here keeps the rows, their scroll position and focus.
    if (shown_ == shown) return;
    shown_ = std::move(shown);
    emptyState_->setVisible(shown_->entries.empty());
    scroll_->setVisible(!shown_->entries.empty());
    // The list is refilled in the new order; the rows themselves stay unless what they show
    // changed (a layout item owns no widget, so deleting the items keeps the rows).
    while (QLayoutItem* item = rows_->takeAt(0)) delete item;
    std::map<Uuid, BuiltRow> kept;
    for (const ActivityEntry& entry : shown_->entries) {
        std::optional<std::vector<ActivityRevision>> revisions;
        if (shown_->expanded == entry.id) revisions = shown_->revisions;
        BuiltRow row;
        auto found = built_.find(entry.id);
        if (found != built_.end() && found->second.entry == entry &&
            found->second.revisions == revisions) {
            row = std::move(found->second);
            built_.erase(found);
        } else {
            QWidget* widget = buildRow(entry, revisions ? &*revisions : nullptr);
            row = BuiltRow{entry, std::move(revisions), widget};
        }
        rows_->addWidget(row.widget);
        kept.emplace(entry.id, std::move(row));
    }
    // Rows of entries gone or changed; later, as the pressed button may be in one of them.
    for (auto& [entryID, stale] : built_) retireWidget(stale.widget);
    built_ = std::move(kept);
    rows_->addStretch(1);
}

QWidget* ActivityHistoryView::buildRow(const ActivityEntry& entry,
                                       const std::vector<ActivityRevision>* revisions) {
    auto* row = new QFrame(list_);
    row->setObjectName(qt(entry.id.string()));
    row->setFrameShape(QFrame::NoFrame);
    auto* column = new QVBoxLayout(row);
    column->setContentsMargins(14, 12, 14, 12);
    column->setSpacing(6);

    const QString title = qt(entry.title.str());
    const QString version = versionText(entry.version);
    auto* head = new QHBoxLayout;
    head->setSpacing(6);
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
    if (entry.agentIdentity) head->addWidget(captionLabel(qt(entry.agentIdentity->str()), 0.85));
    head->addStretch(1);
    head->addWidget(captionLabel(
        dateLabel(entry.eventAt, DateLabelStyle::abbreviated, TimeLabelStyle::shortened), 0.85));
    QPushButton* correctButton = smallButton(QStringLiteral("Correct"), 0.85);
    correctButton->setAccessibleName(QStringLiteral("Correct history entry ") + title +
                                     QStringLiteral(", revision ") + version);
    head->addWidget(correctButton);
    column->addLayout(head);

    QLabel* heading = bold(title, 1.1);
    heading->setWordWrap(true);
    column->addWidget(heading);
    addBody(*column, qt(entry.body.str()), 1.0);
    auto openCitation = [this](const SourceCitation& citation) { open(citation); };
    if (!entry.citations.empty())
        column->addWidget(new FlowCitationLinks(entry.citations, openCitation));
    if (showsInputContext(entry))
        column->addWidget(new InputContextManifestView(entry.inputContextManifest, openCitation));

    auto* foot = new QHBoxLayout;
    foot->addWidget(captionLabel(
        QStringLiteral("Recorded ") +
            dateLabel(entry.recordedAt, DateLabelStyle::abbreviated, TimeLabelStyle::shortened) +
            QStringLiteral(" \u00B7 revision ") + version,
        0.75));
    foot->addStretch(1);
    const bool expanded = revisions != nullptr;
    QPushButton* historyButton = smallButton(
        expanded ? QStringLiteral("Hide Corrections") : QStringLiteral("Correction History"), 0.85);
    historyButton->setAccessibleName((expanded ? QStringLiteral("Hide") : QStringLiteral("Show")) +
                                     QStringLiteral(" correction history for ") + title);
    foot->addWidget(historyButton);
    column->addLayout(foot);

    if (revisions) {
        for (const ActivityRevision& revision : *revisions)
            column->addWidget(buildRevisionCard(revision, entry));
    }

    auto* divider = new QFrame;
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    divider->setForegroundRole(QPalette::Mid);
    column->addSpacing(4);
    column->addWidget(divider);

    connect(correctButton, &QPushButton::clicked, this, [this, entry] { correct(entry); });
    connect(historyButton, &QPushButton::clicked, this,
            [this, id = entry.id] { toggleHistory(id); });
    return row;
}

QWidget* ActivityHistoryView::buildRevisionCard(const ActivityRevision& revision,
                                                const ActivityEntry& entry) {
    auto* card = new RevisionCard;
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(10, 10, 10, 10);
    column->setSpacing(4);
    const QString version = versionText(revision.version);
    column->addWidget(bold(QStringLiteral("Revision ") + version + QStringLiteral(" \u00B7 ") +
                               dateLabel(revision.recordedAt),
                           0.85));
    QLabel* title = captionLabel(qt(revision.title.str()), 0.95, false);
    title->setWordWrap(true);
    column->addWidget(title);
    addBody(*column, qt(revision.body.str()), 0.85);
    auto openCitation = [this](const SourceCitation& citation) { open(citation); };
    if (!revision.citations.empty()) {
        column->addWidget(bold(QStringLiteral("Sources cited in revision ") + version, 0.85));
        column->addWidget(new FlowCitationLinks(revision.citations, openCitation));
    }
    if (showsInputContext(revision, entry))
        column->addWidget(
            new InputContextManifestView(revision.inputContextManifest, openCitation));
    return card;
}

void ActivityHistoryView::open(const SourceCitation& citation) {
    model_.setPresentedCitation(citation);
}

}  // namespace velto
