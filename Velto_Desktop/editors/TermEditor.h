#pragma once

#include <optional>

#include "Velto_Desktop/editors/EditorFrame.h"
#include "Velto_Desktop/editors/model/TermEditing.h"

class QCheckBox;
class QFormLayout;
class QLineEdit;
class QWidget;

namespace velto {

class DateField;
class WorkspaceModel;

// The sheet that adds an academic term or corrects one: name, the university's zone, optional
// dates and the archive switch. It closes itself once the term is saved and shown.
class TermEditor : public EditorFrame {
    Q_OBJECT

  public:
    TermEditor(WorkspaceModel& model, std::optional<AcademicTerm> existing, QWidget* parent);

    QLineEdit* nameField() const { return name_; }
    QLineEdit* zoneField() const { return zone_; }
    QCheckBox* datesSwitch() const { return hasDates_; }
    DateField* startsField() const { return starts_; }
    DateField* endsField() const { return ends_; }
    const TermEditing& editing() const { return editing_; }
    TermEditing& editing() { return editing_; }

  private:
    void save();
    void follow();

    TermEditing editing_;
    QLineEdit* name_;
    QLineEdit* zone_;
    QCheckBox* hasDates_;
    QFormLayout* form_;
    DateField* starts_;
    DateField* ends_;
    QCheckBox* archived_;
};

}  // namespace velto
