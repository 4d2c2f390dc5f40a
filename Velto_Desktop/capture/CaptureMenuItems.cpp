/*
 * Turns the coordinator's state, duration and status message into a column of text lines and
 * command buttons. Its signals lead to refresh, which asks captureMenuItems for the wanted items
 * and then either updates the texts in place (retitle) or replaces the widgets (rebuild). Both
 * paths rest on shown_ matching the column index for index.
 */
#include "Velto_Desktop/capture/CaptureMenuItems.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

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
        connect(&capture_, signal, this, &CaptureMenuItems::refresh);
    }
    refresh();
}

namespace {

// Whether `items` would be shown by the same widgets as `shown`: the same kinds in the same
// order, each button doing the same thing.
bool sameWidgets(const std::vector<MenuBarItem>& items, const std::vector<MenuBarItem>& shown) {
    // Titles are left out on purpose: a time line going from one second to the next still counts
    // as the same widget. The four-iterator form of std::equal also answers false when the lengths
    // differ.
    return std::equal(items.begin(), items.end(), shown.begin(), shown.end(),
                      [](const MenuBarItem& item, const MenuBarItem& other) {
                          return item.kind == other.kind && item.command == other.command &&
                                 item.classID == other.classID;
                      });
}

}  // namespace

// The time ticks every second while recording: the widgets stay and only their text changes,
// so the keyboard stays on "Stop and Finalize Recording". They are made again only when the
// items themselves change.
void CaptureMenuItems::refresh() {
    const CaptureMenuFacts facts{capture_.state(), capture_.duration(), capture_.statusMessage()};
    std::vector<MenuBarItem> items = captureMenuItems(facts);
    if (sameWidgets(items, shown_))
        retitle(items);
    else
        rebuild(items);
    // Stored last, because the comparison above needs the previous list. That list starts empty,
    // so the first non-empty one is built from nothing.
    shown_ = std::move(items);
}

void CaptureMenuItems::rebuild(const std::vector<MenuBarItem>& items) {
    while (QLayoutItem* item = column_->takeAt(0)) {
        // Deleting a layout item does not delete its widget, so the widget has to be retired
        // separately.
        retireWidget(item->widget());
        delete item;
    }
    for (const MenuBarItem& item : items) {
        const QString title = QString::fromStdString(item.title);
        if (item.kind == MenuBarItem::Kind::action) {
            auto* button = new QPushButton(doubledAmpersands(title));
            button->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
            // The item is captured by value because the button outlives this list. Its command and
            // class stay fixed until the next rebuild, which is why sameWidgets compares both.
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

void CaptureMenuItems::retitle(const std::vector<MenuBarItem>& items) {
    for (std::size_t index = 0; index < items.size(); ++index) {
        const QString title = QString::fromStdString(items[index].title);
        // Indexing is valid because refresh comes here only after sameWidgets matched the items to
        // the column.
        QWidget* widget = column_->itemAt(int(index))->widget();
        if (auto* button = qobject_cast<QPushButton*>(widget)) {
            // Qt reads a single ampersand in button text as a shortcut marker, so the doubled form
            // is both compared and written.
            if (button->text() != doubledAmpersands(title))
                button->setText(doubledAmpersands(title));
        } else if (auto* line = qobject_cast<QLabel*>(widget)) {
            if (line->text() != title) line->setText(title);
        }
    }
}

}  // namespace velto
