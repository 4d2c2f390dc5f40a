#pragma once

#include <QWidget>

class QAbstractButton;
class QButtonGroup;
class QPushButton;
class QStackedWidget;

namespace velto {

class WorkspaceModel;

// The tabs of the settings window, in their order.
enum class SettingsTab { library, terms, lectures };

// The settings window: where the library lives and its backup and restore, the academic terms,
// and the optional lecture feed, as three tabs 700 × 520 over a "Close" button. It keeps no
// state of its own besides the chosen tab (the library tab at first, then whatever the student
// chose, for as long as the window exists): every value is read from the model when shown, and
// every button calls one of its commands. While a restore runs nothing in it can be used.
// Escape, Ctrl+W and "Close" close it; assistive technology hears a dialog.
class DesktopSettingsView : public QWidget {
    Q_OBJECT

  public:
    static constexpr int kWidth = 700;
    static constexpr int kHeight = 520;

    explicit DesktopSettingsView(WorkspaceModel& model, QWidget* parent = nullptr);

    // Shows the window in front; the first time centred over `workspace` (when there is one)
    // and wholly within the free area of that screen.
    void present(const QWidget* workspace);

    SettingsTab selectedTab() const;
    void setSelectedTab(SettingsTab tab);
    // The tab's button in the window's tab bar, and its page.
    QAbstractButton* tabButton(SettingsTab tab) const;
    QWidget* page(SettingsTab tab) const;
    // The tab bar and the pages.
    QWidget* tabView() const { return tabView_; }

  private:
    void followTransfer();
    void applyAppearance();

    WorkspaceModel& model_;
    QWidget* tabView_;
    QWidget* tabBar_;
    QButtonGroup* tabButtons_;
    QStackedWidget* pages_;
    bool placed_ = false;
    QPushButton* close_;
};

}  // namespace velto
