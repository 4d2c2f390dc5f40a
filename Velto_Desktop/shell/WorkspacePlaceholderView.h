#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>

class QDialog;
class QFrame;
class QLabel;
class QMessageBox;

namespace velto {

class WorkspaceModel;

// Stands in for the workspace view until the pages exist: the model's notice as a dismissible
// banner, the error alert, and placeholder sheets for the editor and the class-context export
// review the model presents. Each is cleared in the model when the person closes it, so the
// command gate never waits on something that is not on the screen.
class WorkspacePlaceholderView : public QWidget {
    Q_OBJECT

  public:
    explicit WorkspacePlaceholderView(WorkspaceModel& model, QWidget* parent = nullptr);

  private:
    void showNotice();
    void showErrorAlert();
    void showEditorSheet();
    void showContextExportSheet();
    // A window-modal sheet titled `title`; `closed` runs when the person closes it.
    QDialog* openSheet(const QString& title, std::function<void()> closed);

    WorkspaceModel& model_;
    QFrame* noticeBanner_;
    QLabel* noticeLabel_;
    QPointer<QMessageBox> errorAlert_;
    QPointer<QDialog> editorSheet_;
    QPointer<QDialog> contextExportSheet_;
};

}  // namespace velto
