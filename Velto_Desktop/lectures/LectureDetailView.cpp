#include "Velto_Desktop/lectures/LectureDetailView.h"

#include <QComboBox>
#include <QFontDatabase>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <unordered_map>

#include "Velto_Desktop/common/DisclosureGroup.h"
#include "Velto_Desktop/common/Divider.h"
#include "Velto_Desktop/common/KeyboardHandOff.h"
#include "Velto_Desktop/common/ListScrollArea.h"
#include "Velto_Desktop/common/MenuButton.h"
#include "Velto_Desktop/common/PickerEntries.h"
#include "Velto_Desktop/common/PlainTextLabel.h"
#include "Velto_Desktop/common/RowList.h"
#include "Velto_Desktop/common/ShadedCard.h"
#include "Velto_Desktop/common/SymbolIcons.h"
#include "Velto_Desktop/common/WorkspacePalette.h"
#include "Velto_Desktop/common/WrappedTextLabel.h"
#include "Velto_Desktop/lectures/LectureAudioRow.h"
#include "Velto_Desktop/lectures/LectureWidgets.h"
#include "Velto_Desktop/lectures/QtAudioOutput.h"
#include "Velto_Desktop/lectures/RecordingAssociationHistoryView.h"
#include "Velto_Desktop/lectures/RecordingClassAssociationEditor.h"
#include "Velto_Desktop/lectures/model/AudioPlaybackService.h"
#include "Velto_Desktop/lectures/model/LectureDetail.h"
#include "Velto_Desktop/model/DisplayText.h"
#include "Velto_Desktop/model/DurationLabel.h"
#include "Velto_Desktop/model/WorkspaceModel.h"

