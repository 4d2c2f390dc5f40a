#include "Velto_Desktop/agents/ProposalReviewView.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QEvent>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTextDocument>
#include <QVBoxLayout>
#include <algorithm>
#include <functional>
#include <unordered_map>
#include <unordered_set>

#include "Velto_Desktop/common/AccessibleRole.h"
#include "Velto_Desktop/common/FlowCitationLinks.h"
#include "Velto_Desktop/common/FocusRing.h"
#include "Velto_Desktop/common/FullTextOnRequest.h"
#include "Velto_Desktop/common/HeadingLabel.h"
#include "Velto_Desktop/common/KeyboardHandOff.h"
#include "Velto_Desktop/common/MatchingEnds.h"
#include "Velto_Desktop/common/PlainTextLabel.h"
#include "Velto_Desktop/common/RetiredWidget.h"
#include "Velto_Desktop/common/RowList.h"
#include "Velto_Desktop/common/ScrollFocus.h"
#include "Velto_Desktop/common/SymbolIcons.h"
#include "Velto_Desktop/common/SymbolMark.h"
#include "Velto_Desktop/common/WorkspacePalette.h"
#include "Velto_Desktop/model/DisplayText.h"
#include "Velto_Desktop/model/WorkspaceModel.h"

namespace velto {

namespace {

constexpr const char* kRejectName = "reject";
constexpr const char* kAcceptName = "accept";
constexpr const char* kCreatedAtName = "createdAt";
// What a card shows above its date and decisions, which a pending card changed by another writer
// shows anew in place.
constexpr const char* kCardTextsName = "cardTexts";
constexpr int kFullTextHeight = 320;

template <class Widget>
Widget* tinted(Widget* label, const QColor& color, const QFont& font) {
    // Both roles: inside a card the labels take the card's base background, and with it the
    // text role for their foreground.
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    label->setPalette(palette);
    label->setFont(font);
    return label;
}

QLabel* wrapped(QLabel* label) {
    label->setWordWrap(true);
    label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return label;
}

// The whole of a long body in a scrolling box of its own, as high as the body at the box's width
// up to kFullTextHeight.
class FullTextBox : public QPlainTextEdit {
  public:
    explicit FullTextBox(const QString& body) : body_(body) {
        setObjectName(QStringLiteral("fullText"));
        setAccessibleName(QStringLiteral("Full proposal text"));
        setReadOnly(true);
        setPlainText(body);
        QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override {
        // Kept for the last width asked: the layouts ask it again and again, and a line of the
        // largest body takes a while to measure.
        if (measured_.width != width) measured_ = {width, textHeight(width)};
        return measured_.height;
    }
    QSize sizeHint() const override {
        return {QPlainTextEdit::sizeHint().width(), heightForWidth(width())};
    }

  protected:
    void changeEvent(QEvent* event) override {
        if (event->type() == QEvent::FontChange) measured_ = {};
        QPlainTextEdit::changeEvent(event);
    }

  private:
    int textHeight(int width) const {
        const QFontMetrics metrics(font());
        const int chrome =
            2 * frameWidth() + 2 * static_cast<int>(document()->documentMargin()) + 4;
        int lines = 0;
        for (const QString& line : body_.split(QChar(u'\n'))) {
            lines +=
                std::max(1, (metrics.horizontalAdvance(line) + width - 1) / std::max(1, width));
            if (lines * metrics.lineSpacing() + chrome >= kFullTextHeight) return kFullTextHeight;
        }
        return lines * metrics.lineSpacing() + chrome;
    }

    QString body_;
    struct HeightAt {
        int width = -1;
        int height = 0;
    };
    mutable HeightAt measured_;
};

// The body, or for a long one its preview and "Show Full Text", which puts the whole body in
// a scrolling box of its own (`showWhole` is called then): laying out an agent's largest body in
// a label would hold up the page's first paint for the whole list. `shownWhole`: the student
// asked for it before, on a card built earlier.
void addBody(QVBoxLayout* column, const ProposalRowText& text, bool shownWhole,
             std::function<void()> showWhole) {
    if (!text.bodyPreview) {
        column->addWidget(wrapped(plainTextLabel(text.body, nullptr, TextSelection::selectable)));
        return;
    }
    if (shownWhole) {
        column->addWidget(new FullTextBox(text.body));
        return;
    }
    QLabel* preview =
        wrapped(plainTextLabel(*text.bodyPreview, nullptr, TextSelection::selectable));
    preview->setObjectName(QStringLiteral("bodyPreview"));
    auto* more = new QPushButton(QStringLiteral("Show Full Text"));
    more->setObjectName(QStringLiteral("showFullText"));
    more->setFlat(true);
    more->setAutoDefault(false);
    more->setCursor(Qt::PointingHandCursor);
    more->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 0; color: %1; }")
                            .arg(WorkspacePalette::accent().name()));
    addShownWholeOnRequest(
        *column, preview, more, [body = text.body] { return new FullTextBox(body); },
        std::move(showWhole));
}

QWidget* makeNoProposalsState() {
    auto* panel = new QWidget;
    panel->setObjectName(QStringLiteral("noProposals"));
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(24, 48, 24, 48);
    column->setSpacing(10);
    auto* symbol = new QLabel;
    symbol->setPixmap(SymbolIcons::icon("checkmark.bubble", WorkspacePalette::muted()).pixmap(44));
    symbol->setAlignment(Qt::AlignCenter);
    QLabel* title = plainTextLabel(QStringLiteral("No Proposals to Review"));
    title->setFont(pixelFont(20, QFont::DemiBold));
    title->setAlignment(Qt::AlignCenter);
    QLabel* description = wrapped(plainTextLabel(QStringLiteral(
        "A connection with proposal permission can suggest a note or study log. You can also "
        "manually save a selected agent answer in class history.")));
    tinted(description, WorkspacePalette::muted(), pixelFont(13));
    description->setAlignment(Qt::AlignCenter);
    column->addStretch(1);
    column->addWidget(symbol);
    column->addWidget(title);
    column->addWidget(description);
    column->addStretch(2);
    return panel;
}

}  // namespace

