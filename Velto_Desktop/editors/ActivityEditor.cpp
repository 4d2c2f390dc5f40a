#include "Velto_Desktop/editors/ActivityEditor.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "Velto_Desktop/common/AnnouncedLabel.h"
#include "Velto_Desktop/common/FlowCitationLinks.h"
#include "Velto_Desktop/common/KeyboardHandOff.h"
#include "Velto_Desktop/common/LineLimitedLabel.h"
#include "Velto_Desktop/common/PlainTextLabel.h"
#include "Velto_Desktop/common/RowList.h"
#include "Velto_Desktop/common/WorkspacePalette.h"
#include "Velto_Desktop/editors/DateField.h"
#include "Velto_Desktop/editors/TranscriptCitationCorrectionView.h"
#include "Velto_Desktop/model/DisplayText.h"
#include "Velto_Desktop/model/WorkspaceModel.h"

namespace velto {

namespace {

constexpr int kActivityEditorHeight = 580;
constexpr int kEntryRowSpacing = 14;

// A field under its visible name; the name also moves the focus to the field (its buddy).
QVBoxLayout* labelledEntryField(const QString& name, QWidget* field) {
    auto* pair = new QVBoxLayout;
    pair->setSpacing(4);
    auto* label = new QLabel(name);
    label->setBuddy(field);
    pair->addWidget(label);
    pair->addWidget(field);
    return pair;
}

// What a reviewed input row calls its source: the label as stored (an agent may have written
// it), or its kind in the input list's own words ("Exact transcript source"), not a link's.
QString inputSourceText(const SourceCitation& citation) {
    if (!citation.label.empty()) return agentText(citation.label);
    return QStringLiteral("Exact ") + QString::fromStdString(citation.sourceKind) +
           QStringLiteral(" source");
}

// Secondary text in the caption size; always plain, as it may hold labels agents chose.
void styleCaption(QLabel& label, bool muted = true) {
    label.setWordWrap(true);
    QFont font = label.font();
    font.setPointSizeF(font.pointSizeF() * 0.85);
    label.setFont(font);
    if (muted) {
        QPalette palette = label.palette();
        palette.setColor(QPalette::WindowText, WorkspacePalette::muted());
        label.setPalette(palette);
    }
}

QLabel* entryCaption(const QString& text, bool muted = true) {
    QLabel* label = plainTextLabel(text);
    styleCaption(*label, muted);
    return label;
}

QHBoxLayout* row(QWidget* first, QWidget* second) {
    auto* layout = new QHBoxLayout;
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(first, 1);
    layout->addWidget(second);
    return layout;
}

// The space between rows that a column of the style's own has.
int rowSpacing(const QWidget& list) {
    return std::max(0, list.style()->pixelMetric(QStyle::PM_LayoutVerticalSpacing, nullptr, &list));
}

// An input the agent received: its citation, in two lines at most, and the button that
// removes it. A refresh shows the input anew in place.
class InputRow : public QWidget {
  public:
    explicit InputRow(std::function<void(const Uuid&)> remove) {
        // Two lines at most, the second ending in "…" when the label is longer: a height cut
        // to two nominal lines would cut the second through its letters.
        label_ = new LineLimitedLabel(QString(), 2);
        styleCaption(*label_, false);
        auto* button = new QPushButton(QStringLiteral("Remove"));
        button->setFont(label_->font());
        setLayout(row(label_, button));
        connect(button, &QPushButton::clicked, this,
                [this, remove = std::move(remove)] { remove(id_); });
    }

    void showInput(const SourceCitation& citation) {
        id_ = citation.id;
        label_->setFullText(inputSourceText(citation));
    }

