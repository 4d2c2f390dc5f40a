/*
 * Builds the sheet for adding or correcting a class and keeps it in step with a draft held in the
 * editing object. Edits flow one way, from a widget's change signal into the draft; the text
 * fields and the details toggle then call follow(), which sets visibility, sheet height and the
 * save button from the draft. The term picker also listens to the model and is refilled when the
 * state changes. Widgets are filled before their signals are connected, so opening the sheet
 * writes nothing to the draft.
 */
#include "Velto_Desktop/editors/ClassEditor.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "Velto_Desktop/common/AnnouncedLabel.h"
#include "Velto_Desktop/common/AppearanceFollower.h"
#include "Velto_Desktop/common/DisclosureButton.h"
#include "Velto_Desktop/common/PickerEntries.h"
#include "Velto_Desktop/common/WorkspacePalette.h"
#include "Velto_Desktop/model/DisplayText.h"
#include "Velto_Desktop/model/WorkspaceModel.h"

namespace velto {

namespace {

// Works on a copy of the label's palette, so the other colour roles stay as they are. The colour
// set is the one in force at the time of the call, so it has to run again after an appearance
// change.
void paintMuted(QLabel& label) {
    QPalette palette = label.palette();
    palette.setColor(QPalette::WindowText, WorkspacePalette::muted());
    label.setPalette(palette);
}

// The size is scaled from the label's own font, so a 10 point font gives an 8.5 point note. The
// label has no parent until a layout takes it in.
AnnouncedLabel* captionNote(const QString& text) {
    auto* label = new AnnouncedLabel;
    label->setMessage(text);
    label->setWordWrap(true);
    QFont caption = label->font();
    caption.setPointSizeF(caption.pointSizeF() * 0.85);
    label->setFont(caption);
    paintMuted(*label);
    return label;
}

QFormLayout* newForm() {
    auto* form = new QFormLayout;
    form->setContentsMargins(0, 0, 0, 0);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    form->setHorizontalSpacing(14);
    form->setVerticalSpacing(10);
    return form;
}

}  // namespace

// The heading tests `existing` before it is moved into editing_: the base class is initialised
// ahead of the members, so that order holds.
ClassEditor::ClassEditor(WorkspaceModel& model, std::optional<ClassEnrollment> existing,
                         QWidget* parent)
    : EditorFrame(
          existing ? QStringLiteral("Edit Class") : QStringLiteral("Add a Class"), false,
          QStringLiteral("Save"), kHeight, [this] { save(); }, new QWidget, parent),
      model_(model),
      editing_(model, std::move(existing)) {
    title_ = textField(&ClassDraft::title, QStringLiteral("e.g. Comlit 9"));

    detailsToggle_ = new DisclosureButton;
    detailsToggle_->setText(QStringLiteral("Optional details"));
    detailsToggle_->setFocusPolicy(Qt::StrongFocus);
    // The click flips only the draft's flag; follow() then opens or closes the section from it,
    // leaving one place that decides what shows.
    connect(detailsToggle_, &QToolButton::clicked, this, [this] {
        editing_.draft.showsDetails = !editing_.draft.showsDetails;
        follow();
    });

    term_ = new QComboBox;
    code_ = textField(&ClassDraft::code);
    section_ = textField(&ClassDraft::section);
    instructor_ = textField(&ClassDraft::instructor);
    sessionDetails_ = textField(&ClassDraft::sessionDetails);
    location_ = textField(&ClassDraft::location);
    credits_ = textField(&ClassDraft::credits);
    // Heard as it appears, and read with the field while it shows.
    creditsNote_ =
        captionNote(QStringLiteral("Enter a nonnegative number or leave credits empty."));
    archived_ = new QCheckBox(QStringLiteral("Archived Class"));
    archived_->setChecked(editing_.draft.archived);
    connect(archived_, &QCheckBox::toggled, this,
            [this](bool on) { editing_.draft.archived = on; });

    auto* form = newForm();
    form->addRow(QStringLiteral("Class Name"), title_);

    details_ = new QWidget;
    detailsForm_ = newForm();
    detailsForm_->addRow(QStringLiteral("Term"), term_);
    detailsForm_->addRow(QStringLiteral("Course Code"), code_);
    detailsForm_->addRow(QStringLiteral("Section"), section_);
    detailsForm_->addRow(QStringLiteral("Instructor / Office Hours"), instructor_);
    detailsForm_->addRow(QStringLiteral("Meeting / Session Details"), sessionDetails_);
    detailsForm_->addRow(QStringLiteral("Location / Online Meeting"), location_);
    detailsForm_->addRow(QStringLiteral("Credits"), credits_);
    detailsForm_->addRow(QString(), creditsNote_);
    // The note's own colour follows the desktop's light or dark switch with the sheet.
    followAppearance(*this, [this] { paintMuted(*creditsNote_); });
    detailsForm_->addRow(QString(), archived_);
    auto* detailsColumn = new QVBoxLayout(details_);
    detailsColumn->setContentsMargins(0, 4, 0, 0);
    detailsColumn->addLayout(detailsForm_);

    // The form scrolls on a screen too short for the sheet with its details open.
    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    column->addLayout(form);
    column->addWidget(detailsToggle_, 0, Qt::AlignLeft);
    column->addWidget(details_);
    column->addStretch(1);
    setScrollingForm(page);

    // The two forms share one label column, so the name's field lines up with the details'.
    const int labelWidth =
        fontMetrics().horizontalAdvance(QStringLiteral("Location / Online Meeting"));
    // Rows added with an empty label text, such as the credits note, have no label item, hence the
    // null check.
    for (QFormLayout* each : {form, detailsForm_}) {
        for (int row = 0; row < each->rowCount(); ++row) {
            QLayoutItem* label = each->itemAt(row, QFormLayout::LabelRole);
            if (label && label->widget()) label->widget()->setMinimumWidth(labelWidth);
        }
    }

    fillTerms();
    // Connected after the first fillTerms(), so filling the picker at opening can't overwrite the
    // draft's term. An index of -1 yields an invalid QVariant and so clears the term.
    connect(term_, &QComboBox::currentIndexChanged, this, [this](int index) {
        const QVariant id = term_->itemData(index);
        editing_.draft.termID =
            id.isValid() ? Uuid::parse(id.toString().toStdString()) : std::nullopt;
    });
    connect(&model_, &WorkspaceModel::changed, this, [this](WorkspaceModel::Field field) {
        if (field == WorkspaceModel::Field::state) fillTerms();
    });

    // Has to come last, since follow() touches widgets and form rows created throughout the
    // constructor.
    follow();
}

// Takes a pointer to the draft's member, so one function serves each text field. The initial text
// goes in through the constructor, before the connection, so follow() isn't called while later
// widgets are still unset.
QLineEdit* ClassEditor::textField(Text ClassDraft::*field, const QString& placeholder) {
    auto* edit = new QLineEdit(qt(editing_.draft.*field));
    edit->setPlaceholderText(placeholder);
    // The draft follows whatever the field holds: typed, pasted, or set by assistive technology.
    connect(edit, &QLineEdit::textChanged, this, [this, field](const QString& text) {
        editing_.draft.*field = Text(text.toStdString());
        follow();
    });
    return edit;
}

void ClassEditor::fillTerms() {
    const std::vector<AcademicTerm>& terms = model_.state().terms;
    std::vector<PickerEntry> entries{{QStringLiteral("No term"), {}}};
    // Index 0 is "No term". A draft term that isn't in the list leaves -1, which selects nothing
    // instead of passing for "No term".
    int chosen = editing_.draft.termID ? -1 : 0;
    for (const AcademicTerm& term : terms) {
        // Read before the push, the size is the index this term is about to get: the second term
        // finds two entries and becomes index 2.
        if (term.id == editing_.draft.termID) chosen = int(entries.size());
        entries.push_back({qt(term.name), qt(term.id.string())});
    }
    // Offering the terms again is not a choice: the draft keeps its term.
    showPickerEntries(*term_, entries, chosen);
    detailsForm_->setRowVisible(term_, !terms.empty());
}

// Derives everything from the draft and changes none of it, so it can run after any edit, in any
// state.
void ClassEditor::follow() {
    const bool open = editing_.draft.showsDetails;
    detailsToggle_->setExpanded(open);
    details_->setVisible(open);
    setSheetHeight(open ? kHeightWithDetails : kHeight);
    detailsForm_->setRowVisible(creditsNote_, !editing_.validCredits());
    // Puts the warning on the credits field itself for assistive technology, and clears it once
    // the credits are valid again.
    credits_->setAccessibleDescription(editing_.validCredits() ? QString() : creditsNote_->text());
    setCanSave(editing_.canSave());
}

void ClassEditor::save() {
    // The sheet stays, with the keyboard where it is, while the write runs; it closes once the
    // class is stored and shown.
    editing_.save([this](bool saved) {
        // On false the sheet stays open with the draft untouched, so the entries can be corrected
        // and saved again.
        if (saved) accept();
    });
}

}  // namespace velto
