/*
 * Turns the model's state into a list of menu items and shows it as a menu, with a tray icon where
 * the desktop has a tray. Model changes and the capture coordinator's signals lead to rebuild(),
 * which compares the new list with the one shown: the same shape only gets new texts and enabled
 * states, another shape is filled afresh. A chosen item goes through choose() to the app's own
 * commands or to the model.
 */
#include "Velto_Desktop/shell/MenuBarExtra.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QSystemTrayIcon>

#include "Velto_Desktop/common/SymbolIcons.h"
#include "Velto_Desktop/model/CaptureHandOff.h"
#include "Velto_Desktop/model/DisplayText.h"
#include "Velto_Desktop/model/WorkspaceModel.h"
#include "capture/CaptureCoordinator.h"

namespace velto {

namespace {

constexpr qreal kIconPoints = 18;
const QColor kRecordingRed(0xE5, 0x48, 0x4D);

QPixmap blankIcon(qreal devicePixelRatio) {
    // The side is in device pixels: 18 points at ratio 2 make 36 pixels. With the ratio set on the
    // pixmap, painters still draw in 18 × 18 points. A new pixmap's content is undefined until it
    // is filled.
    const int side = qRound(kIconPoints * devicePixelRatio);
    QPixmap pixmap(side, side);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    pixmap.fill(Qt::transparent);
    return pixmap;
}

// The text colour of the panel the tray sits in; the desktop's own window text colour.
QColor panelTextColor() {
    return QApplication::palette().color(QPalette::WindowText);
}

// The fields whose change alters the menu.
bool affectsMenu(WorkspaceModel::Field field) {
    using Field = WorkspaceModel::Field;
    // A field the items come to depend on must be listed here, or the menu keeps old values until
    // something else causes a rebuild.
    switch (field) {
        case Field::state:
        case Field::selection:
        case Field::showArchived:
        case Field::capture:
        case Field::captureIsRecording:
            return true;
        default:
            return false;
    }
}

}  // namespace

MenuBarExtra::MenuBarExtra(WorkspaceModel& model, AppCommands commands, QObject* parent)
    : QObject(parent), model_(model), commands_(std::move(commands)), menu_(new QMenu) {
    menu_->setTitle(QStringLiteral("Velto Desktop"));
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        tray_ = std::make_unique<QSystemTrayIcon>();
        // The tray icon does not own the menu. tray_ is declared after menu_ and so is destroyed
        // first, while the menu still exists.
        tray_->setContextMenu(menu_.get());
        // A click on the icon brings the workspace forward, as "Open Velto" does.
        connect(tray_.get(), &QSystemTrayIcon::activated, this,
                [this](QSystemTrayIcon::ActivationReason reason) {
                    if (reason == QSystemTrayIcon::Trigger && commands_.openVelto)
                        commands_.openVelto();
                });
        tray_->show();
    }
    connect(&model_, &WorkspaceModel::changed, this, [this](WorkspaceModel::Field field) {
        if (affectsMenu(field)) rebuild();
    });
    rebuild();
}

// Defined here because the unique_ptr members need the complete QMenu and QSystemTrayIcon, which
// the header only declares.
MenuBarExtra::~MenuBarExtra() = default;

QString MenuBarExtra::toolTip() const {
    return model_.captureHandOff().isRecording() ? QStringLiteral("Velto Desktop, recording")
                                                 : QStringLiteral("Velto Desktop");
}

QIcon MenuBarExtra::icon() const {
    QIcon icon;
    // Pixmaps of 18 and 36 pixels, from which Qt takes the one that suits the screen.
    for (qreal ratio : {1.0, 2.0}) {
        icon.addPixmap(model_.captureHandOff().isRecording() ? recordingIcon(ratio, kRecordingRed)
                                                             : veltoIcon(ratio, panelTextColor()));
    }
    return icon;
}

void MenuBarExtra::followCapture() {
    CaptureCoordinator* capture = model_.captureHandOff().coordinator();
    // The coordinator may not exist yet, so each rebuild tries again until one is there. The flag
    // then keeps the signals from being connected twice, which would run rebuild() several times
    // for one change.
    if (followsCapture_ || !capture) return;
    followsCapture_ = true;
    for (auto signal : {&CaptureCoordinator::stateChanged, &CaptureCoordinator::durationChanged,
                        &CaptureCoordinator::statusMessageChanged}) {
        connect(capture, signal, this, &MenuBarExtra::rebuild);
    }
}

void MenuBarExtra::rebuild() {
    followCapture();
    std::vector<MenuBarItem> items = menuBarItems(menuBarSnapshot(model_));
    // The capture ticks every second while it records; clearing the menu each time would
    // close a submenu the student has open and lose the hovered item.
    if (sameShape(shownItems_, items)) {
        retitle(*menu_, items);
    } else {
        menu_->clear();
        fill(*menu_, items, [this](const MenuBarItem& item) { choose(item); });
    }
    shownItems_ = std::move(items);
    if (tray_) {
        tray_->setIcon(icon());
        tray_->setToolTip(toolTip());
    }
}

