/*
 * Builds a page of stored agent connections as a list of lists: each connection becomes a box, and
 * each box lists its grants as cards. Both lists receive keys and callbacks, and widgets are made
 * when a list asks for one. A change of the model's state runs render, which takes the new
 * document, hands the outer list its rows, then passes the new records to the boxes already built.
 * Those records are pointers into document_, so they are valid only while that document is held.
 */
#include "Velto_Desktop/agents/AgentConnectionsView.h"

#include <QEvent>
#include <QFontDatabase>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>

#include "Velto_Desktop/agents/GrantCard.h"
#include "Velto_Desktop/agents/model/AgentConnections.h"
#include "Velto_Desktop/agents/model/BridgeExecutable.h"
#include "Velto_Desktop/common/HeadingLabel.h"
#include "Velto_Desktop/common/PlainTextLabel.h"
#include "Velto_Desktop/common/RowList.h"
#include "Velto_Desktop/common/ScrollFocus.h"
#include "Velto_Desktop/common/SymbolIcons.h"
#include "Velto_Desktop/common/SymbolMark.h"
#include "Velto_Desktop/common/WorkspacePalette.h"
#include "Velto_Desktop/model/DisplayText.h"
#include "Velto_Desktop/model/WorkspaceModel.h"

namespace velto {

namespace {

// Marks the labels that take the muted colour, so that they can be found and recoloured when the
// appearance changes.
constexpr const char* kConnectionsMutedProperty = "connectionsMuted";
// Guesses of the height of what is not built yet: a connection box's lines above its cards,
// and an active and a revoked card (its blocks closed). Only the scroll bar reads them before
// the boxes and cards near the view are measured.
constexpr int kBoxLinesGuess = 100;
constexpr int kActiveCardGuess = 215;
constexpr int kRevokedCardGuess = 150;
constexpr int kCardSpacing = 12;
constexpr int kBoxSpacing = 22;

// The label has no parent yet; the layout it is added to gives it one. `muted` only marks it: the
// colour comes from a later call of tintMutedLabels, so a muted label created after the last such
// call keeps the ordinary text colour until the next one.
QLabel* text(const QString& content, int pixels, bool muted, QFont::Weight weight = QFont::Normal) {
    QLabel* label = plainTextLabel(content);
    label->setFont(pixelFont(pixels, weight));
    label->setWordWrap(true);
    if (muted) label->setProperty(kConnectionsMutedProperty, true);
    return label;
}

// Gives the muted labels in `root` the page's muted colour.
void tintMutedLabels(QWidget& root) {
    // The search goes through all descendants, so a call on the page also reaches the labels in
    // boxes that are built at that moment.
    for (QLabel* label : root.findChildren<QLabel*>()) {
        if (!label->property(kConnectionsMutedProperty).toBool()) continue;
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, WorkspacePalette::muted());
        label->setPalette(palette);
    }
}

// The symbol is left empty here, because its picture has the muted colour drawn into it;
// applyAppearance finds the label by its object name and fills it. render shows the panel only
// while no connection is listed.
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
    // Lightness is the mean of the largest and smallest colour component: #66CCFF gives (102 +
    // 255) / 2 / 255 = 0.7, above 0.6, and gets dark text, while #0066CC gives 0.4 and gets white.
    // The style sheet holds fixed colours, so this has to run again when the accent changes.
    const QColor accent = WorkspacePalette::accent();
    button.setStyleSheet(
        QStringLiteral("QPushButton { background: %1; color: %2; border: none;"
                       " border-radius: 6px; padding: 6px 14px; font-weight: 600; }"
                       "QPushButton:pressed { background: %3; }")
            .arg(accent.name(),
                 accent.lightnessF() > 0.6 ? QStringLiteral("#161A1A") : QStringLiteral("#FFFFFF"),
                 accent.darker(115).name()));
    // The icon is a drawn picture that the style sheet's text colour does not reach, so the same
    // threshold is applied again; the two tests have to stay alike or the plus and the words would
    // differ.
    button.setIcon(SymbolIcons::icon(
        "plus", accent.lightnessF() > 0.6 ? QColor(0x16, 0x1A, 0x1A) : QColor(Qt::white)));
}

}  // namespace

