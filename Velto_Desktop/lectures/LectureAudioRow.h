#pragma once

#include <QWidget>

#include "Velto_Desktop/common/AnnouncedLabel.h"

class QLabel;
class QProgressBar;
class QPushButton;

namespace velto {

class LectureDetail;

// The audio section of a lecture's detail: Play/Pause and the time once this lecture's audio is
// verified and loaded, else "Load Linked Audio" for a usable linked file; always "Relink
// Audio…" or "Choose Local Audio…"; a busy indicator while a file is verified (the whole row
// waits meanwhile); and the player's status line, heard as it changes.
class LectureAudioRow : public QWidget {
    Q_OBJECT

  public:
    explicit LectureAudioRow(LectureDetail& detail, QWidget* parent = nullptr);

    QWidget* controls() const { return controls_; }
    QPushButton* playButton() const { return playButton_; }
    QLabel* timeLabel() const { return timeLabel_; }
    QPushButton* loadLinkedButton() const { return loadLinkedButton_; }
    QPushButton* chooseButton() const { return chooseButton_; }
    QProgressBar* progress() const { return progress_; }
    QLabel* statusLabel() const { return statusLabel_; }

  private:
    void showState();

    LectureDetail& detail_;
    QWidget* controls_;
    QPushButton* playButton_;
    QLabel* timeLabel_;
    QPushButton* loadLinkedButton_;
    QPushButton* chooseButton_;
    QProgressBar* progress_;
    AnnouncedLabel* statusLabel_;
};

}  // namespace velto
