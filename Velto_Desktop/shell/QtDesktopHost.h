#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>

#include "Velto_Desktop/model/DesktopHost.h"

namespace velto {

// The desktop host of the running app: Qt's file dialogs and message boxes, the desktop's
// default applications and file manager, and the clipboard. Panels and alerts are window-modal
// on the window the student works in (see CommandWindow) once the workspace window is known,
// else application-modal. The application's launch state and window come from the shell
// through the three hooks.
class QtDesktopHost : public DesktopHost {
  public:
    QtDesktopHost() = default;

    // The workspace window.
    void setWindow(QWidget* window);
    QWidget* window() const { return window_; }
    // The shell's answers: whether launching has finished, how to bring the workspace window
    // forward, and what to do with the answer to a quit request that was asked to wait.
    void setActive(std::function<bool()> active) { active_ = std::move(active); }
    void setShowWorkspace(std::function<void()> show) { showWorkspace_ = std::move(show); }
    void setReplyToTermination(std::function<void(bool)> reply) { reply_ = std::move(reply); }

    std::vector<std::filesystem::path> chooseFiles(
        const std::string& title, const std::string& message, bool allowsMultiple,
        const std::vector<std::string>& contentTypes) override;
    std::optional<std::filesystem::path> chooseFolder(const std::string& title) override;
    std::optional<SaveChoice> chooseSaveLocation(const std::string& title,
                                                 const std::string& proposedName,
                                                 const std::string& message,
                                                 const std::optional<Checkbox>& checkbox) override;
    int runAlert(AlertStyle style, const std::string& message, const std::string& informative,
                 const std::vector<std::string>& buttons, int defaultIndex,
                 std::optional<int> destructiveIndex) override;

    bool openFile(const std::filesystem::path& path) override;
    bool revealInFileManager(const std::filesystem::path& path) override;
    bool openFolder(const std::filesystem::path& path) override;
    bool openURL(const std::string& url) override;
    bool openURLAwaitingPage(const std::string& url, std::function<void()> failedLater) override;
    void setClipboardText(const std::string& text) override;
    std::string clipboardText() override;

    bool hasOpenDialog(const QObject* except = nullptr) override;
    const QObject* frontSheet() override;
    bool shellActive() override;
    void showWorkspace() override;
    void replyToTermination(bool terminate) override;

  private:
    QPointer<QWidget> window_;
    std::function<bool()> active_;
    std::function<void()> showWorkspace_;
    std::function<void(bool)> reply_;
};

}  // namespace velto