namespace velto {

namespace {

constexpr int kTimeColumnWidth = 70;
constexpr int kMenuWidth = 24;
constexpr int kCuePadding = 12;
constexpr int kCueSpacing = 12;
// Between the rows, and left and right of them.
constexpr int kTranscriptSpacing = 16;
constexpr int kTranscriptMargin = 16;
// Above the first row and below the last.
constexpr int kTranscriptInset = 8;
// How much of a long cue its row's name tells.
constexpr qsizetype kCueNameLength = 200;
// The speaker's text beside the body's.
constexpr qreal kSpeakerScale = 0.77;

QPushButton* detailButton(const QString& text) {
    auto* made = new QPushButton(text);
    made->setAutoDefault(false);
    return made;
}

// What the feed wrote (here and in every line) shows its invisible characters as marks.
QString audioEventText(const TranscriptAudioEvent& audioEvent) {
    return QStringLiteral("[") + formatDuration(audioEvent.start) + QStringLiteral("] ") +
           agentText(audioEvent.text.str());
}

// A cue's speaker, under its time: a name wider than the time column (a long one, or one whose
// invisible characters show as marks) wraps there, inside a word where it must, rather than
// being cut.
QLabel* speakerLabel(const QString& speaker) {
    auto* label = new WrappedTextLabel(speaker);
    styleAsCaption(*label, kSpeakerScale, true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return label;
}

std::int64_t startMilliseconds(double start) {
    return std::isfinite(start) ? std::llround(start * 1000) : -1;
}

// "c12500#0": a line's kind, when it starts and its order among those of its kind that start
// then, made without a string for each part (a transcript has up to 200,000 lines).
QString lineKey(char16_t kind, std::int64_t milliseconds, int repeat) {
    char16_t text[48];
    char16_t* end = text + std::size(text);
    char16_t* at = end;
    auto prepend = [&at](std::uint64_t number) {
        do {
            *--at = char16_t(u'0' + number % 10);
            number /= 10;
        } while (number > 0);
    };
    prepend(std::uint64_t(repeat));
    *--at = u'#';
    prepend(std::uint64_t(std::abs(milliseconds)));
    if (milliseconds < 0) *--at = u'-';
    *--at = kind;
    return QString(reinterpret_cast<const QChar*>(at), qsizetype(end - at));
}

// Appends the keys of lines of one kind, given when each starts. Lines in the order they start
// (as a feed gives them) count the repeats of a start as they come; others keep a tally.
void appendLineKeys(std::vector<QString>& keys, char16_t kind,
                    const std::vector<std::int64_t>& starts) {
    const bool ordered = std::is_sorted(starts.begin(), starts.end());
    std::unordered_map<std::int64_t, int> tally;
    if (!ordered) tally.reserve(starts.size());
    int repeat = 0;
    for (std::size_t index = 0; index < starts.size(); ++index) {
        if (!ordered) {
            repeat = tally[starts[index]]++;
        } else {
            repeat = index > 0 && starts[index] == starts[index - 1] ? repeat + 1 : 0;
        }
        keys.push_back(lineKey(kind, starts[index], repeat));
    }
}

// The keys of a transcript's lines: its cues, then its audio events, each by when it starts (to
// the millisecond) and its order among those of its kind that start then. A newer revision keeps
// the rows of the cues it keeps, and the keyboard on them.
std::vector<QString> lineKeys(const TranscriptRevision& revision) {
    std::vector<QString> keys;
    keys.reserve(revision.cues.size() + revision.audioEvents.size());
    std::vector<std::int64_t> starts;
    starts.reserve(revision.cues.size());
    for (const TranscriptCue& cue : revision.cues) starts.push_back(startMilliseconds(cue.start));
    appendLineKeys(keys, u'c', starts);
    starts.clear();
    for (const TranscriptAudioEvent& audioEvent : revision.audioEvents)
        starts.push_back(startMilliseconds(audioEvent.start));
    appendLineKeys(keys, u'e', starts);
    return keys;
}

}  // namespace

// One cue's line: its time (which plays the audio from there) over its speaker, what was said,
// and its citation menu. It remembers the cue it shows, so that a newer revision that keeps the
// cue keeps the row, at the cue's new place.
class CueRow : public ShadedCard {
  public:
    CueRow(LectureDetail& detail, const TranscriptCue& cue, std::size_t index, qreal pointSize,
           const QIcon& menuSymbol)
        : detail_(detail), cue_(cue), filename_(detail.recording().filename), index_(index) {
        const QString filename = agentText(filename_.str());
        const QString start = formatDuration(cue.start);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(kCuePadding, kCuePadding, kCuePadding, kCuePadding);
        row->setSpacing(kCueSpacing);

        auto* timeColumn = new QVBoxLayout;
        timeColumn->setSpacing(5);
        // A link: borderless, in the accent colour.
        auto* time = new QToolButton;
        time->setText(start);
        time->setObjectName(QStringLiteral("cueTime"));
        time->setAutoRaise(true);
        time->setCursor(Qt::PointingHandCursor);
        QFont monospaced = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        monospaced.setPointSizeF(pointSize * 0.95);
        time->setFont(monospaced);
        // Accent only while it can play: a disabled time keeps the palette's disabled text colour.
        QPalette link = time->palette();
        for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive})
            link.setColor(group, QPalette::ButtonText, WorkspacePalette::accent());
        time->setPalette(link);
        time->setAccessibleName(QStringLiteral("Play ") + filename + QStringLiteral(" at ") +
                                start);
        time->setEnabled(detail_.audioIsLoaded());
        connect(time, &QToolButton::clicked, this, [this] { detail_.playFromCue(index_); });
        timeColumn->addWidget(time, 0, Qt::AlignLeft);
        if (cue.speaker) timeColumn->addWidget(speakerLabel(agentText(cue.speaker->str())));
        timeColumn->addStretch(1);
        auto* timeHolder = new QWidget;
        timeHolder->setFixedWidth(kTimeColumnWidth);
        timeColumn->setContentsMargins(0, 0, 0, 0);
        timeHolder->setLayout(timeColumn);
        row->addWidget(timeHolder);

        // Copied as shown, marks and all, as the exact-source reader copies a passage.
        text_ = plainTextLabel(agentText(cue.text.str()), nullptr, TextSelection::selectable);
        text_->setWordWrap(true);
        text_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        row->addWidget(text_, 1);

        menuButton_ = new MenuButton;
        menuButton_->setAutoRaise(true);
        menuButton_->setFixedWidth(kMenuWidth);
        menuButton_->setIcon(menuSymbol);
        menuButton_->setAccessibleName(QStringLiteral("Citation actions for ") + filename +
                                       QStringLiteral(" at ") + start);
        auto* menu = new QMenu(menuButton_);
        connect(menu->addAction(QStringLiteral("Open Exact Citation")), &QAction::triggered, this,
                [this] { detail_.openCitation(index_); });
        connect(menu->addAction(QStringLiteral("Copy Citation Link")), &QAction::triggered, this,
                [this] { detail_.copyCitationLink(index_); });
        connect(menu->addAction(QStringLiteral("Bookmark Cue")), &QAction::triggered, this,
                [this] { detail_.bookmark(index_); });
        // The symbol alone, without the arrow a button's menu draws beside it.
        menuButton_->setMenuArrowShown(false);
        menuButton_->setMenu(menu);
        menuButton_->setEnabled(detail_.citationActionsEnabled());
        row->addWidget(menuButton_, 0, Qt::AlignTop);
    }

