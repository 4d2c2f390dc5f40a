#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class QObject;

namespace velto {

// Everything the workspace model asks of the desktop around it: panels, alerts, opening files
// and links, the clipboard, and the state of the application's windows. The model reaches the
// desktop only through this one interface, given to it at construction, so every operation
// that shows a panel or an alert runs in a test against scripted answers. The application's
// implementation (QtDesktopHost) is the only code that touches widgets; tests use FakeHost.
//
// Every call is made on the main thread. The panel and alert calls return once the person has
// answered. Texts are UTF-8.
class DesktopHost {
  public:
    // An extra checkbox under a save panel.
    struct Checkbox {
        std::string title;
        std::string help;  // accessibility help
        bool initial = false;
    };
    // What a save panel returned: the chosen location, and the checkbox's final state (false
    // when the panel had none).
    struct SaveChoice {
        std::filesystem::path path;
        bool checkboxOn = false;
    };
    enum class AlertStyle { informational, warning, critical };

    virtual ~DesktopHost() = default;

    // -- Panels. Each returns nothing (empty, none) when the person cancelled.

    // An open panel for files only, one or several. `contentTypes` (MIME types, such as
    // "application/pdf") limits the files it lists to those kinds; empty lists every file.
    virtual std::vector<std::filesystem::path> chooseFiles(
        const std::string& title, const std::string& message, bool allowsMultiple,
        const std::vector<std::string>& contentTypes) = 0;
    // An open panel for one folder.
    virtual std::optional<std::filesystem::path> chooseFolder(const std::string& title) = 0;
    // A save panel proposing a name, with an optional checkbox.
    virtual std::optional<SaveChoice> chooseSaveLocation(
        const std::string& title, const std::string& proposedName, const std::string& message,
        const std::optional<Checkbox>& checkbox) = 0;
    // A modal alert; returns the index of the button chosen. `defaultIndex` is the button
    // Return chooses, `destructiveIndex` the one shown as destructive.
    virtual int runAlert(AlertStyle style, const std::string& message,
                         const std::string& informative, const std::vector<std::string>& buttons,
                         int defaultIndex, std::optional<int> destructiveIndex) = 0;

    // -- Handing things to other applications.

    // Each is false when the system reported that it could not open the item (no application,
    // file manager or browser took it), for the caller to say so.

    // Opens the file in its default application.
    virtual bool openFile(const std::filesystem::path& path) = 0;
    // Shows the item selected in the file manager.
    virtual bool revealInFileManager(const std::filesystem::path& path) = 0;
    // Shows the folder's content in the file manager.
    virtual bool openFolder(const std::filesystem::path& path) = 0;
    // Asks the default browser to open the address.
    virtual bool openURL(const std::string& url) = 0;
    // Asks the default browser to open the address, as openURL() does, for a caller waiting on
    // what the page does (a sign-in): when the browser was still starting on return and fails
    // after all, `failedLater` is called on the main thread. A host that learns of no failure
    // after returning never calls it.
    virtual bool openURLAwaitingPage(const std::string& url, std::function<void()> failedLater) {
        (void)failedLater;
        return openURL(url);
    }
    virtual void setClipboardText(const std::string& text) = 0;
    virtual std::string clipboardText() = 0;

    // -- The application's windows.

    // True while an application-modal window is active, or a top-level window shows a
    // window-modal dialog (a sheet) other than `except`.
    virtual bool hasOpenDialog(const QObject* except = nullptr) = 0;
    // The sheet in front: the active window when it is a window-modal dialog, else the
    // window-modal dialog shown on the active window; none when there is neither.
    virtual const QObject* frontSheet() = 0;
    // True once launching has finished and the workspace can take commands.
    virtual bool shellActive() = 0;
    // Brings the workspace window forward, building it when needed.
    virtual void showWorkspace() = 0;
    // Answers a quit request the model had asked to wait for: true quits now, false stays.
    virtual void replyToTermination(bool terminate) = 0;
};

}  // namespace velto
