// Return and keypad Enter on every kind of button of the app, in a window that is no dialog (a
// page, a card): a button is pressed as Space presses it, one with a menu opens its menu, and a
// check box or a radio button (or a button heard as one) is set by Space alone. Qt's buttons
// answered Space only there, and Return did nothing, unheard.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QShortcut>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "Velto_Desktop/common/ListItemButton.h"
#include "Velto_Desktop/common/MenuButton.h"
#include "Velto_Desktop/common/NavigationList.h"

namespace velto {
namespace return_presses_buttons_test {

const std::pair<Qt::Key, Qt::KeyboardModifiers> kOpenKeys[] = {
    {Qt::Key_Return, Qt::NoModifier},
    {Qt::Key_Enter, Qt::KeypadModifier},
};

std::string keyName(Qt::Key key) {
    return key == Qt::Key_Enter ? "Enter" : "Return";
}

// A window of a page with one button, the keyboard on it; the button's presses are counted and
// a menu it opens is seen, then closed as Escape would.
class OneButton {
  public:
    explicit OneButton(QAbstractButton* button) : button_(button) {
        auto* column = new QVBoxLayout(&window_);
        column->addWidget(button);
        QObject::connect(button, &QAbstractButton::clicked, [this] { ++clicks_; });
        window_.show();
        window_.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window_));
        button->setFocus(Qt::TabFocusReason);
    }

    // Gives the button a menu of one item, named as the button is.
    void giveMenu(std::function<void(QMenu*)> set) {
        menu_ = std::make_unique<QMenu>();
        menu_->addAction(QStringLiteral("Edit Class"));
        set(menu_.get());
    }

    // Presses `key` on the button; whether a menu opened meanwhile (it runs an event loop of its
    // own, or stays open after the key).
    void press(Qt::Key key, Qt::KeyboardModifiers modifiers) {
        QTimer watch;
        watch.setInterval(0);
        QObject::connect(&watch, &QTimer::timeout, [this] {
            if (QWidget* popup = QApplication::activePopupWidget()) {
                menuOpened_ = true;
                popup->close();
            }
        });
        watch.start();
        QTest::keyClick(button_, key, modifiers);
        for (int turn = 0; turn < 3; ++turn) QApplication::processEvents();
    }

    QWidget& window() { return window_; }
    int clicks() const { return clicks_; }
    bool menuOpened() const { return menuOpened_; }

  private:
    QWidget window_;
    QAbstractButton* button_;
    std::unique_ptr<QMenu> menu_;
    int clicks_ = 0;
    bool menuOpened_ = false;
};

// A list's item drawn by its own class, as a class tile or a search result is.
class PaintedItem : public ListItemButton {
  public:
    PaintedItem() { setFocusPolicy(Qt::StrongFocus); }

  protected:
    void paintEvent(QPaintEvent*) override {}
};

// What each kind of button does with Return and Enter: pressed or not, its menu opened or not.
TEST(ReturnPressesButtonsTest, EachKindOfButtonAnswersAsADesktopDoes) {
    const struct {
        const char* kind;
        std::function<QAbstractButton*()> make;
        bool hasMenu;
        int clicks;
        bool menuOpened;
    } kinds[] = {
        {"a push button", [] { return new QPushButton(QStringLiteral("Add Coursework…")); }, false,
         1, false},
        {"a tool button", [] { return new QToolButton; }, false, 1, false},
        {"a list's item", [] { return new PaintedItem; }, false, 1, false},
        {"a page tab", [] { return new NavigationTabButton; }, false, 1, false},
        {"a menu button", [] { return new MenuButton; }, true, 0, true},
        {"a menu push button", [] { return new MenuPushButton(QStringLiteral("Open for Class…")); },
         true, 0, true},
        {"a check box", [] { return new QCheckBox(QStringLiteral("Archived")); }, false, 0, false},
        {"a radio button", [] { return new QRadioButton(QStringLiteral("Date Only")); }, false, 0,
         false},
        {"a switch drawn as a push button",
         [] {
             auto* toggle = new QPushButton(QStringLiteral("Show Reviewed"));
             toggle->setCheckable(true);
             return toggle;
         },
         false, 0, false},
        {"a segment of a choice",
         [] {
             auto* segment = new QPushButton(QStringLiteral("Selected Materials Only"));
             segment->setCheckable(true);
             segment->setAutoExclusive(true);
             return segment;
         },
         false, 0, false},
    };
    for (const auto& kind : kinds) {
        for (const auto& [key, modifiers] : kOpenKeys) {
            SCOPED_TRACE(std::string(kind.kind) + ", " + keyName(key));
            QAbstractButton* button = kind.make();
            button->setText(button->text().isEmpty() ? QStringLiteral("Class actions")
                                                     : button->text());
            OneButton page(button);
            if (kind.hasMenu) {
                page.giveMenu([button](QMenu* menu) {
                    if (auto* tool = qobject_cast<QToolButton*>(button)) tool->setMenu(menu);
                    if (auto* push = qobject_cast<QPushButton*>(button)) push->setMenu(menu);
                });
            }
            const bool checkedBefore = button->isChecked();
            page.press(key, modifiers);
            EXPECT_EQ(page.clicks(), kind.clicks);
            EXPECT_EQ(page.menuOpened(), kind.menuOpened);
            if (kind.clicks == 0 && !kind.menuOpened) {
                EXPECT_EQ(button->isChecked(), checkedBefore) << "set by Space alone";
            }
        }
    }
}

// A shortcut of Return over the window does not take the key from the button with the keyboard,
// and a key held down presses once.
TEST(ReturnPressesButtonsTest, TheButtonIsPressedOncePerKeyAheadOfAShortcut) {
    for (const auto& [key, modifiers] : kOpenKeys) {
        SCOPED_TRACE(keyName(key));
        auto* button = new QPushButton(QStringLiteral("Next"));
        OneButton page(button);
        int shortcuts = 0;
        auto* shortcut = new QShortcut(QKeySequence(key), &page.window());
        QObject::connect(shortcut, &QShortcut::activated, [&] { ++shortcuts; });

        page.press(key, modifiers);
        EXPECT_EQ(page.clicks(), 1);
        EXPECT_EQ(shortcuts, 0);

        QTest::keyPress(button, key, modifiers);
        QKeyEvent repeat(QEvent::KeyPress, key, modifiers, QString(), true);
        QApplication::sendEvent(button, &repeat);
        QApplication::sendEvent(button, &repeat);
        QTest::keyRelease(button, key, modifiers);
        EXPECT_EQ(page.clicks(), 2);
        EXPECT_EQ(shortcuts, 0);
    }
}

}  // namespace return_presses_buttons_test
}  // namespace velto
