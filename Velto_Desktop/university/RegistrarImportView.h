#pragma once

#include <QWidget>

#include "Velto_Desktop/university/model/RegistrarImport.h"
#include "platform/Uuid.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QVBoxLayout;

namespace velto {

class WorkspaceModel;

// The registrar panel of the campus resources: looks up a course's sections in the
// registrar's text schedule and imports the schedule into the class's materials. A thin view
// over RegistrarImport: it fills the fields from the class each time it comes on screen and
// abandons its lookup when it leaves the screen.
class RegistrarImportView : public QWidget {
    Q_OBJECT

  public:
    static constexpr int kTermPickerMaxWidth = 300;
    static constexpr int kScheduleHeight = 160;

    RegistrarImportView(WorkspaceModel& model, Uuid classID, QWidget* parent = nullptr);

    RegistrarImport& state() { return state_; }

    QSpinBox* yearStepper() const { return yearStepper_; }
    QComboBox* termPicker() const { return termPicker_; }
    QLineEdit* departmentField() const { return departmentField_; }
    QLineEdit* courseField() const { return courseField_; }
    QPushButton* findButton() const { return findButton_; }
    QPushButton* quorvaneLink() const { return quorvaneLink_; }
    QPushButton* catalogueLink() const { return catalogueLink_; }
    QWidget* progressRow() const { return progressRow_; }
    QWidget* resultPanel() const { return resultPanel_; }
    QLabel* resultTitle() const { return resultTitle_; }
    QPlainTextEdit* scheduleText() const { return scheduleText_; }
    QPushButton* importButton() const { return importButton_; }
    QLabel* feedbackLabel() const { return feedbackLabel_; }

  protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    // The parts of the view, built once in this order by the constructor.
    void addTermRow(QVBoxLayout* column);
    void addCourseRow(QVBoxLayout* column);
    void addActionRow(QVBoxLayout* column);
    void addResultPanel(QVBoxLayout* column);

    void showState();
    void applyColours();

    WorkspaceModel& model_;
    RegistrarImport state_;
    QSpinBox* yearStepper_;
    QComboBox* termPicker_;
    QLineEdit* departmentField_;
    QLineEdit* courseField_;
    QPushButton* findButton_;
    QPushButton* quorvaneLink_;
    QPushButton* catalogueLink_;
    QWidget* progressRow_;
    QWidget* resultPanel_;
    QLabel* resultTitle_;
    QPlainTextEdit* scheduleText_;
    QPushButton* importButton_;
    QLabel* feedbackLabel_;
};

}  // namespace velto
