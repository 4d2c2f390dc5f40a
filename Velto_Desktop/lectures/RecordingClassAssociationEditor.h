#pragma once

#include <QPointer>

#include "Velto_Desktop/editors/EditorFrame.h"
#include "Velto_Desktop/lectures/model/RecordingAssociationEditing.h"

class QComboBox;
class QLabel;
class QMessageBox;

namespace velto {

class WorkspaceModel;

// The sheet that moves a lecture to another class, or to none, as a reviewed change: pick the
// class, "Review Change…" asks for a confirmation naming the class left and the class joined,
// and only "Save Class Change" writes. It refuses once another writer changed the lecture's
// class or history after it opened, and stays open on every refusal.
class RecordingClassAssociationEditor : public EditorFrame {
    Q_OBJECT

  public:
    static constexpr int kHeight = 580;

    RecordingClassAssociationEditor(WorkspaceModel& model, const LectureRecording& recording,
                                    QWidget* parent);

    RecordingAssociationEditing& editing() { return editing_; }
    QComboBox* classPicker() const { return picker_; }
    QLabel* changedCaption() const { return changed_; }
    // The confirmation while it is shown.
    QMessageBox* confirmation() const;

    // "Review Change…".
    void reviewChange();

  private:
    void fillClasses();
    void follow();
    void confirmed(bool save);

    WorkspaceModel& model_;
    RecordingAssociationEditing editing_;
    QLabel* currentClass_;
    QComboBox* picker_;
    QLabel* unavailable_;
    QLabel* changed_;
    QPointer<QMessageBox> confirmation_;
};

}  // namespace velto
