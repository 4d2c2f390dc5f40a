#pragma once

#include <QIcon>
#include <QObject>
#include <QPixmap>
#include <functional>
#include <memory>
#include <vector>

#include "Velto_Desktop/model/MenuBarItems.h"

class QMenu;
class QSystemTrayIcon;

namespace velto {

class WorkspaceModel;

// The tray icon and its menu: the most frequent actions without the main window (bring the
// workspace forward, log a study note, open capture, see and stop a running recording, back
// up, quit). The menu is rebuilt from the model's items whenever the model or the capture
// coordinator announces a change; the icon turns into a record symbol while a recording runs
// or is finalized.
class MenuBarExtra : public QObject {
    Q_OBJECT

  public:
    // The app's own two commands of the menu.
    struct AppCommands {
        std::function<void()> openVelto;
        std::function<void()> quit;
    };

    // The tray icon is made only when the desktop shows tray icons; the menu always exists.
    MenuBarExtra(WorkspaceModel& model, AppCommands commands, QObject* parent = nullptr);
    ~MenuBarExtra() override;

    // The tray icon; null when the desktop has no tray.
    QSystemTrayIcon* trayIcon() const { return tray_.get(); }
    QMenu& menu() const { return *menu_; }
    // "Velto Desktop", or "Velto Desktop, recording" while a recording runs or is finalized.
    QString toolTip() const;
    // The icon shown now.
    QIcon icon() const;

    // Fills `menu` with the items; choosing one calls `choose` with it. Texts stay literal.
    static void fill(QMenu& menu, const std::vector<MenuBarItem>& items,
                     const std::function<void(const MenuBarItem&)>& choose);
    // Whether `shown` can become `next` by changing titles and enabled states alone: the same
    // kinds, commands, classes, shortcuts and submenus in the same places.
    static bool sameShape(const std::vector<MenuBarItem>& shown,
                          const std::vector<MenuBarItem>& next);
    // Gives the actions `fill` made for items of the same shape their new titles and states.
    static void retitle(QMenu& menu, const std::vector<MenuBarItem>& items);
    // The app's drawn tray icon, 18 × 18 points at the pixel ratio, in `color`.
    static QPixmap veltoIcon(qreal devicePixelRatio, const QColor& color);
    // The recording symbol of the same size: a filled record circle.
    static QPixmap recordingIcon(qreal devicePixelRatio, const QColor& color);

  private:
    void rebuild();
    void followCapture();
    void choose(const MenuBarItem& item);

    WorkspaceModel& model_;
    AppCommands commands_;
    std::unique_ptr<QMenu> menu_;
    std::unique_ptr<QSystemTrayIcon> tray_;
    // What the menu shows now, so an update that changes only texts (the recording's running
    // time) leaves an open menu and its hovered item in place.
    std::vector<MenuBarItem> shownItems_;
    bool followsCapture_ = false;
};

}  // namespace velto
