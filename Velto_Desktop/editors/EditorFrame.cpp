#include "Velto_Desktop/editors/EditorFrame.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>

#include "Velto_Desktop/common/AppearanceFollower.h"
#include "Velto_Desktop/common/DatePicker.h"
#include "Velto_Desktop/common/Divider.h"
#include "Velto_Desktop/common/ItemKeys.h"
#include "Velto_Desktop/common/PlainTextLabel.h"
#include "Velto_Desktop/common/ScrollFocus.h"
#include "Velto_Desktop/common/SheetFocus.h"
#include "Velto_Desktop/common/WorkspacePalette.h"
#include "Velto_Desktop/model/DisplayText.h"

namespace velto {

namespace {

constexpr int kHeaderPadding = 24;
constexpr int kFooterPadding = 20;

// The heading type of a sheet: about 1.3 times the body text, bold.
QFont titleFont(const QFont& body) {
    QFont font = body;
    font.setPointSizeF(body.pointSizeF() * 1.3);
    font.setBold(true);
    return font;
}

}  // namespace

EditorFrame::EditorFrame(const QString& title, bool canSave, const QString& saveLabel, int height,
                         std::function<void()> save, QWidget* content, QWidget* parent)
    : QDialog(parent), save_(std::move(save)), editorAllowsSave_(canSave), content_(content) {
    setWindowModality(Qt::WindowModal);
    setWindowTitle(title);
    setAccessibleName(title);
    setSizeGripEnabled(false);
    setPalette(WorkspacePalette::qtPalette(currentAppearance()));
    followAppearance(*this,
                     [this] { setPalette(WorkspacePalette::qtPalette(currentAppearance())); });

    titleLabel_ = new QLabel(this);
    titleLabel_->setTextFormat(Qt::PlainText);
    titleLabel_->setFont(titleFont(font()));
    // A long title stays on its one row: it is cut with an ellipsis and shown whole in the
    // tooltip, so the sheet keeps its width.
    const int titleWidth = kWidth - 2 * kHeaderPadding;
    const QString elided =
        QFontMetrics(titleLabel_->font()).elidedText(title, Qt::ElideRight, titleWidth);
    titleLabel_->setText(elided);
    if (elided != title) setPlainToolTip(*titleLabel_, title);
    titleLabel_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(kHeaderPadding, kHeaderPadding, kHeaderPadding, kHeaderPadding);
    header->addWidget(titleLabel_, 1);

    auto* body = new QHBoxLayout;
    body->setContentsMargins(kHeaderPadding, 0, kHeaderPadding, 0);
    if (content_) body->addWidget(content_, 1);

    auto* divider = new Divider;

    // The footer's buttons join the sheet with its layout, after the title and the form: its
    // children are heard in the order they are made, which is then the order they are drawn.
    // Return in a field saves; on a button it presses that button (ReturnPressesButtons), so a
    // focused "Cancel" cancels. A button with the keyboard is drawn as the default meanwhile, as
    // in Qt's own dialogs: what Return presses is the button drawn so.
    cancelButton_ = new QPushButton(QStringLiteral("Cancel"));
    saveButton_ = new QPushButton(saveLabel);
    saveButton_->setDefault(true);
    saveButton_->setEnabled(canSave);

    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(kFooterPadding, kFooterPadding, kFooterPadding, kFooterPadding);
    // The room the platform leaves between buttons: a layout inside another takes the outer
    // one's spacing, none here, and the two buttons would touch.
    const int buttonSpacing =
        style()->layoutSpacing(QSizePolicy::PushButton, QSizePolicy::PushButton, Qt::Horizontal);
    footer->setSpacing(buttonSpacing >= 0
                           ? buttonSpacing
                           : style()->pixelMetric(QStyle::PM_LayoutHorizontalSpacing));
    footer->addStretch(1);
    footer->addWidget(cancelButton_);
    footer->addWidget(saveButton_);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addLayout(header);
    column->addLayout(body, 1);
    column->addWidget(divider);
    column->addLayout(footer);

    connect(cancelButton_, &QPushButton::clicked, this, &QDialog::reject);
    connect(saveButton_, &QPushButton::clicked, this, &EditorFrame::save);
    setSheetHeight(height);
}

void EditorFrame::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (focusPlaced_ || !content_) return;
    focusPlaced_ = true;
    placeLastInTabOrder({cancelButton_, saveButton_});
    // The editor has made its fields by now.
    for (DatePicker* picker : content_->findChildren<DatePicker*>())
        connect(picker, &DatePicker::showsDateChanged, this, &EditorFrame::showSaveState);
    showSaveState();
    focusFirstField(*content_);
}

// Return in a field while a date elsewhere in the sheet holds Save back: that date says why
// again, rather than the key being met with silence.
void EditorFrame::keyPressEvent(QKeyEvent* event) {
    if (isOpenKey(*event) && !saveButton_->isEnabled() && content_) {
        for (DatePicker* picker : content_->findChildren<DatePicker*>()) {
            if (picker->isVisibleTo(this) && !picker->refusal().isEmpty()) {
                picker->sayRefusalAgain();
                break;
            }
        }
    }
    QDialog::keyPressEvent(event);
}

void EditorFrame::setCanSave(bool canSave) {
    editorAllowsSave_ = canSave;
    showSaveState();
}

void EditorFrame::showSaveState() {
    saveButton_->setEnabled(editorAllowsSave_ && dateFieldsShowDates(false));
}

bool EditorFrame::dateFieldsShowDates(bool finishTyping) const {
    if (!content_) return true;
    bool all = true;
    for (DatePicker* picker : content_->findChildren<DatePicker*>()) {
        // A field out of view (a choice not taken) is not what the sheet saves.
        if (!picker->isVisibleTo(this)) continue;
        all = (finishTyping ? picker->finishTyping() : picker->showsDate()) && all;
    }
    return all;
}

// Pressed by an assistive technology, or by a click that took the keyboard nowhere, the save
// button may come while a date is still being typed: it is read first, and then the editor's
// verdict on it counts.
void EditorFrame::save() {
    if (!dateFieldsShowDates(true) || !editorAllowsSave_) return;
    if (save_) save_();
}

bool EditorFrame::canSave() const {
    return saveButton_->isEnabled();
}

void EditorFrame::setScrollingForm(QWidget* form) {
    auto* scroll = new QScrollArea;
    passFocusToContent(*scroll);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(form);
    auto* outer = new QVBoxLayout(content_);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scroll);
}

void EditorFrame::setSheetHeight(int height) {
    setFixedSize(kWidth, std::min(height, tallestOnScreen()));
    // A sheet that grows where it is would reach past the bottom of the screen and take its
    // footer with it: it is placed again over its window, within the screen.
    if (isVisible()) adjustPosition(parentWidget());
}

int EditorFrame::tallestOnScreen() const {
    // Before the sheet is on the screen, its window's screen and frame stand for its own.
    const QWidget* shown = isVisible() || !parentWidget() ? this : parentWidget()->window();
    const QScreen* screen = shown->screen();
    if (!screen) return QWIDGETSIZE_MAX;
    const int frame = shown->frameGeometry().height() - shown->height();
    return screen->availableGeometry().height() - frame;
}

}  // namespace velto