// "Reject" or "Accept into Class History". A decision takes a whole click: the second press of
// a double click lands on whatever took the decided card's place, which the student never
// chose, and decides nothing.
class DecisionButton : public QPushButton {
  public:
    using QPushButton::QPushButton;

  protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override { event->accept(); }
};

// One proposal's card. It takes the keyboard (after a decision the keyboard lands on a card,
// never on another card's decision) and shows a ring while it has it; screen readers hear a
// panel named after the proposal and described by its body.
class ProposalCard : public QFrame {
    Q_OBJECT

  public:
    explicit ProposalCard(const ProposalRowText& text) {
        setAccessibleRole("velto::ProposalCard", QAccessible::Grouping);
        setFocusPolicy(Qt::StrongFocus);
        showNames(text);
    }

    // Each is set only when it changes: a setting is heard as a change.
    void showNames(const ProposalRowText& text) {
        const QString name = text.title + QStringLiteral(", from ") + text.agentIdentity +
                             QStringLiteral(", ") + text.classLabel + QStringLiteral(", ") +
                             text.stateLabel;
        if (accessibleName() != name) setAccessibleName(name);
        // What the proposal would write, read after its name when the card takes the keyboard:
        // the body as the card shows it (a long one's beginning).
        const QString description = text.bodyPreview.value_or(text.body);
        if (accessibleDescription() != description) setAccessibleDescription(description);
    }

  protected:
    void paintEvent(QPaintEvent* event) override {
        QFrame::paintEvent(event);
        paintFocusRing(*this, 4);
    }
};

