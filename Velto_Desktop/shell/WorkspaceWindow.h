#pragma once

#include <QMainWindow>
#include <QSize>

namespace velto {

class MainMenu;
class WorkspaceModel;

// The one workspace window: title "Velto", the File menu, and the workspace below it. The
// delegate builds it once and keeps it; closing it does not destroy it.
class WorkspaceWindow : public QMainWindow {
    Q_OBJECT

  public:
    static constexpr QSize kDefaultSize{1260, 820};
    static constexpr QSize kMinimumSize{980, 660};

    explicit WorkspaceWindow(WorkspaceModel& model, QWidget* parent = nullptr);

    MainMenu& mainMenu() const { return *mainMenu_; }

    // While a tray icon keeps the app reachable, closing the window only hides it; otherwise
    // closing the window is a request to quit.
    void setHidesOnClose(bool hides) { hidesOnClose_ = hides; }

  signals:
    void settingsRequested();
    void quitRequested();

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    MainMenu* mainMenu_;
    bool hidesOnClose_ = false;
};

}  // namespace velto
