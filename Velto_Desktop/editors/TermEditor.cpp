/*
 * Edits one academic term in a draft held by editing_. The widgets are filled from the draft first
 * and connected afterwards, so filling them writes nothing back. From then on a change in a widget
 * goes into the draft, and follow brings the date rows and the save button in line with it. Saving
 * hands the draft to editing_, and the sheet closes only when told that it was stored.
 */
#include "Velto_Desktop/editors/TermEditor.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "Velto_Desktop/common/WorkspacePalette.h"
#include "Velto_Desktop/editors/DateField.h"
#include "Velto_Desktop/model/DisplayText.h"

namespace velto {

namespace {

constexpr int kTermEditorHeight = 580;

QLabel* note(const QString& text) {
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    QFont caption = label->font();
    // Scaled from the label's own font, so the note keeps its proportion: a 10 point font gives
    // 8.5.
    caption.setPointSizeF(caption.pointSizeF() * 0.85);
    label->setFont(caption);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, WorkspacePalette::muted());
    label->setPalette(palette);
    return label;
}

}  // namespace

// The title is chosen while existing is still intact, since the base class is built before
// editing_ takes it by move. Saving starts out disallowed until follow asks the draft at the end.
TermEditor::TermEditor(WorkspaceModel& model, std::optional<AcademicTerm> existing, QWidget* parent)
    : EditorFrame(
          existing ? QStringLiteral("Edit Academic Term") : QStringLiteral("New Academic Term"),
          false, QStringLiteral("Save"), kTermEditorHeight, [this] { save(); }, new QWidget,
          parent),
      editing_(model, std::move(existing), Instant::now()) {
    name_ = new QLineEdit(qt(editing_.draft.name));
    name_->setPlaceholderText(QStringLiteral("Autumn 2026"));
    zone_ = new QLineEdit(qt(editing_.draft.timeZoneID));
    hasDates_ = new QCheckBox(QStringLiteral("Add Term Dates"));
    hasDates_->setChecked(editing_.draft.hasDates);
    starts_ = new DateField;
    starts_->setInstant(editing_.draft.starts);
    starts_->setFieldName(QStringLiteral("Starts"));
    ends_ = new DateField;
    ends_->setInstant(editing_.draft.ends);
    ends_->setFieldName(QStringLiteral("Ends"));
    archived_ = new QCheckBox(QStringLiteral("Archived Term"));
    archived_->setChecked(editing_.draft.archived);

    form_ = new QFormLayout;
    auto* form = form_;
    form->addRow(QStringLiteral("Term Name"), name_);
    form->addRow(QStringLiteral("University Time Zone"), zone_);
    QLabel* zoneHint = note(
        QStringLiteral("Use an IANA identifier such as America/Los_Angeles. Class dates keep the "
                       "university's timezone while you travel."));
    // Read with the field it explains, not only when the reader reaches the note.
    zone_->setAccessibleDescription(zoneHint->text());
    form->addRow(QString(), zoneHint);
    form->addRow(QString(), hasDates_);
    form->addRow(QStringLiteral("Starts"), starts_);
    form->addRow(QStringLiteral("Ends"), ends_);
    form->addRow(QString(), archived_);
    auto* column = new QVBoxLayout(content());
    column->setContentsMargins(0, 0, 0, 0);
    column->addLayout(form);
    column->addStretch(1);

    connect(name_, &QLineEdit::textChanged, this, [this](const QString& text) {
        editing_.draft.name = Text(text.toStdString());
        follow();
    });
    connect(zone_, &QLineEdit::textChanged, this, [this](const QString& text) {
        editing_.draft.timeZoneID = Text(text.toStdString());
        follow();
    });
    // Switching the dates off leaves starts and ends in the draft, so switching them on again
    // shows the same days.
    connect(hasDates_, &QCheckBox::toggled, this, [this](bool on) {
        editing_.draft.hasDates = on;
        follow();
    });
    // The field shows a day but carries the time of day along: a start of 1 September 09:30 moved
    // to the 3rd arrives as 3 September 09:30, unless the clocks skip that time.
    connect(starts_, &DateField::edited, this, [this](Instant instant) {
        editing_.draft.starts = instant;
        follow();
    });
    connect(ends_, &DateField::edited, this, [this](Instant instant) {
        editing_.draft.ends = instant;
        follow();
    });
    connect(archived_, &QCheckBox::toggled, this,
            [this](bool on) { editing_.draft.archived = on; });
    // Comes last because it needs the rows to be in the form and the draft to be filled.
    follow();
}

void TermEditor::follow() {
    // Hiding the row takes its label along with the field. The frame passes over date fields out
    // of view, so a half-typed date in a hidden row does not hold back the save.
    form_->setRowVisible(starts_, editing_.draft.hasDates);
    form_->setRowVisible(ends_, editing_.draft.hasDates);
    setCanSave(editing_.canSave());
}

// Reached through EditorFrame::save, which first reads any date still being typed. If the term is
// not stored, the sheet stays open with the draft as it is.
void TermEditor::save() {
    editing_.save([this](bool saved) {
        if (saved) accept();
    });
}

}  // namespace velto
