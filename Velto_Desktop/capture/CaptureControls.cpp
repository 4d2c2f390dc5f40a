#include "Velto_Desktop/capture/CaptureControls.h"

#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "Velto_Desktop/common/AnnouncedLabel.h"
#include "Velto_Desktop/common/KeyboardHandOff.h"
#include "Velto_Desktop/common/PickerEntries.h"
#include "Velto_Desktop/common/PlainTextLabel.h"
#include "Velto_Desktop/common/SymbolIcons.h"
#include "Velto_Desktop/common/SymbolMark.h"
#include "Velto_Desktop/common/WorkspacePalette.h"
#include "Velto_Desktop/model/DisplayText.h"
#include "Velto_Desktop/model/WorkspaceModel.h"
#include "capture/CaptureCoordinator.h"

namespace velto {

namespace {

const QColor kRecordingRed(0xE5, 0x48, 0x4D);

QPixmap symbolPixmap(std::string_view symbol, const QColor& color, int side) {
    const qreal ratio = 2;
    QPixmap pixmap(int(side * ratio), int(side * ratio));
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    SymbolIcons::paint(painter, symbol, QRectF(0, 0, side, side), color);
    return pixmap;
}

// A filled action button; `text` must read on `fill` in both appearances.
void tintButton(QPushButton& button, const QColor& fill, const QColor& text) {
    button.setStyleSheet(
        QStringLiteral("QPushButton { background: %1; color: %2; border: none;"
                       " border-radius: 6px; padding: 6px 14px; font-weight: 600; }"
                       "QPushButton:pressed { background: %3; }"
                       "QPushButton:disabled { background: %4; color: %5; }")
            .arg(fill.name(), text.name(), fill.darker(115).name(), WorkspacePalette::line().name(),
                 WorkspacePalette::muted().name()));
}

// The durations tick every second and render everything again: a name set anew would be
// announced to assistive technology every second, also on hidden buttons.
void renameIfChanged(QWidget& widget, const QString& name) {
    if (widget.accessibleName() != name) widget.setAccessibleName(name);
}

// Whether the status line holds the keyboard for the action: while the recording starts or
// ends and the action that comes next cannot take it yet (Start waits for the microphone).
bool statusHoldsKeyboard(const CaptureControlsView& view) {
    const bool successorTakesKeys =
        view.action != CaptureControlsView::Action::start || view.startEnabled;
    return !successorTakesKeys && view.busy;
}

// A row of an icon and the sentence beside it, wrapping under its own width.
void addIconRow(QVBoxLayout* column, QWidget* row, QWidget* icon, QLabel* text) {
    auto* rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    rowLayout->setSpacing(6);
    rowLayout->addWidget(icon, 0, Qt::AlignTop);
    text->setWordWrap(true);
    rowLayout->addWidget(text, 1);
    column->addWidget(row);
}

}  // namespace

CaptureControls::CaptureControls(WorkspaceModel& model, CaptureCoordinator& capture,
                                 ClassEnrollment enrollment, QWidget* parent)
    : QWidget(parent),
      model_(model),
      capture_(capture),
      controls_(model, std::move(enrollment)),
      statusIcon_(new QLabel),
      statusText_(new AnnouncedLabel),
      duration_(new QLabel),
      resultRow_(new QWidget),
      resultIcon_(new SymbolMark("checkmark.circle", &WorkspacePalette::accent, 16)),
      resultText_(new AnnouncedLabel),
      sessionRow_(new QWidget),
      sessionDestination_(plainTextLabel({})),
      pickerArea_(new QWidget),
      picker_(new QComboBox),
      caption_(new QLabel),
      mappingButton_(new QPushButton),
      refreshButton_(new QPushButton(QStringLiteral("Refresh Catalog"))),
      issueRow_(new QWidget),
      issueIcon_(new QLabel),
      issueText_(new AnnouncedLabel),
      startButton_(new QPushButton(QStringLiteral("Start Recording"))),
      stopButton_(new QPushButton(QStringLiteral("Stop and Finalize"))),
      savingRow_(new QWidget) {
    setObjectName(QStringLiteral("captureControls"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(16);

    addStatusRow(column);
    addResultRow(column);
    addDestination(column);
    addIssueRow(column);
    addActionRow(column);

    connectControls();
    followCapture();
    render();
}

// Status: the state and the time recorded.
void CaptureControls::addStatusRow(QVBoxLayout* column) {
    // Heard as the recorder's state changes, not again on each visit to the page.
    statusText_->setStatusTopic(QStringLiteral("recorder"));
    statusText_->setFont(pixelFont(15, QFont::DemiBold));
    statusText_->setTextFormat(Qt::PlainText);
    duration_->setFont(pixelFont(22, QFont::Normal));
    duration_->setTextFormat(Qt::PlainText);
    // Read as the time it shows; what the time is, is its description.
    duration_->setAccessibleDescription(QStringLiteral("Recorded time"));
    auto* statusRow = new QHBoxLayout;
    statusRow->setSpacing(6);
    statusRow->addWidget(statusIcon_);
    statusRow->addWidget(statusText_);
    statusRow->addStretch(1);
    statusRow->addWidget(duration_);
    column->addLayout(statusRow);
}

// What became of the last take: heard as it comes, after the status that says the recorder is
// idle again.
void CaptureControls::addResultRow(QVBoxLayout* column) {
    addIconRow(column, resultRow_, resultIcon_, resultText_);
}

// Destination: the running session's, or the picker with its caption and buttons.
void CaptureControls::addDestination(QVBoxLayout* column) {
    auto* sessionLayout = new QHBoxLayout(sessionRow_);
    sessionLayout->setContentsMargins(0, 0, 0, 0);
    auto* sessionTitle = new QLabel(QStringLiteral("Recording Destination"));
    sessionTitle->setBuddy(sessionDestination_);  // read with the destination it names
    sessionLayout->addWidget(sessionTitle);
    sessionLayout->addStretch(1);
    sessionLayout->addWidget(sessionDestination_);
    column->addWidget(sessionRow_);

    auto* pickerColumn = new QVBoxLayout(pickerArea_);
    pickerColumn->setContentsMargins(0, 0, 0, 0);
    pickerColumn->setSpacing(8);
    auto* pickerRow = new QHBoxLayout;
    auto* pickerTitle = new QLabel(QStringLiteral("Recording Destination"));
    pickerTitle->setBuddy(picker_);
    picker_->setAccessibleName(QStringLiteral("Recording Destination"));
    picker_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    pickerRow->addWidget(pickerTitle);
    pickerRow->addWidget(picker_);
    pickerRow->addStretch(1);
    pickerColumn->addLayout(pickerRow);
    caption_->setWordWrap(true);
    caption_->setTextFormat(Qt::PlainText);
    caption_->setForegroundRole(QPalette::PlaceholderText);
    pickerColumn->addWidget(caption_);
    auto* buttonRow = new QHBoxLayout;
    buttonRow->addWidget(mappingButton_);
    buttonRow->addStretch(1);
    buttonRow->addWidget(refreshButton_);
    pickerColumn->addLayout(buttonRow);
    column->addWidget(pickerArea_);
}

// The first problem that blocks recording.
void CaptureControls::addIssueRow(QVBoxLayout* column) {
    addIconRow(column, issueRow_, issueIcon_, issueText_);
}

// Start, stop, or the finishing file.
void CaptureControls::addActionRow(QVBoxLayout* column) {
    auto* actionRow = new QHBoxLayout;
    startButton_->setObjectName(QStringLiteral("startRecording"));
    stopButton_->setObjectName(QStringLiteral("stopRecording"));
    auto* savingLayout = new QHBoxLayout(savingRow_);
    savingLayout->setContentsMargins(0, 0, 0, 0);
    savingProgress_ = new QProgressBar;
    auto* progress = savingProgress_;
    // Takes the keyboard from "Stop and Finalize" until "Start Recording" is back.
    progress->setFocusPolicy(Qt::StrongFocus);
    progress->setAccessibleName(QStringLiteral("Saving recording\u2026"));
    progress->setRange(0, 0);
    progress->setFixedWidth(120);
    progress->setTextVisible(false);
    savingLayout->addWidget(progress);
    savingLayout->addWidget(new QLabel(QStringLiteral("Saving recording\u2026")));
    actionRow->addWidget(startButton_);
    actionRow->addWidget(stopButton_);
    actionRow->addWidget(savingRow_);
    actionRow->addStretch(1);
    column->addLayout(actionRow);
}

// The choice follows the picker however it moved (pointer, keys, assistive technology); a
// refill is this view's own write and moves it with its signals blocked.
void CaptureControls::connectControls() {
    connect(picker_, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (index < 0) return;
        const QVariant tag = picker_->itemData(index);
        controls_.setDestinationID(tag.isValid() ? std::optional(tag.toString().toStdString())
                                                 : std::nullopt);
    });
    connect(mappingButton_, &QPushButton::clicked, this, [this] {
        const CaptureControlsView view = controls_.view();
        if (view.mappingButton == CaptureControlsView::MappingButton::saveMapping) {
            controls_.updateMapping(view.selectedMapping);
        } else {
            controls_.updateMapping(std::nullopt);
        }
    });
    connect(refreshButton_, &QPushButton::clicked, this, [this] { capture_.reloadDestinations(); });
    connect(startButton_, &QPushButton::clicked, this, [this] { controls_.start(); });
    connect(stopButton_, &QPushButton::clicked, this, [this] { capture_.stop(); });
}

// Renders again when the choice, the capture or the library's transfers change.
void CaptureControls::followCapture() {
    connect(&controls_, &CaptureControlsModel::destinationIDChanged, this,
            &CaptureControls::render);
    for (auto signal :
         {&CaptureCoordinator::stateChanged, &CaptureCoordinator::statusMessageChanged,
          &CaptureCoordinator::durationChanged, &CaptureCoordinator::destinationsChanged,
          &CaptureCoordinator::catalogIsUsableChanged, &CaptureCoordinator::catalogIssueChanged,
          &CaptureCoordinator::compatibilityIssueChanged,
          &CaptureCoordinator::activeSessionChanged}) {
        connect(&capture_, signal, this, &CaptureControls::render);
    }
    // The library tells what became of the last take once it is filed there.
    connect(&capture_, &CaptureCoordinator::lastFinalizedChanged, this, &CaptureControls::render);
    connect(&model_, &WorkspaceModel::changed, this, [this](WorkspaceModel::Field field) {
        using Field = WorkspaceModel::Field;
        if (field == Field::restoreURL || field == Field::libraryTransfer || field == Field::state)
            render();
    });
}

void CaptureControls::setEnrollment(ClassEnrollment enrollment) {
    controls_.setEnrollment(std::move(enrollment));
    render();
}

void CaptureControls::render() {
    const CaptureControlsView view = controls_.view();
    // The action (start, stop, the file being saved) is replaced as the recording goes on.
    QWidget* const keyboardOnAction = actionWithKeyboard();
    const QColor ink = view.statusIsRed ? kRecordingRed : WorkspacePalette::ink();

    statusIcon_->setPixmap(symbolPixmap(view.statusSymbol, ink, 18));
    // A status that takes the keyboard from the action is read out as it gets the focus:
    // announced as well, it would be heard twice.
    if (keyboardOnAction && keyboardOnAction != statusText_ && statusHoldsKeyboard(view)) {
        statusText_->setMessageForFocus(view.statusText);
    } else {
        statusText_->setMessage(view.statusText);
    }
    QPalette statusPalette = statusText_->palette();
    statusPalette.setColor(QPalette::WindowText, ink);
    statusText_->setPalette(statusPalette);
    duration_->setText(view.durationText);

    // The text is in place before the row shows, so that it is heard once.
    if (view.result) resultText_->setMessage(*view.result);
    resultRow_->setVisible(view.result.has_value());

    sessionRow_->setVisible(view.sessionDestination.has_value());
    pickerArea_->setVisible(!view.sessionDestination);
    if (view.sessionDestination) sessionDestination_->setText(*view.sessionDestination);
    fillPicker(view);
    picker_->setEnabled(view.pickerEnabled);
    caption_->setText(view.caption);
    mappingButton_->setVisible(view.mappingButton != CaptureControlsView::MappingButton::none);
    mappingButton_->setEnabled(view.mappingButtonEnabled);
    if (view.mappingButton == CaptureControlsView::MappingButton::saveMapping) {
        mappingButton_->setText(QStringLiteral("Save Mapping"));
        renameIfChanged(*mappingButton_, view.mappingAccessibleName);
    } else {
        mappingButton_->setText(QStringLiteral("Make Local Recording the Default"));
        renameIfChanged(*mappingButton_, QStringLiteral("Make Local Recording the Default"));
    }
    refreshButton_->setEnabled(view.refreshEnabled);

    // Why recording stopped or cannot start, heard after the status: the text is in place
    // before the row shows, so that it is heard once and never a former one.
    if (view.issue) {
        const QColor orange = warningOrange();
        issueIcon_->setPixmap(symbolPixmap("exclamationmark.circle", orange, 16));
        issueText_->setMessage(QString::fromStdString(*view.issue));
        QPalette issuePalette = issueText_->palette();
        issuePalette.setColor(QPalette::WindowText, orange);
        issueText_->setPalette(issuePalette);
    }
    issueRow_->setVisible(view.issue.has_value());

    renameIfChanged(*startButton_, view.startAccessibleName);
    startButton_->setIcon(QIcon(symbolPixmap("record.circle", WorkspacePalette::surface(), 16)));
    tintButton(*startButton_, WorkspacePalette::accent(), WorkspacePalette::surface());
    stopButton_->setIcon(QIcon(symbolPixmap("stop.fill", Qt::white, 16)));
    tintButton(*stopButton_, kRecordingRed, Qt::white);
    showAction(view, keyboardOnAction);
}

QWidget* CaptureControls::actionWithKeyboard() const {
    for (QWidget* action : {static_cast<QWidget*>(startButton_), static_cast<QWidget*>(stopButton_),
                            static_cast<QWidget*>(savingProgress_)})
        if (holdsKeyboard(*action)) return action;
    if (actionFocusPending_ && holdsKeyboard(*statusText_)) return statusText_;
    return nullptr;
}

// The action shown replaces the one before it (start, stop, the file being saved). The keyboard
// on the action goes to its successor before the one before it is hidden or disabled, so that
// nothing else is heard on the way. While the successor cannot take it yet (Start waits for the
// microphone), the status line holds it, saying why, and it goes on once the successor can.
void CaptureControls::showAction(const CaptureControlsView& view, QWidget* keyboardOnAction) {
    using Action = CaptureControlsView::Action;
    QWidget* successor = view.action == Action::stop     ? stopButton_
                         : view.action == Action::saving ? static_cast<QWidget*>(savingProgress_)
                                                         : startButton_;
    const bool successorTakesKeys = view.action != Action::start || view.startEnabled;
    (view.action == Action::saving ? savingRow_ : successor)->setVisible(true);
    if (view.startEnabled) startButton_->setEnabled(true);
    if (keyboardOnAction) {
        // Only while the recording starts or ends: a Start that stays disabled lets the
        // keyboard go on as Qt moves it.
        actionFocusPending_ = statusHoldsKeyboard(view);
        if (actionFocusPending_) {
            if (keyboardOnAction != statusText_) handKeyboardOver(*keyboardOnAction, *statusText_);
        } else if (successorTakesKeys && keyboardOnAction != successor) {
            handKeyboardOver(*keyboardOnAction, *successor);
        }
    }
    startButton_->setEnabled(view.startEnabled);
    startButton_->setVisible(view.action == Action::start);
    stopButton_->setVisible(view.action == Action::stop);
    savingRow_->setVisible(view.action == Action::saving);
}

// Shown from the view with the picker's signals blocked, so showing it never writes the chosen
// destination; the entry of that destination is the current one.
void CaptureControls::fillPicker(const CaptureControlsView& view) {
    std::vector<PickerEntry> entries;
    entries.reserve(view.pickerEntries.size());
    int current = 0;
    for (const DestinationEntry& entry : view.pickerEntries) {
        const QVariant tag = entry.tag ? QVariant(QString::fromStdString(*entry.tag)) : QVariant();
        if (!entry.isSection && entry.tag == controls_.destinationID())
            current = int(entries.size());
        entries.push_back({entry.text, tag, entry.isSection});
    }
    showPickerEntries(*picker_, entries, current);
}

void CaptureControls::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor wash = WorkspacePalette::ink();
    wash.setAlphaF(0.06f);
    QPainterPath panel;
    panel.addRoundedRect(QRectF(rect()), 12, 12);
    painter.fillPath(panel, wash);
}

void CaptureControls::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) render();
}

}  // namespace velto
