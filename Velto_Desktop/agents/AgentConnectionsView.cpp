#include "Velto_Desktop/agents/AgentConnectionsView.h"

#include <QEvent>
#include <QFontDatabase>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <utility>

#include "Velto_Desktop/agents/GrantCard.h"
#include "Velto_Desktop/agents/model/AgentConnections.h"
#include "Velto_Desktop/agents/model/BridgeExecutable.h"
#include "Velto_Desktop/common/HeadingLabel.h"
#include "Velto_Desktop/common/PlainTextLabel.h"
#include "Velto_Desktop/common/ScrollFocus.h"
#include "Velto_Desktop/common/SymbolIcons.h"
#include "Velto_Desktop/common/SymbolMark.h"
#include "Velto_Desktop/common/WorkspacePalette.h"
#include "Velto_Desktop/model/DisplayText.h"
#include "Velto_Desktop/model/WorkspaceModel.h"

namespace velto {

namespace {

constexpr const char* kConnectionsMutedProperty = "connectionsMuted";

QLabel* text(const QString& content, int pixels, bool muted, QFont::Weight weight = QFont::Normal) {
    QLabel* label = plainTextLabel(content);
    label->setFont(pixelFont(pixels, weight));
    label->setWordWrap(true);
    if (muted) label->setProperty(kConnectionsMutedProperty, true);
    return label;
}

QWidget* makeNoConnectionsState() {
    auto* panel = new QWidget;
    panel->setObjectName(QStringLiteral("noAgentConnections"));
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(24, 28, 24, 28);
    column->setSpacing(10);
    auto* symbol = new QLabel;
    symbol->setObjectName(QStringLiteral("emptySymbol"));
    symbol->setAlignment(Qt::AlignCenter);
    QLabel* title = text(QStringLiteral("No Agent Connections"), 20, false, QFont::DemiBold);
    title->setAlignment(Qt::AlignCenter);
    QLabel* description = text(
        QStringLiteral("Create a scoped local MCP grant for a compatible client, or export a "
                       "selected class's context from its toolbar. No subscription is required "
                       "to maintain your library."),
        13, true);
    description->setAlignment(Qt::AlignCenter);
    column->addWidget(symbol);
    column->addWidget(title);
    column->addWidget(description);
    return panel;
}

QGroupBox* makeSnapshotHelp() {
    auto* box = new QGroupBox(QStringLiteral("Use a class snapshot with Grok Bot"));
    box->setObjectName(QStringLiteral("snapshotHelp"));
    auto* lines = new QVBoxLayout(box);
    lines->setContentsMargins(8, 8, 8, 8);
    lines->setSpacing(10);
    lines->addWidget(text(QStringLiteral("Select a class and choose Export Class Context. Review "
                                         "the materials, dates, and exported context.md, then "
                                         "attach that file in Grok Bot using Attach files."),
                          13, true));
    lines->addWidget(text(QStringLiteral("Ask for the exact Velto citation and open it on this "
                                         "computer to check the answer. End-to-end retrieval in "
                                         "Grok Bot is awaiting verification."),
                          11, true));
    lines->addWidget(text(
        QStringLiteral("For an MCP-capable client such as OpenAI Dots or Claude Duet, open MCP "
                       "JSON on the matching grant and copy the credential-free stdio "
                       "configuration. Velto records the client label and verification time "
                       "after its first successful scoped read."),
        11, true));
    return box;
}

// The button of the page's one action, filled with the accent colour.
void makeProminent(QPushButton& button) {
    const QColor accent = WorkspacePalette::accent();
    button.setStyleSheet(
        QStringLiteral("QPushButton { background: %1; color: %2; border: none;"
                       " border-radius: 6px; padding: 6px 14px; font-weight: 600; }"
                       "QPushButton:pressed { background: %3; }")
            .arg(accent.name(),
                 accent.lightnessF() > 0.6 ? QStringLiteral("#161A1A") : QStringLiteral("#FFFFFF"),
                 accent.darker(115).name()));
    button.setIcon(SymbolIcons::icon(
        "plus", accent.lightnessF() > 0.6 ? QColor(0x16, 0x1A, 0x1A) : QColor(Qt::white)));
}

}  // namespace

AgentConnectionsView::AgentConnectionsView(WorkspaceModel& model, QWidget* parent)
    : AgentConnectionsView(model, installedBridgeExecutablePath(), parent) {}

AgentConnectionsView::AgentConnectionsView(WorkspaceModel& model, std::string bridgeExecutable,
                                           QWidget* parent)
    : QWidget(parent), model_(model), bridgeExecutable_(std::move(bridgeExecutable)) {
    setWindowTitle(QStringLiteral("Agent Connections"));
    scroll_ = new QScrollArea;
    passFocusToContent(*scroll_);
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scroll_);

