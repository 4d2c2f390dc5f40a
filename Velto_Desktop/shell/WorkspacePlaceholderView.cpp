/*
 * Mirrors four optional values of the workspace model on the screen: a notice, an error message, a
 * presented editor and a class to export. A change signal from the model leads to the matching
 * show function, which reads the value afresh and shows, replaces or closes its widget. Closing a
 * widget goes the other way and clears the value in the model. Both sheets come from one helper
 * and differ in title and closing callback.
 */
#include "Velto_Desktop/shell/WorkspacePlaceholderView.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include "Velto_Desktop/model/WorkspaceModel.h"
#include "Velto_Desktop/shell/PlaceholderPage.h"

namespace velto {

namespace {

QString editorTitle(const WorkspaceEditor& editor) {
    using E = WorkspaceEditor;
    if (editor.as<E::NewTerm>()) return QStringLiteral("New Term");
    if (editor.as<E::EditTerm>()) return QStringLiteral("Edit Term");
    if (editor.as<E::NewClass>()) return QStringLiteral("New Class");
    if (editor.as<E::NewActivity>()) return QStringLiteral("New Study Note");
    if (editor.as<E::NewCoursework>()) return QStringLiteral("New Coursework");
    if (editor.as<E::NewAgentGrant>()) return QStringLiteral("New Agent Grant");
    if (editor.as<E::EditClass>()) return QStringLiteral("Edit Class");
    if (editor.as<E::WebLink>()) return QStringLiteral("Web Link");
    // Whatever kind was not tested above gets this title, so a new kind of editor needs its own
    // line before it.
    return QStringLiteral("University Services");
}

}  // namespace

WorkspacePlaceholderView::WorkspacePlaceholderView(WorkspaceModel& model, QWidget* parent)
    : QWidget(parent), model_(model), noticeBanner_(new QFrame), noticeLabel_(new QLabel) {
    noticeBanner_->setFrameShape(QFrame::StyledPanel);
    noticeBanner_->setBackgroundRole(QPalette::AlternateBase);
    noticeBanner_->setAutoFillBackground(true);
    // Markup in a notice is shown as typed, not rendered.
    noticeLabel_->setTextFormat(Qt::PlainText);
    noticeLabel_->setWordWrap(true);
    auto* dismiss = new QPushButton(QStringLiteral("Dismiss"));
    // Only the model is changed here; the banner is hidden by showNotice() when the change is
    // signalled.
    connect(dismiss, &QPushButton::clicked, this, [this] { model_.setNotice(std::nullopt); });
    auto* bannerLayout = new QHBoxLayout(noticeBanner_);
    bannerLayout->addWidget(noticeLabel_, 1);
    bannerLayout->addWidget(dismiss);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(noticeBanner_);
    layout->addWidget(new PlaceholderPage(QStringLiteral("Workspace")), 1);

    connect(&model_, &WorkspaceModel::changed, this, [this](WorkspaceModel::Field field) {
        if (field == WorkspaceModel::Field::notice) showNotice();
        if (field == WorkspaceModel::Field::errorMessage) showErrorAlert();
        if (field == WorkspaceModel::Field::presentedEditor) showEditorSheet();
        if (field == WorkspaceModel::Field::presentedContextExportClassID) showContextExportSheet();
    });
    // The signal tells of later changes only, so a notice already in the model is shown here.
    showNotice();
    // The alert and the sheet attach to the window, which is shown once it is built.
    QMetaObject::invokeMethod(
        this,
        [this] {
            showErrorAlert();
            showEditorSheet();
            showContextExportSheet();
        },
        Qt::QueuedConnection);
}

void WorkspacePlaceholderView::showNotice() {
    const std::optional<std::string>& notice = model_.notice();
    noticeLabel_->setText(QString::fromStdString(notice.value_or("")));
    // Visibility follows presence, not text: a notice holding an empty string still shows the
    // banner.
    noticeBanner_->setVisible(notice.has_value());
}

void WorkspacePlaceholderView::showErrorAlert() {
    const std::optional<std::string>& message = model_.errorMessage();
    if (!message) {
        // Closing emits finished, so the handler below runs just as it does after OK.
        if (errorAlert_) errorAlert_->close();
        return;
    }
    if (!errorAlert_) {
        errorAlert_ = new QMessageBox(window());
        errorAlert_->setAttribute(Qt::WA_DeleteOnClose);
        errorAlert_->setWindowModality(Qt::WindowModal);
        errorAlert_->setIcon(QMessageBox::Warning);
        errorAlert_->setWindowTitle(QStringLiteral("Velto Could Not Complete This Action"));
        errorAlert_->setTextFormat(Qt::PlainText);
        errorAlert_->setStandardButtons(QMessageBox::Ok);
        connect(errorAlert_, &QDialog::finished, this, [this] {
            // The pointer is dropped before the model is told, so a showErrorAlert() set off by
            // that change finds no alert and never reuses the one that is closing.
            errorAlert_ = nullptr;
            model_.setErrorMessage(std::nullopt);
        });
        errorAlert_->open();
    }
    // Runs for a new alert and an open one alike: a second message replaces the text instead of
    // stacking another box.
    errorAlert_->setText(QString::fromStdString(*message));
}

void WorkspacePlaceholderView::showEditorSheet() {
    // The old sheet's callback runs inside close(), so the model is read only afterwards.
    if (editorSheet_) editorSheet_->close();
    const std::optional<WorkspaceEditor>& editor = model_.presentedEditor();
    if (!editor) return;
    // Closing this sheet ends the editor it stands for, not one presented after it.
    editorSheet_ = openSheet(editorTitle(*editor), [this, presented = *editor] {
        if (model_.presentedEditor() == presented) model_.setPresentedEditor(std::nullopt);
    });
}

void WorkspacePlaceholderView::showContextExportSheet() {
    if (contextExportSheet_) contextExportSheet_->close();
    const std::optional<Uuid>& classID = model_.presentedContextExportClassID();
    if (!classID) return;
    contextExportSheet_ =
        openSheet(QStringLiteral("Export Class Context"), [this, presented = *classID] {
            // If class B is presented while A's sheet is open, closing that sheet compares B with
            // its own copy of A, finds them different and leaves B for the new sheet.
            if (model_.presentedContextExportClassID() == presented)
                model_.setPresentedContextExportClassID(std::nullopt);
        });
}

QDialog* WorkspacePlaceholderView::openSheet(const QString& title, std::function<void()> closed) {
    auto* sheet = new QDialog(window());
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setWindowModality(Qt::WindowModal);
    sheet->setWindowTitle(title);
    sheet->resize(520, 360);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close);
    connect(buttons, &QDialogButtonBox::rejected, sheet, &QDialog::reject);
    auto* layout = new QVBoxLayout(sheet);
    layout->addWidget(new PlaceholderPage(title), 1);
    layout->addWidget(buttons);
    // finished also follows a close() made by code, so `closed` must check that the model still
    // holds its value. With this view as context, it is not called once the view is gone.
    connect(sheet, &QDialog::finished, this, std::move(closed));
    // open() returns at once, so the caller can store the pointer while the sheet is up.
    sheet->open();
    return sheet;
}

}  // namespace velto