  private:
    Uuid id_;
    LineLimitedLabel* label_;
};

// A transcript citation whose lecture has a newer transcript: the offer to review a
// replacement, or the replacement chosen, which it may undo. A refresh and a choice show the
// row anew in place, so the keyboard on its button stays there.
class TranscriptRow : public QWidget {
  public:
    TranscriptRow(std::function<void(std::int64_t)> review,
                  std::function<void(std::int64_t)> undo) {
        text_ = plainTextLabel(QString());
        text_->setWordWrap(true);
        button_ = new QPushButton;
        setLayout(row(text_, button_));
        connect(button_, &QPushButton::clicked, this,
                [this, review = std::move(review), undo = std::move(undo)] {
                    if (pending_) {
                        undo(position_);
                    } else {
                        review(position_);
                    }
                });
    }

    void showReplacement(const TranscriptReplacementRow& shown) {
        position_ = shown.position;
        pending_ = shown.kind == TranscriptReplacementRow::Kind::pending;
        // The label of a citation the entry holds, which an agent may have written, and that of
        // its replacement, which names the lecture by the file name the feed gave it.
        const QString label = agentText(shown.label.str());
        text_->setText(pending_
                           ? QStringLiteral("On save, ") + label + QStringLiteral(" will cite ") +
                                 agentText(shown.replacementLabel.str()) + QStringLiteral(".")
                           : QStringLiteral("A newer transcript is available for ") + label +
                                 QStringLiteral("."));
        button_->setText(pending_ ? QStringLiteral("Undo Replacement")
                                  : QStringLiteral("Review Replacement…"));
        button_->setAccessibleName(pending_ ? QString()
                                            : QStringLiteral("Review replacement for ") + label);
    }

