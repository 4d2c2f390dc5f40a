#pragma once

#include <optional>

#include "Velto_Desktop/common/AnnouncedLabel.h"
#include "Velto_Desktop/common/DisclosureButton.h"
#include "Velto_Desktop/editors/EditorFrame.h"
#include "Velto_Desktop/editors/model/ClassEditing.h"

class QCheckBox;
class QComboBox;
class QFormLayout;
class QLabel;
class QLineEdit;
class QWidget;

namespace velto {

class WorkspaceModel;

// The sheet that adds a class or corrects one: its name, then under "Optional details" the
// term, course code, section, instructor, meeting details, location, credits and the archive
// switch. It grows when the details open, and closes itself once the class is saved and shown.
class ClassEditor : public EditorFrame {
    Q_OBJECT

  public:
    static constexpr int kHeight = 276;
    static constexpr int kHeightWithDetails = 580;

    ClassEditor(WorkspaceModel& model, std::optional<ClassEnrollment> existing, QWidget* parent);

    QLineEdit* titleField() const { return title_; }
    DisclosureButton* detailsToggle() const { return detailsToggle_; }
    QComboBox* termPicker() const { return term_; }
    QLineEdit* codeField() const { return code_; }
    QLineEdit* sectionField() const { return section_; }
    QLineEdit* instructorField() const { return instructor_; }
    QLineEdit* locationField() const { return location_; }
    QLineEdit* creditsField() const { return credits_; }
    QLabel* creditsNote() const { return creditsNote_; }
    const ClassEditing& editing() const { return editing_; }
    ClassEditing& editing() { return editing_; }

  private:
    QLineEdit* textField(Text ClassDraft::*field, const QString& placeholder = {});
    // Offers the library's terms; the picker is there only while the library has any.
    void fillTerms();
    void save();
    void follow();

    WorkspaceModel& model_;
    ClassEditing editing_;
    QLineEdit* title_;
    DisclosureButton* detailsToggle_;
    QWidget* details_;
    QFormLayout* detailsForm_;
    QComboBox* term_;
    QLineEdit* code_;
    QLineEdit* section_;
    QLineEdit* instructor_;
    QLineEdit* sessionDetails_;
    QLineEdit* location_;
    QLineEdit* credits_;
    AnnouncedLabel* creditsNote_;
    QCheckBox* archived_;
};

}  // namespace velto