ProposalReviewView::ProposalReviewView(WorkspaceModel& model, QWidget* parent)
    : QWidget(parent), model_(model), review_(model) {
    setWindowTitle(QStringLiteral("Review Proposals"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(18);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(0, 10, 0, 0);
    auto* headings = new QVBoxLayout;
    headings->setSpacing(6);
    auto* title = new HeadingLabel(QStringLiteral("Review Agent Proposals"));
    title->setFont(pixelFont(26, QFont::Bold));
    QLabel* caption = plainTextLabel(QStringLiteral(
        "An agent's output becomes durable class history only after you accept it."));
    caption->setObjectName(QStringLiteral("mutedCaption"));
    headings->addWidget(title);
    headings->addWidget(caption);
    header->addLayout(headings, 1);
    // In the header, whose height the headings set: it comes and goes without moving the list.
    showNew_ = new QPushButton;
    showNew_->setObjectName(QStringLiteral("showNewProposals"));
    showNew_->setAutoDefault(false);
    showNew_->hide();
    header->addWidget(showNew_, 0, Qt::AlignVCenter);
    header->addSpacing(12);
    showReviewed_ = new QCheckBox(QStringLiteral("Show Reviewed"));
    header->addWidget(showReviewed_, 0, Qt::AlignVCenter);
    column->addLayout(header);

    emptyState_ = makeNoProposalsState();
    column->addWidget(emptyState_, 1);

    list_ = new QScrollArea;

    passFocusToContent(*list_);
    list_->setObjectName(QStringLiteral("proposalList"));
    list_->setWidgetResizable(true);
    list_->setFrameShape(QFrame::NoFrame);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* rowHolder = new QWidget;
    auto* rowColumn = new QVBoxLayout(rowHolder);
    rowColumn->setContentsMargins(0, 0, 8, 0);
    rows_ = new RowList;
    rows_->setSpacing(12);
    rows_->setAccessibleName(QStringLiteral("Proposals"));
    rows_->setItemNouns(QStringLiteral("proposal"), QStringLiteral("proposals"));
    // A card is built again only when it was decided, and so lost its decisions: the keyboard
    // goes to the card, which decides nothing.
    rows_->setKeyboardReturnsToRowStart(true);
    rows_->setFallbackFocus(showReviewed_);
    rowColumn->addWidget(rows_);
    rowColumn->addStretch(1);
    list_->setWidget(rowHolder);
    column->addWidget(list_, 1);

    connect(showReviewed_, &QCheckBox::toggled, this, [this](bool on) {
        review_.setIncludeReviewed(on);
        showProposals(/*admitArrivals=*/true);
    });
    connect(showNew_, &QPushButton::clicked, this,
            [this] { showProposals(/*admitArrivals=*/true); });
    list_->installEventFilter(this);
    focusWatch_ =
        connect(qApp, &QApplication::focusChanged, this, [this] { admitArrivalsWhenLeft(); });
    connect(&model_, &WorkspaceModel::changed, this, [this](WorkspaceModel::Field field) {
        if (field == WorkspaceModel::Field::state) showProposals();
    });
    applyAppearance();
    showProposals(/*admitArrivals=*/true);
}

ProposalReviewView::~ProposalReviewView() {
    // Taking the page down moves the focus out of it, after this part of it is gone.
    disconnect(focusWatch_);
    list_->removeEventFilter(this);
}

int ProposalReviewView::builtRowCount() const {
    return int(rows_->builtCount());
}

QWidget* ProposalReviewView::row(int index) const {
    return rows_->row(std::size_t(index));
}

QPushButton* ProposalReviewView::rejectButton(int index) const {
    return row(index)->findChild<QPushButton*>(QString::fromLatin1(kRejectName));
}

QPushButton* ProposalReviewView::acceptButton(int index) const {
    return row(index)->findChild<QPushButton*>(QString::fromLatin1(kAcceptName));
}

bool ProposalReviewView::studentIsOnTheList() const {
    if (!list_->isVisible()) return false;
    const QWidget* focused = QApplication::focusWidget();
    return list_->underMouse() || (focused && list_->isAncestorOf(focused));
}

void ProposalReviewView::admitArrivalsWhenLeft() {
    if (waiting_ == 0) return;
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (waiting_ != 0 && !studentIsOnTheList()) showProposals(/*admitArrivals=*/true);
        },
        Qt::QueuedConnection);
}

bool ProposalReviewView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == list_ && event->type() == QEvent::Leave) admitArrivalsWhenLeft();
    return QWidget::eventFilter(watched, event);
}

void ProposalReviewView::showWaitingCount() {
    if (waiting_ == 0) {
        // The button goes: the keyboard goes first to the newest card, which decides nothing.
        if (rows_->count() > 0 && holdsKeyboard(*showNew_))
            handKeyboardOver(*showNew_, *rows_->reveal(0));
        showNew_->hide();
        return;
    }
    const QString text = waiting_ == 1 ? QStringLiteral("Show 1 New Proposal")
                                       : QStringLiteral("Show %1 New Proposals").arg(waiting_);
    showNew_->setText(text);
    showNew_->show();
}