// A connection's box: its header, client and interoperability lines, and the list of its
// grants' cards. A refresh shows the connection anew in it and keeps the cards of the grants
// that stay, with their open blocks and the keyboard on them.
class ConnectionBox : public QGroupBox {
  public:
    ConnectionBox(AgentConnectionsView& view, const QString& connectionKey);

    const QString& key() const { return key_; }
    RowList* grantList() const { return grants_; }
    // The card of a grant, when it is built.
    GrantCard* card(const Uuid& grantID) const;
    std::vector<GrantCard*> cards() const;
    // Shows `section`'s grants; every card draws itself again when the names cards show
    // changed, otherwise only those whose records changed.
    void showGrants(const ListedConnection& section, bool namesChanged);

    // The page's drawing this box last showed.
    std::uint64_t shown = 0;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    AgentConnectionsView& view_;
    QString key_;
    RowList* grants_;
    // The connection and grants shown, pointing into the page's document.
    ListedConnection section_;
};

// Builds the box with empty labels; showConnection fills them and finds them by the object names
// set here, so a name changed here has to change there too. makeBox has the box filled right after
// this.
ConnectionBox::ConnectionBox(AgentConnectionsView& view, const QString& connectionKey)
    : view_(view), key_(connectionKey) {
    setObjectName(connectionKey);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(8, 8, 8, 8);
    column->setSpacing(kCardSpacing);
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
    grants_ = new RowList;
    grants_->setObjectName(QStringLiteral("grantCards"));
    grants_->setItemNouns(QStringLiteral("grant"), QStringLiteral("grants"));
    grants_->setSpacing(kCardSpacing);
    column->addWidget(grants_);
    // A box may be built on a scroll, long after the page was last tinted, so it tints its own
    // labels.
    tintMutedLabels(*this);
}

// The frame the desktop style gives a group box, a faint line round a faint shade, painted here:
// the style stretches an image over the whole box, which for a box of cards made the largest
// part of a scroll step's painting, and the window waited for it.
void ConnectionBox::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor line = WorkspacePalette::ink();
    line.setAlphaF(0.1f);
    painter.setPen(line);
    painter.setBrush(QColor(0, 0, 0, 3));
    // The half pixels put the one-pixel line in the middle of a pixel row, which keeps it sharp.
    // In a box 400 wide it runs from 1.5 to 399.5 and so covers the second pixel from the left and
    // the last one on the right.
    painter.drawRoundedRect(QRectF(rect()).adjusted(1.5, 1.5, -0.5, -0.5), 3, 3);
}

// The key has to be spelled as showGrants spells it. The cast holds because the list's make
// callback creates nothing but grant cards, and null stays null through it.
GrantCard* ConnectionBox::card(const Uuid& grantID) const {
    return static_cast<GrantCard*>(grants_->row(qt(grantID.string())));
}

std::vector<GrantCard*> ConnectionBox::cards() const {
    std::vector<GrantCard*> built;
    for (QWidget* row : grants_->builtRows()) built.push_back(static_cast<GrantCard*>(row));
    return built;
}

void ConnectionBox::showGrants(const ListedConnection& section, bool namesChanged) {
    // Stored before anything else: the callbacks below read section_ by index when the list calls
    // them, which may be during setRows or much later on a scroll. The pointers in it replace
    // those into the earlier document.
    section_ = section;
    const QString listName = QStringLiteral("Grants of ") + qt(section_.connection->name);
    if (grants_->accessibleName() != listName) grants_->setAccessibleName(listName);
    RowList::Rows rows;
    rows.keys.reserve(section_.grants.size());
    for (const AgentGrant* grant : section_.grants) rows.keys.push_back(qt(grant->id));
    rows.make = [this](std::size_t index) {
        const AgentGrant& grant = *section_.grants[index];
        auto* card =
            new GrantCard(view_.model_, *section_.connection, grant, view_.bridgeExecutable_);
        const QString grantKey = qt(grant.id);
        // Reopened before the signal below is connected: whatever opening a block emits, the
        // handler cannot change the hash while this iterator is in use. A grant without an entry
        // keeps the card's initial state.
        if (const auto open = view_.openBlocks_.find(grantKey); open != view_.openBlocks_.end())
            card->openBlocks(open->command, open->configuration);
        QObject::connect(card, &GrantCard::blocksOpened, &view_,
                         [&view = view_, grantKey](bool command, bool configuration) {
                             // Only grants with something open have an entry. Opening the command
                             // block alone stores {true, false}; a later report of false for both
                             // removes the entry.
                             if (command || configuration)
                                 view.openBlocks_.insert(grantKey, {command, configuration});
                             else
                                 view.openBlocks_.remove(grantKey);
                         });
        return card;
    };
    rows.update = [this, namesChanged](QWidget& row, std::size_t index) {
        auto& card = static_cast<GrantCard&>(row);
        const AgentGrant& grant = *section_.grants[index];
        // Records are compared by value, so equal records at a new address in the new document
        // leave the card untouched, unless the names it shows have changed.
        if (namesChanged || !(card.card().grant() == grant) ||
            !(card.card().connection() == *section_.connection))
            card.setRecords(*section_.connection, grant);
        return true;
    };
    rows.name = [this](std::size_t index) {
        return GrantCardModel(view_.model_, *section_.connection, *section_.grants[index],
                              view_.bridgeExecutable_)
            .cardName();
    };
    rows.estimate = [this](std::size_t index, int) {
        return section_.grants[index]->isActive() ? kActiveCardGuess : kRevokedCardGuess;
    };
    // A connection without grants shows its lines only.
    grants_->setVisible(!section_.grants.empty());
    grants_->setRows(std::move(rows));
}

