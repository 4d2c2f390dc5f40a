#pragma once

#include <QWidget>

class QLabel;

namespace velto {

class SelectableValue;
class WorkspaceModel;

// The settings window's "Lectures" tab: the library's lecture feed folder, the generation
// imported last (or why there is none), a manual import and the cleanup of transcript caches,
// and what capture relies on.
class SettingsLecturesTab : public QWidget {
    Q_OBJECT

  public:
    explicit SettingsLecturesTab(WorkspaceModel& model, QWidget* parent = nullptr);

  private:
    void showFeed();

    WorkspaceModel& model_;
    SelectableValue* folder_;
    QLabel* noGeneration_;
    QWidget* generation_;
    QLabel* producer_;
    QLabel* environment_;
    QLabel* exported_;
    QLabel* imported_;
};

}  // namespace velto
