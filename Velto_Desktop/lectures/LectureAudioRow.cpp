#include "Velto_Desktop/lectures/LectureAudioRow.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "Velto_Desktop/common/AnnouncedLabel.h"
#include "Velto_Desktop/common/KeyboardHandOff.h"
#include "Velto_Desktop/common/PlainTextLabel.h"
#include "Velto_Desktop/lectures/LectureWidgets.h"
#include "Velto_Desktop/lectures/model/AudioPlaybackService.h"
#include "Velto_Desktop/lectures/model/LectureDetail.h"
#include "Velto_Desktop/model/DisplayText.h"
#include "Velto_Desktop/model/DurationLabel.h"

namespace velto {

namespace {

QPushButton* audioButton(const QString& text) {
    auto* made = new QPushButton(text);
    made->setAutoDefault(false);
    return made;
}

}  // namespace

LectureAudioRow::LectureAudioRow(LectureDetail& detail, QWidget* parent)
    : QWidget(parent), detail_(detail) {
    controls_ = new QWidget;
    auto* row = new QHBoxLayout(controls_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    playButton_ = audioButton(QStringLiteral("Play"));
    playButton_->setMinimumWidth(70);
    timeLabel_ = lectureCaption(QString(), 0.85, false);
    QFont digits = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    digits.setPointSizeF(timeLabel_->font().pointSizeF());
    timeLabel_->setFont(digits);
    loadLinkedButton_ = audioButton(QStringLiteral("Load Linked Audio"));
    chooseButton_ = audioButton(QString());
    chooseButton_->setAccessibleDescription(
        QStringLiteral("Choose an audio file matching this lecture\u2019s size and SHA-256."));
    progress_ = new QProgressBar;
    progress_->setRange(0, 0);  // busy, no amount
    progress_->setTextVisible(false);
    progress_->setFixedSize(60, 8);
    progress_->setAccessibleName(QStringLiteral("Verifying local audio"));
    // Holds the keyboard of the button pressed while the row waits, until Play takes it.
    progress_->setFocusPolicy(Qt::StrongFocus);
    row->addWidget(playButton_);
    row->addWidget(timeLabel_);
    row->addWidget(loadLinkedButton_);
    row->addWidget(chooseButton_);
    // Beside the buttons, not among them: it stays enabled while they wait.
    auto* line = new QHBoxLayout;
    line->setSpacing(8);
    line->addWidget(controls_);
    line->addWidget(progress_);
    line->addStretch(1);

    // Each step of a load (verifying, verified, or why it failed) and of playback is heard as
    // it comes, as the student waits for it after pressing.
    statusLabel_ = new AnnouncedLabel;
    // Each lecture opened shows it anew: "Audio not selected" is not news every time.
    statusLabel_->setStatusTopic(QStringLiteral("lecture audio"));
    styleAsCaption(*statusLabel_, 0.85);
    statusLabel_->setWordWrap(true);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    column->addLayout(line);
    column->addWidget(statusLabel_);

    connect(playButton_, &QPushButton::clicked, this, [this] { detail_.togglePlayback(); });
    connect(loadLinkedButton_, &QPushButton::clicked, this, [this] { detail_.loadLinkedAudio(); });
    // The file panel waits in an event loop of its own: it opens once the press has returned,
    // so whoever pressed (assistive technology too) is not kept waiting.
    connect(
        chooseButton_, &QPushButton::clicked, this, [this] { detail_.chooseAudio(); },
        Qt::QueuedConnection);
    AudioPlaybackService& playback = detail_.playback();
    for (auto signal :
         {&AudioPlaybackService::statusChanged, &AudioPlaybackService::currentTimeChanged,
          &AudioPlaybackService::durationChanged, &AudioPlaybackService::isPlayingChanged,
          &AudioPlaybackService::recordingIDChanged})
        connect(&playback, signal, this, [this] { showState(); });
    connect(&detail_, &LectureDetail::audioLoadChanged, this, [this] { showState(); });
    connect(&detail_, &LectureDetail::recordingChanged, this, [this] { showState(); });
    showState();
}

void LectureAudioRow::showState() {
    const AudioPlaybackService& playback = detail_.playback();
    const QString filename = agentText(detail_.recording().filename);
    const bool loaded = detail_.audioIsLoaded();
    const bool verifying = detail_.isVerifyingAudio();

    playButton_->setVisible(loaded);
    timeLabel_->setVisible(loaded);
    if (loaded) {
        const bool playing = playback.isPlaying();
        playButton_->setText(playing ? QStringLiteral("Pause") : QStringLiteral("Play"));
        playButton_->setAccessibleName(
            (playing ? QStringLiteral("Pause ") : QStringLiteral("Play ")) + filename);
        const QString now = formatDuration(playback.currentTime());
        const QString total = formatDuration(playback.duration());
        timeLabel_->setText(now + QStringLiteral(" / ") + total);
        timeLabel_->setAccessibleName(now + QStringLiteral(" of ") + total);
    }
    chooseButton_->setText(detail_.recording().localAudioPath
                               ? QStringLiteral("Relink Audio\u2026")
                               : QStringLiteral("Choose Local Audio\u2026"));
    loadLinkedButton_->setAccessibleDescription(
        QStringLiteral("Verifies the saved audio file for ") + filename +
        QStringLiteral(" and enables playback."));

    // The keyboard on the button pressed waits on the busy indicator while the file is
    // verified, then goes to Play (or back to the buttons when the audio did not load), each
    // time before the control it leaves is disabled or hidden.
    if (verifying) {
        progress_->setVisible(true);
        handKeyboardOver(*controls_, *progress_);
    } else if (holdsKeyboard(*progress_)) {
        controls_->setEnabled(true);
        handKeyboardOver(*progress_, loaded ? *playButton_ : *chooseButton_);
    }
    loadLinkedButton_->setVisible(!loaded && detail_.loadableLinkedAudio().has_value());
    controls_->setEnabled(!verifying);
    progress_->setVisible(verifying);
    statusLabel_->setMessage(QString::fromStdString(playback.status()));
}

}  // namespace velto