AgentConnectionsView::AgentConnectionsView(WorkspaceModel& model, QWidget* parent)
    : AgentConnectionsView(model, installedBridgeExecutablePath(), parent) {}

// Builds the fixed parts once, top to bottom. render comes after them because it fills the list
// and shows or hides the empty state, and applyAppearance needs the button and the symbol's panel
// to exist.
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
    // Only the middle has a stretch factor, so it takes the whole width until its maximum; what is
    // left goes to the two sides. At 1400 wide the column gets 1000 with 200 on each side, at 800
    // it gets all 800.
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
    connections_ = new RowList;
    connections_->setObjectName(QStringLiteral("connectionBoxes"));
    connections_->setAccessibleName(QStringLiteral("Agent connections"));
    connections_->setItemNouns(QStringLiteral("connection"), QStringLiteral("connections"));
    connections_->setSpacing(kBoxSpacing);
    // The arrow keys walk the cards of a box; Tab goes on to the next box.
    connections_->setArrowKeysWalkRows(false);
    column_->addWidget(connections_);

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
    render();
    applyAppearance();
}

AgentConnectionsView::~AgentConnectionsView() = default;

int AgentConnectionsView::connectionBoxCount() const {
    return static_cast<int>(connections_->count());
}

QGroupBox* AgentConnectionsView::connectionBox(int index) const {
    return static_cast<ConnectionBox*>(connections_->row(static_cast<std::size_t>(index)));
}

RowList* AgentConnectionsView::grantList(int boxIndex) const {
    auto* box = static_cast<ConnectionBox*>(connectionBox(boxIndex));
    return box ? box->grantList() : nullptr;
}

// The page has no index from a grant to its box, so the built boxes are asked in turn. A grant in
// a box that is not built is not found, although the library has it.
GrantCard* AgentConnectionsView::card(const Uuid& grantID) const {
    for (QWidget* built : connections_->builtRows())
        if (GrantCard* found = static_cast<ConnectionBox*>(built)->card(grantID)) return found;
    return nullptr;
}

std::vector<GrantCard*> AgentConnectionsView::cards(int boxIndex) const {
    auto* box = static_cast<ConnectionBox*>(connectionBox(boxIndex));
    return box ? box->cards() : std::vector<GrantCard*>{};
}

// A new box has `shown` at 0 while drawn_ is at least 1 by the time the list asks for one, so
// showSection cannot take it for up to date and fills it before it is returned.
ConnectionBox* AgentConnectionsView::makeBox(std::size_t index) {
    const ListedConnection& section = sections_[index];
    auto* box = new ConnectionBox(*this, qt(section.connection->id.string()));
    showSection(*box, section);
    return box;
}

