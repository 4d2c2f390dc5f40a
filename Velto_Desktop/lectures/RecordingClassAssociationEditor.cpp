/*
 * Lets the user pick another class for a lecture and saves the pick only after a separate
 * confirmation. The choice and the rules about it live in editing_; the widgets write the choice
 * there and show what it answers. Moving the picker stores the new choice and calls follow(),
 * while a library change refills the picker first and then calls follow() to set the warnings and
 * the save button. Confirming goes from reviewChange() through the message box to confirmed(),
 * which applies the change and closes the sheet on success.
 */
#include "Velto_Desktop/lectures/RecordingClassAssociationEditor.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "Velto_Desktop/common/PickerEntries.h"
#include "Velto_Desktop/common/PlainTextLabel.h"
#include "Velto_Desktop/lectures/LectureWidgets.h"
#include "Velto_Desktop/lectures/model/LectureClassLabel.h"
#include "Velto_Desktop/model/DisplayText.h"
#include "Velto_Desktop/model/WorkspaceModel.h"

namespace velto {

namespace {

// Hands back the label it was given, so that it can be used inside an addWidget() call.
QLabel* wrapped(QLabel* label) {
    label->setWordWrap(true);
    return label;
}

}  // namespace

// The frame is constructed before model_ and editing_, so the callback passed to it must not run
// until this constructor has set them up.
RecordingClassAssociationEditor::RecordingClassAssociationEditor(WorkspaceModel& model,
                                                                 const LectureRecording& recording,
                                                                 QWidget* parent)
    : EditorFrame(
          QStringLiteral("Review Lecture Class Association"), false,
          QStringLiteral("Review Change\u2026"), kHeight, [this] { reviewChange(); }, new QWidget,
          parent),
      model_(model),
      editing_(model, recording) {
    auto* column = new QVBoxLayout(content());
    column->setContentsMargins(0, 0, 0, 16);
    column->setSpacing(18);

    QLabel* filename = lectureHeadline(agentText(recording.filename));
    filename->setTextInteractionFlags(Qt::TextSelectableByMouse);
    filename->setWordWrap(true);
    column->addWidget(filename);

    auto* current = new QHBoxLayout;
    current->addWidget(plainTextLabel(QStringLiteral("Current Academic Class")));
    current->addStretch(1);
    currentClass_ =
        plainTextLabel(qt(lectureAcademicClassLabel(editing_.previousClassID(), model_.state())));
    currentClass_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    currentClass_->setWordWrap(true);
    current->addWidget(currentClass_, 1);
    column->addLayout(current);

    auto* pickerRow = new QHBoxLayout;
    QLabel* pickerTitle = plainTextLabel(QStringLiteral("New Academic Class"));
    pickerRow->addWidget(pickerTitle);
    picker_ = new QComboBox;
    picker_->setAccessibleName(QStringLiteral("New Academic Class"));
    picker_->setAccessibleDescription(
        QStringLiteral("Choose a term-specific class or Unassigned. The choice is saved only "
                       "after the following confirmation."));
    // The preferred width comes from the 24 characters set below and not from the longest entry,
    // so a long class label does not widen the sheet.
    picker_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    picker_->setMinimumContentsLength(24);
    pickerTitle->setBuddy(picker_);
    pickerRow->addWidget(picker_, 1);
    column->addLayout(pickerRow);

    column->addWidget(wrapped(lectureCaption(
        QStringLiteral("Future lecture browsing and search use the new academic class. Existing "
                       "saved citations stay linked to their original class and exact "
                       "transcript revision."),
        1.0)));
    column->addWidget(wrapped(lectureCaption(
        QStringLiteral("This correction changes which class lists the lecture. Its audio file, "
                       "recording destination, and Drive publication history are preserved."))));
    column->addWidget(wrapped(lectureCaption(
        QStringLiteral("Every saved association change is retained in the lecture's history."))));
    // Both warnings are always part of the layout and follow() shows or hides each by its own
    // condition, so they can appear together.
    unavailable_ = lectureWarningCaption(
        QStringLiteral("The selected class is no longer available. Choose an existing class or "
                       "Unassigned."));
    column->addWidget(unavailable_);
    changed_ = lectureWarningCaption(
        QStringLiteral("This lecture's association history changed while the review was open. "
                       "Cancel and reopen the review before saving."));
    column->addWidget(changed_);
    column->addStretch(1);

    // Filled before the handler below is connected; follow() comes last, once the picker and both
    // warnings exist.
    fillClasses();
    // The choice follows the picker however it moved: pointer, keys, or assistive technology.
    // fillClasses() is the editor's own write and moves it silently.
    connect(picker_, &QComboBox::currentIndexChanged, this, [this](int index) {
        // QComboBox reports -1 when no entry is current. That is not a choice of Unassigned, so
        // the selection is left alone.
        if (index < 0) return;
        const QString id = picker_->itemData(index).toString();
        // An entry carries its class id as text, and Unassigned carries an empty string, which
        // becomes no class.
        editing_.selectedClassID = id.isEmpty() ? std::nullopt : Uuid::parse(id.toStdString());
        follow();
    });
    connect(&model_, &WorkspaceModel::changed, this, [this](WorkspaceModel::Field field) {
        if (field != WorkspaceModel::Field::state) return;
        // Refilling leaves the selection in editing_ as it was, so a class that was removed
        // meanwhile stays chosen until the user picks another. follow() then brings the warnings
        // and the button up to date.
        fillClasses();
        follow();
    });
    follow();
}

// The dialog deletes itself when closed and the QPointer then clears, so this is null before the
// first review and again once the dialog is gone.
QMessageBox* RecordingClassAssociationEditor::confirmation() const {
    return confirmation_;
}

void RecordingClassAssociationEditor::fillClasses() {
    // Shown from the library as it is now, keeping the choice (also one that vanished, which the
    // warning caption then names).
    std::vector<PickerEntry> entries{{QStringLiteral("Unassigned"), QString()}};
    for (const ClassEnrollment& enrollment : editing_.classes())
        entries.push_back({qt(lectureAcademicClassLabel(enrollment.id, model_.state())),
                           qt(enrollment.id.string())});
    // No selection gives an empty string, which matches the Unassigned entry at index 0.
    const QString chosen =
        editing_.selectedClassID ? qt(editing_.selectedClassID->string()) : QString();
    const auto shown = std::find_if(entries.begin(), entries.end(), [&](const PickerEntry& entry) {
        return entry.tag == QVariant(chosen);
    });
    // Computed before the push_back below, which may invalidate the iterator. When nothing
    // matched, it equals the old size, exactly where the extra entry lands: with Unassigned and
    // two classes that is index 3.
    const int index = int(shown - entries.begin());
    if (shown == entries.end())
        entries.push_back({QStringLiteral("Unavailable academic class"), chosen});
    showPickerEntries(*picker_, entries, index);
}

// Asks editing_ afresh each time and keeps nothing itself, so it can be called after any change to
// the selection or the library.
void RecordingClassAssociationEditor::follow() {
    unavailable_->setVisible(!editing_.selectionIsValid());
    changed_->setVisible(!editing_.sourceAssociationIsCurrent());
    setCanSave(editing_.canReview());
}

void RecordingClassAssociationEditor::reviewChange() {
    // On a refusal no dialog opens; the warnings and the button are brought up to date instead.
    if (!editing_.reviewChange()) {
        follow();
        return;
    }
    auto* dialog = new QMessageBox(this);
    // open() below returns at once, so no caller is left waiting to delete the dialog.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    const QString title = QStringLiteral("Save this lecture's class association change?");
    dialog->setWindowTitle(title);
    dialog->setTextFormat(Qt::PlainText);
    dialog->setText(title);
    dialog->setInformativeText(qt(editing_.confirmationMessage()));
    // The class labels come from the library: shown as they are, never as markup.
    if (auto* informative =
            dialog->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel")))
        informative->setTextFormat(Qt::PlainText);
    QPushButton* save =
        dialog->addButton(QStringLiteral("Save Class Change"), QMessageBox::AcceptRole);
    dialog->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    dialog->setDefaultButton(save);
    // Any button other than the save button counts as declining.
    connect(dialog, &QMessageBox::buttonClicked, this,
            [this, save](QAbstractButton* pressed) { confirmed(pressed == save); });
    confirmation_ = dialog;
    // Does not block: the answer arrives later through the connection above, and reviewChange()
    // has returned by then.
    dialog->open();
}

void RecordingClassAssociationEditor::confirmed(bool save) {
    // Declining leaves the sheet open with the choice still in the picker.
    if (!save) return;
    // accept() is handed over as a callback, so closing the sheet is left to the applying step.
    // When that reports failure, the sheet stays and follow() updates the warnings.
    if (editing_.applyReviewedChange([this] { accept(); })) return;
    follow();
}

}  // namespace velto
