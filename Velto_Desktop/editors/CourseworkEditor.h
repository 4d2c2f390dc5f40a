#pragma once

#include <QPointer>
#include <memory>
#include <optional>
#include <vector>

#include "Velto_Desktop/common/AnnouncedLabel.h"
#include "Velto_Desktop/common/RowKeyEdits.h"
#include "Velto_Desktop/editors/EditorFrame.h"
#include "Velto_Desktop/editors/model/CourseworkEditing.h"

class QCheckBox;
class QComboBox;
class QFormLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;
class QWidget;

namespace velto {

class DateField;
class ExactTimeField;
class RowList;
class WorkspaceModel;

// The sheet that adds a coursework item by hand or corrects one: title, kind, the deadline as
// the course states it (none, a day, or an exact time in its zone), progress, the submission
// link and related class materials cited at the revision ticked. It closes itself once the
// item is saved and shown; a failed save stays in the sheet, in orange, with the form as typed.
class CourseworkEditor : public EditorFrame {
    Q_OBJECT

  public:
    CourseworkEditor(WorkspaceModel& model, std::optional<CourseworkItem> existing,
                     QWidget* parent);

    QLineEdit* titleField() const { return title_; }
    QComboBox* kindPicker() const { return kind_; }
    QComboBox* deadlinePicker() const { return deadline_; }
    DateField* dueDateField() const { return dueDate_; }
    ExactTimeField* dueField() const { return due_; }
    QLineEdit* zoneField() const { return zone_; }
    QComboBox* progressPicker() const { return progress_; }
    QLineEdit* linkField() const { return link_; }
    QPushButton* readSourceButton() const { return readSource_; }
    // The related-material toggles, in the order shown.
    QList<QCheckBox*> materialToggles() const;
    RowList* materialList() const { return materials_; }
    QLabel* feedbackLabel() const { return feedback_; }
    const CourseworkEditing& editing() const { return editing_; }

  private:
    // The parts of the sheet, built once in this order by the constructor.
    void createFields();
    void createForm();
    void addMaterialsAndFeedback(QVBoxLayout* column);
    void connectFields();

    void save();
    void follow();
    // Lists the class's materials; when they are the ones listed, in the same places (another
    // writer changed something else), shows only the rows built anew.
    void fillMaterials();
    // Shows the candidate at `index` in a row built for it.
    void showCandidate(QWidget& row, std::size_t index);

    WorkspaceModel& model_;
    CourseworkEditing editing_;
    QFormLayout* form_;
    QLineEdit* title_;
    QComboBox* kind_;
    QComboBox* deadline_;
    QWidget* dueDateRow_;
    DateField* dueDate_;
    ExactTimeField* due_;
    QLineEdit* zone_;
    QComboBox* progress_;
    QLineEdit* link_;
    QPushButton* readSource_ = nullptr;
    RowList* materials_;
    RowKeyEdits<Uuid> materialKeys_;
    // The materials listed, pointing into the library's revision held with them, and their ids.
    std::shared_ptr<const ContextState> document_;
    std::vector<const SourceMaterial*> candidates_;
    std::shared_ptr<const std::vector<Uuid>> candidateIDs_ = std::make_shared<std::vector<Uuid>>();
    AnnouncedLabel* feedback_;
};

}  // namespace velto
