#include "Velto_Desktop/university/UniversityConnectionManager.h"

#include <QCheckBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "Velto_Desktop/common/AnnouncedLabel.h"
#include "Velto_Desktop/common/AppearanceFollower.h"
#include "Velto_Desktop/common/BusyIndicator.h"
#include "Velto_Desktop/common/Divider.h"
#include "Velto_Desktop/common/KeyboardHandOff.h"
#include "Velto_Desktop/common/PlainTextLabel.h"
#include "Velto_Desktop/common/WorkspacePalette.h"
#include "Velto_Desktop/model/DisplayText.h"
#include "Velto_Desktop/model/WorkspaceModel.h"
#include "Velto_Desktop/university/ConnectionControls.h"

namespace velto {

namespace {

using Part = ConnectionManager::Part;

// Empties a layout and its nested rows. The widgets go at once from the screen and later from
// memory: one of them may be the button whose click is being handled.
void clearLayout(QLayout& layout) {
    while (QLayoutItem* item = layout.takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        } else if (QLayout* nested = item->layout()) {
            clearLayout(*nested);
        }
        delete item;
    }
}

}  // namespace

UniversityConnectionManager::UniversityConnectionManager(WorkspaceModel& model,
                                                         UniversitySource service,
                                                         std::function<void()> onChange,
                                                         QWidget* parent)
    : QDialog(parent), state_(model, service, std::move(onChange)) {
    setWindowTitle(qt(displayName(service)));
    setWindowModality(Qt::WindowModal);
    setPalette(WorkspacePalette::qtPalette(currentAppearance()));
    followAppearance(*this, [this] {
        setPalette(WorkspacePalette::qtPalette(currentAppearance()));
        // The content is built in the colours of the look it first showed: build it afresh.
        builtStatus_.reset();
        showState();
    });
    setFixedWidth(kWidth);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(18);

    // Header: the source and its status; "Done" at the right, also on Escape (reject()).
    auto* header = new QHBoxLayout;
    header->setSpacing(12);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(4);
    auto* title = plainTextLabel(qt(displayName(service)));
    title->setObjectName(QStringLiteral("connectionTitle"));
    title->setFont(pixelFont(20, QFont::Bold));
    statusLabel_ = plainTextLabel({});
    statusLabel_->setObjectName(QStringLiteral("connectionStatus"));
    statusLabel_->setFont(pixelFont(13));
    statusLabel_->setForegroundRole(QPalette::PlaceholderText);
    titles->addWidget(title);
    titles->addWidget(statusLabel_);
    header->addLayout(titles);
    header->addStretch(1);
    auto* doneButton = new QPushButton(QStringLiteral("Done"));
    doneButton->setObjectName(QStringLiteral("doneButton"));
    doneButton->setAutoDefault(false);
    connect(doneButton, &QPushButton::clicked, this, [this] {
        state_.cancel();
        accept();
    });
    header->addWidget(doneButton, 0, Qt::AlignTop);
    column->addLayout(header);
    column->addWidget(new Divider);

    content_ = new QWidget;
    content_->setObjectName(QStringLiteral("connectionContent"));
    contentLayout_ = new QVBoxLayout(content_);
    contentLayout_->setContentsMargins(0, 0, 0, 0);
    contentLayout_->setSpacing(12);
    column->addWidget(content_);

    progressRow_ = new QWidget;
    progressRow_->setObjectName(QStringLiteral("progressRow"));
    auto* progress = new QHBoxLayout(progressRow_);
    progress->setContentsMargins(0, 0, 0, 0);
    progress->setSpacing(8);
    progress->addWidget(new BusyIndicator, 0, Qt::AlignVCenter);
    progressText_ = plainTextLabel({});
    progress->addWidget(progressText_, 0, Qt::AlignVCenter);
    progress->addStretch(1);
    auto* cancelButton = new QPushButton(QStringLiteral("Cancel Request"));
    cancelButton->setObjectName(QStringLiteral("cancelRequest"));
    cancelButton->setAutoDefault(false);
    connect(cancelButton, &QPushButton::clicked, &state_, &ConnectionManager::cancel);
    progress->addWidget(cancelButton, 0, Qt::AlignVCenter);
    column->addWidget(progressRow_);

    feedbackRow_ = new QWidget;
    feedbackRow_->setObjectName(QStringLiteral("feedbackRow"));
    auto* feedback = new QHBoxLayout(feedbackRow_);
    feedback->setContentsMargins(0, 0, 0, 0);
    feedback->setSpacing(6);
    feedbackSymbol_ = new ConnectionSymbol("exclamationmark.circle", warningOrange, 16);
    feedback->addWidget(feedbackSymbol_, 0, Qt::AlignTop);
    // Service texts are shown as they are, never as markup, and can be copied; a failure is
    // heard as it comes.
    feedbackText_ = new AnnouncedLabel(TextSelection::selectable);
    feedbackText_->setObjectName(QStringLiteral("feedbackText"));
    feedbackText_->setWordWrap(true);
    feedback->addWidget(feedbackText_, 1);
    column->addWidget(feedbackRow_);
    column->addStretch(1);

    connect(&state_, &ConnectionManager::changed, this, &UniversityConnectionManager::showState);
    connect(&state_, &ConnectionManager::closeRequested, this, [this] { reject(); });
    showState();
}

