#pragma once

#include <QPointer>
#include <QWidget>
#include <optional>
#include <string>
#include <vector>

#include "Velto_Desktop/lectures/model/AudioOutput.h"
#include "Velto_Desktop/lectures/model/LectureLibrary.h"
#include "platform/Uuid.h"

class QCheckBox;
class QLabel;
class QListView;
class QProgressBar;
class QSplitter;
class QStackedWidget;
class QToolButton;

namespace velto {

class LectureDetailView;
class LectureRowsModel;
class WorkspaceModel;

// The Lectures tab of a class page. The selected recording and the "Unassigned" switch belong
// to the class page, which outlives this tab page, so they survive a visit to another tab.
//
// A header with the state of the last imported lecture feed (and, while a generation imports,
// how far it has come), the "Unassigned" switch and the manual feed import; below it the class's
// recordings beside the detail of the selected one, or an empty state while there are none. Follows
// the model's library document: only the rows that came or went are replaced (the rows in view, the
// selection and the scroll position stay), and the detail of the selected recording is kept across
// refreshes (with its picked revision, open sections and player).
class LectureLibraryView : public QWidget {
    Q_OBJECT

  public:
    LectureLibraryView(WorkspaceModel& model, Uuid classID,
                       std::optional<Uuid>& selectedRecordingID, bool& showUnassigned,
                       QWidget* parent = nullptr);
    ~LectureLibraryView() override;

    // The sound output of the details made from now on (tests play through a fake one).
    void setAudioOutputFactory(AudioOutputFactory makeOutput);

    LectureLibrary& library() { return library_; }
    QLabel* feedDetailLabel() const { return feedDetail_; }
    // Shown while a feed generation imports.
    QLabel* feedImportLabel() const { return feedImport_; }
    QProgressBar* feedImportBar() const { return feedImportBar_; }
    QCheckBox* unassignedSwitch() const { return unassigned_; }
    QToolButton* importButton() const { return importButton_; }
    QWidget* emptyState() const { return emptyState_; }
    QSplitter* panes() const { return panes_; }
    QListView* list() const { return list_; }
    // The recording of a row of the list.
    std::optional<Uuid> recordingAt(int row) const;
    QWidget* chooseLecturePanel() const { return chooseLecture_; }
    // The detail shown now, or null.
    LectureDetailView* detail() const;

    // Selects a listed recording as a click on its row does.
    void select(const std::optional<Uuid>& recordingID);

  protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QWidget* buildHeader();
    void follow();
    void followSelection();
    void followListKeyboard(bool hasIt);
    void showFeedStatus();
    void showFeedImport();

    WorkspaceModel& model_;
    Uuid classID_;
    std::optional<Uuid>& selectedRecordingID_;
    bool& showUnassigned_;
    LectureLibrary library_;
    AudioOutputFactory makeOutput_;
    QLabel* feedExported_;
    QLabel* feedDetail_;
    QLabel* feedImport_;
    QProgressBar* feedImportBar_;
    QCheckBox* unassigned_;
    QToolButton* importButton_;
    QStackedWidget* content_;
    QWidget* emptyState_;
    QSplitter* panes_;
    QListView* list_;
    LectureRowsModel* rows_;
    QStackedWidget* detailPane_;
    QWidget* chooseLecture_;
    QPointer<LectureDetailView> detail_;
};

}  // namespace velto