    // Shows the cue now at `index`, if it is the cue the row shows; false else.
    bool follow(const TranscriptCue& cue, std::size_t index) {
        if (!(cue == cue_) || !(detail_.recording().filename == filename_)) return false;
        index_ = index;
        // Whether the cue can be cited follows the recording's class; a menu that goes out of use
        // hands the keyboard to what was said.
        const bool citable = detail_.citationActionsEnabled();
        if (!citable) handKeyboardOver(*menuButton_, *text_);
        menuButton_->setEnabled(citable);
        return true;
    }

  private:
    LectureDetail& detail_;
    TranscriptCue cue_;
    Text filename_;      // of the recording, which names the row's controls
    std::size_t index_;  // of the cue in the revision shown
    QLabel* text_;
    MenuButton* menuButton_;
};

LectureDetailView::LectureDetailView(WorkspaceModel& model, const LectureRecording& recording,
                                     Uuid viewingClassID, AudioOutputFactory makeOutput,
                                     QWidget* parent)
    : QWidget(parent),
      model_(model),
      detail_(std::make_unique<LectureDetail>(
          model, recording, viewingClassID,
          makeOutput ? std::move(makeOutput) : QtAudioOutput::factory())) {
    // One scrolling column: the lecture's header, then its transcript.
    transcript_ = new RowList;
    transcript_->setAccessibleName(QStringLiteral("Transcript of ") +
                                   agentText(recording.filename.str()));
    transcript_->setItemNouns(QStringLiteral("line"), QStringLiteral("lines"));
    transcript_->setSpacing(kTranscriptSpacing);
    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(buildHeader());
    column->addWidget(transcript_);
    column->addStretch(1);
    transcript_->setFallbackFocus(picker_);
    scroll_ = listScrollArea(page, QFrame::NoFrame);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scroll_);

    connect(&model_, &WorkspaceModel::changed, this, [this](WorkspaceModel::Field field) {
        if (field == WorkspaceModel::Field::state) follow();
    });
    connect(detail_.get(), &LectureDetail::recordingChanged, this, [this] { follow(); });
    connect(detail_.get(), &LectureDetail::revisionIDChanged, this, [this] { follow(); });
    connect(&detail_->playback(), &AudioPlaybackService::recordingIDChanged, this,
            [this] { enableCueTimes(); });
    follow();
}

LectureDetailView::~LectureDetailView() = default;

const Uuid& LectureDetailView::recordingID() const {
    return detail_->recording().id;
}

void LectureDetailView::setRecording(const LectureRecording& recording) {
    detail_->setRecording(recording);
}

void LectureDetailView::hideEvent(QHideEvent* event) {
    // Leaving the detail (not a minimised window) ends playback and forgets a verification.
    if (!event->spontaneous()) detail_->leave();
    QWidget::hideEvent(event);
}

QWidget* LectureDetailView::buildHeader() {
    auto* header = new QWidget;
    auto* column = new QVBoxLayout(header);
    column->setContentsMargins(16, 16, 16, 0);
    column->setSpacing(14);

    addTitleRow(column);
    addClassRows(column);

    // The class history, when there is one.
    historyHost_ = new QWidget;
    auto* historyLayout = new QVBoxLayout(historyHost_);
    historyLayout->setContentsMargins(0, 0, 0, 0);
    column->addWidget(historyHost_);

    // When it was captured.
    capture_ = lectureCaption(QString());
    capture_->setWordWrap(true);
    column->addWidget(capture_);

    addFacts(column);

    // The audio.
    column->addWidget(new Divider);
    audioRow_ = new LectureAudioRow(*detail_);
    column->addWidget(audioRow_);

    addRevisionPicker(column);

    // No transcript to read.
    unavailable_ = lectureEmptyState(
        "text.badge.xmark", QStringLiteral("Transcript Content Unavailable"),
        QStringLiteral("No accepted transcript revision is cached. Status does not trigger "
                       "transcription or a retry. You can continue using materials and notes."));
    column->addWidget(unavailable_);
    return header;
}

