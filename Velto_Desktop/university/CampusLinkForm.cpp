/*
 * Builds the fields and buttons of a campus link form and the plate that reports the last action,
 * both read from one CampusLinkImport. An edit goes into that state first, then follow() sets the
 * caption and the save button from it, and changed() tells the owner last. The form never touches
 * the plate, so the owner has to hand the state on to it. Text moves only from the fields to the
 * state; nothing here fills a field from it.
 */
#include "Velto_Desktop/university/CampusLinkForm.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "Velto_Desktop/common/PlainTextLabel.h"
#include "Velto_Desktop/common/WorkspacePalette.h"
#include "Velto_Desktop/model/DisplayText.h"
#include "Velto_Desktop/university/ConnectionControls.h"
#include "Velto_Desktop/university/model/CampusLinkImport.h"

namespace velto {

namespace {

constexpr int kBodyPixels = 13;
constexpr int kCaptionPixels = 11;
constexpr int kCalloutPixels = 12;

}  // namespace

QLabel* campusParagraph(const QString& text) {
    QLabel* label = plainTextLabel(text);
    label->setWordWrap(true);
    label->setFont(pixelFont(kBodyPixels));
    return label;
}

CampusFeedback::CampusFeedback(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("campusFeedback"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 8, 10, 8);
    label_ = plainTextLabel({}, nullptr, TextSelection::selectable);
    label_->setWordWrap(true);
    label_->setFont(pixelFont(kCalloutPixels));
    layout->addWidget(label_);
    hide();
}

// The flag is set before update() because paintEvent() picks its colours by it. A new result can
// leave the plate as visible as before, so the repaint is asked for outright: a failure after a
// success has to change the tint. With no feedback the text is emptied and the plate hidden.
void CampusFeedback::follow(const CampusLinkImport& state) {
    label_->setText(qt(state.feedback().value_or(std::string())));
    failure_ = state.feedbackIsFailure();
    setVisible(state.feedback().has_value());
    update();
}

void CampusFeedback::paintEvent(QPaintEvent*) {
    // Colours are read at paint time, so the plate follows a switch to dark while shown.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (failure_) {
        QColor fill = warningOrange();
        fill.setAlphaF(0.12);
        painter.setPen(warningOrange());
        painter.setBrush(fill);
    } else {
        painter.setPen(WorkspacePalette::line());
        painter.setBrush(WorkspacePalette::tintSurface());
    }
    // The outline is centred on its path, so the path moves in by half a pixel: on a plate 200
    // wide it runs from 0.5 to 199.5 and the one-pixel stroke covers 0 to 200. On the bare
    // rectangle its outer half would be clipped.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
}

CampusLinkForm::CampusLinkForm(CampusLinkImport& state, QWidget* parent)
    : QWidget(parent), state_(state) {
    const CampusLinkService& service = state.service();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(kSpacing);
    column->addWidget(campusParagraph(qt(service.introduction)));

    auto* links = new QHBoxLayout;
    links->setSpacing(16);
    for (const CampusLinkService::HelpLink& help : service.helpLinks) {
        // A single ampersand in a button's text marks a shortcut letter instead of being drawn, so
        // "Q&A" has to be passed as "Q&&A".
        auto* button = new QPushButton(doubledAmpersands(qt(help.title)));
        makeLinkButton(*button);
        setPlainToolTip(*button, qt(help.url.absoluteString));
        // The lambda keeps its own copy of the link, because a click comes after the loop has
        // ended.
        connect(button, &QPushButton::clicked, this, [this, help] { state_.openHelp(help); });
        links->addWidget(button);
        helpButtons_.push_back(button);
    }
    links->addStretch(1);
    column->addLayout(links);

    titleField_ = new QLineEdit;
    titleField_->setObjectName(QStringLiteral("campusTitle"));
    titleField_->setPlaceholderText(QStringLiteral("Title"));
    titleField_->setAccessibleName(qt(service.label + " title"));
    column->addWidget(titleField_);

    addressField_ = new QLineEdit;
    addressField_->setObjectName(QStringLiteral("campusAddress"));
    addressField_->setPlaceholderText(qt(service.addressPrompt));
    addressField_->setAccessibleName(qt(service.label + " URL"));
    // An address is pasted exactly: no capitals, predictions or corrections from input methods.
    addressField_->setInputMethodHints(Qt::ImhUrlCharactersOnly | Qt::ImhNoAutoUppercase |
                                       Qt::ImhNoPredictiveText);
    column->addWidget(addressField_);

    caption_ = captionLabel(qt(service.addressCaption), 1.0);
    caption_->setFont(pixelFont(kCaptionPixels));
    caption_->setWordWrap(true);
    column->addWidget(caption_);

    saveButton_ = new QPushButton(doubledAmpersands(qt("Save " + service.label + " Link")));
    saveButton_->setObjectName(QStringLiteral("campusSave"));
    saveButton_->setAutoDefault(false);
    column->addWidget(saveButton_, 0, Qt::AlignLeft);

    connect(titleField_, &QLineEdit::textChanged, this, [this](const QString& text) {
        state_.setTitle(text.toStdString());
        follow();
        emit changed();
    });
    connect(addressField_, &QLineEdit::textChanged, this, [this](const QString& text) {
        state_.setAddress(text.toStdString());
        follow();
        emit changed();
    });
    connect(saveButton_, &QPushButton::clicked, this, [this] {
        // The outcome, good or bad, is left in the state, where the owner reads it on changed().
        state_.saveLink();
        emit changed();
    });
    // No edit has fired yet, so the caption and the button get their first state here.
    follow();
}

void CampusLinkForm::follow() {
    caption_->setVisible(state_.showsAddressCaption());
    saveButton_->setEnabled(state_.canSave());
}

}  // namespace velto