UniversityConnectionManager::~UniversityConnectionManager() = default;

void UniversityConnectionManager::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (shownOnce_) return;
    shownOnce_ = true;
    state_.refresh();
}

void UniversityConnectionManager::done(int result) {
    // However the panel closes: nothing keeps running for it, and the typed token is gone.
    state_.close();
    if (tokenField_) tokenField_->clear();
    QDialog::done(result);
}

// ---------------------------------------------------------------------------------------------

void UniversityConnectionManager::showState() {
    statusLabel_->setText(qt(state_.status().label()));
    if (state_.content() != builtParts_ || state_.status() != builtStatus_) buildContent();
    // While a request runs its progress shows with "Cancel Request" under the content, which
    // takes no clicks or keys: the keyboard on the button pressed goes to the cancel button,
    // and comes back once the request is over. (A button the answer replaced has gone: then the
    // keyboard leaves the cancel button for its neighbour before it hides.)
    const bool working = state_.working().has_value();
    progressText_->setText(QString::fromStdString(state_.working().value_or("")));
    if (working) progressRow_->setVisible(true);
    setEnabledKeepingKeyboard({content_}, !working);
    if (!working) {
        handKeyboardToNeighbour({progressRow_});
        progressRow_->setVisible(false);
    }

    if (tokenField_ && tokenField_->text().toStdString() != state_.token()) {
        const QSignalBlocker showing(tokenField_);
        tokenField_->setText(QString::fromStdString(state_.token()));
    }
    if (connectButton_) connectButton_->setEnabled(state_.canConnectCanvas());
    feedbackText_->setMessage(QString::fromStdString(state_.feedback().value_or("")));
    feedbackRow_->setVisible(state_.feedback().has_value());
    tint(*feedbackText_, warningOrange());
    fitHeight();
}

