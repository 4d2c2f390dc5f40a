/*
 * Shows a picker of campus resources above the import view of the chosen one. Only the current
 * resource has a live view; each real change goes through choose(), which builds a new view and
 * puts it in the old one's place.
 */
#include "Velto_Desktop/university/CampusResourcesView.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "Velto_Desktop/common/PlainTextLabel.h"
#include "Velto_Desktop/model/DisplayText.h"
#include "Velto_Desktop/university/CampusLinkImportView.h"
#include "Velto_Desktop/university/GradescopeImportView.h"
#include "Velto_Desktop/university/RegistrarImportView.h"

namespace velto {

CampusResourcesView::CampusResourcesView(WorkspaceModel& model, Uuid classID, QWidget* parent)
    : QWidget(parent), model_(model), classID_(std::move(classID)) {
    setObjectName(QStringLiteral("campusResources"));
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(kSpacing);

    auto* pickerRow = new QHBoxLayout;
    pickerRow->setSpacing(8);
    QLabel* title = plainTextLabel(QStringLiteral("Campus resource"));
    pickerRow->addWidget(title);
    picker_ = new QComboBox;
    picker_->setObjectName(QStringLiteral("campusResourcePicker"));
    picker_->setAccessibleName(QStringLiteral("Campus resource"));
    for (CampusResource resource : kAllCampusResources) {
        // Each item carries its enum value, so the order of the list need not match the enum. The
        // list is filled before the signal is connected, since adding the first item already moves
        // the current index from -1 to 0.
        picker_->addItem(qt(displayName(resource)), static_cast<int>(resource));
    }
    title->setBuddy(picker_);
    pickerRow->addWidget(picker_);
    pickerRow->addStretch(1);
    column_->addLayout(pickerRow);
    // The picker chooses however it moves (pointer, keys, assistive technology); choose()
    // ignores the echo of its own write.
    connect(picker_, &QComboBox::currentIndexChanged, this, [this](int index) {
        // An index of -1 means no item; its empty data would turn into 0 and pass for a resource.
        if (index < 0) return;
        choose(static_cast<CampusResource>(picker_->itemData(index).toInt()));
    });

    resourceView_ = makeResourceView(resource_);
    column_->addWidget(resourceView_);
}

void CampusResourcesView::choose(CampusResource resource) {
    if (resource == resource_) return;
    // Stored before the picker moves: setCurrentIndex() signals at once and re-enters this method,
    // which then stops at the test above. Stored later, the view would be built twice.
    resource_ = resource;
    picker_->setCurrentIndex(picker_->findData(static_cast<int>(resource)));
    // A fresh view: what was typed for the resource left behind is discarded with it.
    QWidget* replacement = makeResourceView(resource);
    // replaceWidget() hands back the old layout item, which is the caller's to delete; the old
    // widget survives it.
    delete column_->replaceWidget(resourceView_, replacement);
    // Deletion waits for the event loop, so the old view is hidden now to keep it from showing
    // beside the new one.
    resourceView_->hide();
    resourceView_->deleteLater();
    resourceView_ = replacement;
}

QWidget* CampusResourcesView::makeResourceView(CampusResource resource) const {
    switch (resource) {
        case CampusResource::gradescope:
            return new GradescopeImportView(model_, classID_);
        case CampusResource::registrar:
            return new RegistrarImportView(model_, classID_);
        case CampusResource::piazza:
            return new CampusLinkImportView(model_, classID_, ZanticCampusLink::Kind::piazza);
        case CampusResource::zoom:
            return new CampusLinkImportView(model_, classID_, ZanticCampusLink::Kind::zoom);
    }
    // Reached only by a value without a case above. Callers put the result into the layout
    // unchecked, so a new resource needs its own case.
    return nullptr;
}

}  // namespace velto
