#include "Velto_Desktop/university/RegistrarImportView.h"

#include <QLabel>
#include <QVBoxLayout>

namespace velto {

RegistrarImportView::RegistrarImportView(WorkspaceModel& model, Uuid classID, QWidget* parent)
    : QWidget(parent), model_(model), classID_(std::move(classID)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new QLabel(QStringLiteral("Zantic Registrar"), this));
}

}  // namespace velto