  private:
    std::int64_t position_ = 0;
    bool pending_ = false;
    QLabel* text_;
    QPushButton* button_;
};

}  // namespace

ActivityEditor::ActivityEditor(WorkspaceModel& model, std::optional<ActivityEntry> existing,
                               QWidget* parent)
    : EditorFrame(
          existing ? QStringLiteral("Correct History Entry") : QStringLiteral("Log Class Context"),
          false, QStringLiteral("Save"), kActivityEditorHeight, [this] { save(); }, new QWidget,
          parent),
      model_(model),
      editing_(model, std::move(existing), Instant::now()) {
    createEntryFields();
    createInputGroup();
    buildForm();
    connectFields();

    // The offers follow the library: a lecture, its class or its transcript may change.
    connect(&model_, &WorkspaceModel::changed, this, [this](WorkspaceModel::Field field) {
        if (field == WorkspaceModel::Field::state) showTranscriptRows();
    });
    fill();
}

// The entry's own fields: title, type, time, agent, text, and the citations of the answer.
void ActivityEditor::createEntryFields() {
    title_ = new QLineEdit;
    title_->setPlaceholderText(QStringLiteral("Title"));
    title_->setAccessibleName(QStringLiteral("Title"));
    kind_ = new QComboBox;
    kind_->setAccessibleName(QStringLiteral("Type"));
    for (const ActivityKindChoice& choice : kActivityKindChoices) kind_->addItem(qt(choice.label));
    happened_ = new DateField(DateField::Precision::minute);
    happened_->setFieldName(QStringLiteral("Happened"));
    happened_->setMinimumWidth(
        happened_->fontMetrics().horizontalAdvance(QStringLiteral("0000-00-00 00:00")) + 48);
    agentIdentity_ = new QLineEdit;
    agentIdentity_->setPlaceholderText(QStringLiteral("Agent Identity"));
    agentIdentity_->setAccessibleName(QStringLiteral("Agent Identity"));
    body_ = new QPlainTextEdit;
    body_->setAccessibleName(QStringLiteral("Entry text"));
    body_->setMinimumHeight(180);
    body_->setTabChangesFocus(true);
    citation_ = new QLineEdit;
    citation_->setPlaceholderText(QStringLiteral("Paste an velto:// citation link"));
    citation_->setAccessibleName(citation_->placeholderText());
    attach_ = new QPushButton(QStringLiteral("Attach"));
    citationCount_ = new AnnouncedLabel;
    styleCaption(*citationCount_);
    transcriptRows_ = new RowList;
    transcriptRows_->setAccessibleName(QStringLiteral("Transcript replacements"));
    transcriptRows_->setSpacing(rowSpacing(*transcriptRows_));
}

// The agent's input context: whether the student reviewed it, and the inputs recorded.
void ActivityEditor::createInputGroup() {
    inputGroup_ = new QGroupBox(QStringLiteral("Agent Input Context"));
    reviewed_ = new QCheckBox(QStringLiteral("I reviewed which Velto sources were supplied"));
    unknownNote_ =
        entryCaption(QStringLiteral("Input context is unknown. Answer citations do not prove "
                                    "which sources the agent received."));
    reviewedPart_ = new QWidget;
    inputCitation_ = new QLineEdit;
    inputCitation_->setPlaceholderText(QStringLiteral("Paste an input source's velto:// citation"));
    inputCitation_->setAccessibleName(inputCitation_->placeholderText());
    addInput_ = new QPushButton(QStringLiteral("Add Input"));
    inputRows_ = new RowList;
    inputRows_->setAccessibleName(QStringLiteral("Reviewed input sources"));
    inputRows_->setSpacing(rowSpacing(*inputRows_));
    // The last input removed leaves the keyboard where the next one is pasted.
    inputRows_->setFallbackFocus(inputCitation_);
    inputCount_ = entryCaption(QString());
    auto* reviewedColumn = new QVBoxLayout(reviewedPart_);
    reviewedColumn->setContentsMargins(0, 0, 0, 0);
    reviewedColumn->setSpacing(10);
    reviewedColumn->addWidget(entryCaption(
        QStringLiteral("Record the actual source inputs separately from citations in the "
                       "answer. An empty list records your review that no Velto sources "
                       "were supplied.")));
    reviewedColumn->addLayout(row(inputCitation_, addInput_));
    reviewedColumn->addWidget(inputRows_);
    reviewedColumn->addWidget(inputCount_);
    auto* groupColumn = new QVBoxLayout(inputGroup_);
    groupColumn->setContentsMargins(6, 6, 6, 6);
    groupColumn->setSpacing(10);
    groupColumn->addWidget(reviewed_);
    groupColumn->addWidget(unknownNote_);
    groupColumn->addWidget(reviewedPart_);
}

// The form in reading order, in the sheet's scrolling area.
void ActivityEditor::buildForm() {
    auto* typeRow = new QHBoxLayout;
    // The picker is heard by its choice; its label says what it chooses.
    auto* typeLabel = new QLabel(QStringLiteral("Type"));
    typeLabel->setBuddy(kind_);
    typeRow->addWidget(typeLabel);
    typeRow->addWidget(kind_, 1);
    typeRow->addSpacing(12);
    typeRow->addWidget(new QLabel(QStringLiteral("Happened")));
    typeRow->addWidget(happened_);

    auto* form = new QWidget;
    auto* column = new QVBoxLayout(form);
    column->setContentsMargins(0, 0, 8, 0);
    column->setSpacing(kEntryRowSpacing);
    column->addLayout(labelledEntryField(QStringLiteral("Title"), title_));
    column->addLayout(typeRow);
    // A refused date is told under the row, across the sheet: beside the field it would have a
    // narrow column.
    column->addWidget(happened_->takeRefusalLabel());
    column->addWidget(agentIdentity_);
    column->addLayout(labelledEntryField(QStringLiteral("Entry text"), body_));
    column->addLayout(row(citation_, attach_));
    column->addWidget(citationCount_);
    column->addWidget(transcriptRows_);
    column->addWidget(inputGroup_);
    column->addWidget(entryCaption(
        editing_.isNew() ? QStringLiteral("Event time records when it happened. Recorded "
                                          "time is saved separately.")
                         : QStringLiteral("Saving creates a new immutable revision; "
                                          "previous text and cited sources remain "
                                          "available.")));
    column->addStretch(1);
    setScrollingForm(form);
}

// The draft follows whatever the fields hold, however it got there: typed, pasted, or set by
// assistive technology. Only fill() writes them from the draft, with their signals off.
void ActivityEditor::connectFields() {
    connect(title_, &QLineEdit::textChanged, this, [this](const QString& text) {
        editing_.draft.title = Text(text.toStdString());
        follow();
    });
    connect(kind_, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (index < 0) return;
        editing_.draft.kind = Text(kActivityKindChoices[index].kind);
        follow();
    });
    connect(happened_, &DateField::edited, this,
            [this](Instant instant) { editing_.draft.eventAt = instant; });
    connect(agentIdentity_, &QLineEdit::textChanged, this, [this](const QString& text) {
        editing_.draft.agentIdentity = Text(text.toStdString());
    });
    connect(body_, &QPlainTextEdit::textChanged, this,
            [this] { editing_.draft.bodyText = Text(body_->toPlainText().toStdString()); });
    connect(citation_, &QLineEdit::textChanged, this, [this](const QString& text) {
        editing_.draft.citationText = Text(text.toStdString());
        follow();
    });
    connect(attach_, &QPushButton::clicked, this, [this] {
        if (editing_.attachCitation()) citation_->setText(qt(editing_.draft.citationText.str()));
        follow();
    });
    connect(reviewed_, &QCheckBox::toggled, this, [this](bool on) {
        editing_.draft.reviewedInputContext = on;
        follow();
    });
    connect(inputCitation_, &QLineEdit::textChanged, this, [this](const QString& text) {
        editing_.draft.inputCitationText = Text(text.toStdString());
        follow();
    });
    connect(addInput_, &QPushButton::clicked, this, [this] {
        if (editing_.attachInputCitation())
            inputCitation_->setText(qt(editing_.draft.inputCitationText.str()));
        showInputRows();
        follow();
    });
}