void UniversityConnectionManager::buildContent() {
    clearLayout(*contentLayout_);
    tokenField_ = nullptr;
    connectButton_ = nullptr;
    builtParts_ = state_.content();
    builtStatus_ = state_.status();
    for (Part part : builtParts_) addPart(part);
    // Shown now rather than on the next turn of the event loop, so the sheet's height is
    // measured with them.
    for (QWidget* added : content_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (!added->testAttribute(Qt::WA_WState_ExplicitShowHide)) added->show();
}

QLabel* UniversityConnectionManager::addText(const std::string& text, bool secondary) {
    QLabel* label = plainTextLabel(QString::fromStdString(text));
    label->setWordWrap(true);
    if (secondary) {
        label->setFont(pixelFont(13));
        label->setForegroundRole(QPalette::PlaceholderText);
    }
    contentLayout_->addWidget(label);
    return label;
}

QPushButton* UniversityConnectionManager::addButton(const QString& title,
                                                    void (ConnectionManager::*action)(),
                                                    bool prominent) {
    auto* button = new QPushButton(title);
    // Return in the token field must not press anything.
    button->setAutoDefault(false);
    if (prominent) makeProminentButton(*button);
    connect(button, &QPushButton::clicked, &state_, action);
    return button;
}

void UniversityConnectionManager::addPart(Part part) {
    const std::string text = state_.text(part);
    switch (part) {
        case Part::unlock:
            addText(text);
            addRow({addButton(QStringLiteral("Try Again"), &ConnectionManager::tryAgain)});
            break;
        case Part::manualImport:
            addText(text);
            break;
        case Part::connected: {
            addText(text);
            QPushButton* disconnect =
                addButton(QStringLiteral("Disconnect"), &ConnectionManager::disconnect);
            disconnect->setStyleSheet(
                QStringLiteral("QPushButton { color: %1; }").arg(warningOrange().name()));
            addRow({addButton(QStringLiteral("Check Connection"),
                              &ConnectionManager::checkConnection, true),
                    disconnect});
            break;
        }
        case Part::folderCreationEnabled: {
            contentLayout_->addWidget(new Divider);
            auto* symbol = new ConnectionSymbol("checkmark.circle", WorkspacePalette::accent, 16);
            addRow({symbol, plainTextLabel(QString::fromStdString(text))});
            break;
        }
        case Part::folderCreationOffer:
            contentLayout_->addWidget(new Divider);
            addText(text);
            addRow({addButton(QStringLiteral("Enable Folder Creation…"),
                              &ConnectionManager::enableFolderCreation)});
            break;
        case Part::canvasToken:
            addCanvasTokenPart(text);
            break;
        case Part::driveSignIn: {
            addText(text);
            auto* toggle = new QCheckBox(QStringLiteral("Also create folders for new classes"));
            toggle->setObjectName(QStringLiteral("requestFolderCreation"));
            toggle->setChecked(state_.requestFolderCreation());
            connect(toggle, &QCheckBox::toggled, &state_,
                    &ConnectionManager::setRequestFolderCreation);
            contentLayout_->addWidget(toggle);
            addRow({addButton(QStringLiteral("Sign In with Google…"),
                              &ConnectionManager::signInWithGoogle, true)});
            break;
        }
        case Part::googleSignIn:
            addText(text);
            addRow({addButton(QStringLiteral("Sign In with Google…"),
                              &ConnectionManager::signInWithGoogle, true)});
            break;
        case Part::clientSetup:
            addText(text);
            addRow({helpLink(QStringLiteral("Open Google Cloud Credentials"),
                             ConnectionManager::googleCredentialsURL())});
            addRow({addButton(QStringLiteral("Choose Google Client JSON…"),
                              &ConnectionManager::chooseClient)});
            break;
        case Part::clientChange:
            contentLayout_->addWidget(new Divider);
            addText(text, true);
            addRow({addButton(QStringLiteral("Change Google Client…"),
                              &ConnectionManager::chooseClient)});
            break;
    }
}

// A row of widgets, from the left.
void UniversityConnectionManager::addRow(std::initializer_list<QWidget*> widgets) {
    auto* line = new QHBoxLayout;
    line->setSpacing(8);
    for (QWidget* widget : widgets) line->addWidget(widget);
    line->addStretch(1);
    contentLayout_->addLayout(line);
}

// A link button that opens one of the services' help pages.
QPushButton* UniversityConnectionManager::helpLink(const QString& title, std::string url) {
    auto* button = new QPushButton(title);
    button->setAutoDefault(false);
    makeLinkButton(*button);
    connect(button, &QPushButton::clicked, &state_, [this, url] { state_.openHelpPage(url); });
    return button;
}

// The Canvas token: where to make one, the field to paste it in, and the button that connects.
void UniversityConnectionManager::addCanvasTokenPart(const std::string& text) {
    addText(text);
    addRow({helpLink(QStringLiteral("Open Canvas Account Settings"),
                     ConnectionManager::canvasSettingsURL())});
    tokenField_ = new QLineEdit;
    tokenField_->setObjectName(QStringLiteral("canvasToken"));
    tokenField_->setEchoMode(QLineEdit::Password);
    tokenField_->setInputMethodHints(Qt::ImhSensitiveData | Qt::ImhHiddenText |
                                     Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
    tokenField_->setPlaceholderText(QStringLiteral("Canvas access token"));
    tokenField_->setAccessibleName(QStringLiteral("Canvas access token"));
    tokenField_->setText(QString::fromStdString(state_.token()));
    // The token follows whatever the field holds: typed, pasted, or set by assistive
    // technology.
    connect(tokenField_, &QLineEdit::textChanged, this,
            [this](const QString& typed) { state_.setToken(typed.toStdString()); });
    contentLayout_->addWidget(tokenField_);
    connectButton_ =
        addButton(QStringLiteral("Connect to Canvas"), &ConnectionManager::connectCanvas, true);
    addRow({connectButton_});
}

void UniversityConnectionManager::fitHeight() {
    // The width is fixed; the height follows the wrapped texts of the content shown.
    layout()->activate();
    const int height = layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(kWidth)
                                                     : layout()->totalSizeHint().height();
    setFixedHeight(height);
}

}  // namespace velto