    // The column, at most 1000 wide, centred in the page.
    auto* page = new QWidget;
    auto* centring = new QHBoxLayout(page);
    centring->setContentsMargins(0, 0, 0, 0);
    auto* columnHolder = new QWidget;
    columnHolder->setMaximumWidth(kColumnWidth);
    centring->addStretch(0);
    centring->addWidget(columnHolder, 1);
    centring->addStretch(0);
    column_ = new QVBoxLayout(columnHolder);
    column_->setContentsMargins(28, 28, 28, 28);
    column_->setSpacing(22);

    heading_ = new HeadingLabel(QStringLiteral("Choose what your agents can see."));
    heading_->setFont(pixelFont(26, QFont::Bold));
    heading_->setWordWrap(true);
    heading_->setObjectName(QStringLiteral("heading"));
    column_->addWidget(heading_);
    column_->addWidget(text(QStringLiteral("Velto keeps the source context. Each local agent "
                                           "connection receives an explicit class scope. A "
                                           "snapshot export is a separate, deliberate sharing "
                                           "route."),
                            17, true));

    newGrant_ = new QPushButton(QStringLiteral("New Local Agent Grant…"));
    newGrant_->setObjectName(QStringLiteral("newAgentGrant"));
    newGrant_->setAutoDefault(false);
    auto* buttonRow = new QHBoxLayout;
    buttonRow->addWidget(newGrant_);
    buttonRow->addStretch(1);
    column_->addLayout(buttonRow);

    emptyState_ = makeNoConnectionsState();
    column_->addWidget(emptyState_);
    auto* boxes = new QWidget;
    boxes->setObjectName(QStringLiteral("connectionBoxes"));
    boxColumn_ = new QVBoxLayout(boxes);
    boxColumn_->setContentsMargins(0, 0, 0, 0);
    boxColumn_->setSpacing(22);
    column_->addWidget(boxes);

    snapshotHelp_ = makeSnapshotHelp();
    column_->addWidget(snapshotHelp_);
    closingNote_ = text(QStringLiteral("Revocation prevents future local tool requests. It cannot "
                                       "recall context already sent to an external agent. "
                                       "Connection secrets are not included in exports; the "
                                       "local stdio bridge does not require provider "
                                       "credentials."),
                        11, true);
    closingNote_->setObjectName(QStringLiteral("closingNote"));
    column_->addWidget(closingNote_);
    column_->addStretch(1);
    scroll_->setWidget(page);

    connect(newGrant_, &QPushButton::clicked, this,
            [this] { model_.setPresentedEditor(WorkspaceEditor::NewAgentGrant{}); });
    connect(&model_, &WorkspaceModel::changed, this, [this](WorkspaceModel::Field field) {
        if (field == WorkspaceModel::Field::state) render();
    });
    // More cards come as the student nears the end of those built, and while those built do
    // not reach a screen below the view (the range changes once the new cards are laid out).
    QScrollBar* bar = scroll_->verticalScrollBar();
    connect(bar, &QScrollBar::valueChanged, this, [this] { showMoreNearTheEnd(); });
    connect(bar, &QScrollBar::rangeChanged, this, [this] { showMoreNearTheEnd(); });
    render();
    applyAppearance();
    QTimer::singleShot(0, this, [this] { showMoreNearTheEnd(); });
}

AgentConnectionsView::~AgentConnectionsView() = default;

GrantCard* AgentConnectionsView::card(const Uuid& grantID) const {
    auto found = cards_.find(grantID);
    return found == cards_.end() ? nullptr : found->second;
}