// The file name, and whether the server retired the recording.
void LectureDetailView::addTitleRow(QVBoxLayout* column) {
    auto* top = new QHBoxLayout;
    filename_ = lectureHeadline(QString());
    filename_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    filename_->setWordWrap(true);
    top->addWidget(filename_, 1);
    retired_ = new QWidget;
    auto* retiredRow = new QHBoxLayout(retired_);
    retiredRow->setContentsMargins(0, 0, 0, 0);
    retiredRow->setSpacing(4);
    retiredRow->addWidget(lectureSymbol("archivebox", 12));
    retiredRow->addWidget(lectureCaption(QStringLiteral("Retired at Server")));
    top->addWidget(retired_, 0, Qt::AlignVCenter);
    column->addLayout(top);
}

// The class: associate an unassigned recording, or change the class.
void LectureDetailView::addClassRows(QVBoxLayout* column) {
    unassignedRow_ = new QWidget;
    auto* unassigned = new QHBoxLayout(unassignedRow_);
    unassigned->setContentsMargins(0, 0, 0, 0);
    unassigned->addWidget(
        lectureWarningCaption(QStringLiteral("Review this historical recording before "
                                             "class-scoped retrieval.")),
        1);
    associateButton_ = detailButton(QStringLiteral("Associate with This Class"));
    unassigned->addWidget(associateButton_);
    connect(associateButton_, &QPushButton::clicked, this,
            [this] { detail_->associateWithViewedClass(); });
    column->addWidget(unassignedRow_);

    classRow_ = new QWidget;
    auto* assigned = new QHBoxLayout(classRow_);
    assigned->setContentsMargins(0, 0, 0, 0);
    auto* classColumn = new QVBoxLayout;
    classColumn->setSpacing(4);
    classColumn->addWidget(lectureCaption(QStringLiteral("Academic Class")));
    classLabel_ = plainTextLabel(QString(), nullptr, TextSelection::selectable);
    classLabel_->setWordWrap(true);
    classColumn->addWidget(classLabel_);
    assigned->addLayout(classColumn, 1);
    changeClassButton_ = detailButton(QStringLiteral("Change Class\u2026"));
    assigned->addWidget(changeClassButton_, 0, Qt::AlignTop);
    connect(changeClassButton_, &QPushButton::clicked, this, [this] { openAssociationEditor(); });
    column->addWidget(classRow_);
}

// The facts the feed reported.
void LectureDetailView::addFacts(QVBoxLayout* column) {
    auto* grid = new QWidget;
    auto* cells = new QGridLayout(grid);
    cells->setContentsMargins(0, 8, 0, 8);
    cells->setHorizontalSpacing(18);
    cells->setVerticalSpacing(7);
    const std::vector<LectureDetail::Fact> facts = detail_->facts();
    for (std::size_t i = 0; i < facts.size(); ++i) {
        cells->addWidget(lectureCaption(qt(facts[i].label)), int(i), 0);
        QLabel* value = lectureCaption(QString(), 0.85, false);
        value->setTextInteractionFlags(Qt::TextSelectableByMouse);
        cells->addWidget(value, int(i), 1);
        factValues_.push_back(value);
    }
    cells->setColumnStretch(1, 1);
    facts_ = new DisclosureGroup(QStringLiteral("Processing and Publication Facts"), grid);
    column->addWidget(facts_);
}

// Which revision is read.
void LectureDetailView::addRevisionPicker(QVBoxLayout* column) {
    pickerRow_ = new QWidget;
    auto* pickerColumn = new QVBoxLayout(pickerRow_);
    pickerColumn->setContentsMargins(0, 0, 0, 0);
    pickerColumn->setSpacing(6);
    auto* pickerLine = new QHBoxLayout;
    QLabel* pickerTitle = plainTextLabel(QStringLiteral("Transcript Revision"));
    pickerLine->addWidget(pickerTitle);
    picker_ = new QComboBox;
    picker_->setAccessibleName(QStringLiteral("Transcript Revision"));
    pickerTitle->setBuddy(picker_);
    pickerLine->addWidget(picker_, 1);
    pickerColumn->addLayout(pickerLine);
    historical_ = lectureWarningCaption(
        QStringLiteral("Viewing an explicitly selected historical revision. Current processing "
                       "facts may differ."));
    pickerColumn->addWidget(historical_);
    column->addWidget(pickerRow_);
    // The revision read follows the picker however it moved: pointer, keys, or assistive
    // technology. fillPicker() is the view's own write and moves it silently.
    connect(picker_, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (index < 0) return;
        const QString id = picker_->itemData(index).toString();
        detail_->setRevisionID(id.isEmpty() ? std::nullopt : Uuid::parse(id.toStdString()));
    });
}

