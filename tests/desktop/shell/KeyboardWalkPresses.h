#pragma once

// What the keyboard walk checks after Return or Enter on a button: the key pressed the button
// with the keyboard (a push, tool or menu button, a list's row, a page tab; not a check box or a
// radio button, which Space sets), and the press did what the button's name says:
//
//   a sheet's button    other than its save button stores nothing; "Cancel" closes the sheet
//   a page's entry      (a row of the sidebar, a tab) shows its page
//   a class tile        shows its class's page
//   a search result     opens its passage in the reader
//   a menu button       opens its menu
//
// A button heard pressed is one whose `pressed` signal came during the key, as a click's does.

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Velto_Desktop/classes/ClassSearchView.h"
#include "Velto_Desktop/common/NavigationList.h"
#include "Velto_Desktop/editors/EditorFrame.h"
#include "Velto_Desktop/model/WorkspaceModel.h"
#include "Velto_Desktop/model/WorkspaceSearch.h"
#include "Velto_Desktop/shell/WelcomeView.h"
#include "tests/desktop/shell/KeyboardWalkInvariants.h"

namespace velto::keyboard_walk {

// True for Return, or the keypad's Enter.
inline bool opensWithKey(Qt::Key key) {
    return key == Qt::Key_Return || key == Qt::Key_Enter;
}

// The button Return on `control` presses: the control itself, or the button it stands in when
// it is a text read with the keyboard (a search result's excerpt); none for a check box or a
// radio button, or a button heard as one.
inline QAbstractButton* buttonReturnPresses(QWidget* control) {
    QWidget* target = control;
    if (qobject_cast<QLabel*>(control))
        while (target && !qobject_cast<QAbstractButton*>(target)) target = target->parentWidget();
    auto* button = qobject_cast<QAbstractButton*>(target);
    if (!button || !button->isEnabled()) return nullptr;
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(button);
    const QAccessible::Role role = face ? face->role() : QAccessible::NoRole;
    if (role == QAccessible::CheckBox || role == QAccessible::RadioButton) return nullptr;
    return button;
}

// The button with the keyboard as Return or Enter comes, what its press is to do, and what the
// press did.
class ButtonPress {
  public:
    // Watches the button Return on the keyboard's control presses; none when it presses none.
    static std::unique_ptr<ButtonPress> watch(const WorkspaceModel& model) {
        QWidget* focus = QApplication::focusWidget();
        QAbstractButton* button = focus ? buttonReturnPresses(focus) : nullptr;
        if (!button) return nullptr;
        return std::unique_ptr<ButtonPress>(new ButtonPress(model, *button));
    }

    ~ButtonPress() {
        for (const QMetaObject::Connection& each : connections_) QObject::disconnect(each);
    }
    ButtonPress(const ButtonPress&) = delete;
    ButtonPress& operator=(const ButtonPress&) = delete;

    // Checked once the key's events have run.
    Broken didWhatItSays(const WorkspaceModel& model) const {
        const std::string said = "Return on " + name_;
        if (inSheet_ && model.state().revision != revision_)
            return said + " of the sheet \"" + str(sheetTitle_) + "\" stored a change";
        if (closes_ && sheet_ && sheet_->isVisible()) return said + " left its sheet open";
        if (presses_ == 0) return said + " did not press it";
        if (menu_ && !menuShown_) return said + " did not open its menu";
        if (page_ && button_) {
            QAccessibleInterface* face = QAccessible::queryAccessibleInterface(button_);
            if (face && !face->state().selected) return said + " did not show its page";
        }
        if (classID_ && model.selection() != WorkspaceRoute::classDetail(*classID_))
            return said + " did not show its class's page";
        if (citation_ && model.presentedCitation() != citation_)
            return said + " did not open its passage in the reader";
        return std::nullopt;
    }

  private:
    ButtonPress(const WorkspaceModel& model, QAbstractButton& button)
        : button_(&button), name_(describe(&button)), revision_(model.state().revision) {
        connections_.push_back(
            QObject::connect(&button, &QAbstractButton::pressed, [this] { ++presses_; }));
        if (auto* frame = qobject_cast<EditorFrame*>(button.window());
            frame && &button != frame->saveButton()) {
            inSheet_ = true;
            sheet_ = frame;
            sheetTitle_ = frame->windowTitle();
            closes_ = &button == frame->cancelButton();
        }
        QMenu* menu = nullptr;
        if (auto* tool = qobject_cast<QToolButton*>(&button)) menu = tool->menu();
        if (auto* push = qobject_cast<QPushButton*>(&button)) menu = push->menu();
        if (menu) {
            menu_ = menu;
            connections_.push_back(
                QObject::connect(menu, &QMenu::aboutToShow, [this] { menuShown_ = true; }));
        }
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(&button);
        page_ = qobject_cast<NavigationEntry*>(&button) ||
                (face && face->role() == QAccessible::PageTab);
        if (auto* tile = qobject_cast<HomeClassTile*>(&button)) classID_ = tile->enrollment().id;
        citation_ = citationOpened(model, button);
    }

    // The passage a search result opens, when the button is one.
    static std::optional<SourceCitation> citationOpened(const WorkspaceModel& model,
                                                        QAbstractButton& button) {
        for (QWidget* up = button.parentWidget(); up; up = up->parentWidget()) {
            auto* search = qobject_cast<ClassSearchView*>(up);
            if (!search) continue;
            const std::vector<QWidget*> rows = search->resultRows();
            for (std::size_t index = 0; index < rows.size(); ++index)
                if (rows[index] == &button && index < model.search().results().size())
                    return model.search().results()[index].citation;
            return std::nullopt;
        }
        return std::nullopt;
    }

    QPointer<QAbstractButton> button_;
    std::string name_;
    std::uint64_t revision_;
    std::vector<QMetaObject::Connection> connections_;
    int presses_ = 0;
    // The editor sheet the button is in, when it is not the sheet's save button; the sheet goes
    // once it closes, its title stays.
    bool inSheet_ = false;
    QPointer<QDialog> sheet_;
    QString sheetTitle_;
    bool closes_ = false;  // the sheet's "Cancel"
    QPointer<QMenu> menu_;
    bool menuShown_ = false;
    bool page_ = false;
    std::optional<Uuid> classID_;
    std::optional<SourceCitation> citation_;
};

}  // namespace velto::keyboard_walk