std::vector<GrantCard*> AgentConnectionsView::cards(int boxIndex) const {
    std::vector<GrantCard*> inBox;
    for (const Uuid& grantID : shown_.at(static_cast<std::size_t>(boxIndex)).second)
        inBox.push_back(card(grantID));
    return inBox;
}

QGroupBox* AgentConnectionsView::makeBox() {
    auto* box = new QGroupBox;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(8, 8, 8, 8);
    column->setSpacing(12);
    auto* header = new QHBoxLayout;
    auto* symbol = new GlyphMark(QStringLiteral(">_"));
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(13);
    mono.setBold(true);
    symbol->setFont(mono);
    QLabel* name = text(QString(), 15, false, QFont::DemiBold);
    name->setObjectName(QStringLiteral("connectionName"));
    QLabel* transport = text(QString(), 11, true);
    transport->setObjectName(QStringLiteral("transport"));
    transport->setWordWrap(false);
    header->addWidget(symbol);
    header->addWidget(name, 1);
    header->addWidget(transport);
    column->addLayout(header);
    QLabel* client = text(QString(), 11, true);
    client->setObjectName(QStringLiteral("clientVersion"));
    QLabel* interoperability = text(QString(), 11, true);
    interoperability->setObjectName(QStringLiteral("interoperability"));
    column->addWidget(client);
    column->addWidget(interoperability);
    return box;
}

void AgentConnectionsView::render() {
    const std::shared_ptr<const ContextState> previous =
        std::exchange(document_, model_.stateSnapshot());
    // A card names the classes, terms and materials of its grant: when any of them changed,
    // every card draws itself again.
    const bool namesChanged =
        !previous || (previous != document_ && (previous->classes != document_->classes ||
                                                previous->terms != document_->terms ||
                                                previous->materials != document_->materials));
    const std::vector<ListedConnection> sections = listedConnections(*document_);
    CardLayout layout = layoutWithinBudget(sections);
    emptyState_->setVisible(sections.empty());

    // The same connections and grants in the same order: only their texts change. A list that
    // only grew (the next batch) keeps its boxes and cards and gets the new ones added: moving
    // a card to a new box would restyle all of it.
    const bool grew = extendsShown(layout);
    if (layout != shown_ && !grew) takeDownBoxes(layout);
    if (layout != shown_) buildBoxes(sections, std::move(layout));
    showTexts(sections, namesChanged);
}

// What is built: the boxes and cards in page order, up to the budget the scrolling has reached,
// so a library of many grants costs what is on screen. Notes whether that is all of them.
AgentConnectionsView::CardLayout AgentConnectionsView::layoutWithinBudget(
    const std::vector<ListedConnection>& sections) {
    CardLayout layout;
    std::size_t built = 0;
    std::size_t total = 0;
    for (const ListedConnection& section : sections) {
        total += 1 + section.grants.size();
        if (built >= cardBudget_) continue;
        ++built;
        std::vector<Uuid> grantIDs;
        for (const AgentGrant* grant : section.grants) {
            if (built >= cardBudget_) break;
            grantIDs.push_back(grant->id);
            ++built;
        }
        layout.emplace_back(section.connection->id, std::move(grantIDs));
    }
    complete_ = built == total;
    return layout;
}

// Every box goes; the cards of grants still in `layout` stay for the new boxes.
void AgentConnectionsView::takeDownBoxes(const CardLayout& layout) {
    std::map<Uuid, GrantCard*> kept;
    for (const auto& [connectionID, grantIDs] : layout) {
        for (const Uuid& grantID : grantIDs) {
            auto existing = cards_.find(grantID);
            if (existing != cards_.end()) {
                kept.emplace(grantID, existing->second);
                cards_.erase(existing);
            }
        }
    }
    // Cards of grants no longer shown go with their old boxes; kept ones move over.
    for (auto& [grantID, card] : kept) card->setParent(this);
    for (QGroupBox* box : boxes_) {
        boxColumn_->removeWidget(box);
        box->hide();
        box->deleteLater();
    }
    boxes_.clear();
    cards_ = std::move(kept);
    shown_.clear();
}

