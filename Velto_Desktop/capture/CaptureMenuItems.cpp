#include "Velto_Desktop/capture/CaptureMenuItems.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "Velto_Desktop/common/PlainTextLabel.h"
#include "Velto_Desktop/common/RetiredWidget.h"
#include "Velto_Desktop/model/DisplayText.h"
#include "Velto_Desktop/model/MenuBarItems.h"
#include "capture/CaptureCoordinator.h"

namespace velto {

CaptureMenuItems::CaptureMenuItems(WorkspaceModel& model, CaptureCoordinator& capture,
                                   QWidget* parent)
    : QWidget(parent), model_(model), capture_(capture), column_(new QVBoxLayout(this)) {
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(8);
    for (auto signal : {&CaptureCoordinator::stateChanged, &CaptureCoordinator::durationChanged,
                        &CaptureCoordinator::statusMessageChanged}) {
        connect(&capture_, signal, this, &CaptureMenuItems::rebuild);
    }
    rebuild();
}

void CaptureMenuItems::rebuild() {
    while (QLayoutItem* item = column_->takeAt(0)) {
        retireWidget(item->widget());
        delete item;
    }
    const CaptureMenuFacts facts{capture_.state(), capture_.duration(), capture_.statusMessage()};
    for (const MenuBarItem& item : captureMenuItems(facts)) {
        const QString title = QString::fromStdString(item.title);
        if (item.kind == MenuBarItem::Kind::action) {
            auto* button = new QPushButton(doubledAmpersands(title));
            button->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
            connect(button, &QPushButton::clicked, this,
                    [this, item] { performMenuBarCommand(model_, item); });
            column_->addWidget(button);
        } else {
            QLabel* line = plainTextLabel(title);
            line->setWordWrap(true);
            column_->addWidget(line);
        }
    }
}

}  // namespace velto
