/*
 * Turns the state of a class's Drive folder into a short list of actions and shows that list
 * either as a row of buttons or as menu items. Both forms take it from folderActions, so they
 * offer the same choices with the same effects. The widget keeps its own copy of the class: a
 * state change in the model looks the class up again by id, and setCourse rebuilds the buttons
 * only when the id or the folder differs. A rebuild adds the new buttons before it retires the old
 * ones, so they are in place when the keyboard is handed on.
 */
#include "Velto_Desktop/university/ClassDriveFolderActions.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QMenu>
#include <QPushButton>
#include <QUrl>
#include <algorithm>
#include <functional>
#include <vector>

#include "Velto_Desktop/common/KeyboardHandOff.h"
#include "Velto_Desktop/common/SymbolIcons.h"
#include "Velto_Desktop/common/WorkspacePalette.h"
#include "Velto_Desktop/model/DriveFolders.h"
#include "Velto_Desktop/model/ExternalOpening.h"
#include "Velto_Desktop/model/WorkspaceModel.h"
#include "core/model/Lookups.h"

namespace velto {
namespace {

constexpr const char* kSetUp = "Set Up Google Drive Folder";
constexpr const char* kRetry = "Retry Folder Setup";
constexpr const char* kManage = "Manage Connections";
constexpr const char* kOpen = "Open Google Drive Folder";

// The ranges are compared directly, so the answer does not depend on the locale and a byte of a
// multi-byte UTF-8 character does not pass.
bool isDriveIdentifierCharacter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-';
}

// One action of a class's folder: its symbol (none for a plain text action), its label and
// what it does.
struct FolderAction {
    const char* symbol;
    const char* label;
    std::function<void()> run;
};

// The actions that fit the state of the class's folder.
std::vector<FolderAction> folderActions(WorkspaceModel& model, const ClassEnrollment& course) {
    // The id is copied because the action can run long after the reference to the course is gone.
    // The model is captured by reference and has to be alive when the action runs.
    const Uuid classID = course.id;
    auto request = [&model, classID] { model.driveFolders().requestDriveFolder(classID); };
    if (!course.driveFolder) return {{"folder.badge.plus", kSetUp, request}};
    if (!course.driveFolder->folderID) {
        return {{nullptr, kRetry, request},
                {nullptr, kManage,
                 [&model] { model.setSelection(WorkspaceRoute::universityConnections()); }}};
    }
    // An identifier that folderURL refuses, such as "ab/cd" with its slash, gives an empty list,
    // so neither a button nor a menu item appears.
    std::optional<std::string> url =
        ClassDriveFolderActions::folderURL(course.driveFolder->folderID->str());
    if (!url) return {};
    return {{"arrow.up.right.square", kOpen, [&model, url = *url] { openLink(model, url); }}};
}

}  // namespace

ClassDriveFolderActions::ClassDriveFolderActions(WorkspaceModel& model, ClassEnrollment course,
                                                 QWidget* parent)
    : QWidget(parent), model_(model), course_(std::move(course)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    connect(&model_, &WorkspaceModel::changed, this, [this](WorkspaceModel::Field field) {
        if (field != WorkspaceModel::Field::state) return;
        // A class that is no longer in the library is not found, and the controls then keep the
        // last copy they had.
        if (const ClassEnrollment* stored = findClass(model_.state(), course_.id))
            setCourse(*stored);
    });
    rebuild();
}

void ClassDriveFolderActions::setCourse(ClassEnrollment course) {
    // Compared before the move below empties the parameter. A change to another field is stored
    // but leaves the buttons alone, and with them the keyboard focus.
    const bool sameControls = course.id == course_.id && course.driveFolder == course_.driveFolder;
    course_ = std::move(course);
    if (!sameControls) rebuild();
}

std::optional<std::string> ClassDriveFolderActions::folderURL(std::string_view folderID) {
    // The empty check is needed because all_of is true for an empty range, and the address would
    // then end at "folders/" with no folder.
    if (folderID.empty() ||
        !std::all_of(folderID.begin(), folderID.end(), isDriveIdentifierCharacter))
        return std::nullopt;
    const std::string address = "https://drive.google.com/drive/folders/" + std::string(folderID);
    if (!QUrl(QString::fromStdString(address), QUrl::StrictMode).isValid()) return std::nullopt;
    return address;
}

void ClassDriveFolderActions::rebuild() {
    // Collected before the loop adds new buttons, which are direct children too and would
    // otherwise be retired along with the old ones.
    const QList<QPushButton*> replaced = findChildren<QPushButton*>(Qt::FindDirectChildrenOnly);
    for (QPushButton* old : replaced) layout()->removeWidget(old);
    for (const FolderAction& action : folderActions(model_, course_)) {
        auto* button = new QPushButton(QString::fromUtf8(action.label), this);
        button->setObjectName(QString::fromUtf8(action.label));
        if (action.symbol) button->setIcon(SymbolIcons::icon(action.symbol, WorkspacePalette::ink));
        connect(button, &QPushButton::clicked, this, action.run);
        // Comparing through a string_view compares the text, where two plain pointers would
        // compare addresses.
        if (action.label == std::string_view(kOpen)) {
            button->setFlat(true);
            button->setCursor(Qt::PointingHandCursor);
        }
        layout()->addWidget(button);
    }
    colorLink();
    retire(replaced);
}

void ClassDriveFolderActions::retire(const QList<QPushButton*>& replaced) {
    // A button hidden with the keyboard would pass it on to whatever comes next in the window,
    // the sidebar: its neighbour on the page takes it first, as for any control that goes.
    handKeyboardToNeighbour(std::vector<QWidget*>(replaced.begin(), replaced.end()));
    // The clicked button may be the one that changed the class: it goes once its signal is done.
    for (QPushButton* old : replaced) {
        old->hide();
        // The old button stays a child until its deferred deletion, so its name is cleared to keep
        // later lookups by name from finding it.
        old->setObjectName(QString());
        old->deleteLater();
    }
}

void ClassDriveFolderActions::colorLink() {
    QPushButton* link = findChild<QPushButton*>(QString::fromUtf8(kOpen));
    if (!link) return;
    QPalette linkPalette = link->palette();
    linkPalette.setColor(QPalette::ButtonText, palette().color(QPalette::Link));
    link->setPalette(linkPalette);
}

// The link's colour is a copy taken from this widget's palette, so it is taken again when that
// palette changes. colorLink sets the palette of the button alone, so it does not lead back here.
void ClassDriveFolderActions::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) colorLink();
}

// Items are added after whatever the menu already holds, and nothing is removed. The model is the
// context object of each action, so the connection ends with the model.
void appendClassDriveFolderActions(QMenu& menu, WorkspaceModel& model,
                                   const ClassEnrollment& course) {
    for (const FolderAction& action : folderActions(model, course)) {
        QIcon icon;
        if (action.symbol) icon = SymbolIcons::icon(action.symbol, WorkspacePalette::ink);
        menu.addAction(icon, QString::fromUtf8(action.label), &model, action.run);
    }
}

}  // namespace velto
