#pragma once

#include <QWidget>

class QLabel;
class QPushButton;

namespace velto {

class SelectableValue;
class WorkspaceModel;

// The settings window's "Library" tab: where the library lives, its schema and revision, a
// button that shows its folder, and backup and restore.
class SettingsLibraryTab : public QWidget {
    Q_OBJECT

  public:
    explicit SettingsLibraryTab(WorkspaceModel& model, QWidget* parent = nullptr);

  private:
    void showLibrary();
    void showTransfer();

    WorkspaceModel& model_;
    SelectableValue* location_;
    QLabel* schema_;
    QLabel* revision_;
    QPushButton* backUp_;
    QPushButton* restore_;
};

}  // namespace velto