void LectureDetailView::follow() {
    const LectureRecording& recording = detail_->recording();
    const QString filename = agentText(recording.filename.str());
    filename_->setText(filename);
    retired_->setVisible(recording.retired);

    unassignedRow_->setVisible(!recording.classID);
    classRow_->setVisible(recording.classID.has_value());
    associateButton_->setAccessibleName(detail_->associateAccessibilityLabel());
    classLabel_->setText(qt(detail_->classLabel()));
    changeClassButton_->setAccessibleName(QStringLiteral("Review class association for ") +
                                          filename);

    const bool hasHistory = recording.associationHistory && !recording.associationHistory->empty();
    if (hasHistory && !history_) {
        history_ = new RecordingAssociationHistoryView(model_, *recording.associationHistory);
        historyHost_->layout()->addWidget(history_);
    } else if (hasHistory) {
        history_->setHistory(*recording.associationHistory);
    }
    historyHost_->setVisible(hasHistory);

    const std::optional<std::string> captured = detail_->captureLine();
    capture_->setVisible(captured.has_value());
    capture_->setText(captured ? qt(*captured) : QString());

    const std::vector<LectureDetail::Fact> facts = detail_->facts();
    for (std::size_t i = 0; i < facts.size() && i < factValues_.size(); ++i)
        factValues_[i]->setText(agentText(facts[i].value));

    fillPicker();
    historical_->setVisible(detail_->revisionID().has_value());
    followTranscript();
}

void LectureDetailView::fillPicker() {
    const std::vector<LectureDetail::RevisionOption> options = detail_->revisionOptions();
    pickerRow_->setVisible(!detail_->revisions().empty());
    const QString chosen = detail_->revisionID() ? qt(detail_->revisionID()->string()) : QString();
    std::vector<PickerEntry> entries;
    std::optional<int> index;
    for (const LectureDetail::RevisionOption& option : options) {
        const QString id = option.revisionID ? qt(option.revisionID->string()) : QString();
        if (!index && id == chosen) index = int(entries.size());
        entries.push_back({qt(option.label), id});
    }
    showPickerEntries(*picker_, entries, index.value_or(0));
}

void LectureDetailView::followTranscript() {
    // A revision never changes once stored: the rows read it from the newest document, which
    // holds the same revision.
    shownDocument_ = model_.stateSnapshot();
    shownTranscript_ = detail_->revision();
    const TranscriptRevision* revision = shownTranscript_;
    unavailable_->setVisible(revision == nullptr);
    const std::optional<Uuid> shown = revision ? std::optional<Uuid>(revision->id) : std::nullopt;
    const std::size_t rows = revision ? revision->cues.size() + revision->audioEvents.size() : 0;
    // The same revision keeps its rows and scroll position. The cue menus follow whether the
    // recording has a class, and their labels its name.
    const std::pair<bool, std::string> rowsFollow{detail_->citationActionsEnabled(),
                                                  detail_->recording().filename};
    if (transcriptShown_ && shown == shownRevision_ && rows == shownRows_ &&
        rowsFollow == shownRowsFollow_)
        return;
    transcriptShown_ = true;
    shownRowsFollow_ = rowsFollow;
    shownRevision_ = shown;
    shownRows_ = rows;
    // Read once here: the estimate runs for every row of a long transcript.
    const QFontMetrics metrics(font());
    lineSpacing_ = metrics.lineSpacing();
    averageCharWidth_ = metrics.averageCharWidth();

    const int inset = rows > 0 ? kTranscriptInset : 0;
    transcript_->setContentsMargins(kTranscriptMargin, inset, kTranscriptMargin, inset);
    RowList::Rows lines;
    if (revision) lines.keys = lineKeys(*revision);
    lines.make = [this](std::size_t index) { return buildRow(index); };
    lines.update = [this](QWidget& row, std::size_t index) { return followRow(row, index); };
    lines.name = [this](std::size_t index) { return rowName(index); };
    lines.estimate = [this](std::size_t index, int width) { return estimateRow(index, width); };
    transcript_->setRows(std::move(lines));
}

