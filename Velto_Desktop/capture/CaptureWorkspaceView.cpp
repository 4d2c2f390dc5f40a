/*
 * Lays out the capture page: a heading, a row naming the class, and a body that depends on the
 * situation. Control runs in a loop through the model: the picker writes the chosen class to the
 * capture hand-off, and changes announced by the model or the coordinator lead back to render.
 * There CapturePage decides what is shown, and the widgets are brought in line with it. The body
 * is identified by bodyKey_, so a render that decides on the same body leaves the existing widget
 * alone.
 */
#include "Velto_Desktop/capture/CaptureWorkspaceView.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "Velto_Desktop/capture/CaptureMenuItems.h"
#include "Velto_Desktop/capture/ClassCaptureView.h"
#include "Velto_Desktop/capture/model/CapturePage.h"
#include "Velto_Desktop/common/HeadingLabel.h"
#include "Velto_Desktop/common/PickerEntries.h"
#include "Velto_Desktop/common/PlainTextLabel.h"
#include "Velto_Desktop/common/RetiredWidget.h"
#include "Velto_Desktop/common/SymbolIcons.h"
#include "Velto_Desktop/common/SymbolMark.h"
#include "Velto_Desktop/common/WorkspacePalette.h"
#include "Velto_Desktop/model/CaptureHandOff.h"
#include "Velto_Desktop/model/WorkspaceModel.h"
#include "capture/CaptureCoordinator.h"

