#include "Velto_Desktop/agents/GrantCard.h"

#include <QAccessible>
#include <QCheckBox>
#include <QEvent>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPixmapCache>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <initializer_list>

#include "Velto_Desktop/common/AccessibleRole.h"
#include "Velto_Desktop/common/DisclosureButton.h"
#include "Velto_Desktop/common/FocusRing.h"
#include "Velto_Desktop/common/KeyboardHandOff.h"
#include "Velto_Desktop/common/PlainTextLabel.h"
#include "Velto_Desktop/common/SymbolIcons.h"
#include "Velto_Desktop/common/WorkspacePalette.h"
#include "Velto_Desktop/model/DesktopHost.h"
#include "Velto_Desktop/model/WorkspaceModel.h"

namespace velto {

namespace {

const QString kNoteProposals = QStringLiteral("propose_note");
const QString kStudyLogProposals = QStringLiteral("propose_study_log");

// The status "Access Active" is text: it reads on the card's panel at 4.5:1 at least in either
// look, as the card's other texts do.
QColor activeGreen() {
    return currentAppearance() == Appearance::dark ? QColor(0x5F, 0xD0, 0x7A)
                                                   : QColor(0x15, 0x70, 0x35);
}

constexpr const char* kGrantMutedProperty = "grantMuted";

// Sets a label's text colour unless it has it already (each change costs a style pass).
void setTextColor(QWidget& widget, QPalette::ColorRole role, const QColor& color) {
    if (widget.palette().color(role) == color) return;
    QPalette palette = widget.palette();
    palette.setColor(role, color);
    widget.setPalette(palette);
}

// A line with a `tone` ("muted") is in the page's muted colour, set while the label is new and
// not yet styled; the status line (green or muted) is coloured by the card.
QLabel* line(int pixels, const char* tone = nullptr, QFont::Weight weight = QFont::Normal) {
    QLabel* label = plainTextLabel(QString());
    label->setFont(pixelFont(pixels, weight));
    label->setWordWrap(true);
    if (tone) {
        label->setProperty(kGrantMutedProperty, true);
        setTextColor(*label, QPalette::WindowText, WorkspacePalette::muted());
    }
    return label;
}

// The ink of the page at `alpha`: the fills of the card and its code boxes.
QColor inkFill(float alpha) {
    QColor fill = WorkspacePalette::ink();
    fill.setAlphaF(alpha);
    return fill;
}

void paintRoundedFill(QWidget& widget, const QColor& fill, qreal radius) {
    QPainter painter(&widget);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(QRectF(widget.rect()), radius, radius);
}

// A label on a rounded panel a shade off the card, painted rather than style-sheeted: a style
// sheet costs each card a style pass of all its widgets.
class GrantCodeBox : public QLabel {
  public:
    using QLabel::QLabel;

