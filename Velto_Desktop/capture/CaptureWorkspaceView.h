#pragma once

#include <QWidget>
#include <optional>

#include "platform/Uuid.h"

class QComboBox;
class QLabel;
class QVBoxLayout;

namespace velto {

class ClassCaptureView;
class WorkspaceModel;

// The page of the sidebar's "Capture" route: it picks the class to record, from the visible
// classes grouped by term, and shows that class's capture view below. While a capture is in
// progress the page is pinned to the class being recorded. Its only writes are the model's
// captureClassID (the picker) and presentedEditor ("New Class…").
class CaptureWorkspaceView : public QWidget {
    Q_OBJECT

  public:
    explicit CaptureWorkspaceView(WorkspaceModel& model, QWidget* parent = nullptr);

    QComboBox* classPicker() const { return picker_; }
    // The class capture view shown; null when the body is something else.
    ClassCaptureView* classCaptureView() const;
    QWidget* body() const { return body_; }

  private:
    void render();
    void followCapture();

    WorkspaceModel& model_;
    QWidget* pickerRow_;
    QComboBox* picker_;
    QWidget* readOnlyRow_;
    QLabel* readOnlyClass_;
    QVBoxLayout* column_;
    QWidget* body_ = nullptr;
    // What the body shows: the class of its capture view, or another form by name.
    std::string bodyKey_;
    bool followsCapture_ = false;
};

}  // namespace velto
