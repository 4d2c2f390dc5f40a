#include "Velto_Desktop/shell/Presenter.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "Velto_Desktop/agents/NewAgentGrantView.h"
#include "Velto_Desktop/classes/CitationReaderView.h"
#include "Velto_Desktop/common/KeyboardHandOff.h"
#include "Velto_Desktop/common/WorkspacePalette.h"
#include "Velto_Desktop/editors/ActivityEditor.h"
#include "Velto_Desktop/editors/ClassEditor.h"
#include "Velto_Desktop/editors/CourseworkEditor.h"
#include "Velto_Desktop/editors/TermEditor.h"
#include "Velto_Desktop/editors/WebLinkEditor.h"
#include "Velto_Desktop/model/DisplayText.h"
#include "Velto_Desktop/model/LibraryTransfers.h"
#include "Velto_Desktop/model/WorkspaceModel.h"
#include "Velto_Desktop/shell/CommandWindow.h"
#include "Velto_Desktop/shell/PlaceholderPage.h"
#include "Velto_Desktop/university/UniversityServicesView.h"
#include "core/model/Lookups.h"

namespace velto {

namespace {

// Once `dialog` closes, the window it was over has the focus again.
void returnFocusOnClose(QDialog& dialog) {
    QObject::connect(&dialog, &QDialog::finished, &dialog,
                     [&dialog] { giveFocusBackTo(dialog.parentWidget()); });
}

const QString kErrorTitle = QStringLiteral("Velto Could Not Complete This Action");
const QString kRestoreTitle = QStringLiteral("Restore this library from backup?");
const QString kRestoreMessage = QStringLiteral(
    "Velto verifies the backup and all retained payloads before replacing current context. "
    "Export a current backup first if you need to retain newer work.");

// The term a term sheet corrects: for editTerm the library's term of editingTermID; without
// one (none chosen, or gone, or newTerm) the sheet adds a new term.
std::optional<AcademicTerm> termToEdit(const WorkspaceModel& model, const WorkspaceEditor& editor) {
    const std::optional<Uuid>& termID = model.editingTermID();
    if (!editor.as<WorkspaceEditor::EditTerm>() || !termID) return std::nullopt;
    const AcademicTerm* term = findByID(model.state().terms, *termID);
    if (!term) return std::nullopt;
    return *term;
}

// The class an editClass sheet corrects, when the library still has it.
std::optional<ClassEnrollment> classToEdit(const WorkspaceModel& model, Uuid classID) {
    const ClassEnrollment* enrollment = findClass(model.state(), classID);
    if (!enrollment) return std::nullopt;
    return *enrollment;
}

}  // namespace

Presenter::Presenter(WorkspaceModel& model, QWidget& view)
    : QObject(&view), model_(model), view_(view) {
    connect(&model_, &WorkspaceModel::changed, this, [this](WorkspaceModel::Field field) {
        using Field = WorkspaceModel::Field;
        switch (field) {
            case Field::presentedEditor:
                showEditorSheet();
                break;
            case Field::presentedCitation:
                showCitationSheet();
                break;
            case Field::errorMessage:
                showErrorAlert();
                break;
            case Field::restoreURL:
                showRestoreConfirmation();
                break;
            default:
                break;
        }
    });
}

Presenter::~Presenter() = default;

QDialog* Presenter::editorSheet() const {
    return editorSheet_;
}
QDialog* Presenter::citationSheet() const {
    return citationSheet_;
}
QMessageBox* Presenter::errorAlert() const {
    return errorAlert_;
}
QMessageBox* Presenter::restoreConfirmation() const {
    return restoreConfirmation_;
}

void Presenter::showAll() {
    showEditorSheet();
    showCitationSheet();
    showErrorAlert();
    showRestoreConfirmation();
}

void Presenter::showEditorSheet() {
    if (editorSheet_) editorSheet_->close();
    const std::optional<WorkspaceEditor>& editor = model_.presentedEditor();
    if (!editor || !view_.isVisible()) return;
    // Closing this sheet ends the editor it stands for, not one presented after it.
    auto closed = [this, presented = *editor] {
        if (model_.presentedEditor() == presented) model_.setPresentedEditor(std::nullopt);
    };
    if (editor->as<WorkspaceEditor::NewTerm>() || editor->as<WorkspaceEditor::EditTerm>()) {
        editorSheet_ =
            present(new TermEditor(model_, termToEdit(model_, *editor), hostWindow()), closed);
        return;
    }
    if (editor->as<WorkspaceEditor::NewClass>()) {
        editorSheet_ = present(new ClassEditor(model_, std::nullopt, hostWindow()), closed);
        return;
    }
    if (const auto* edit = editor->as<WorkspaceEditor::EditClass>()) {
        if (std::optional<ClassEnrollment> enrollment = classToEdit(model_, edit->classID)) {
            editorSheet_ = present(new ClassEditor(model_, enrollment, hostWindow()), closed);
            return;
        }
    }
    if (const auto* link = editor->as<WorkspaceEditor::WebLink>()) {
        editorSheet_ = present(
            new WebLinkEditor(model_, link->classID, link->revisionID, hostWindow()), closed);
        return;
    }
    if (editor->as<WorkspaceEditor::NewActivity>()) {
        editorSheet_ = present(new ActivityEditor(model_, std::nullopt, hostWindow()), closed);
        return;
    }
    if (editor->as<WorkspaceEditor::NewAgentGrant>()) {
        editorSheet_ = present(new NewAgentGrantView(model_, hostWindow()), closed);
        return;
    }
    if (const auto* services = editor->as<WorkspaceEditor::UniversityServices>()) {
        editorSheet_ = present(
            new UniversityServicesView(model_, services->classID, services->source, hostWindow()),
            closed);
        return;
    }
    if (editor->as<WorkspaceEditor::NewCoursework>()) {
        editorSheet_ = present(new CourseworkEditor(model_, std::nullopt, hostWindow()), closed);
        return;
    }
    // The only editor left is a class edit whose class is gone: a sheet with nothing to edit.
    editorSheet_ = openSheet(QStringLiteral("Edit Class"), {}, closed);
}

void Presenter::showCitationSheet() {
    if (citationSheet_) citationSheet_->close();
    const std::optional<SourceCitation>& citation = model_.presentedCitation();
    if (!citation || !view_.isVisible()) return;
    // Closing this reader ends the citation it shows, not one presented after it.
    citationSheet_ = present(new CitationReaderView(model_, *citation, hostWindow()),
                             [this, presented = *citation] {
                                 if (model_.presentedCitation() == presented)
                                     model_.setPresentedCitation(std::nullopt);
                             });
}

void Presenter::showErrorAlert() {
    const std::optional<std::string>& message = model_.errorMessage();
    if (!message) {
        if (errorAlert_) errorAlert_->close();
        return;
    }
    if (!view_.isVisible()) return;
    if (!errorAlert_) {
        auto* alert = new QMessageBox(&topmost());
        alert->setPalette(WorkspacePalette::qtPalette(currentAppearance()));
        alert->setAttribute(Qt::WA_DeleteOnClose);
        alert->setWindowModality(Qt::WindowModal);
        alert->setIcon(QMessageBox::Warning);
        alert->setWindowTitle(kErrorTitle);
        alert->setTextFormat(Qt::PlainText);
        // The title is also the alert's headline: window managers elide a long window title,
        // and some draw none on a modal dialog. The sentence goes under it.
        alert->setText(kErrorTitle);
        alert->addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
        connect(alert, &QDialog::finished, this, [this] {
            errorAlert_ = nullptr;
            model_.setErrorMessage(std::nullopt);
        });
        errorAlert_ = alert;
        returnFocusOnClose(*alert);
        alert->open();
    }
    errorAlert_->setInformativeText(qt(*message));
}

void Presenter::showRestoreConfirmation() {
    if (!model_.transfers().restoreURL()) {
        if (restoreConfirmation_) restoreConfirmation_->close();
        return;
    }
    if (restoreConfirmation_ || !view_.isVisible()) return;
    auto* confirmation = new QMessageBox(hostWindow());
    confirmation->setPalette(WorkspacePalette::qtPalette(currentAppearance()));
    confirmation->setAttribute(Qt::WA_DeleteOnClose);
    confirmation->setWindowModality(Qt::WindowModal);
    confirmation->setIcon(QMessageBox::Warning);
    confirmation->setWindowTitle(kRestoreTitle);
    confirmation->setTextFormat(Qt::PlainText);
    // The title is also the dialog's headline, so it shows on desktops that hide dialog titles.
    confirmation->setText(kRestoreTitle);
    confirmation->setInformativeText(kRestoreMessage);
    QPushButton* restore = confirmation->addButton(QStringLiteral("Validate and Restore"),
                                                   QMessageBox::DestructiveRole);
    QPushButton* cancel =
        confirmation->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    confirmation->setDefaultButton(cancel);
    confirmation->setEscapeButton(cancel);
    // buttonClicked comes before the dialog closes: the restore reads the backup from
    // restoreURL, which must still be set then; it clears the field itself.
    connect(confirmation, &QMessageBox::buttonClicked, this, [this, restore](QAbstractButton* b) {
        if (b == restore) model_.transfers().restoreBackup();
    });
    // Closed in any other way: no restore, and the chosen backup is forgotten.
    connect(confirmation, &QDialog::finished, this, [this] {
        restoreConfirmation_ = nullptr;
        model_.transfers().setRestoreURL(std::nullopt);
    });
    restoreConfirmation_ = confirmation;
    returnFocusOnClose(*confirmation);
    confirmation->open();
}

QDialog* Presenter::openSheet(const QString& title, const QString& name,
                              std::function<void()> closed) {
    auto* sheet = new QDialog(hostWindow());
    sheet->setPalette(WorkspacePalette::qtPalette(currentAppearance()));
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setWindowModality(Qt::WindowModal);
    sheet->setWindowTitle(title);
    sheet->resize(620, 420);
    auto* layout = new QVBoxLayout(sheet);
    if (!name.isEmpty()) {
        layout->addWidget(new PlaceholderPage(name), 1);
    } else {
        layout->addStretch(1);
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::rejected, sheet, &QDialog::reject);
    layout->addWidget(buttons);
    return present(sheet, std::move(closed));
}

QDialog* Presenter::present(QDialog* sheet, std::function<void()> closed) {
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    connect(sheet, &QDialog::finished, this, [this, sheet] {
        // A sheet that closes would take its alert with it; the message is still unread, so it
        // moves over what is now on top.
        if (errorAlert_ && errorAlert_->parentWidget() == sheet) {
            QMessageBox* alert = errorAlert_;
            errorAlert_ = nullptr;
            alert->disconnect(this);
            delete alert;
            showErrorAlert();
        }
    });
    connect(sheet, &QDialog::finished, this, std::move(closed));
    returnFocusOnClose(*sheet);
    std::erase_if(openSheets_, [](const QPointer<QDialog>& each) { return each.isNull(); });
    openSheets_.emplace_back(sheet);
    sheet->open();
    return sheet;
}

QWidget* Presenter::hostWindow() const {
    return commandWindow(view_.window());
}

QWidget& Presenter::topmost() const {
    // A sheet a page opened over the window (the correction of a history entry, say) is on top
    // of the window's own sheets when it is the modal window in front.
    QWidget* modal = QApplication::activeModalWidget();
    for (QWidget* owner = modal ? modal->parentWidget() : nullptr; owner;
         owner = owner->parentWidget()) {
        if (owner->window() == view_.window() || owner->window() == hostWindow()) return *modal;
    }
    for (auto sheet = openSheets_.rbegin(); sheet != openSheets_.rend(); ++sheet)
        if (*sheet && (*sheet)->isVisible()) return **sheet;
    return *hostWindow();
}

}  // namespace velto