void ProposalReviewView::showProposals(bool admitArrivals) {
    // Only the pointers are listed: the rows copy what they show of the few proposals built.
    std::shared_ptr<const MirrorIndex> index = model_.indexSnapshot();
    const bool reviewed = review_.includeReviewed();
    if (!admitArrivals && waiting_ == 0 && index->reviewListing(reviewed) == shownListing_ &&
        builtCardsShowTheSame(index))
        return;
    index_ = std::move(index);
    // The index's lists, kept alive with it.
    std::shared_ptr<const std::vector<const AgentProposal*>> listed(
        index_, &index_->reviewProposals(reviewed));
    std::shared_ptr<const std::vector<Uuid>> listedIDs(index_,
                                                       &index_->reviewProposalIDs(reviewed));
    // Newcomers would push the cards under the student's pointer or keyboard down: they wait,
    // unless nothing that was laid out is left to push. A decision brings no newcomer: the
    // index's lists are shown as they are, and only a list with proposals waiting is copied.
    std::vector<std::size_t> newcomers;
    if (!admitArrivals && studentIsOnTheList()) newcomers = newcomersAmong(*listedIDs);
    if (!newcomers.empty() && newcomers.size() < listedIDs->size()) {
        auto proposals = std::make_shared<std::vector<const AgentProposal*>>();
        auto ids = std::make_shared<std::vector<Uuid>>();
        proposals->reserve(listedIDs->size() - newcomers.size());
        ids->reserve(listedIDs->size() - newcomers.size());
        auto newcomer = newcomers.begin();
        for (std::size_t place = 0; place < listedIDs->size(); ++place) {
            if (newcomer != newcomers.end() && *newcomer == place) {
                ++newcomer;
                continue;
            }
            proposals->push_back((*listed)[place]);
            ids->push_back((*listedIDs)[place]);
        }
        listed_ = std::move(proposals);
        listedIDs_ = std::move(ids);
        shownListing_.reset();
    } else {
        listed_ = listed;
        listedIDs_ = listedIDs;
        admitted_ = listedIDs;
        shownListing_ = index_->reviewListing(reviewed);
    }
    waiting_ = listed->size() - listed_->size();

    // Rows that would show exactly what they show now are kept, so a decision or a refresh
    // touches only the rows it changed (and a full text the student opened stays open); a
    // pending card changed elsewhere shows its new texts in place. A decided card goes or is
    // built again without its decisions; the keyboard goes to the card now in its place, and
    // with no card left to the switch of reviewed proposals.
    RowList::Rows rows;
    rows.keyEdit = keys_.of(listedIDs_, [](const Uuid& id) { return id; });
    // Keys are made for the cards built, not for every proposal listed.
    rows.key = [ids = listedIDs_](std::size_t index) { return qt((*ids)[index]); };
    rows.make = [this](std::size_t index) {
        const AgentProposal& proposal = *(*listed_)[index];
        Shown shown = shownOf(proposal);
        QWidget* card = makeRow(proposal, shown.text);
        shownByRow_.insert_or_assign(card, std::move(shown));
        connect(card, &QObject::destroyed, this, [this, card] { shownByRow_.erase(card); });
        return card;
    };
    rows.update = [this](QWidget& card, std::size_t index) { return showAgain(card, index); };
    // The title as its card shows it, without making the card's other texts.
    rows.name = [this](std::size_t index) { return agentText((*listed_)[index]->title); };
    rows_->setRows(std::move(rows));
    showWaitingCount();
    emptyState_->setVisible(listed_->empty());
    list_->setVisible(!listed_->empty());
}

bool ProposalReviewView::builtCardsShowTheSame(const std::shared_ptr<const MirrorIndex>& index) {
    // The cards keep their places: what they point into is the new index's, and only the cards
    // built (those near the view) are compared with what they show. Another writer's change to
    // one proposal of 100,000 off the screen costs the cards on it.
    const bool reviewed = review_.includeReviewed();
    index_ = index;
    listed_ = {index_, &index_->reviewProposals(reviewed)};
    listedIDs_ = {index_, &index_->reviewProposalIDs(reviewed)};
    admitted_ = listedIDs_;
    return rows_->everyBuiltRow([this](QWidget& card, std::size_t place) {
        const auto shown = shownByRow_.find(&card);
        return shown != shownByRow_.end() && place < listed_->size() &&
               shown->second == shownOf(*(*listed_)[place]);
    });
}

bool ProposalReviewView::showAgain(QWidget& card, std::size_t index) {
    const auto found = shownByRow_.find(&card);
    if (found == shownByRow_.end()) return false;
    Shown now = shownOf(*(*listed_)[index]);
    if (found->second == now) return true;
    // A card that stays pending keeps its decisions, and the keyboard on one of them: it shows
    // the proposal's new texts around them. A decided card loses its decisions and is built
    // again (as is one in another look, whose colours are set when it is built).
    if (!found->second.text.pending || !now.text.pending || found->second.look != now.look)
        return false;
    showInPlace(card, *(*listed_)[index], now.text);
    found->second = std::move(now);
    return true;
}