namespace velto {

namespace {

// The centred panel of an empty page: the symbol, a title, and what may follow it.
QWidget* emptyPanel(const QString& title, const QString& description, QWidget* action) {
    // The panel is returned without a parent; the layout it is added to gives it one. The same
    // holds for the action, which may be null.
    auto* panel = new QWidget;
    auto* column = new QVBoxLayout(panel);
    column->setSpacing(10);
    // One part of the spare height goes above the content and two parts below (the last stretch),
    // so 300 spare pixels split into 100 and 200 and the content sits a little above the middle.
    column->addStretch(1);
    column->addWidget(new SymbolMark("mic", WorkspacePalette::muted, 44), 0, Qt::AlignHCenter);
    auto* heading = new QLabel(title);
    heading->setFont(pixelFont(20, QFont::DemiBold));
    heading->setAlignment(Qt::AlignCenter);
    column->addWidget(heading);
    if (!description.isEmpty()) {
        auto* text = new QLabel(description);
        text->setAlignment(Qt::AlignCenter);
        text->setForegroundRole(QPalette::PlaceholderText);
        column->addWidget(text);
    }
    if (action) column->addWidget(action, 0, Qt::AlignHCenter);
    column->addStretch(2);
    return panel;
}

}  // namespace

CaptureWorkspaceView::CaptureWorkspaceView(WorkspaceModel& model, QWidget* parent)
    : QWidget(parent),
      model_(model),
      pickerRow_(new QWidget),
      picker_(new QComboBox),
      readOnlyRow_(new QWidget),
      readOnlyClass_(plainTextLabel({})),
      column_(new QVBoxLayout(this)) {
    setWindowTitle(QStringLiteral("Capture"));
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(0);

    auto* header = new HeadingLabel(QStringLiteral("Capture"));
    header->setFont(pixelFont(26, QFont::Bold));
    header->setContentsMargins(24, 24, 24, 0);
    column_->addWidget(header);

    auto* pickerLayout = new QHBoxLayout(pickerRow_);
    pickerLayout->setContentsMargins(24, 24, 24, 24);
    auto* pickerTitle = new QLabel(QStringLiteral("Class"));
    pickerTitle->setBuddy(picker_);
    picker_->setAccessibleName(QStringLiteral("Class"));
    picker_->setObjectName(QStringLiteral("captureClassPicker"));
    picker_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    pickerLayout->addWidget(pickerTitle);
    pickerLayout->addWidget(picker_);
    pickerLayout->addStretch(1);
    column_->addWidget(pickerRow_);

    auto* readOnlyLayout = new QHBoxLayout(readOnlyRow_);
    readOnlyLayout->setContentsMargins(24, 24, 24, 24);
    readOnlyLayout->addWidget(new QLabel(QStringLiteral("Class")));
    readOnlyLayout->addSpacing(12);
    readOnlyLayout->addWidget(readOnlyClass_);
    readOnlyLayout->addStretch(1);
    column_->addWidget(readOnlyRow_);

    // The choice follows the picker however it moved (pointer, keys, assistive technology);
    // a refill is this view's own write and moves it with its signals blocked.
    connect(picker_, &QComboBox::currentIndexChanged, this, [this](int index) {
        // A combo box reports -1 when it has no current entry. That is not a choice, so the model
        // keeps its class.
        if (index < 0) return;
        const QVariant tag = picker_->itemData(index);
        // An entry without a class carries an invalid tag and clears the choice, while a class
        // entry carries its id as text, which is parsed back here.
        model_.captureHandOff().setClassID(tag.isValid() ? Uuid::parse(tag.toString().toStdString())
                                                         : std::nullopt);
    });
    connect(&model_, &WorkspaceModel::changed, this, [this](WorkspaceModel::Field field) {
        using Field = WorkspaceModel::Field;
        // Only the fields that can alter the page are listed; others are ignored to save needless
        // renders. A new field that CapturePage comes to depend on has to be added here.
        switch (field) {
            case Field::state:
            case Field::showArchived:
            case Field::captureClassID:
            case Field::captureIsRecording:
            case Field::capture:
                render();
                break;
            default:
                break;
        }
    });
    render();
}

ClassCaptureView* CaptureWorkspaceView::classCaptureView() const {
    // The cast gives null for the other kinds of body, and also while there is no body yet.
    return qobject_cast<ClassCaptureView*>(body_);
}

// The coordinator's permission request and its session also decide what the page shows.
void CaptureWorkspaceView::followCapture() {
    CaptureCoordinator* capture = model_.captureHandOff().coordinator();
    // The coordinator may not exist when the page is built, so every render tries again until it
    // does. The flag then keeps the connections single; without it each render would add another
    // pair and one signal would run render many times.
    if (followsCapture_ || !capture) return;
    followsCapture_ = true;
    connect(capture, &CaptureCoordinator::stateChanged, this, &CaptureWorkspaceView::render);
    connect(capture, &CaptureCoordinator::activeSessionChanged, this,
            &CaptureWorkspaceView::render);
}

void CaptureWorkspaceView::render() {
    // Comes first so that a coordinator created since the last render is followed from now on.
    followCapture();
    const CapturePage page = CapturePage::of(CapturePageInputs::of(model_));

    pickerRow_->setVisible(page.classRow == CapturePage::ClassRow::picker);
    readOnlyRow_->setVisible(page.classRow == CapturePage::ClassRow::readOnly);
    // With no selected class the old text stays in the label.
    if (page.selected)
        readOnlyClass_->setText(QString::fromStdString(page.selected->displayLabel()));
    std::vector<PickerEntry> entries;
    entries.reserve(page.pickerEntries.size());
    for (const CaptureClassEntry& entry : page.pickerEntries) {
        // Entries without a class get an invalid QVariant, which the picker's handler reads back
        // as no class. Section entries are flagged separately in the third field.
        const QVariant tag =
            entry.classID ? QVariant(QString::fromStdString(entry.classID->string())) : QVariant();
        entries.push_back({QString::fromStdString(entry.text), tag,
                           entry.kind == CaptureClassEntry::Kind::section});
    }
    const std::optional<std::size_t> current = page.currentEntry();
    showPickerEntries(*picker_, entries,
                      current ? std::optional<int>(int(*current)) : std::nullopt);

    // The body is rebuilt only when what it shows changes: a class capture view keeps its
    // state (the destination chosen) across refreshes.
    std::string key;
    switch (page.body) {
        case CapturePage::Body::classCapture:
            // The id is part of the key, so moving from one class to another replaces the view. A
            // renamed class keeps its key, and ClassCaptureView picks up the new data from the
            // model by itself.
            key = "class " + page.selected->id.string();
            break;
        case CapturePage::Body::captureBlock:
            key = "captureBlock";
            break;
        case CapturePage::Body::chooseClass:
            key = "chooseClass";
            break;
        case CapturePage::Body::noClasses:
            key = "noClasses";
            break;
    }
    // No key is empty while bodyKey_ starts empty, so the first render gets past this line and
    // builds a body.
    if (key == bodyKey_) return;
    bodyKey_ = key;
    if (body_) {
        column_->removeWidget(body_);
        retireWidget(body_);  // not left under the new body until it is deleted
    }
    switch (page.body) {
        case CapturePage::Body::classCapture:
            body_ = new ClassCaptureView(model_, *page.selected);
            break;
        case CapturePage::Body::captureBlock: {
            body_ = new QWidget;
            auto* inset = new QVBoxLayout(body_);
            inset->setContentsMargins(24, 0, 24, 0);
            // This body needs an existing coordinator, since the pointer is dereferenced here.
            inset->addWidget(new CaptureMenuItems(model_, *model_.captureHandOff().coordinator()));
            inset->addStretch(1);
            break;
        }
        case CapturePage::Body::chooseClass:
            body_ = emptyPanel(QStringLiteral("Choose a class to record"), {}, nullptr);
            break;
        case CapturePage::Body::noClasses: {
            auto* newClass = new QPushButton(QStringLiteral("New Class\u2026"));
            newClass->setObjectName(QStringLiteral("newClass"));
            connect(newClass, &QPushButton::clicked, this,
                    [this] { model_.setPresentedEditor(WorkspaceEditor::NewClass{}); });
            body_ = emptyPanel(QStringLiteral("No classes to record"),
                               QStringLiteral("Add a class to record a lecture."), newClass);
            break;
        }
    }
    // The object name is the key up to its first space: a class key gives "class" whatever the id,
    // and "chooseClass" has no space, so find returns npos and the whole key is used.
    body_->setObjectName(QString::fromStdString(key.substr(0, key.find(' '))));
    column_->addWidget(body_, 1);
}

}  // namespace velto
