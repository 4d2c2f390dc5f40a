#pragma once

#include <QWidget>

#include "Velto_Desktop/capture/model/CaptureControlsModel.h"
#include "Velto_Desktop/common/AnnouncedLabel.h"

class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QVBoxLayout;

namespace velto {

class CaptureCoordinator;
class WorkspaceModel;

// The panel that records one class: the coordinator's state and the running time, what became
// of the last take (saved in the library), where the recording goes (kept on this computer, or a
// synced folder of the synced class list, saved as the class's recording destination), the first
// problem that blocks recording, and start or stop. Thin over CaptureControlsModel; repainted
// whenever the coordinator or the model announce a change.
class CaptureControls : public QWidget {
    Q_OBJECT

  public:
    CaptureControls(WorkspaceModel& model, CaptureCoordinator& capture, ClassEnrollment enrollment,
                    QWidget* parent = nullptr);

    CaptureControlsModel& controls() { return controls_; }
    // The class as the hosting view has it now.
    void setEnrollment(ClassEnrollment enrollment);

    QComboBox* destinationPicker() const { return picker_; }
    QPushButton* startButton() const { return startButton_; }
    QPushButton* stopButton() const { return stopButton_; }
    QPushButton* mappingButton() const { return mappingButton_; }
    QLabel* statusLabel() const { return statusText_; }
    QLabel* issueLabel() const { return issueText_; }
    QLabel* resultLabel() const { return resultText_; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    // The parts of the controls, built once in this order by the constructor.
    void addStatusRow(QVBoxLayout* column);
    void addResultRow(QVBoxLayout* column);
    void addDestination(QVBoxLayout* column);
    void addIssueRow(QVBoxLayout* column);
    void addActionRow(QVBoxLayout* column);
    void connectControls();
    void followCapture();

    void render();
    // The control of the action (or the status line holding the keyboard for it) that has the
    // window's keyboard; none when the keyboard is elsewhere.
    QWidget* actionWithKeyboard() const;
    void showAction(const CaptureControlsView& view, QWidget* keyboardOnAction);
    void fillPicker(const CaptureControlsView& view);

    WorkspaceModel& model_;
    CaptureCoordinator& capture_;
    CaptureControlsModel controls_;

    QLabel* statusIcon_;
    AnnouncedLabel* statusText_;
    QLabel* duration_;
    QWidget* resultRow_;
    QWidget* resultIcon_;
    AnnouncedLabel* resultText_;
    QWidget* sessionRow_;
    QLabel* sessionDestination_;
    QWidget* pickerArea_;
    QComboBox* picker_;
    QLabel* caption_;
    QPushButton* mappingButton_;
    QPushButton* refreshButton_;
    QWidget* issueRow_;
    QLabel* issueIcon_;
    AnnouncedLabel* issueText_;
    QPushButton* startButton_;
    QPushButton* stopButton_;
    QWidget* savingRow_;
    QProgressBar* savingProgress_;
    // The keyboard waits on the status line while no action can take it; it goes on to the
    // action once one can.
    bool actionFocusPending_ = false;
};

}  // namespace velto