std::vector<std::size_t> ProposalReviewView::newcomersAmong(const std::vector<Uuid>& listed) const {
    // A refresh lists the admitted proposals where they were, but for a run of newcomers and
    // proposals gone: the ends that match are admitted without a lookup, and only the admitted
    // ids between them go in a set. (An id is listed once, so none between matches an end.)
    if (!admitted_) return {};
    const std::vector<Uuid>& laidOut = *admitted_;
    const auto [head, tail] = matchingEnds(listed, laidOut, std::equal_to<>());
    const std::unordered_set<Uuid> between(laidOut.begin() + std::ptrdiff_t(head),
                                           laidOut.end() - std::ptrdiff_t(tail));
    std::vector<std::size_t> newcomers;
    for (std::size_t place = head; place < listed.size() - tail; ++place)
        if (!between.contains(listed[place])) newcomers.push_back(place);
    return newcomers;
}

ProposalReviewView::Shown ProposalReviewView::shownOf(const AgentProposal& proposal) const {
    // The rows' colours are set when they are built: a switch between light and dark builds
    // them afresh.
    return {review_.rowText(proposal), proposal.citations, currentAppearance()};
}

QWidget* ProposalReviewView::makeRow(const AgentProposal& proposal, const ProposalRowText& text) {
    auto* card = new ProposalCard(text);
    card->setObjectName(QString::fromStdString(proposal.id.string()));
    card->setFrameShape(QFrame::StyledPanel);
    card->setAutoFillBackground(true);
    card->setBackgroundRole(QPalette::Base);
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(16, 14, 16, 14);
    column->setSpacing(12);
    column->addWidget(makeCardTexts(proposal, text));

    auto* footer = new QHBoxLayout;
    QLabel* createdAt =
        tinted(plainTextLabel(text.createdAt), WorkspacePalette::muted(), pixelFont(11));
    createdAt->setObjectName(QString::fromLatin1(kCreatedAtName));
    footer->addWidget(createdAt);
    footer->addStretch(1);
    if (text.pending) addDecisions(*footer, proposal, text);
    column->addLayout(footer);
    return card;
}

QWidget* ProposalReviewView::makeCardTexts(const AgentProposal& proposal,
                                           const ProposalRowText& text) {
    auto* texts = new QWidget;
    texts->setObjectName(QString::fromLatin1(kCardTextsName));
    auto* column = new QVBoxLayout(texts);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    auto* header = new QHBoxLayout;
    header->addWidget(tinted(plainTextLabel(text.classLabel), WorkspacePalette::accent(),
                             pixelFont(11, QFont::Bold)));
    header->addSpacing(8);
    header->addWidget(tinted(new GlyphMark(QStringLiteral("✦")), agentPurple(), pixelFont(11)));
    header->addWidget(tinted(plainTextLabel(text.agentIdentity), agentPurple(), pixelFont(11)));
    header->addStretch(1);
    header->addWidget(
        tinted(plainTextLabel(text.stateLabel), WorkspacePalette::muted(), pixelFont(11)));
    column->addLayout(header);

    QLabel* title = wrapped(plainTextLabel(text.title));
    title->setFont(pixelFont(14, QFont::DemiBold));
    column->addWidget(title);
    const QString id = QString::fromStdString(proposal.id.string());
    addBody(column, text, fullTextsShown_.contains(id), [this, id] { fullTextsShown_.insert(id); });

    if (text.correctionLine) {
        column->addWidget(
            wrapped(tinted(plainTextLabel(*text.correctionLine), warningOrange(), pixelFont(11))));
        if (text.currentEntryTitle) {
            auto* current = new QGroupBox(*text.currentEntryTitle);
            current->setObjectName(QStringLiteral("currentEntry"));
            auto* box = new QVBoxLayout(current);
            box->addWidget(wrapped(
                plainTextLabel(*text.currentEntryBody, nullptr, TextSelection::selectable)));
            column->addWidget(current);
        }
    }
    if (!proposal.citations.empty()) {
        column->addWidget(new FlowCitationLinks(
            proposal.citations,
            [this](const SourceCitation& citation) { review_.openCitation(citation); }));
    }

    return texts;
}