void ActivityEditor::showEvent(QShowEvent* event) {
    EditorFrame::showEvent(event);
    const bool hadClass = editing_.editingClassID().has_value();
    editing_.load();
    if (!hadClass) fill();
}

void ActivityEditor::fill() {
    const ActivityDraft& draft = editing_.draft;
    {
        // Showing the draft is the editor's own write: it changes nothing in the draft. An
        // agent's text is in the draft with its invisible characters as marks already, as the
        // fields must show it (ActivityEditing::load).
        const QSignalBlocker writingTitle(title_);
        const QSignalBlocker writingKind(kind_);
        const QSignalBlocker writingIdentity(agentIdentity_);
        const QSignalBlocker writingBody(body_);
        const QSignalBlocker writingReviewed(reviewed_);
        title_->setText(qt(draft.title.str()));
        const std::optional<std::size_t> choice = editing_.kindChoice();
        kind_->setCurrentIndex(choice ? static_cast<int>(*choice) : -1);
        agentIdentity_->setText(qt(draft.agentIdentity.str()));
        body_->setPlainText(qt(draft.bodyText.str()));
        reviewed_->setChecked(draft.reviewedInputContext);
    }
    happened_->setInstant(draft.eventAt);
    showInputRows();
    showTranscriptRows();
    follow();
}

void ActivityEditor::follow() {
    const ActivityDraft& draft = editing_.draft;
    const bool attributed = editing_.hasAgentAttribution();
    agentIdentity_->setVisible(attributed);
    inputGroup_->setVisible(attributed);
    // An attached link leaves its field empty, and the button with nothing to attach: the
    // keyboard goes back to the field for the next link, before the button is disabled (left
    // to Qt, it would fall on "Cancel", where one more Space drops the whole entry).
    if (!editing_.canAttach()) handKeyboardOver(*attach_, *citation_);
    attach_->setEnabled(editing_.canAttach());
    // Heard as it changes: the only sign that "Attach" did its work.
    citationCount_->setMessage(QString::number(draft.citations.size()) +
                               QStringLiteral(" exact source citation(s) will be retained with "
                                              "this entry."));
    citationCount_->setVisible(!draft.citations.empty());
    unknownNote_->setVisible(!draft.reviewedInputContext);
    reviewedPart_->setVisible(draft.reviewedInputContext);
    if (!editing_.canAddInput()) handKeyboardOver(*addInput_, *inputCitation_);
    addInput_->setEnabled(editing_.canAddInput());
    inputCount_->setText(QString::number(draft.inputContextCitations.size()) +
                         QStringLiteral(" reviewed input source(s). Exact revisions are retained "
                                        "in backups."));
    setCanSave(editing_.canSave());
}

