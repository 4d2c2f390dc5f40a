/*
 * Puts up the app's panels and alerts and hands files, folders and web pages to the desktop. The
 * panel and alert methods share one path: find the owning window through commandWindow, remember
 * the focused control, build the dialog as a local, block in exec(), then turn the outcome into a
 * plain value. What is opened goes to the desktop opener as a URL. Whether a dialog is up is read
 * from Qt's window list each time, not from a record kept here, and launch and quit questions go
 * to hooks that may be unset.
 */
#include "Velto_Desktop/shell/QtDesktopHost.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDialog>
#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QUrl>

#include "Velto_Desktop/common/KeyboardHandOff.h"
#include "Velto_Desktop/common/PlainTextLabel.h"
#include "Velto_Desktop/model/DisplayText.h"
#include "Velto_Desktop/shell/CommandWindow.h"
#include "Velto_Desktop/shell/DesktopOpener.h"

namespace velto {

namespace {

// toStdString() gives UTF-8, so a name such as "é" reaches the path as its two UTF-8 bytes.
std::filesystem::path toPath(const QString& path) {
    return std::filesystem::path(path.toStdString());
}

// Qt's own file dialog, so that the message line and the checkbox can be added to it.
void prepareDialog(QFileDialog& dialog, const std::string& title, const std::string& message) {
    // Set before layout() is read below: the grid that takes the message and the checkbox belongs
    // to the widget dialog, not to a native one.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setWindowTitle(qt(title));
    // Without a parent the modality is left alone, and exec() then makes the dialog
    // application-modal, the case hasOpenDialog tests first.
    if (dialog.parentWidget()) dialog.setWindowModality(Qt::WindowModal);
    if (message.empty()) return;
    // The grid is Qt's internal layout, so the cast is checked: with another kind of layout the
    // message is left out and the panel still opens.
    if (auto* grid = qobject_cast<QGridLayout*>(dialog.layout())) {
        auto* label = new QLabel(qt(message), &dialog);
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        // rowCount() is the first row below those in use (rows 0 to 3 give 4), and a column span
        // of -1 reaches the right edge.
        grid->addWidget(label, grid->rowCount(), 0, 1, -1);
    }
}

// Every panel and alert of the host: once it has closed, the control that had the keyboard
// when it opened (the button pressed, the row a shortcut was typed on) has it again, in the
// window in front again.
class FocusReturns {
  public:
    // The focused control is read here, so the object must exist before the dialog opens and takes
    // the keyboard.
    explicit FocusReturns(QWidget* owner) : owner_(owner), opener_(QApplication::focusWidget()) {}
    FocusReturns(const FocusReturns&) = delete;
    FocusReturns& operator=(const FocusReturns&) = delete;
    ~FocusReturns() { giveFocusBackTo(owner_, opener_); }