// The order matters: the counter, the names flag and the sections are all replaced before the list
// gets its rows, because setRows can call makeBox, which reads all three. The first draw counts as
// a change of names; drawing the same document again does not, and skips the comparisons.
void AgentConnectionsView::render() {
    // The earlier document is held until the end of the method: until showGrants gives them new
    // records, the boxes that stay still point into it.
    const std::shared_ptr<const ContextState> previous =
        std::exchange(document_, model_.stateSnapshot());
    ++drawn_;
    // A card names the classes, terms and materials of its grant: when any of them changed,
    // every card draws itself again.
    namesChanged_ =
        !previous || (previous != document_ && (previous->classes != document_->classes ||
                                                previous->terms != document_->terms ||
                                                previous->materials != document_->materials));
    sections_ = listedConnections(*document_);
    emptyState_->setVisible(sections_.empty());

    RowList::Rows rows;
    rows.keys.reserve(sections_.size());
    for (const ListedConnection& section : sections_)
        rows.keys.push_back(qt(section.connection->id));
    rows.make = [this](std::size_t index) { return makeBox(index); };
    rows.name = [this](std::size_t index) { return qt(sections_[index].connection->name); };
    // Guessed once per document: the list asks again at each width.
    std::vector<int> guesses;
    guesses.reserve(sections_.size());
    for (const ListedConnection& section : sections_) {
        // A connection with two active grants and one revoked gives 100 + 2 × (12 + 215) + (12 +
        // 150) = 716. The sum is 64 bits wide so that a very large number of grants cannot
        // overflow it before the limit below.
        std::int64_t height = kBoxLinesGuess;
        for (const AgentGrant* grant : section.grants)
            height += kCardSpacing + (grant->isActive() ? kActiveCardGuess : kRevokedCardGuess);
        // Qt lets no widget grow taller than QWIDGETSIZE_MAX, 16777215; about 73,900 active grants
        // in one connection would reach it.
        guesses.push_back(int(std::min<std::int64_t>(height, QWIDGETSIZE_MAX)));
    }
    rows.estimate = [guesses = std::move(guesses)](std::size_t index, int) {
        return guesses[index];
    };
    connections_->setRows(std::move(rows));
    // The boxes kept show the new records once the list has kept its place in view, so that
    // each list of cards then keeps its own.
    for (QWidget* built : connections_->builtRows()) {
        auto* box = static_cast<ConnectionBox*>(built);
        // A box can have moved within the list, so its record is looked up by key; one whose key
        // is no longer listed is skipped.
        if (const std::optional<std::size_t> index = connections_->indexOf(box->key()))
            showSection(*box, sections_[*index]);
    }
}

void AgentConnectionsView::showSection(ConnectionBox& box, const ListedConnection& section) {
    // Stops a box from being filled twice in one render. When drawn_ goes from 4 to 5, a box made
    // during setRows is marked 5 and skipped by render's loop, while a kept box still at 4 is
    // filled and marked 5.
    if (box.shown == drawn_) return;
    box.shown = drawn_;
    showConnection(&box, *section.connection);
    box.showGrants(section, namesChanged_);
}

// The texts of a box.
void AgentConnectionsView::showConnection(QGroupBox* box, const AgentConnection& connection) {
    box->findChild<QLabel*>(QStringLiteral("connectionName"))
        ->setText(QString::fromStdString(connection.name));
    box->findChild<QLabel*>(QStringLiteral("transport"))->setText(transportLine(connection.mode));
    auto* client = box->findChild<QLabel*>(QStringLiteral("clientVersion"));
    // The client names itself: an agent's text, its invisible characters shown as marks.
    client->setText(agentText(connection.clientVersion.value_or(Text()).str()));
    client->setVisible(connection.clientVersion.has_value());
    box->findChild<QLabel*>(QStringLiteral("interoperability"))
        ->setText(interoperabilityLine(connection.verifiedAt));
}

void AgentConnectionsView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The colours set in answer go to child widgets, not to the page itself, so they do not bring
    // this event back here.
    if (event->type() == QEvent::PaletteChange) applyAppearance();
}

// Renews the colours that are stored in palettes, a style sheet and a picture. A box's frame needs
// nothing here because it asks for the ink colour each time it paints.
void AgentConnectionsView::applyAppearance() {
    tintMutedLabels(*this);
    if (auto* symbol = emptyState_->findChild<QLabel*>(QStringLiteral("emptySymbol")))
        symbol->setPixmap(
            SymbolIcons::icon("point.3.connected.trianglepath.dotted", WorkspacePalette::muted())
                .pixmap(44, 44));
    makeProminent(*newGrant_);
}

}  // namespace velto