void ActivityEditor::showInputRows() {
    // The rows are made from these inputs, which the list's functions hold.
    const auto inputs =
        std::make_shared<const std::vector<SourceCitation>>(editing_.draft.inputContextCitations);
    RowList::Rows rows;
    rows.keys.reserve(inputs->size());
    // Keyed by the cited passage; the same passage listed again (under another label) by its
    // occurrence as well, as a key names one row.
    std::map<Uuid, int> seen;
    for (const SourceCitation& citation : *inputs) {
        const int occurrence = seen[citation.id]++;
        QString key = qt(citation.id.string());
        if (occurrence > 0) key += QLatin1Char('/') + QString::number(occurrence);
        rows.keys.push_back(key);
    }
    rows.make = [this, inputs](std::size_t index) {
        auto* line = new InputRow([this](const Uuid& id) {
            editing_.removeInputCitation(id);
            showInputRows();
            follow();
        });
        line->showInput((*inputs)[index]);
        return line;
    };
    rows.update = [inputs](QWidget& line, std::size_t index) {
        static_cast<InputRow&>(line).showInput((*inputs)[index]);
        return true;
    };
    rows.name = [inputs](std::size_t index) { return inputSourceText((*inputs)[index]); };
    inputRows_->setRows(std::move(rows));
}

void ActivityEditor::showTranscriptRows() {
    // The rows are made from these replacements, which the list's functions hold.
    const auto shown =
        std::make_shared<const std::vector<TranscriptReplacementRow>>(editing_.transcriptRows());
    transcriptRows_->setVisible(!shown->empty());
    RowList::Rows rows;
    rows.keys.reserve(shown->size());
    for (const TranscriptReplacementRow& each : *shown)
        rows.keys.push_back(QString::number(each.position));
    rows.make = [this, shown](std::size_t index) {
        auto* line = new TranscriptRow(
            [this](std::int64_t position) {
                editing_.reviewReplacement(position);
                openCorrectionSheet();
            },
            [this](std::int64_t position) {
                editing_.undoReplacement(position);
                showTranscriptRows();
            });
        line->showReplacement((*shown)[index]);
        return line;
    };
    rows.update = [shown](QWidget& line, std::size_t index) {
        static_cast<TranscriptRow&>(line).showReplacement((*shown)[index]);
        return true;
    };
    rows.name = [shown](std::size_t index) { return agentText((*shown)[index].label.str()); };
    transcriptRows_->setRows(std::move(rows));
}

void ActivityEditor::openCorrectionSheet() {
    const std::optional<TranscriptCitationReview>& review = editing_.transcriptReview();
    if (!review || correctionSheet_) return;
    auto* sheet = new TranscriptCitationCorrectionView(
        *review,
        [this](const TranscriptCitationReplacement& replacement) {
            editing_.chooseReplacement(replacement);
            if (correctionSheet_) correctionSheet_->close();
        },
        this);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    connect(sheet, &QDialog::finished, this, [this] {
        editing_.closeReview();
        showTranscriptRows();
    });
    correctionSheet_ = sheet;
    sheet->open();
}

void ActivityEditor::save() {
    // The sheet stays, with the keyboard where it is, while the write runs.
    editing_.save([this](bool saved) {
        if (saved) accept();
    });
}

}  // namespace velto