  private:
    // exec() runs an event loop in which either widget may be deleted; a QPointer then turns null
    // instead of dangling.
    QPointer<QWidget> owner_;
    QPointer<QWidget> opener_;
};

}  // namespace

std::vector<std::filesystem::path> QtDesktopHost::chooseFiles(
    const std::string& title, const std::string& message, bool allowsMultiple,
    const std::vector<std::string>& contentTypes) {
    QWidget* over = commandWindow(window_);
    // Declared before the dialog on purpose: locals are destroyed in reverse order, so the dialog
    // is gone by the time focus is given back. The other panels and the alert keep the same order.
    const FocusReturns focusReturns(over);
    QFileDialog dialog(over);
    prepareDialog(dialog, title, message);
    dialog.setFileMode(allowsMultiple ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    if (!contentTypes.empty()) {
        // The name patterns the desktop's MIME database gives each type, as "*.pdf".
        QStringList mimeTypes;
        for (const std::string& type : contentTypes) mimeTypes << qt(type);
        dialog.setMimeTypeFilters(mimeTypes);
    }
    // Stays empty when the panel is cancelled, so callers need no separate signal for that.
    std::vector<std::filesystem::path> chosen;
    if (dialog.exec() != QDialog::Accepted) return chosen;
    for (const QString& file : dialog.selectedFiles()) chosen.push_back(toPath(file));
    return chosen;
}

std::optional<std::filesystem::path> QtDesktopHost::chooseFolder(const std::string& title) {
    QWidget* over = commandWindow(window_);
    const FocusReturns focusReturns(over);
    QFileDialog dialog(over);
    // The empty message makes prepareDialog stop before it touches the layout.
    prepareDialog(dialog, title, "");
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return toPath(dialog.selectedFiles().constFirst());
}

std::optional<DesktopHost::SaveChoice> QtDesktopHost::chooseSaveLocation(
    const std::string& title, const std::string& proposedName, const std::string& message,
    const std::optional<Checkbox>& checkbox) {
    QWidget* over = commandWindow(window_);
    const FocusReturns focusReturns(over);
    QFileDialog dialog(over);
    prepareDialog(dialog, title, message);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    // AnyFile lets the user name a file that does not exist yet, which the modes for existing
    // files would refuse.
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.selectFile(qt(proposedName));
    // Stays null when the caller asked for no checkbox. The dialog owns the box, so its state has
    // to be read before this method returns.
    QCheckBox* box = nullptr;
    if (checkbox) {
        box = new QCheckBox(qt(checkbox->title), &dialog);
        box->setChecked(checkbox->initial);
        setPlainToolTip(*box, qt(checkbox->help));
        if (auto* grid = qobject_cast<QGridLayout*>(dialog.layout()))
            grid->addWidget(box, grid->rowCount(), 0, 1, -1);
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return SaveChoice{.path = toPath(dialog.selectedFiles().constFirst()),
                      .checkboxOn = box && box->isChecked()};
}

// Returns an index into `buttons`. With {"Delete", "Cancel"}, defaultIndex 1 and destructiveIndex
// 0, clicking Delete returns 0, while Cancel or Escape returns 1.
int QtDesktopHost::runAlert(AlertStyle style, const std::string& message,
                            const std::string& informative, const std::vector<std::string>& buttons,
                            int defaultIndex, std::optional<int> destructiveIndex) {
    QWidget* over = commandWindow(window_);
    const FocusReturns focusReturns(over);
    QMessageBox box(over);
    switch (style) {
        case AlertStyle::informational:
            box.setIcon(QMessageBox::Information);
            break;
        case AlertStyle::warning:
            box.setIcon(QMessageBox::Warning);
            break;
        case AlertStyle::critical:
            box.setIcon(QMessageBox::Critical);
            break;
    }
    if (over) box.setWindowModality(Qt::WindowModal);
    box.setTextFormat(Qt::PlainText);
    box.setText(qt(message));
    box.setInformativeText(qt(informative));
    // Kept in the caller's order, because QMessageBox arranges its buttons by role and platform;
    // the answer is found by comparing pointers, not positions.
    std::vector<QPushButton*> added;
    for (std::size_t i = 0; i < buttons.size(); ++i) {
        // A negative index becomes a huge value in the cast and so matches no button.
        bool destructive = destructiveIndex && std::size_t(*destructiveIndex) == i;
        // A button's text is the caller's own; "&" would turn into a mnemonic.
        QString text = qt(buttons[i]).replace('&', QStringLiteral("&&"));
        added.push_back(box.addButton(
            text, destructive ? QMessageBox::DestructiveRole : QMessageBox::AcceptRole));
    }
    // The sign is tested before the cast, so an index such as -1 sets neither a default nor an
    // Escape button.
    if (defaultIndex >= 0 && std::size_t(defaultIndex) < added.size()) {
        box.setDefaultButton(added[std::size_t(defaultIndex)]);
        // Escape answers like the default button, which is the safe one.
        box.setEscapeButton(added[std::size_t(defaultIndex)]);
    }
    box.exec();
    for (std::size_t i = 0; i < added.size(); ++i)
        if (box.clickedButton() == added[i]) return int(i);
    // Reached when none of the caller's buttons was clicked, for example with an empty list, where
    // QMessageBox supplies an OK button of its own.
    return defaultIndex;
}

bool QtDesktopHost::openFile(const std::filesystem::path& path) {
    return openWithDesktopOpener(
        QUrl::fromLocalFile(QString::fromStdString(path.string())).toString(QUrl::FullyEncoded));
}

bool QtDesktopHost::revealInFileManager(const std::filesystem::path& path) {
    // The freedesktop file-manager interface selects the item; without a file manager that
    // offers it, its folder is opened instead, and the opener's verdict is the answer.
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"),
        QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << QStringList{QUrl::fromLocalFile(QString::fromStdString(path.string())).toString()}
         << QString();
    // Blocks the calling thread for up to 2000 ms. A missing service, an error or a timeout yields
    // something other than a ReplyMessage and leads to the folder fallback.
    QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 2000);
    if (reply.type() == QDBusMessage::ReplyMessage) return true;
    return openFolder(path.parent_path());
}

bool QtDesktopHost::openFolder(const std::filesystem::path& path) {
    return openWithDesktopOpener(
        QUrl::fromLocalFile(QString::fromStdString(path.string())).toString(QUrl::FullyEncoded));
}

bool QtDesktopHost::openURL(const std::string& url) {
    // The empty callback means a failure that shows only later is not reported to this caller.
    return openURLAwaitingPage(url, {});
}

bool QtDesktopHost::openURLAwaitingPage(const std::string& url, std::function<void()> failedLater) {
    // StrictMode refuses a malformed address instead of repairing it: a stray "%zz" makes the URL
    // invalid, and the method returns false without starting the opener.
    const QUrl parsed(qt(url), QUrl::StrictMode);
    if (!parsed.isValid()) return false;
    return openWithDesktopOpener(parsed.toString(QUrl::FullyEncoded), kOpenerVerdictWait,
                                 std::move(failedLater));
}

void QtDesktopHost::setClipboardText(const std::string& text) {
    QApplication::clipboard()->setText(qt(text));
}

std::string QtDesktopHost::clipboardText() {
    return QApplication::clipboard()->text().toStdString();
}

void QtDesktopHost::setWindow(QWidget* window) {
    // Held through a QPointer, so the host does not own the window and sees null once it is
    // deleted.
    window_ = window;
}

bool QtDesktopHost::hasOpenDialog(const QObject* except) {
    QWidget* modal = QApplication::activeModalWidget();
    // The active modal widget may itself be window-modal, so its modality is checked here; sheets
    // are left to the loop below, which also finds those that are not the active one.
    if (modal && modal != except && modal->windowModality() == Qt::ApplicationModal) return true;
    // A window-modal dialog is the sheet of the window it belongs to.
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget* window : windows) {
        if (window == except || !window->isVisible()) continue;
        // Only visible QDialogs count, which takes in the file dialogs and message boxes opened
        // above.
        if (qobject_cast<QDialog*>(window) && window->windowModality() == Qt::WindowModal)
            return true;
    }
    return false;
}

// Finds the sheet over the window in front, or null when there is none. A sheet that is itself the
// active window is returned directly; otherwise the top-level windows are searched for one
// attached to the front window.
const QObject* QtDesktopHost::frontSheet() {
    QWidget* front = QApplication::activeWindow();
    // No window of the app is active while another program has the keyboard, so the workspace
    // window stands in.
    if (!front) front = window_;
    if (!front) return nullptr;
    auto isSheet = [](const QWidget* widget) {
        return qobject_cast<const QDialog*>(widget) && widget->isVisible() &&
               widget->windowModality() == Qt::WindowModal;
    };
    if (isSheet(front)) return front;
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget* window : windows) {
        // A sheet's parent may be a widget deep inside the window, so the parent's window() is
        // compared, not the parent itself.
        if (window != front && isSheet(window) && window->parentWidget() &&
            window->parentWidget()->window() == front)
            return window;
    }
    return nullptr;
}

bool QtDesktopHost::shellActive() {
    // Without the hook the shell counts as not active.
    return active_ && active_();
}

void QtDesktopHost::showWorkspace() {
    if (showWorkspace_) showWorkspace_();
}

void QtDesktopHost::replyToTermination(bool terminate) {
    // With a hook set, both answers go to it. Without one, true leaves the event loop and false
    // needs no action.
    if (reply_) {
        reply_(terminate);
    } else if (terminate) {
        QApplication::quit();
    }
}

}  // namespace velto