// The boxes and cards of `layout` not built yet, in page order.
void AgentConnectionsView::buildBoxes(const std::vector<ListedConnection>& sections,
                                      CardLayout layout) {
    for (std::size_t index = 0; index < layout.size(); ++index) {
        const ListedConnection& section = sections[index];
        const bool newBox = index >= boxes_.size();
        QGroupBox* box = newBox ? makeBox() : boxes_[index];
        box->setObjectName(QString::fromStdString(section.connection->id.string()));
        auto* boxLayout = static_cast<QVBoxLayout*>(box->layout());
        const std::size_t builtCards = newBox ? 0 : shown_[index].second.size();
        for (std::size_t g = builtCards; g < layout[index].second.size(); ++g) {
            const AgentGrant& grant = *section.grants[g];
            GrantCard*& card = cards_[grant.id];
            if (!card) card = new GrantCard(model_, *section.connection, grant, bridgeExecutable_);
            boxLayout->addWidget(card);
            card->show();
        }
        if (!newBox) continue;
        boxColumn_->addWidget(box);
        boxes_.push_back(box);
    }
    shown_ = std::move(layout);
    // The new boxes take the page's tones; a card sets its own as it draws itself. (Each
    // label's palette set again costs a style pass, so the kept ones are left alone.)
    applyAppearance();
}

// The texts of every box, and the cards whose records changed.
void AgentConnectionsView::showTexts(const std::vector<ListedConnection>& sections,
                                     bool namesChanged) {
    for (std::size_t index = 0; index < boxes_.size(); ++index) {
        const AgentConnection& connection = *sections[index].connection;
        QGroupBox* box = boxes_[index];
        box->findChild<QLabel*>(QStringLiteral("connectionName"))
            ->setText(QString::fromStdString(connection.name));
        box->findChild<QLabel*>(QStringLiteral("transport"))
            ->setText(transportLine(connection.mode));
        auto* client = box->findChild<QLabel*>(QStringLiteral("clientVersion"));
        // The client names itself: an agent's text, its invisible characters shown as marks.
        client->setText(agentText(connection.clientVersion.value_or(Text()).str()));
        client->setVisible(connection.clientVersion.has_value());
        box->findChild<QLabel*>(QStringLiteral("interoperability"))
            ->setText(interoperabilityLine(connection.verifiedAt));
        // Otherwise only a card whose records changed draws itself again.
        for (std::size_t g = 0; g < shown_[index].second.size(); ++g) {
            const AgentGrant& grant = *sections[index].grants[g];
            GrantCard* card = cards_.at(grant.id);
            if (!namesChanged && card->card().grant() == grant &&
                card->card().connection() == connection)
                continue;
            card->setRecords(connection, grant);
        }
    }
}

bool AgentConnectionsView::extendsShown(const CardLayout& layout) const {
    if (layout.size() < shown_.size()) return false;
    for (std::size_t index = 0; index < shown_.size(); ++index) {
        const auto& [connectionID, grantIDs] = shown_[index];
        const std::vector<Uuid>& now = layout[index].second;
        if (layout[index].first != connectionID || now.size() < grantIDs.size() ||
            !std::equal(grantIDs.begin(), grantIDs.end(), now.begin()))
            return false;
    }
    return true;
}

void AgentConnectionsView::showMore() {
    if (complete_) return;
    cardBudget_ += kCardBatch;
    render();
    // Once laid out, the new cards may still end above a screen below the view (then the
    // scroll range may not change at all).
    QTimer::singleShot(0, this, [this] { showMoreNearTheEnd(); });
}

void AgentConnectionsView::showMoreNearTheEnd() {
    const QScrollBar* bar = scroll_->verticalScrollBar();
    if (bar->value() + scroll_->viewport()->height() >= bar->maximum()) showMore();
}

void AgentConnectionsView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) applyAppearance();
}

void AgentConnectionsView::applyAppearance() {
    for (QLabel* label : findChildren<QLabel*>()) {
        if (!label->property(kConnectionsMutedProperty).toBool()) continue;
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, WorkspacePalette::muted());
        label->setPalette(palette);
    }
    if (auto* symbol = emptyState_->findChild<QLabel*>(QStringLiteral("emptySymbol")))
        symbol->setPixmap(
            SymbolIcons::icon("point.3.connected.trianglepath.dotted", WorkspacePalette::muted())
                .pixmap(44, 44));
    makeProminent(*newGrant_);
}

}  // namespace velto
