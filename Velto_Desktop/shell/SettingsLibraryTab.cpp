/*
 * Builds a settings page of two cards, one showing where the library is and which schema and
 * revision it has, the other starting a backup or a restore, and keeps both in step with the
 * workspace model. The constructor creates the widgets, subscribes to the model's change signal
 * and then fills the page once. After that the signal's field decides whether showLibrary or
 * showTransfer runs, and each reads its values afresh from the model. The model is held by
 * reference, so it has to outlive the tab.
 */
#include "Velto_Desktop/shell/SettingsLibraryTab.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "Velto_Desktop/common/KeyboardHandOff.h"
#include "Velto_Desktop/model/DesktopHost.h"
#include "Velto_Desktop/model/ExternalOpening.h"
#include "Velto_Desktop/model/LibraryTransfers.h"
#include "Velto_Desktop/model/WorkspaceModel.h"
#include "Velto_Desktop/shell/SettingsForm.h"

namespace velto {

SettingsLibraryTab::SettingsLibraryTab(WorkspaceModel& model, QWidget* parent)
    : QWidget(parent), model_(model) {
    auto* content = new QWidget;
    auto* page = new QVBoxLayout(content);
    page->setContentsMargins(28, 16, 28, 14);
    page->setSpacing(6);

    auto* library = new SettingsCard;
    location_ = new SelectableValue;
    location_->setObjectName(QStringLiteral("libraryLocation"));
    library->addRow(labelledRow(QStringLiteral("Location"), location_));
    schema_ = settingsValue();
    schema_->setObjectName(QStringLiteral("librarySchema"));
    library->addRow(labelledRow(QStringLiteral("Schema"), schema_));
    revision_ = settingsValue();
    revision_->setObjectName(QStringLiteral("libraryRevision"));
    library->addRow(labelledRow(QStringLiteral("Repository Revision"), revision_));
    auto* showFolder = new QPushButton(QStringLiteral("Show Library in the file manager"));
    showFolder->setObjectName(QStringLiteral("showLibrary"));
    // Only shows a folder, so it needs no gate: nothing in the window or the library changes.
    connect(showFolder, &QPushButton::clicked, this, [this] {
        // Only a false answer is reported, through the model's error message; when the folder
        // opens, nothing here changes.
        if (!model_.host().openFolder(model_.rootURL()))
            model_.setErrorMessage(notOpenedSentence("the library folder"));
    });
    auto* showRow = new QHBoxLayout;
    showRow->addWidget(showFolder);
    showRow->addStretch(1);
    library->addRow(showRow);
    library->addRow(settingsNote(QStringLiteral(
        "Original materials and immutable cited payloads are stored separately from the "
        "versioned context database. Opening the app does not start recording, networking, or "
        "transcription.")));
    addSettingsSection(*page, QStringLiteral("Local Context Library"), library);

    auto* recovery = new SettingsCard;
    backUp_ = new QPushButton(QStringLiteral("Back Up Library…"));
    backUp_->setObjectName(QStringLiteral("backUpLibrary"));
    // The model is the connection's context and the only thing captured, so the click's work does
    // not touch the tab. The button gets disabled later, when the model reports the transfer and
    // showTransfer runs.
    connect(backUp_, &QPushButton::clicked, &model_,
            [model = &model_] { model->transfers().exportBackup(); });
    restore_ = new QPushButton(QStringLiteral("Restore Verified Backup…"));
    restore_->setObjectName(QStringLiteral("restoreBackup"));
    connect(restore_, &QPushButton::clicked, &model_,
            [model = &model_] { model->transfers().chooseRestore(); });
    auto* transferRow = new QHBoxLayout;
    transferRow->setSpacing(10);
    transferRow->addWidget(backUp_);
    transferRow->addWidget(restore_);
    transferRow->addStretch(1);
    recovery->addRow(transferRow);
    recovery->addRow(settingsNote(QStringLiteral(
        "Backups keep your class history, original materials, and saved citations. Select "
        "Include linked lecture audio when saving to keep recordings for offline playback. "
        "Other external files may need relinking.")));
    addSettingsSection(*page, QStringLiteral("Backup and Recovery"), recovery);
    page->addStretch(1);

    // The tab's own layout has no margins because the content's layout already sets them; margins
    // here would add to those.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(settingsPage(content));

    // The folder is watched as well as the state, since the location line comes from rootURL and
    // the other two lines from state. Fields other than these three leave the page alone.
    connect(&model_, &WorkspaceModel::changed, this, [this](WorkspaceModel::Field field) {
        if (field == WorkspaceModel::Field::state || field == WorkspaceModel::Field::rootURL)
            showLibrary();
        if (field == WorkspaceModel::Field::libraryTransfer) showTransfer();
    });
    // The signal tells only of later changes, so the first values are written here. Both calls use
    // label and button pointers that have no value until the code above has set them, so they must
    // come last.
    showLibrary();
    showTransfer();
}

void SettingsLibraryTab::showLibrary() {
    location_->setValue(QString::fromStdString(model_.rootURL().string()));
    schema_->setText(QString::number(model_.state().schemaVersion));
    revision_->setText(QString::number(model_.state().revision));
}

void SettingsLibraryTab::showTransfer() {
    // One transfer at a time. The keyboard on the button pressed goes to its neighbour on the
    // tab while its transfer runs, and stays there: the transfer ends with its notice, which a
    // move back would cut short.
    const bool idle = !model_.transfers().transfer().has_value();
    // Both buttons share one condition: while the model holds a transfer, neither a backup nor a
    // restore can be started from here, whichever of them is running.
    setEnabledKeepingKeyboard({backUp_, restore_}, idle, KeyboardAfterwards::staysWithNeighbour);
}

}  // namespace velto