void LectureDetailView::enableCueTimes() {
    const bool loaded = detail_->audioIsLoaded();
    for (QToolButton* time : transcript_->findChildren<QToolButton*>(QStringLiteral("cueTime")))
        time->setEnabled(loaded);
}

bool LectureDetailView::followRow(QWidget& row, std::size_t index) const {
    const TranscriptRevision* revision = shownTranscript_;
    if (!revision) return false;
    if (auto* cue = dynamic_cast<CueRow*>(&row))
        return index < revision->cues.size() && cue->follow(revision->cues[index], index);
    // An audio event's line shows its text alone.
    const std::size_t event = index - std::min(index, revision->cues.size());
    auto* line = qobject_cast<QLabel*>(&row);
    return index >= revision->cues.size() && event < revision->audioEvents.size() && line &&
           line->text() == audioEventText(revision->audioEvents[event]);
}

QString LectureDetailView::rowName(std::size_t index) const {
    const TranscriptRevision* revision = shownTranscript_;
    if (!revision) return {};
    if (index >= revision->cues.size()) {
        const std::size_t event = index - revision->cues.size();
        if (event >= revision->audioEvents.size()) return {};
        return textPreview(audioEventText(revision->audioEvents[event]), kCueNameLength);
    }
    // What the row shows: its time, its speaker, what was said.
    const TranscriptCue& cue = revision->cues[index];
    QString name = formatDuration(cue.start) + QStringLiteral(", ");
    if (cue.speaker) name += agentText(cue.speaker->str()) + QStringLiteral(": ");
    return name + textPreview(agentText(cue.text.str()), kCueNameLength);
}

int LectureDetailView::estimateRow(std::size_t index, int width) const {
    const TranscriptRevision* revision = shownTranscript_;
    if (!revision) return 20;
    const int line = lineSpacing_;
    const int average = std::max(1, averageCharWidth_);
    if (index >= revision->cues.size()) {
        const std::size_t event = index - revision->cues.size();
        const std::size_t length = event < revision->audioEvents.size()
                                       ? revision->audioEvents[event].text.size() + 10
                                       : 10;
        return line * int(1 + length * average / std::size_t(std::max(1, width)));
    }
    const TranscriptCue& cue = revision->cues[index];
    const int textWidth =
        std::max(1, width - 2 * kCuePadding - kTimeColumnWidth - kMenuWidth - 2 * kCueSpacing);
    const int lines = 1 + int(cue.text.size() * std::size_t(average) / std::size_t(textWidth));
    const int speakerLines =
        cue.speaker
            ? 1 + int(qreal(cue.speaker->size()) * average * kSpeakerScale / kTimeColumnWidth)
            : 0;
    const int timeColumn = line + 8 + (cue.speaker ? speakerLines * line + 5 : 0);
    return 2 * kCuePadding + std::max(lines * line, timeColumn);
}

QWidget* LectureDetailView::buildRow(std::size_t index) {
    const TranscriptRevision* revision = shownTranscript_;
    if (revision && index < revision->cues.size()) {
        // The menu's symbol, drawn once for the rows built in one look.
        if (menuSymbolColor_ != WorkspacePalette::muted()) {
            menuSymbolColor_ = WorkspacePalette::muted();
            menuSymbol_ = SymbolIcons::icon("ellipsis.circle", menuSymbolColor_);
        }
        return new CueRow(*detail_, revision->cues[index], index, font().pointSizeF(), menuSymbol_);
    }
    QString text;
    if (revision) {
        const std::size_t event = index - revision->cues.size();
        if (event < revision->audioEvents.size())
            text = audioEventText(revision->audioEvents[event]);
    }
    QLabel* line = lectureCaption(text);
    QFont italic = line->font();
    italic.setItalic(true);
    line->setFont(italic);
    line->setWordWrap(true);
    return line;
}

RecordingClassAssociationEditor* LectureDetailView::associationEditor() const {
    return editor_;
}

void LectureDetailView::openAssociationEditor() {
    if (editor_) return;
    auto* sheet = new RecordingClassAssociationEditor(model_, detail_->recording(), window());
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    editor_ = sheet;
    sheet->open();
}

}  // namespace velto
