#pragma once

#include <QDialog>
#include <filesystem>
#include <optional>

#include "Velto_Desktop/model/UniversitySource.h"
#include "platform/Uuid.h"

class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace velto {

class ServicePicker;
class WorkspaceModel;

// The "University Services" sheet of one class: the class an import lands in, the switch
// between the five university sources, and below it the chosen source's content in an area
// that grows with the content up to kMaxContentHeight and scrolls beyond. A window-modal
// dialog between kMinWidth and kMaxWidth wide, opened with open().
//
// Choosing another source discards the previous content with all its state and builds a new
// one. "Done" and Escape end the editor; the sheet also closes itself when the student opens
// another class (or none) or another library.
class UniversityServicesView : public QDialog {
    Q_OBJECT

  public:
    static constexpr int kMinWidth = 570;
    static constexpr int kIdealWidth = 640;
    static constexpr int kMaxWidth = 720;
    static constexpr int kPadding = 22;
    static constexpr int kSpacing = 14;
    static constexpr int kInitialContentHeight = 120;
    static constexpr int kMaxContentHeight = 390;

    UniversityServicesView(WorkspaceModel& model, Uuid classID, UniversitySource source,
                           QWidget* parent = nullptr);
    ~UniversityServicesView() override;

    UniversitySource source() const { return source_; }
    QLabel* destinationLabel() const { return destinationLabel_; }
    QPushButton* doneButton() const { return doneButton_; }
    ServicePicker* servicePicker() const { return servicePicker_; }
    QScrollArea* contentArea() const { return contentArea_; }
    // The content of the chosen source, replaced whenever the source changes.
    QWidget* content() const { return content_; }
    // The measured height of the content, rounded up; kInitialContentHeight until measured.
    int contentHeight() const { return contentHeight_; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void showDestination();
    void showSource(UniversitySource source);
    QWidget* makeContent(UniversitySource source) const;
    void measureContent();
    void followSelectedClass();
    void fitHeight();

    WorkspaceModel& model_;
    Uuid classID_;
    UniversitySource source_;
    std::filesystem::path rootURL_;
    std::optional<Uuid> lastSelectedClassID_;
    int contentHeight_ = kInitialContentHeight;
    QLabel* destinationLabel_;
    QPushButton* doneButton_;
    ServicePicker* servicePicker_;
    QScrollArea* contentArea_;
    QWidget* content_ = nullptr;
};

}  // namespace velto
