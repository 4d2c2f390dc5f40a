#include "Velto_Desktop/editors/WebLinkEditor.h"

#include <QEvent>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "Velto_Desktop/common/AnnouncedLabel.h"
#include "Velto_Desktop/common/AppearanceFollower.h"
#include "Velto_Desktop/common/WorkspacePalette.h"
#include "Velto_Desktop/model/DisplayText.h"

namespace velto {

namespace {

// A line under the fields that screen readers hear as it appears.
AnnouncedLabel* messageLabel() {
    auto* label = new AnnouncedLabel;
    label->setWordWrap(true);
    return label;
}

void paint(QLabel& label, const QColor& color) {
    QPalette palette = label.palette();
    palette.setColor(QPalette::WindowText, color);
    label.setPalette(palette);
}

// Red that reads on the light and the dark sheet alike.
QColor failureColor() {
    return currentAppearance() == Appearance::dark ? QColor(0xFF, 0x6B, 0x60)
                                                   : QColor(0xC4, 0x2B, 0x1C);
}

}  // namespace

WebLinkEditor::WebLinkEditor(WorkspaceModel& model, Uuid classID, std::optional<Uuid> revisionID,
                             QWidget* parent)
    : EditorFrame(
          revisionID ? QStringLiteral("Edit Web Link") : QStringLiteral("Add Web Link"), false,
          QStringLiteral("Save"), kHeight, [this] { save(); }, new QWidget, parent),
      editing_(model, classID, revisionID) {
    title_ = new QLineEdit;
    title_->setPlaceholderText(QStringLiteral("Course syllabus"));
    address_ = new QLineEdit;
    address_->setPlaceholderText(QStringLiteral("https://"));
    // An address is typed exactly: no capitals, predictions or corrections from input methods.
    address_->setInputMethodHints(Qt::ImhUrlCharactersOnly | Qt::ImhNoAutoUppercase |
                                  Qt::ImhNoPredictiveText);
    hint_ = messageLabel();
    hint_->setMessage(QStringLiteral("Enter a full http:// or https:// website address."));
    failure_ = messageLabel();
    failure_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    paintMessages();
    followAppearance(*this, [this] { paintMessages(); });

    form_ = new QFormLayout;
    auto* form = form_;
    form->setContentsMargins(0, 0, 0, 0);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    form->setHorizontalSpacing(14);
    form->setVerticalSpacing(10);
    form->addRow(QStringLiteral("Title"), title_);
    form->addRow(QStringLiteral("Website URL"), address_);
    form->addRow(QString(), hint_);
    form->addRow(QString(), failure_);
    auto* column = new QVBoxLayout(content());
    column->setContentsMargins(0, 0, 0, 0);
    column->addLayout(form);
    column->addStretch(1);

    // The link follows whatever the fields hold: typed, pasted, or set by assistive technology.
    connect(title_, &QLineEdit::textChanged, this, [this](const QString& text) {
        editing_.title = Text(text.toStdString());
        follow(false);
    });
    connect(address_, &QLineEdit::textChanged, this, [this](const QString& text) {
        editing_.address = Text(text.toStdString());
        follow(false);
    });
    follow(true);
}

void WebLinkEditor::showEvent(QShowEvent* event) {
    EditorFrame::showEvent(event);
    if (editing_.loaded || editing_.isNew()) return;
    editing_.load();
    follow(true);
}

void WebLinkEditor::paintMessages() {
    paint(*hint_, WorkspacePalette::muted());
    paint(*failure_, failureColor());
}

void WebLinkEditor::follow(bool fields) {
    if (fields) {
        // Showing the stored link is the editor's own write, not an edit.
        const QSignalBlocker writingTitle(title_);
        const QSignalBlocker writingAddress(address_);
        title_->setText(qt(editing_.title));
        address_->setText(qt(editing_.address));
    }
    // The hint is the address field's description while it shows, so it is read with the field.
    const bool hinted = editing_.showsAddressHint();
    form_->setRowVisible(hint_, hinted);
    address_->setAccessibleDescription(hinted ? hint_->text() : QString());
    failure_->setMessage(qt(editing_.failure.value_or(std::string())));
    form_->setRowVisible(failure_, editing_.failure.has_value());
    setCanSave(editing_.canSave());
}

void WebLinkEditor::save() {
    if (editing_.save([this] { accept(); })) return;
    follow(false);
}

}  // namespace velto