void MenuBarExtra::choose(const MenuBarItem& item) {
    switch (item.command) {
        case MenuBarCommand::openVelto:
            // Calling an empty std::function throws, so a command that was not supplied does
            // nothing.
            if (commands_.openVelto) commands_.openVelto();
            return;
        case MenuBarCommand::quit:
            if (commands_.quit) commands_.quit();
            return;
        default:
            performMenuBarCommand(model_, item);
            return;
    }
}

void MenuBarExtra::fill(QMenu& menu, const std::vector<MenuBarItem>& items,
                        const std::function<void(const MenuBarItem&)>& choose) {
    for (const MenuBarItem& item : items) {
        // Qt reads a single ampersand in an action's text as a mnemonic mark: "R&D" has to be
        // passed as "R&&D".
        const QString title = doubledAmpersands(QString::fromStdString(item.title));
        switch (item.kind) {
            case MenuBarItem::Kind::separator:
                menu.addSeparator();
                break;
            case MenuBarItem::Kind::submenu: {
                QMenu* submenu = menu.addMenu(title);
                submenu->setEnabled(item.enabled);
                fill(*submenu, item.items, choose);
                break;
            }
            case MenuBarItem::Kind::text:
            case MenuBarItem::Kind::action: {
                QAction* action = menu.addAction(title);
                action->setEnabled(item.enabled);
                if (!item.shortcut.empty())
                    action->setShortcut(QKeySequence(QString::fromStdString(item.shortcut)));
                if (item.kind == MenuBarItem::Kind::action) {
                    // The handler owns a copy of the item, as the list may be gone when it runs.
                    // retitle() does not renew that copy: its title may be old, but its command
                    // and class are current because sameShape() compares them.
                    QObject::connect(action, &QAction::triggered, &menu,
                                     [choose, item] { choose(item); });
                }
                break;
            }
        }
    }
}

bool MenuBarExtra::sameShape(const std::vector<MenuBarItem>& shown,
                             const std::vector<MenuBarItem>& next) {
    if (shown.size() != next.size()) return false;
    for (std::size_t index = 0; index < shown.size(); ++index) {
        const MenuBarItem& before = shown[index];
        const MenuBarItem& after = next[index];
        // Titles and enabled states are left out because retitle() can change them in place.
        // Whatever else fill() builds into an action must be compared here, or a change to it
        // would not reach the menu.
        if (before.kind != after.kind || before.command != after.command ||
            before.classID != after.classID || before.shortcut != after.shortcut ||
            !sameShape(before.items, after.items)) {
            return false;
        }
    }
    return true;
}

void MenuBarExtra::retitle(QMenu& menu, const std::vector<MenuBarItem>& items) {
    // fill() made exactly one action per item, in order (a submenu's is its menu action).
    const QList<QAction*> actions = menu.actions();
    // Items are read by position without a bounds check, so the list must have passed sameShape().
    // Separators count too: in text, separator, action, the last action takes items[2].
    for (qsizetype index = 0; index < actions.size(); ++index) {
        const MenuBarItem& item = items[static_cast<std::size_t>(index)];
        QAction* action = actions[index];
        if (item.kind == MenuBarItem::Kind::separator) continue;
        action->setText(doubledAmpersands(QString::fromStdString(item.title)));
        action->setEnabled(item.enabled);
        if (item.kind == MenuBarItem::Kind::submenu && action->menu())
            retitle(*action->menu(), item.items);
    }
}

// Two shapes side by side: a page bent like an open book's left leaf, and a taller leaf with
// a notch, the app's mark. Drawn from fixed Bézier paths on an 18-point grid whose origin is
// the top left.
QPixmap MenuBarExtra::veltoIcon(qreal devicePixelRatio, const QColor& color) {
    QPixmap pixmap = blankIcon(devicePixelRatio);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);

    QPainterPath left;
    left.moveTo(1, 3);
    left.cubicTo(3.75, 2.8, 6.4, 3.6, 8.25, 5.75);
    left.lineTo(8.25, 15.75);
    left.cubicTo(6.25, 14.3, 3.8, 13.5, 1, 13.5);
    left.closeSubpath();

    // The leaves stand 1.5 points apart, from x = 8.25 to 9.75, with a margin of 1 point at either
    // side of the grid.
    QPainterPath right;
    right.moveTo(9.75, 5.75);
    right.cubicTo(11, 4.05, 13.15, 2.55, 14.6, 2);
    right.lineTo(14.2, 5.45);
    right.lineTo(17, 4.1);
    right.lineTo(17, 12.95);
    right.cubicTo(14.25, 13.4, 11.8, 14.45, 9.75, 15.75);
    right.closeSubpath();

    painter.fillPath(left, color);
    painter.fillPath(right, color);
    return pixmap;
}

QPixmap MenuBarExtra::recordingIcon(qreal devicePixelRatio, const QColor& color) {
    QPixmap pixmap = blankIcon(devicePixelRatio);
    QPainter painter(&pixmap);
    // The rectangle is in points, so the symbol fills the icon at any pixel ratio.
    SymbolIcons::paint(painter, "record.circle.fill", QRectF(0, 0, kIconPoints, kIconPoints),
                       color);
    return pixmap;
}

}  // namespace velto
