/*
 * Builds a push button that keeps its own copy of one material revision and, on each click, hands
 * it with the model to openSavedWebsite().
 */
#include "Velto_Desktop/classes/OpenWebsiteButton.h"

#include "Velto_Desktop/classes/model/WebsiteOpening.h"
#include "Velto_Desktop/common/SymbolIcons.h"
#include "Velto_Desktop/common/WorkspacePalette.h"
#include "Velto_Desktop/model/WorkspaceModel.h"

namespace velto {

OpenWebsiteButton::OpenWebsiteButton(WorkspaceModel& model, MaterialRevision revision,
                                     const QString& title, QWidget* parent)
    : QPushButton(QStringLiteral("Open Website"), parent),
      model_(model),
      revision_(std::move(revision)) {
    setIcon(SymbolIcons::icon("arrow.up.right.square", WorkspacePalette::ink()));
    // In a dialog a push button is auto-default unless told otherwise, and Return could then open
    // the browser.
    setAutoDefault(false);
    setAccessibleName(QString::fromStdString(
        websiteButtonAccessibleName(title.toStdString(), revision_.sequence)));
    connect(this, &QPushButton::clicked, this, [this] { openSavedWebsite(model_, revision_); });
}

}  // namespace velto