void ProposalReviewView::addDecisions(QHBoxLayout& footer, const AgentProposal& proposal,
                                      const ProposalRowText& text) {
    auto* reject = new DecisionButton(QStringLiteral("Reject"));
    reject->setObjectName(QString::fromLatin1(kRejectName));
    reject->setAccessibleName(text.rejectAccessibleName);
    reject->setAutoDefault(false);
    QPalette destructive = reject->palette();
    destructive.setColor(QPalette::ButtonText, currentAppearance() == Appearance::dark
                                                   ? QColor(0xFF, 0x7A, 0x70)
                                                   : QColor(0xC4, 0x2B, 0x1C));
    reject->setPalette(destructive);
    auto* accept = new DecisionButton(QStringLiteral("Accept into Class History"));
    accept->setObjectName(QString::fromLatin1(kAcceptName));
    accept->setAccessibleName(text.acceptAccessibleName);
    accept->setAutoDefault(false);
    const QColor accent = WorkspacePalette::accent();
    accept->setStyleSheet(
        QStringLiteral("QPushButton { background: %1; color: %2; border: none; "
                       "border-radius: 5px; padding: 5px 12px; font-weight: 600; }")
            .arg(accent.name(), accent.lightnessF() > 0.6 ? QStringLiteral("#161A1A")
                                                          : QStringLiteral("#FFFFFF")));
    connect(reject, &QPushButton::clicked, this, [this, id = proposal.id] { review_.reject(id); });
    connect(accept, &QPushButton::clicked, this, [this, id = proposal.id] { review_.accept(id); });
    footer.addWidget(reject);
    footer.addWidget(accept);
}

void ProposalReviewView::showInPlace(QWidget& row, const AgentProposal& proposal,
                                     const ProposalRowText& text) {
    auto& card = static_cast<ProposalCard&>(row);
    auto* old =
        card.findChild<QWidget*>(QString::fromLatin1(kCardTextsName), Qt::FindDirectChildrenOnly);
    QWidget* texts = makeCardTexts(proposal, text);
    // The keyboard on what goes with the old texts (a citation, "Show Full Text") goes to the
    // card first, as from a card built again.
    handKeyboardOver(*old, card);
    delete card.layout()->replaceWidget(old, texts);
    retireWidget(old);
    // The new texts come first among the card's children, where the old ones were: assistive
    // technology reads a card's parts in that order, as the list orders the Tab stops of a card
    // whose controls changed. And their controls come where the old ones were in the window's
    // Tab order, after the card and before its decisions (joining the window put them at its
    // end).
    texts->lower();
    QWidget* previous = &card;
    for (QWidget* control : texts->findChildren<QWidget*>()) {
        if ((control->focusPolicy() & Qt::TabFocus) != Qt::TabFocus) continue;
        QWidget::setTabOrder(previous, control);
        previous = control;
    }
    card.showNames(text);
    auto* createdAt = card.findChild<QLabel*>(QString::fromLatin1(kCreatedAtName));
    if (createdAt->text() != text.createdAt) createdAt->setText(text.createdAt);
    for (const auto& [buttonName, accessibleName] :
         {std::pair(kRejectName, text.rejectAccessibleName),
          std::pair(kAcceptName, text.acceptAccessibleName)}) {
        auto* decision = card.findChild<QPushButton*>(QString::fromLatin1(buttonName));
        if (decision->accessibleName() != accessibleName)
            decision->setAccessibleName(accessibleName);
    }
}

void ProposalReviewView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) {
        applyAppearance();
        // The rows' colours are set when they are built: a switch between light and dark
        // builds them afresh.
        showProposals();
    }
}

void ProposalReviewView::applyAppearance() {
    if (auto* caption = findChild<QLabel*>(QStringLiteral("mutedCaption"))) {
        QPalette palette = caption->palette();
        palette.setColor(QPalette::WindowText, WorkspacePalette::muted());
        caption->setPalette(palette);
    }
    // The accent on its tint, as the sidebar's count of pending proposals.
    showNew_->setStyleSheet(
        QStringLiteral("QPushButton { background: %1; color: %2; border: 1px solid %1; "
                       "border-radius: 5px; padding: 4px 11px; font-weight: 600; }"
                       "QPushButton:focus { border-color: %2; }")
            .arg(WorkspacePalette::tintSurface().name(), WorkspacePalette::accent().name()));
}

}  // namespace velto

#include "ProposalReviewView.moc"
