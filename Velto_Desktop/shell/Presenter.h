#pragma once

#include <QObject>
#include <QPointer>
#include <functional>
#include <vector>

class QDialog;
class QMessageBox;
class QWidget;

namespace velto {

class WorkspaceModel;

// Shows what the model presents over the workspace window (or the Settings window, for the
// commands chosen there): the editor sheet, the source reader, the error alert and the restore
// confirmation (the class-context export review is the root view's own). Each follows its own
// field of the model alone, and closing it clears that field, so the command gate
// never waits for something that is not on the screen. Sheets are window-modal dialogs opened
// with open(); the alert goes over the topmost open sheet, so a failed save is reported over the
// editor that made it.
class Presenter : public QObject {
    Q_OBJECT

  public:
    // `view` is the workspace view; the sheets attach to its window.
    Presenter(WorkspaceModel& model, QWidget& view);
    ~Presenter() override;

    // What is on the screen now (null when nothing).
    QDialog* editorSheet() const;
    QDialog* citationSheet() const;
    QMessageBox* errorAlert() const;
    QMessageBox* restoreConfirmation() const;

    // Shows whatever the model presents now; the view calls it once it is on the screen (until
    // then nothing opens, as a sheet needs a window to attach to).
    void showAll();

    // Opens a built sheet window-modally over the window, and runs `closed` once it closes. An
    // alert raised while it is open goes over it.
    QDialog* present(QDialog* sheet, std::function<void()> closed);

  private:
    void showEditorSheet();
    void showCitationSheet();
    void showErrorAlert();
    void showRestoreConfirmation();
    // A window-modal sheet over the window with a placeholder of `name` (none: an empty sheet);
    // `closed` runs when the person closes it.
    QDialog* openSheet(const QString& title, const QString& name, std::function<void()> closed);
    // The window the sheets and alerts open on: the workspace window, or the Settings window
    // when the student works there (see CommandWindow).
    QWidget* hostWindow() const;
    // The open sheet on top, else the host window: where an alert goes.
    QWidget& topmost() const;

    WorkspaceModel& model_;
    QWidget& view_;
    QPointer<QDialog> editorSheet_;
    QPointer<QDialog> citationSheet_;
    QPointer<QMessageBox> errorAlert_;
    QPointer<QMessageBox> restoreConfirmation_;
    std::vector<QPointer<QDialog>> openSheets_;  // in the order they opened
};

}  // namespace velto