  protected:
    void paintEvent(QPaintEvent* event) override {
        paintRoundedFill(*this, inkFill(0.07f), 8);
        QLabel::paintEvent(event);
    }
};

QLabel* fixedLine(const QString& text, int pixels, const char* tone = nullptr) {
    QLabel* label = line(pixels, tone);
    label->setText(text);
    return label;
}

// The selectable monospaced box that holds a command or a JSON document.
QLabel* codeBox() {
    // Shown as plain text and selectable, as every label of library text is.
    auto* box = new GrantCodeBox;
    box->setTextFormat(Qt::PlainText);
    box->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    box->setCursor(Qt::IBeamCursor);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(11);
    box->setFont(mono);
    box->setWordWrap(true);
    box->setObjectName(QStringLiteral("codeBox"));
    box->setContentsMargins(10, 10, 10, 10);
    box->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
    return box;
}

// Shows or hides a part of the card. A part not hidden shows with the card, so one is shown only
// when it was hidden: showing it while the card is being made would polish it and lay it out,
// and all of it again once the card has its place in the page.
void showPart(QWidget* part, bool shown) {
    if (part->isHidden() == shown) part->setVisible(shown);
}

// The status symbol at the card's size: drawn once per symbol and colour for all the cards, since
// a card shows it anew whenever it is built or placed in another box.
QPixmap statusSymbol(const char* symbol, const QColor& tone) {
    const QString key = QStringLiteral("velto.grantStatus.%1.%2")
                            .arg(QLatin1String(symbol))
                            .arg(tone.rgba(), 8, 16, QLatin1Char('0'));
    QPixmap drawn;
    if (QPixmapCache::find(key, &drawn)) return drawn;
    drawn = SymbolIcons::icon(symbol, tone).pixmap(14, 14);
    QPixmapCache::insert(key, drawn);
    return drawn;
}

QPushButton* smallButton(const QString& text) {
    auto* button = new QPushButton(text);
    button->setAutoDefault(false);
    return button;
}

// A button that shows or hides one of the card's blocks.
DisclosurePushButton* disclosureButton(const QString& text) {
    auto* button = new DisclosurePushButton;
    button->setText(text);
    button->setAutoDefault(false);
    return button;
}

}  // namespace

GrantCard::GrantCard(WorkspaceModel& model, AgentConnection connection, AgentGrant grant,
                     std::string bridgeExecutable, QWidget* parent)
    : QFrame(parent),
      model_(model),
      card_(model, std::move(connection), std::move(grant), std::move(bridgeExecutable)) {
    // Heard as a part of the page (a plain frame would be heard as a window).
    setAccessibleRole("velto::GrantCard", QAccessible::Grouping);
    setObjectName(QStringLiteral("grantCard"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(10);

    column->addLayout(createHeader());

    classes_ = line(13);
    materialScope_ = line(11, "muted");
    // At most three lines of titles, the last ending in "…" when there are more.
    materialTitles_ = new LineLimitedLabel(QString(), 3);
    materialTitles_->setFont(pixelFont(11));
    materialTitles_->setObjectName(QStringLiteral("materialTitles"));
    time_ = line(11, "muted");
    capabilities_ = line(11, "muted");
    for (QLabel* each : std::initializer_list<QLabel*>{classes_, materialScope_, materialTitles_,
                                                       time_, capabilities_})
        column->addWidget(each);

    createProposalSwitches();
    column->addWidget(switches_);
    // The set-up command and the configuration are made when first shown (or asked for): most
    // cards never show them, and they are a third of a card's widgets.

    connectControls();

    render();
    // Its muted lines took the tones of the look shown as they were made.
    appliedLook_ = std::pair(currentAppearance(), WorkspacePalette::muted().rgba());
}

// The status with its symbol, and the card's three buttons.
QHBoxLayout* GrantCard::createHeader() {
    auto* header = new QHBoxLayout;
    status_ = line(13, nullptr, QFont::DemiBold);
    status_->setWordWrap(false);
    setupCommand_ = disclosureButton(QStringLiteral("Setup Command"));
    configuration_ = disclosureButton(QStringLiteral("MCP JSON"));
    revoke_ = smallButton(QStringLiteral("Revoke…"));
    revoke_->setObjectName(QStringLiteral("revokeButton"));
    statusIcon_ = new QLabel;
    header->addWidget(statusIcon_);
    header->addWidget(status_);
    header->addStretch(1);
    header->addWidget(setupCommand_);
    header->addWidget(configuration_);
    header->addWidget(revoke_);
    return header;
}

// The two switches of what the agent may propose.
void GrantCard::createProposalSwitches() {
    switches_ = new QWidget;
    auto* switchColumn = new QVBoxLayout(switches_);
    switchColumn->setContentsMargins(0, 0, 0, 0);
    switchColumn->setSpacing(6);
    noteProposals_ = new QCheckBox(QStringLiteral("Allow future note proposals"));
    studyLogProposals_ = new QCheckBox(QStringLiteral("Allow future study-log proposals"));
    switchColumn->addWidget(noteProposals_);
    switchColumn->addWidget(studyLogProposals_);
    switchColumn->addWidget(fixedLine(QStringLiteral("Changing proposal permission keeps read "
                                                     "access. Existing drafts still require your "
                                                     "review."),
                                      10, "muted"));
}

// The setup command, shown by "Setup Command", below the switches.
void GrantCard::createCommandBlock() {
    commandBlock_ = new QWidget;
    commandBlock_->setObjectName(QStringLiteral("commandBlock"));
    auto* commandColumn = new QVBoxLayout(commandBlock_);
    commandColumn->setContentsMargins(0, 0, 0, 0);
    commandColumn->setSpacing(8);
    commandColumn->addWidget(fixedLine(
        QStringLiteral("Configure your compatible client's stdio MCP server with this executable "
                       "and arguments. Keep this grant scoped to the chosen classes."),
        11));
    commandText_ = codeBox();
    copyCommand_ = smallButton(QStringLiteral("Copy Launch Command"));
    grantID_ = fixedLine(QString(), 10, "muted");
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(10);
    grantID_->setFont(mono);
    commandColumn->addWidget(commandText_);
    commandColumn->addWidget(copyCommand_, 0, Qt::AlignLeft);
    commandColumn->addWidget(grantID_);
    auto* column = static_cast<QVBoxLayout*>(layout());
    column->insertWidget(column->indexOf(switches_) + 1, commandBlock_);
    // Tab reaches it after the switches, as it shows.
    setTabOrder(studyLogProposals_, commandText_);
    setTabOrder(commandText_, copyCommand_);
    connect(copyCommand_, &QPushButton::clicked, this,
            [this] { model_.host().setClipboardText(card_.command()); });
}

// The client configuration, shown by "MCP JSON", last on the card.
void GrantCard::createConfigurationBlock() {
    configurationBlock_ = new QWidget;
    configurationBlock_->setObjectName(QStringLiteral("configurationBlock"));
    auto* configurationColumn = new QVBoxLayout(configurationBlock_);
    configurationColumn->setContentsMargins(0, 0, 0, 0);
    configurationColumn->setSpacing(8);
    configurationColumn->addWidget(fixedLine(
        QStringLiteral("Paste this credential-free JSON into a compatible MCP client's local "
                       "configuration. It launches the scoped bridge over stdio and keeps the "
                       "grant UUID explicit."),
        11));
    configurationText_ = codeBox();
    copyConfiguration_ = smallButton(QStringLiteral("Copy MCP JSON"));
    configurationUnavailable_ = fixedLine(
        QStringLiteral("This app could not construct an absolute local bridge path."), 11, "muted");
    configurationColumn->addWidget(configurationText_);
    configurationColumn->addWidget(copyConfiguration_, 0, Qt::AlignLeft);
    configurationColumn->addWidget(configurationUnavailable_);
    layout()->addWidget(configurationBlock_);
    QWidget* before = commandBlock_ ? static_cast<QWidget*>(copyCommand_) : studyLogProposals_;
    setTabOrder(before, configurationText_);
    setTabOrder(configurationText_, copyConfiguration_);
    connect(copyConfiguration_, &QPushButton::clicked, this, [this] {
        if (std::optional<std::string> json = card_.configurationText())
            model_.host().setClipboardText(*json);
    });
}

// The buttons and the switches.
void GrantCard::connectControls() {
    connect(setupCommand_, &QPushButton::clicked, this, [this] {
        card_.showCommand = !card_.showCommand;
        render();
        emit blocksOpened(card_.showCommand, card_.showConfiguration);
    });
    connect(configuration_, &QPushButton::clicked, this, [this] {
        card_.showConfiguration = !card_.showConfiguration;
        render();
        emit blocksOpened(card_.showCommand, card_.showConfiguration);
    });
    connect(revoke_, &QPushButton::clicked, this, &GrantCard::openRevokeConfirmation);
    // toggled, not clicked: a switch flipped by the keyboard or by assistive technology's toggle
    // action writes too. Showing new records moves the boxes silently (render() blocks them).
    // The switch shows what the student set while its write runs, and the records once it ends.
    connect(noteProposals_, &QCheckBox::toggled, this, [this](bool on) {
        card_.setCapability(kNoteProposals.toStdString(), on, [this] { render(); });
        render();
    });
    connect(studyLogProposals_, &QCheckBox::toggled, this, [this](bool on) {
        card_.setCapability(kStudyLogProposals.toStdString(), on, [this] { render(); });
        render();
    });
}

GrantCard::~GrantCard() = default;

QMessageBox* GrantCard::revokeConfirmation() const {
    return confirmation_;
}

void GrantCard::setRecords(AgentConnection connection, AgentGrant grant) {
    card_.setRecords(std::move(connection), std::move(grant));
    render();
}

void GrantCard::openBlocks(bool command, bool configuration) {
    card_.showCommand = command;
    card_.showConfiguration = configuration;
    render();
}

void GrantCard::render() {
    const bool active = card_.isActive();
    status_->setText(card_.statusLabel());
    // A revoked grant keeps none of its controls. The card itself takes the keyboard then (it is
    // read by its grant and state); one of its controls that had the keyboard hands it over
    // before it is hidden, so the student hears the grant revoked, not the next control.
    const QString cardName = card_.cardName();
    if (accessibleName() != cardName) setAccessibleName(cardName);
    setFocusPolicy(active ? Qt::NoFocus : Qt::StrongFocus);
    if (!active && holdsKeyboard(*this)) setFocus(Qt::OtherFocusReason);
    showPart(setupCommand_, active);
    showPart(configuration_, active);
    showPart(revoke_, active);
    setupCommand_->setExpanded(card_.showCommand);
    configuration_->setExpanded(card_.showConfiguration);
    setupCommand_->setAccessibleName(
        card_.accessibleName(QStringLiteral("Show setup command for ")));
    configuration_->setAccessibleName(
        card_.accessibleName(QStringLiteral("Show MCP JSON configuration for ")));
    revoke_->setAccessibleName(card_.accessibleName(QStringLiteral("Revoke access for ")));

    classes_->setText(card_.classesLine());
    materialScope_->setText(card_.materialScopeLine());
    const std::optional<QString> titles = card_.materialTitlesLine();
    materialTitles_->setFullText(titles.value_or(QString()));
    showPart(materialTitles_, titles.has_value());
    time_->setText(card_.timeLine());
    capabilities_->setText(card_.capabilitiesLine());

    showPart(switches_, active);
    {
        const QSignalBlocker writingNotes(noteProposals_);
        const QSignalBlocker writingStudyLogs(studyLogProposals_);
        noteProposals_->setChecked(card_.capability(kNoteProposals.toStdString()));
        studyLogProposals_->setChecked(card_.capability(kStudyLogProposals.toStdString()));
    }
    const QString name = QString::fromStdString(card_.connection().name);
    noteProposals_->setAccessibleName(QStringLiteral("Allow future note proposals from ") + name);
    studyLogProposals_->setAccessibleName(QStringLiteral("Allow future study-log proposals from ") +
                                          name);

    renderCommandBlock();
    renderConfigurationBlock();
    applyStatusTone();
}

void GrantCard::renderCommandBlock() {
    const bool shown = card_.isActive() && card_.showCommand;
    if (!commandBlock_ && !shown) return;
    if (!commandBlock_) createCommandBlock();
    showPart(commandBlock_, shown);
    commandText_->setText(QString::fromStdString(card_.command()));
    copyCommand_->setAccessibleName(
        card_.accessibleName(QStringLiteral("Copy launch command for ")));
    grantID_->setText(QStringLiteral("Grant ") + card_.fullGrantID());
}

void GrantCard::renderConfigurationBlock() {
    const bool shown = card_.isActive() && card_.showConfiguration;
    if (!configurationBlock_ && !shown) return;
    if (!configurationBlock_) createConfigurationBlock();
    showPart(configurationBlock_, shown);
    const std::optional<std::string> json = card_.configurationText();
    configurationText_->setText(json ? QString::fromStdString(*json) : QString());
    showPart(configurationText_, json.has_value());
    showPart(copyConfiguration_, json.has_value());
    copyConfiguration_->setAccessibleName(
        card_.accessibleName(QStringLiteral("Copy MCP JSON configuration for ")));
    showPart(configurationUnavailable_, !json);
}

void GrantCard::makeCommandBlock() {
    if (commandBlock_) return;
    createCommandBlock();
    renderCommandBlock();
}

void GrantCard::makeConfigurationBlock() {
    if (configurationBlock_) return;
    createConfigurationBlock();
    renderConfigurationBlock();
}

void GrantCard::openRevokeConfirmation() {
    if (confirmation_) return;
    card_.confirmRevoke = true;
    auto* confirmation = new QMessageBox(window());
    confirmation->setPalette(WorkspacePalette::qtPalette(currentAppearance()));
    confirmation->setAttribute(Qt::WA_DeleteOnClose);
    confirmation->setWindowModality(Qt::WindowModal);
    confirmation->setIcon(QMessageBox::Warning);
    confirmation->setTextFormat(Qt::PlainText);
    // The title is also the headline, so it shows on desktops that hide dialog titles.
    confirmation->setWindowTitle(card_.confirmationTitle());
    confirmation->setText(card_.confirmationTitle());
    confirmation->setInformativeText(
        QStringLiteral("Existing exported context cannot be recalled. Local tools will reject "
                       "subsequent requests with this grant."));
    QPushButton* revoke =
        confirmation->addButton(QStringLiteral("Revoke Access"), QMessageBox::DestructiveRole);
    revoke->setObjectName(QStringLiteral("revokeAccess"));
    QPushButton* cancel = confirmation->addButton(QMessageBox::Cancel);
    confirmation->setDefaultButton(cancel);
    confirmation->setEscapeButton(cancel);
    // The dialog names the card's grant, which a card keeps whatever the page shows by the time
    // the student answers. The card shows it revoked at once, while the write runs, so the
    // keyboard the dialog hands back lands on the card as the revoked grant.
    connect(confirmation, &QMessageBox::buttonClicked, this,
            [this, revoke](QAbstractButton* clicked) {
                if (clicked != revoke) return;
                card_.revoke([this] { render(); });
                render();
            });
    // Closed, it hands the window back its keyboard (on the card once the grant is revoked).
    connect(confirmation, &QDialog::finished, this, [this] {
        card_.confirmRevoke = false;
        giveFocusBackTo(window());
    });
    confirmation_ = confirmation;
    confirmation->open();
}

void GrantCard::changeEvent(QEvent* event) {
    QFrame::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) applyAppearance();
}

void GrantCard::paintEvent(QPaintEvent* event) {
    paintRoundedFill(*this, inkFill(0.045f), 10);
    QFrame::paintEvent(event);
    paintFocusRing(*this, 10);
}

void GrantCard::applyAppearance() {
    // A card hears of a palette change each time it is placed in a list or taken out of one;
    // only a change of look gives it other tones.
    const std::pair<Appearance, QRgb> look{currentAppearance(), WorkspacePalette::muted().rgba()};
    if (appliedLook_ == look) return;
    appliedLook_ = look;
    for (QLabel* label : findChildren<QLabel*>())
        if (label->property(kGrantMutedProperty).toBool())
            setTextColor(*label, QPalette::WindowText, WorkspacePalette::muted());
    applyStatusTone();
}

void GrantCard::applyStatusTone() {
    const bool active = card_.isActive();
    const QColor statusTone = active ? activeGreen() : WorkspacePalette::muted();
    setTextColor(*status_, QPalette::WindowText, statusTone);
    const char* symbol = active ? "checkmark.circle.fill" : "xmark";
    const std::pair<const char*, QRgb> shown{symbol, statusTone.rgba()};
    if (statusSymbolShown_ != shown) {
        statusSymbolShown_ = shown;
        statusIcon_->setPixmap(statusSymbol(symbol, statusTone));
    }
    setTextColor(*revoke_, QPalette::ButtonText,
                 currentAppearance() == Appearance::dark ? QColor(0xFF, 0x7A, 0x70)
                                                         : QColor(0xC4, 0x2B, 0x1C));
}

}  // namespace velto
