#pragma once

#include <QColor>
#include <QIcon>
#include <QPointer>
#include <QWidget>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Velto_Desktop/lectures/model/AudioOutput.h"
#include "core/model/ContextState.h"
#include "core/model/Lectures.h"
#include "platform/Uuid.h"

class QComboBox;
class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace velto {

class DisclosureGroup;
class LectureAudioRow;
class LectureDetail;
class RecordingAssociationHistoryView;
class RecordingClassAssociationEditor;
class RowList;
class WorkspaceModel;

// The detail pane of one lecture in a class's Lectures tab, in one scrolling column: its file
// name, its class (with "Associate with This Class" or "Change Class…"), its class history, the
// capture time, the processing facts, the audio row, the transcript revision picker and the
// transcript, each cue with its time (which plays from there) and its citation menu.
//
// Made for one recording: the library view makes a new one when another recording is chosen and
// hands this one the newer record after a refresh, which keeps the picked revision, the open
// sections and the player. The transcript is a list whose rows are built only near the view.
class LectureDetailView : public QWidget {
    Q_OBJECT

  public:
    // An empty factory plays through the sound device.
    LectureDetailView(WorkspaceModel& model, const LectureRecording& recording, Uuid viewingClassID,
                      AudioOutputFactory makeOutput = {}, QWidget* parent = nullptr);
    ~LectureDetailView() override;

    const Uuid& recordingID() const;
    // The newer record of the same recording.
    void setRecording(const LectureRecording& recording);

    LectureDetail& detail() const { return *detail_; }
    // The transcript's cues, then its audio events, one row each.
    RowList* transcript() const { return transcript_; }
    QScrollArea* scrollArea() const { return scroll_; }
    QLabel* filenameLabel() const { return filename_; }
    QLabel* classLabel() const { return classLabel_; }
    QPushButton* associateButton() const { return associateButton_; }
    QPushButton* changeClassButton() const { return changeClassButton_; }
    DisclosureGroup* facts() const { return facts_; }
    LectureAudioRow* audioRow() const { return audioRow_; }
    QComboBox* revisionPicker() const { return picker_; }
    QLabel* historicalCaption() const { return historical_; }
    RecordingAssociationHistoryView* history() const { return history_; }
    RecordingClassAssociationEditor* associationEditor() const;

    // "Change Class…": the class change sheet over the window.
    void openAssociationEditor();

  protected:
    void hideEvent(QHideEvent* event) override;

  private:
    // Everything above the transcript, top to bottom, built once by the constructor.
    QWidget* buildHeader();
    void addTitleRow(QVBoxLayout* column);
    void addClassRows(QVBoxLayout* column);
    void addFacts(QVBoxLayout* column);
    void addRevisionPicker(QVBoxLayout* column);
    void follow();
    void followTranscript();
    void fillPicker();
    void enableCueTimes();
    QWidget* buildRow(std::size_t index);
    // Brings a row kept by a refresh up to date with the line now at `index`; false when it
    // shows another line.
    bool followRow(QWidget& row, std::size_t index) const;
    QString rowName(std::size_t index) const;
    int estimateRow(std::size_t index, int width) const;

    WorkspaceModel& model_;
    std::unique_ptr<LectureDetail> detail_;
    QScrollArea* scroll_;
    RowList* transcript_;
    QLabel* filename_ = nullptr;
    QWidget* retired_ = nullptr;
    QWidget* unassignedRow_ = nullptr;
    QPushButton* associateButton_ = nullptr;
    QWidget* classRow_ = nullptr;
    QLabel* classLabel_ = nullptr;
    QPushButton* changeClassButton_ = nullptr;
    QWidget* historyHost_ = nullptr;
    RecordingAssociationHistoryView* history_ = nullptr;
    QLabel* capture_ = nullptr;
    DisclosureGroup* facts_ = nullptr;
    std::vector<QLabel*> factValues_;
    LectureAudioRow* audioRow_ = nullptr;
    QWidget* pickerRow_ = nullptr;
    QComboBox* picker_ = nullptr;
    QLabel* historical_ = nullptr;
    QWidget* unavailable_ = nullptr;
    QPointer<RecordingClassAssociationEditor> editor_;
    // The revision the transcript shows, in a document held while it does (the rows' estimate
    // runs for every row of a long transcript: it reads it without looking it up).
    std::shared_ptr<const ContextState> shownDocument_;
    const TranscriptRevision* shownTranscript_ = nullptr;
    // What the transcript shows now: the revision and its size, to rebuild rows only on a change.
    std::optional<Uuid> shownRevision_;
    std::size_t shownRows_ = 0;
    std::pair<bool, std::string> shownRowsFollow_;
    bool transcriptShown_ = false;
    QIcon menuSymbol_;
    QColor menuSymbolColor_;
    // The body font's line height and average letter width, for the rows' estimated heights.
    int lineSpacing_ = 16;
    int averageCharWidth_ = 7;
};

}  // namespace velto
