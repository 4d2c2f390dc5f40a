#pragma once

#include <QPointer>
#include <optional>

#include "Velto_Desktop/common/AnnouncedLabel.h"
#include "Velto_Desktop/editors/EditorFrame.h"
#include "Velto_Desktop/editors/TranscriptCitationCorrectionView.h"
#include "Velto_Desktop/editors/model/ActivityEditing.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;

namespace velto {

class DateField;
class RowList;
class WorkspaceModel;

// The sheet that logs an entry of a class's history or corrects one: title, kind, when it
// happened, the text, exact cited sources pasted as citation links, an agent answer's identity
// and reviewed input context, and, for a correction, the replacements of transcript citations
// whose lecture has a newer transcript. It closes itself once the entry is saved and shown.
class ActivityEditor : public EditorFrame {
    Q_OBJECT

  public:
    ActivityEditor(WorkspaceModel& model, std::optional<ActivityEntry> existing, QWidget* parent);

    QLineEdit* titleField() const { return title_; }
    QComboBox* kindPicker() const { return kind_; }
    DateField* happenedField() const { return happened_; }
    QLineEdit* agentIdentityField() const { return agentIdentity_; }
    QPlainTextEdit* bodyField() const { return body_; }
    QLineEdit* citationField() const { return citation_; }
    QPushButton* attachButton() const { return attach_; }
    QLabel* citationCount() const { return citationCount_; }
    RowList* transcriptRows() const { return transcriptRows_; }
    QGroupBox* inputContextGroup() const { return inputGroup_; }
    QCheckBox* reviewedSwitch() const { return reviewed_; }
    QLineEdit* inputField() const { return inputCitation_; }
    QPushButton* addInputButton() const { return addInput_; }
    RowList* inputRows() const { return inputRows_; }
    QLabel* inputCount() const { return inputCount_; }
    // The transcript citation correction sheet while one is open.
    TranscriptCitationCorrectionView* correctionSheet() const { return correctionSheet_; }
    const ActivityEditing& editing() const { return editing_; }

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    // The parts of the sheet, built once in this order by the constructor.
    void createEntryFields();
    void createInputGroup();
    void buildForm();
    void connectFields();

    void save();
    // Puts the draft into the fields, after loading.
    void fill();
    // Shows and enables what the draft allows now.
    void follow();
    void showTranscriptRows();
    void showInputRows();
    void openCorrectionSheet();

    WorkspaceModel& model_;
    ActivityEditing editing_;
    QLineEdit* title_;
    QComboBox* kind_;
    DateField* happened_;
    QLineEdit* agentIdentity_;
    QPlainTextEdit* body_;
    QLineEdit* citation_;
    QPushButton* attach_;
    AnnouncedLabel* citationCount_;
    RowList* transcriptRows_;
    QGroupBox* inputGroup_;
    QCheckBox* reviewed_;
    QLabel* unknownNote_;
    QWidget* reviewedPart_;
    QLineEdit* inputCitation_;
    QPushButton* addInput_;
    RowList* inputRows_;
    QLabel* inputCount_;
    QPointer<TranscriptCitationCorrectionView> correctionSheet_;
};

}  // namespace velto
