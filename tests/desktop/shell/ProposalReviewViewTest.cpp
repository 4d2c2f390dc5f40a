// The proposal review page over a real library: which proposals it lists and in what order,
// what a row shows, and the two decisions carried out by the proposal service, including the
// refusals a decision meets when the library changed under it. Also its pictures.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Velto_Desktop/agents/ProposalReviewView.h"
#include "Velto_Desktop/classes/ActivityHistoryView.h"
#include "Velto_Desktop/classes/CitationReaderView.h"
#include "Velto_Desktop/common/WorkspacePalette.h"
#include "Velto_Desktop/editors/ActivityEditor.h"
#include "Velto_Desktop/model/WorkspaceModel.h"
#include "core/ContextRepository.h"
#include "services/library/ProposalService.h"
#include "services/retrieval/RetrievalService.h"
#include "tests/desktop/shell/EveryListTesting.h"
#include "tests/support/DesktopTesting.h"
#include "tests/support/HistoryTesting.h"
#include "tests/support/ModelFixtures.h"
#include "tests/support/ScreenLooks.h"

namespace velto {
namespace proposal_review_view_test {

using testing::EveryList;

const Uuid kTermID = fixtures::uuid(1);
const Uuid kClassID = fixtures::uuid(2);
const Uuid kEntryID = fixtures::uuid(3);

QLabel* labelWithText(QWidget* parent, const QString& text) {
    for (QLabel* label : parent->findChildren<QLabel*>())
        if (label->text() == text) return label;
    return nullptr;
}

class ProposalReviewFixture {
  protected:
    // A class of a term with one history entry at version 1.
    void openLibrary() {
        library_.update([](ContextState& state) {
            state.terms.push_back(fixtures::term(kTermID, "Fall 2026"));
            ClassEnrollment course = fixtures::enrollment(kClassID, kTermID, "CS 161");
            course.title = "Design and Analysis of Algorithms";
            state.classes.push_back(course);
            ActivityEntry entry = fixtures::activity(kClassID, kEntryID, fixtures::uuid(4),
                                                     "Dijkstra needs "
                                                     "non-negative weights.")
                                      .entry;
            entry.content = std::nullopt;
            state.activities.push_back(entry);
        });
        model_ = library_.startModel(host_);
        ASSERT_TRUE(model_->isReady());
        page_ = std::make_unique<ProposalReviewView>(*model_);
        page_->resize(900, 700);
        page_->show();
    }

    // `count` notes, "Loop note 1" on, proposed a minute apart with the last newest.
    std::vector<AgentProposal> loopNotesAMinuteApart(int count) {
        std::vector<AgentProposal> proposals;
        for (int note = 1; note <= count; ++note)
            proposals.push_back(propose("Loop note " + std::to_string(note)));
        library_.update([&](ContextState& state) {
            for (AgentProposal& proposal : state.proposals)
                for (std::size_t made = 0; made < proposals.size(); ++made)
                    if (proposal.id == proposals[made].id)
                        proposals[made].createdAt = proposal.createdAt =
                            Instant{60.0 * double(made)};
        });
        return proposals;
    }

    AgentProposal propose(const std::string& title, std::optional<Uuid> target = std::nullopt,
                          std::optional<std::uint64_t> version = std::nullopt,
                          std::vector<SourceCitation> citations = {}) {
        ProposalService service(library_.repository());
        return service.propose(ProposalRequest{
            .classID = kClassID,
            .agentIdentity = "Claude Desktop",
            .title = Text(title),
            .body = "Relaxation runs once per edge.",
            .kind = ProposalKind::note,
            .targetID = target,
            .expectedVersion = version,
            .idempotencyKey = Text("key " + title),
            .citations = std::move(citations),
        });
    }

    const AgentProposal& stored(const Uuid& id) {
        library_.repository().refresh();
        for (const AgentProposal& proposal : library_.repository().state().proposals)
            if (proposal.id == id) return proposal;
        throw std::runtime_error("no such proposal");
    }

    testing::TemporaryLibrary library_;
    testing::FakeHost host_;
    std::unique_ptr<WorkspaceModel> model_;
    std::unique_ptr<ProposalReviewView> page_;
};

class ProposalReviewViewTest : public ProposalReviewFixture, public ::testing::Test {
  protected:
    void SetUp() override { openLibrary(); }
};

TEST_F(ProposalReviewViewTest, ListsPendingNewestFirstAndDecidedOnesOnlyWhenAsked) {
    EXPECT_TRUE(page_->emptyState()->isVisible()) << "a library without proposals";
    EXPECT_FALSE(page_->showReviewedToggle()->isChecked());

    // Stored order a, b, c, d, e; b and c share a creation time.
    ContextState document = model_->state();
    struct Stored {
        std::uint64_t n;
        const char* state;
        double createdAt;
    };
    const Stored rows[] = {{11, "pending", 100},
                           {12, "pending", 300},
                           {13, "accepted", 300},
                           {14, "pending", 300},
                           {15, "rejected", 500}};
    for (const Stored& row : rows) {
        AgentProposal proposal = fixtures::proposal(fixtures::uuid(row.n), kClassID);
        proposal.state = Text(row.state);
        proposal.createdAt = Instant{row.createdAt};
        document.proposals.push_back(proposal);
    }
    AgentProposal lost = fixtures::proposal(fixtures::uuid(16), fixtures::uuid(99));
    lost.createdAt = Instant{50};
    document.proposals.push_back(lost);
    model_->publishState(document);

    auto listedIDs = [&] {
        std::vector<std::uint64_t> ids;
        for (const AgentProposal& proposal : page_->review().proposals())
            for (std::uint64_t n = 11; n <= 16; ++n)
                if (proposal.id == fixtures::uuid(n)) ids.push_back(n);
        return ids;
    };
    EXPECT_EQ(listedIDs(), (std::vector<std::uint64_t>{12, 14, 11, 16}));
    EXPECT_FALSE(page_->emptyState()->isVisible());
    ASSERT_EQ(page_->builtRowCount(), 4);
    page_->showReviewedToggle()->click();
    EXPECT_EQ(listedIDs(), (std::vector<std::uint64_t>{15, 12, 13, 14, 11, 16}));
    ASSERT_EQ(page_->builtRowCount(), 6);
    EXPECT_EQ(page_->acceptButton(0), nullptr) << "a decided proposal has no buttons";
    EXPECT_NE(labelWithText(page_->row(0), "Rejected"), nullptr);
    EXPECT_NE(page_->acceptButton(1), nullptr);

    // The proposal of a deleted class.
    QWidget* orphan = page_->row(5);
    EXPECT_NE(labelWithText(orphan, "Unknown Class"), nullptr);
    EXPECT_EQ(page_->rejectButton(5)->accessibleName(),
              "Reject proposal Summary of lecture 3 from Claude, unavailable class");
    EXPECT_EQ(page_->acceptButton(1)->accessibleName(),
              "Accept proposal Summary of lecture 3 from Claude into CS 161, Fall 2026 history");

    page_->showReviewedToggle()->click();
    for (AgentProposal& proposal : document.proposals) proposal.state = Text("accepted");
    model_->publishState(document);
    EXPECT_TRUE(page_->emptyState()->isVisible()) << "only decided proposals, hidden";
    EXPECT_NE(labelWithText(page_->emptyState(), "No Proposals to Review"), nullptr);
}

TEST_F(ProposalReviewViewTest, ACorrectionShowsTheEntryItWouldReplaceWhileThatEntryExists) {
    ContextState document = model_->state();
    const struct {
        std::uint64_t n;
        std::optional<Uuid> target;
        std::optional<std::uint64_t> version;
        QString line;
        bool box;
    } cases[] = {
        {21, kEntryID, 1, "Proposed correction · requires target version 1", true},
        {22, fixtures::uuid(98), 4, "Proposed correction · requires target version 4", false},
        {23, kEntryID, std::nullopt, "Proposed correction · requires target version unknown", true},
    };
    for (const auto& c : cases) {
        AgentProposal proposal = fixtures::proposal(fixtures::uuid(c.n), kClassID);
        proposal.targetID = c.target;
        proposal.expectedVersion = c.version;
        proposal.title = "<img src=/etc/passwd>";
        proposal.createdAt = Instant{1000.0 - static_cast<double>(c.n)};
        document.proposals.push_back(proposal);
    }
    model_->publishState(document);
    ASSERT_EQ(page_->builtRowCount(), 3);
    for (int index = 0; index < 3; ++index) {
        QWidget* row = page_->row(index);
        EXPECT_NE(labelWithText(row, cases[index].line), nullptr) << index;
        auto* box = row->findChild<QGroupBox*>("currentEntry");
        EXPECT_EQ(box != nullptr, cases[index].box) << index;
        if (box) {
            EXPECT_EQ(box->title(), "Current entry · version 1");
        }
        QLabel* title = labelWithText(row, "<img src=/etc/passwd>");
        ASSERT_NE(title, nullptr) << "an agent's title is shown literally";
        EXPECT_EQ(title->textFormat(), Qt::PlainText);
    }
}

TEST_F(ProposalReviewViewTest, AcceptWritesOneHistoryEntryAndRejectOnlyClosesTheProposal) {
    const AgentProposal accepted = propose("Accepted note");
    const AgentProposal rejected = propose("Rejected note");
    testing::refreshAndWait(*model_);
    ASSERT_EQ(page_->builtRowCount(), 2);
    const std::size_t entriesBefore = model_->state().activities.size();

    // Newest first: the rejected one was proposed last.
    QPushButton* reject = page_->rejectButton(0);
    ASSERT_NE(reject, nullptr);
    reject->click();
    testing::waitForLibraryWork(*model_);
    EXPECT_EQ(model_->notice(), std::nullopt) << "rejecting says nothing";
    EXPECT_EQ(stored(rejected.id).state, "rejected");
    ASSERT_EQ(page_->builtRowCount(), 1);

    page_->acceptButton(0)->click();
    EXPECT_EQ(model_->notice(), std::nullopt) << "not before the entry is stored";
    testing::waitForLibraryWork(*model_);
    EXPECT_EQ(model_->notice(), "Reviewed proposal saved to class history.");
    EXPECT_EQ(model_->errorMessage(), std::nullopt);
    EXPECT_EQ(stored(accepted.id).state, "accepted");
    ASSERT_EQ(model_->state().activities.size(), entriesBefore + 1);
    const ActivityEntry& entry = model_->state().activities.back();
    EXPECT_EQ(entry.id, accepted.id);
    EXPECT_EQ(entry.kind, "agent_note");
    EXPECT_TRUE(page_->emptyState()->isVisible());

    // Rejecting what is already rejected succeeds and changes nothing.
    const ContextState before = library_.repository().state();
    page_->review().reject(rejected.id);
    testing::waitForLibraryWork(*model_);
    EXPECT_EQ(model_->errorMessage(), std::nullopt);
    EXPECT_EQ(stored(rejected.id), before.proposals.at(1));
}

// A decision pressed with the pointer on the list takes its card away and nothing else: the other
// cards keep their places and their widgets, in order, and nothing waits behind "Show New".
TEST_F(ProposalReviewViewTest, ADecisionUnderThePointerTakesOnlyItsCardAway) {
    std::vector<AgentProposal> proposals = loopNotesAMinuteApart(6);
    testing::refreshAndWait(*model_);
    testing::settleLists();
    ASSERT_EQ(page_->builtRowCount(), 6);
    std::vector<QPointer<QWidget>> cards;
    for (int index = 0; index < 6; ++index) cards.emplace_back(page_->row(index));

    struct Decision {
        const char* name;
        int index;
        std::string_view state;
    };
    std::vector<std::size_t> left = {5, 4, 3, 2, 1, 0};  // proposals listed, newest first
    for (const Decision& decision : {Decision{"accept the third", 2, kProposalAccepted},
                                     Decision{"reject the newest", 0, kProposalRejected}}) {
        SCOPED_TRACE(decision.name);
        QPushButton* button = decision.state == kProposalAccepted
                                  ? page_->acceptButton(decision.index)
                                  : page_->rejectButton(decision.index);
        ASSERT_NE(button, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(page_.get()));
        QTest::mouseMove(page_->windowHandle(),
                         button->mapTo(page_.get(), button->rect().center()));
        ASSERT_TRUE(testing::pumpUntil([&] { return page_->list()->underMouse(); }));
        const std::size_t decided = left[std::size_t(decision.index)];
        button->click();
        testing::waitForLibraryWork(*model_);
        testing::settleLists();
        EXPECT_EQ(stored(proposals[decided].id).state.str(), decision.state);
        left.erase(left.begin() + decision.index);
        cards.erase(cards.begin() + decision.index);

        EXPECT_FALSE(page_->showNewButton()->isVisible());
        ASSERT_EQ(page_->rows()->count(), left.size());
        for (std::size_t place = 0; place < left.size(); ++place) {
            EXPECT_EQ(page_->row(int(place))->objectName().toStdString(),
                      proposals[left[place]].id.string())
                << place;
            EXPECT_EQ(page_->row(int(place)), cards[place]) << place << " kept its card";
        }
    }
}

// A decision made from the keyboard leaves it on its button while the decision runs on the
// worker (a second Space then decides nothing twice), and once it has landed on the card now in
// that place, which decides nothing: a later Space never decides another proposal. With no card
// left, it goes to the switch of reviewed proposals.
TEST_F(ProposalReviewViewTest, AfterADecisionTheKeyboardIsOnACardNotOnADecision) {
    const AgentProposal first = propose("Week 1 summary");
    const AgentProposal second = propose("Week 2 summary");
    testing::refreshAndWait(*model_);
    page_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(page_.get()));
    ASSERT_EQ(page_->builtRowCount(), 2);

    QPointer<QPushButton> reject = page_->rejectButton(0);
    reject->setFocus();
    QTest::keyClick(reject, Qt::Key_Space);
    EXPECT_TRUE(page_->review().deciding(second.id));
    EXPECT_EQ(QApplication::focusWidget(), reject.data()) << "the card stays while it runs";
    EXPECT_EQ(page_->builtRowCount(), 2);
    testing::waitForLibraryWork(*model_);
    ASSERT_EQ(page_->builtRowCount(), 1);
    EXPECT_EQ(QApplication::focusWidget(), page_->row(0)) << "the remaining card";
    EXPECT_TRUE(QApplication::focusWidget()->accessibleName().startsWith("Week 1 summary, from"))
        << QApplication::focusWidget()->accessibleName().toStdString();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    testing::waitForLibraryWork(*model_);
    EXPECT_EQ(stored(first.id).state.str(), kProposalPending) << "Space on a card decides nothing";

    const std::size_t entriesBefore =
        (library_.repository().refresh(), library_.repository().state().activities.size());
    QPointer<QPushButton> accept = page_->acceptButton(0);
    accept->setFocus();
    QTest::keyClick(accept, Qt::Key_Space);
    QTest::keyClick(accept, Qt::Key_Space);
    EXPECT_EQ(QApplication::focusWidget(), accept.data());
    testing::waitForLibraryWork(*model_);
    EXPECT_EQ(model_->errorMessage(), std::nullopt);
    library_.repository().refresh();
    EXPECT_EQ(library_.repository().state().activities.size(), entriesBefore + 1)
        << "accepted once";
    EXPECT_EQ(stored(second.id).state.str(), kProposalRejected);
    EXPECT_EQ(stored(first.id).state.str(), kProposalAccepted);
    EXPECT_EQ(QApplication::focusWidget(), page_->showReviewedToggle());
}

// Another writer changing a pending proposal leaves the keyboard on the decision it was on: the
// card shows the new texts around its decisions, its controls in the order they show. Only a
// proposal decided elsewhere, whose card loses its decisions, takes the keyboard to its card.
TEST_F(ProposalReviewViewTest, AnOutsideChangeToAPendingProposalLeavesTheKeyboardOnItsDecision) {
    const AgentProposal first = propose("Week 1 summary");
    propose("Week 2 summary");
    testing::refreshAndWait(*model_);
    page_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(page_.get()));
    ASSERT_EQ(page_->builtRowCount(), 2);
    const int at = 1;  // newest first
    ASSERT_EQ(page_->row(at)->objectName().toStdString(), first.id.string());
    const QPointer<QWidget> card = page_->row(at);
    const QPointer<QPushButton> accept = page_->acceptButton(at);
    accept->setFocus(Qt::TabFocusReason);
    std::vector<QWidget*> moves;
    // The watch ends with the test, however it ends.
    const QObject watching;
    QObject::connect(qApp, &QApplication::focusChanged, &watching,
                     [&](QWidget*, QWidget* to) { moves.push_back(to); });
    const auto change = [&](const std::function<void(AgentProposal&)>& write) {
        library_.update([&](ContextState& state) {
            for (AgentProposal& proposal : state.proposals)
                if (proposal.id == first.id) write(proposal);
        });
        testing::refreshAndWait(*model_);
        QApplication::processEvents();
    };

    // A new title, and a body long enough to be previewed behind "Show Full Text".
    change([](AgentProposal& proposal) {
        proposal.title = Text("Week 1 summary, revised");
        proposal.body = Text(std::string(2'000, 'x'));
    });
    EXPECT_EQ(moves, std::vector<QWidget*>{});
    ASSERT_TRUE(accept);
    EXPECT_TRUE(accept->hasFocus());
    EXPECT_EQ(page_->row(at), card.data());
    EXPECT_NE(labelWithText(card, "Week 1 summary, revised"), nullptr);
    EXPECT_EQ(labelWithText(card, "Week 1 summary"), nullptr);
    EXPECT_TRUE(accept->accessibleName().startsWith("Accept proposal Week 1 summary, revised"))
        << accept->accessibleName().toStdString();
    EXPECT_TRUE(card->accessibleName().startsWith("Week 1 summary, revised, from"));
    // Tab from the card meets the new "Show Full Text" before the decisions.
    card->setFocus(Qt::TabFocusReason);
    std::vector<std::string> named;
    for (int press = 0; press < 10 && !accept->hasFocus(); ++press) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        const std::string name = QApplication::focusWidget()->objectName().toStdString();
        if (!name.empty()) named.push_back(name);
    }
    EXPECT_EQ(named, (std::vector<std::string>{"showFullText", "reject", "accept"}));

    // Decided elsewhere, while reviewed proposals are shown: its card, built again without
    // decisions, takes the keyboard.
    page_->showReviewedToggle()->setChecked(true);
    accept->setFocus(Qt::TabFocusReason);
    moves.clear();
    change([](AgentProposal& proposal) { proposal.state = Text(kProposalRejected); });
    ASSERT_EQ(moves.size(), 1u);
    EXPECT_EQ(moves.front(), page_->row(at));
    EXPECT_EQ(page_->acceptButton(at), nullptr);
}

TEST_F(ProposalReviewViewTest, RefusedDecisionsShowTheServicesSentenceAndLeaveThePending) {
    const AgentProposal first = propose("First correction", kEntryID, 1);
    const AgentProposal second = propose("Second correction", kEntryID, 1);
    const AgentProposal elsewhere = propose("Decided elsewhere");
    testing::refreshAndWait(*model_);

    // Another writer of the library (the second repository) decides one meanwhile.
    ProposalService(library_.repository()).accept(first.id);
    ProposalService(library_.repository()).reject(elsewhere.id);

    page_->review().accept(second.id);
    testing::waitForLibraryWork(*model_);
    EXPECT_EQ(model_->errorMessage(),
              "The target has changed. Review a new proposal against its current version.");
    EXPECT_EQ(model_->notice(), std::nullopt);
    EXPECT_EQ(stored(second.id).state, "pending");

    model_->setErrorMessage(std::nullopt);
    page_->review().accept(elsewhere.id);
    testing::waitForLibraryWork(*model_);
    EXPECT_EQ(model_->errorMessage(), "The proposal has already been reviewed.");
    model_->setErrorMessage(std::nullopt);
    page_->review().reject(first.id);
    testing::waitForLibraryWork(*model_);
    EXPECT_EQ(model_->errorMessage(), "The proposal has already been reviewed.");
    EXPECT_EQ(model_->notice(), std::nullopt);
}

// Another writer retitles a pending proposal after its card was drawn and before the window
// learned of it: Accept acts on the card the student read, so it is refused with the service's
// sentence, nothing is written, and the card, shown anew, keeps its decisions.
TEST_F(ProposalReviewViewTest, AProposalChangedSinceItWasShownIsNotAccepted) {
    const AgentProposal shown = propose("Week 1 summary");
    testing::refreshAndWait(*model_);
    library_.update([&](ContextState& state) {
        for (AgentProposal& proposal : state.proposals)
            if (proposal.id == shown.id) proposal.title = Text("Week 1 summary, rewritten");
    });
    const ContextState before = library_.repository().state();
    ASSERT_NE(page_->acceptButton(0), nullptr);
    page_->acceptButton(0)->click();
    testing::waitForLibraryWork(*model_);
    EXPECT_EQ(model_->errorMessage(),
              "The target has changed. Review a new proposal against its current version.");
    EXPECT_EQ(model_->notice(), std::nullopt);
    library_.repository().refresh();
    EXPECT_EQ(library_.repository().state().proposals, before.proposals);
    EXPECT_EQ(library_.repository().state().activities, before.activities);
    // The window shows the proposal as it is now, still to be decided.
    ASSERT_NE(page_->acceptButton(0), nullptr);
    EXPECT_TRUE(page_->acceptButton(0)->accessibleName().startsWith(
        "Accept proposal Week 1 summary, rewritten"));
}

// Another writer stores a newer proposal while the pointer rests on the top card's Accept: the
// cards stay where they are, so the press accepts the proposal the student was looking at; the
// newcomer waits behind "Show 1 New Proposal" and takes its place at the top once the pointer
// and the keyboard have left the list.
TEST_F(ProposalReviewViewTest, AnArrivalUnderThePointerMovesNoCardAndAcceptTakesTheCardShown) {
    const AgentProposal older = propose("Loop note 8");
    const AgentProposal seen = propose("Loop note 9");
    testing::refreshAndWait(*model_);
    ASSERT_EQ(page_->builtRowCount(), 2);
    ASSERT_EQ(page_->row(0)->objectName().toStdString(), seen.id.string());
    QPushButton* accept = page_->acceptButton(0);
    const QPoint pointer = accept->mapTo(page_.get(), accept->rect().center());
    // Through the window, as the pointer moves: the widgets under it learn that it entered.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(page_.get()));
    QTest::mouseMove(page_->windowHandle(), pointer);
    ASSERT_TRUE(testing::pumpUntil([&] { return page_->list()->underMouse(); }));

    const AgentProposal arrived = propose("Loop note 11");
    testing::refreshAndWait(*model_);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    EXPECT_EQ(page_->row(0)->objectName().toStdString(), seen.id.string()) << "nothing moved";
    ASSERT_TRUE(page_->showNewButton()->isVisible());
    EXPECT_EQ(page_->showNewButton()->text(), "Show 1 New Proposal");
    testing::saveScreen(*page_, "proposal-review-new-waiting");

    QWidget* pressed = page_->childAt(pointer);
    ASSERT_NE(pressed, nullptr);
    // Where on the button: the decided card goes, its button with it.
    const QPoint local = pressed->mapFrom(page_.get(), pointer);
    QTest::mouseClick(pressed, Qt::LeftButton, {}, local);
    testing::waitForLibraryWork(*model_);
    EXPECT_EQ(stored(seen.id).state.str(), kProposalAccepted) << "the card that was shown";
    EXPECT_EQ(stored(arrived.id).state.str(), kProposalPending);
    EXPECT_EQ(stored(older.id).state.str(), kProposalPending);
    ASSERT_EQ(page_->builtRowCount(), 1) << "the newcomer still waits";
    EXPECT_EQ(page_->row(0)->objectName().toStdString(), older.id.string());

    // The second press of a double click finds the card that moved up in place of the decided
    // one: it decides nothing.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QWidget* second = page_->childAt(pointer);
    ASSERT_EQ(second, page_->acceptButton(0));
    QMouseEvent doubleClick(QEvent::MouseButtonDblClick, local, second->mapToGlobal(local),
                            Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(second, &doubleClick);
    QMouseEvent release(QEvent::MouseButtonRelease, local, second->mapToGlobal(local),
                        Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(second, &release);
    testing::waitForLibraryWork(*model_);
    EXPECT_EQ(stored(older.id).state.str(), kProposalPending);

    // The decision left the keyboard on the card now in its place: the newcomer waits until
    // the keyboard has left the list too.
    ASSERT_EQ(QApplication::focusWidget(), page_->row(0));
    QTest::mouseMove(page_->windowHandle(), QPoint(4, 4));
    QCoreApplication::processEvents();
    EXPECT_EQ(page_->builtRowCount(), 1);
    page_->showReviewedToggle()->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(testing::pumpUntil([&] {
        return page_->builtRowCount() == 2 &&
               page_->row(0)->objectName().toStdString() == arrived.id.string();
    })) << "the newcomer shows at the top once the pointer and the keyboard are gone";
    EXPECT_FALSE(page_->showNewButton()->isVisible());
}

// While a card has the keyboard, arrivals wait too; "Show 1 New Proposal" lays the list out
// newest first and hands the keyboard to the top card, not to a decision.
TEST_F(ProposalReviewViewTest, AnArrivalWaitsWhileACardHasTheKeyboard) {
    const AgentProposal seen = propose("Loop note 9");
    testing::refreshAndWait(*model_);
    page_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(page_.get()));
    page_->row(0)->setFocus(Qt::TabFocusReason);

    const AgentProposal arrived = propose("Loop note 11");
    testing::refreshAndWait(*model_);
    ASSERT_EQ(page_->builtRowCount(), 1);
    EXPECT_EQ(QApplication::focusWidget(), page_->row(0));
    EXPECT_EQ(page_->row(0)->objectName().toStdString(), seen.id.string());

    QPushButton* showNew = page_->showNewButton();
    ASSERT_TRUE(showNew->isVisible());
    showNew->setFocus(Qt::TabFocusReason);
    QTest::keyClick(showNew, Qt::Key_Space);
    ASSERT_EQ(page_->builtRowCount(), 2);
    EXPECT_EQ(page_->row(0)->objectName().toStdString(), arrived.id.string());
    EXPECT_EQ(page_->row(1)->objectName().toStdString(), seen.id.string());
    EXPECT_FALSE(showNew->isVisible());
    EXPECT_EQ(QApplication::focusWidget(), page_->row(0));
}

// While the cards wait, one arriving between them (an agent's proposal dated among theirs)
// waits too, and one decided elsewhere goes: the cards held are those laid out, in their order,
// wherever the changes fall among them.
TEST_F(ProposalReviewViewTest, WhileCardsWaitAnArrivalAmongThemWaitsAndADecidedOneGoes) {
    std::vector<AgentProposal> proposals = loopNotesAMinuteApart(5);
    testing::refreshAndWait(*model_);
    page_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(page_.get()));
    page_->row(0)->setFocus(Qt::TabFocusReason);

    const Uuid between = fixtures::uuid(90);
    library_.update([&](ContextState& state) {
        AgentProposal arrival = proposals[2];
        arrival.id = between;
        arrival.idempotencyKey = Text("key between");
        arrival.createdAt.secondsSinceReferenceDate =
            (proposals[1].createdAt.secondsSinceReferenceDate +
             proposals[2].createdAt.secondsSinceReferenceDate) /
            2;
        state.proposals.push_back(arrival);
        for (AgentProposal& proposal : state.proposals)
            if (proposal.id == proposals[3].id) proposal.state = Text(kProposalRejected);
    });
    testing::refreshAndWait(*model_);
    testing::settleLists();

    std::vector<std::string> shown;
    for (int index = 0; index < int(page_->rows()->count()); ++index)
        shown.push_back(page_->row(index)->objectName().toStdString());
    EXPECT_EQ(shown,
              (std::vector<std::string>{proposals[4].id.string(), proposals[2].id.string(),
                                        proposals[1].id.string(), proposals[0].id.string()}));
    EXPECT_EQ(page_->showNewButton()->text(), "Show 1 New Proposal");
    EXPECT_EQ(QApplication::focusWidget(), page_->row(0));
}

// "Show 1 New Proposal" going while another window is in front (the newcomer was decided
// elsewhere) hands the window's keyboard to the top card all the same: the student comes back
// to a card, not to a control that has gone.
TEST_F(ProposalReviewViewTest, TheNewProposalsButtonHandsTheKeyboardOnBehindAnotherWindow) {
    propose("Loop note 9");
    testing::refreshAndWait(*model_);
    page_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(page_.get()));
    // With the pointer on the list, the newcomer waits.
    QTest::mouseMove(page_->windowHandle(),
                     page_->list()->mapTo(page_.get(), page_->list()->rect().center()));
    ASSERT_TRUE(testing::pumpUntil([&] { return page_->list()->underMouse(); }));
    const AgentProposal arrived = propose("Loop note 11");
    testing::refreshAndWait(*model_);
    QPushButton* showNew = page_->showNewButton();
    ASSERT_TRUE(showNew->isVisible());
    showNew->setFocus(Qt::TabFocusReason);

    QDialog front(page_.get());
    auto* field = new QLineEdit(&front);
    front.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&front));
    // (The offscreen platform moves no focus between windows by itself.)
    QApplication::setActiveWindow(&front);
    field->setFocus(Qt::OtherFocusReason);
    ASSERT_TRUE(field->hasFocus());
    library_.update([&](ContextState& state) {
        for (AgentProposal& proposal : state.proposals)
            if (proposal.id == arrived.id) {
                proposal.state = Text(kProposalRejected);
                proposal.reviewedAt = Instant::now();
            }
    });
    testing::refreshAndWait(*model_);
    ASSERT_TRUE(testing::pumpUntil([&] { return !showNew->isVisible(); }));
    EXPECT_EQ(page_->focusWidget(), page_->row(0)) << "the window's keyboard is on a card";
    EXPECT_TRUE(field->hasFocus()) << "the window in front keeps the keyboard";
}

// Rows are built as they come near the view while the list is scrolled to its end, and those
// left behind go.
TEST_F(ProposalReviewViewTest, RowsAreBuiltAsTheListIsScrolled) {
    constexpr int kListed = 37;
    library_.update([&](ContextState& state) {
        for (int n = 0; n < kListed; ++n) {
            AgentProposal proposal = fixtures::proposal(fixtures::uuid(100 + n), kClassID);
            proposal.createdAt = Instant{static_cast<double>(n)};
            state.proposals.push_back(proposal);
        }
    });
    testing::refreshAndWait(*model_);
    const int firstBuilt = page_->builtRowCount();
    EXPECT_GT(firstBuilt, 0);
    EXPECT_LT(firstBuilt, kListed);
    QScrollBar* scroll = page_->list()->verticalScrollBar();
    for (int step = 0; step < 40 && scroll->value() < scroll->maximum(); ++step) {
        QCoreApplication::processEvents();
        scroll->setValue(scroll->value() + scroll->pageStep());
    }
    QCoreApplication::processEvents();
    EXPECT_LT(page_->builtRowCount(), firstBuilt + 4);
    EXPECT_EQ(page_->row(1), nullptr);
    ASSERT_TRUE(page_->row(kListed - 1));
    EXPECT_EQ(page_->row(kListed - 1)->objectName().toStdString(), fixtures::uuid(100).string())
        << "the oldest comes last";

    // A decision keeps the other rows built, so the student keeps their place.
    QWidget* oldest = page_->row(kListed - 1);
    page_->review().reject(fixtures::uuid(100 + kListed - 1));
    testing::waitForLibraryWork(*model_);
    EXPECT_EQ(page_->row(kListed - 2), oldest);
}

// An agent may write a body of 262,144 bytes: a long body shows its beginning, cut at a word,
// and the whole of it in a scrolling box on request.
TEST_F(ProposalReviewViewTest, ALongBodyIsPreviewedAndShownWholeOnRequest) {
    QString emoji;
    for (int i = 0; i < 700; ++i) emoji += QString::fromUtf8("\xF0\x9F\x93\x9A");
    const struct {
        const char* name;
        QString body;
        bool previewed;
    } cases[] = {
        {"at the threshold", QString(kBodyPreviewThreshold, QChar(u'a')), false},
        {"one past it", QString(kBodyPreviewThreshold + 1, QChar(u'a')), true},
        {"words", QStringLiteral("Relaxation runs once per edge. ").repeated(100), true},
        {"surrogate pairs", emoji, true},
        {"the largest body", QString(ProposalService::maximumBodyBytes, QChar(u'b')), true},
    };
    ContextState document = model_->state();
    std::uint64_t n = 40;
    for (const auto& c : cases) {
        AgentProposal proposal = fixtures::proposal(fixtures::uuid(n), kClassID);
        proposal.body = Text(c.body.toStdString());
        proposal.createdAt = Instant{1000.0 - static_cast<double>(n++)};
        document.proposals.push_back(proposal);
    }
    model_->publishState(document);
    ASSERT_EQ(page_->builtRowCount(), static_cast<int>(std::size(cases)));
    for (int index = 0; index < page_->builtRowCount(); ++index) {
        const auto& c = cases[index];
        QWidget* row = page_->row(index);
        auto* preview = row->findChild<QLabel*>("bodyPreview");
        auto* more = row->findChild<QPushButton*>("showFullText");
        if (!c.previewed) {
            EXPECT_EQ(preview, nullptr) << c.name;
            EXPECT_NE(labelWithText(row, c.body), nullptr) << c.name << ": shown whole";
            continue;
        }
        ASSERT_NE(preview, nullptr) << c.name;
        ASSERT_NE(more, nullptr) << c.name;
        const QString shown = preview->text();
        EXPECT_TRUE(shown.endsWith(QStringLiteral("…"))) << c.name;
        EXPECT_LE(shown.size(), kBodyPreviewLength + 1) << c.name;
        EXPECT_TRUE(c.body.startsWith(shown.chopped(1))) << c.name;
        EXPECT_TRUE(shown.isValidUtf16()) << c.name << ": no half of a pair";
        EXPECT_EQ(preview->textFormat(), Qt::PlainText);
        EXPECT_TRUE(preview->textInteractionFlags() & Qt::TextSelectableByMouse);

        QPointer<QLabel> replaced = preview;
        more->click();
        auto* full = row->findChild<QPlainTextEdit*>("fullText");
        ASSERT_NE(full, nullptr) << c.name;
        EXPECT_EQ(full->toPlainText(), c.body) << c.name;
        EXPECT_TRUE(full->isReadOnly());
        EXPECT_TRUE(replaced.isNull() || !replaced->isVisible()) << c.name;
        EXPECT_FALSE(more->isVisible()) << c.name;
    }
    // Cut before a space, not inside a word.
    const QString words = cases[2].body;
    const QString preview = *bodyPreview(words);
    EXPECT_EQ(words.at(preview.size() - 1), QChar(u' ')) << preview.toStdString();
}

// A card the list let go far from the view is built again when it comes back: with the full text
// the student opened, as a card built again for a changed proposal is.
TEST_F(ProposalReviewViewTest, AFullTextShownStaysShownWhenItsCardIsBuiltAgain) {
    constexpr int kListed = 37;
    constexpr int kLong = 3;
    library_.update([&](ContextState& state) {
        for (int n = 0; n < kListed; ++n) {
            AgentProposal proposal = fixtures::proposal(fixtures::uuid(100 + n), kClassID);
            proposal.createdAt = Instant{static_cast<double>(kListed - n)};
            if (n == kLong || n == kLong + 1)
                proposal.body = Text("Relaxation runs once per edge. " + std::to_string(n) +
                                     std::string(2'000, 'x'));
            state.proposals.push_back(proposal);
        }
    });
    testing::refreshAndWait(*model_);
    page_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(page_.get()));
    QPointer<QWidget> opened = page_->row(kLong);
    ASSERT_TRUE(opened);
    // Opened from the keyboard, the text takes it, in the button's place in the Tab order.
    auto* more = opened->findChild<QPushButton*>("showFullText");
    more->setFocus(Qt::TabFocusReason);
    QWidget* afterMore = testing::nextTabStop(more);
    QTest::keyClick(more, Qt::Key_Space);
    auto* opening = opened->findChild<QPlainTextEdit*>("fullText");
    ASSERT_NE(opening, nullptr);
    EXPECT_EQ(QApplication::focusWidget(), opening);
    EXPECT_EQ(testing::nextTabStop(opening), afterMore);
    opening->clearFocus();

    QScrollBar* scroll = page_->list()->verticalScrollBar();
    const auto scrollTo = [&](int value) {
        scroll->setValue(value);
        for (int turn = 0; turn < 20; ++turn) QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    };
    scrollTo(scroll->maximum());
    ASSERT_TRUE(opened.isNull()) << "the card was let go far from the view";
    scrollTo(0);
    QWidget* again = page_->row(kLong);
    ASSERT_NE(again, nullptr);
    auto* full = again->findChild<QPlainTextEdit*>("fullText");
    ASSERT_NE(full, nullptr) << "shown whole again";
    EXPECT_TRUE(full->toPlainText().startsWith("Relaxation runs once per edge. 3"));
    EXPECT_EQ(again->findChild<QPushButton*>("showFullText"), nullptr);
    EXPECT_GE(full->height(), full->heightForWidth(full->width()))
        << "as high as its text at its width, up to its limit";
    QWidget* other = page_->row(kLong + 1);
    ASSERT_NE(other, nullptr);
    EXPECT_NE(other->findChild<QPushButton*>("showFullText"), nullptr)
        << "only the card whose text was opened";
}

// A refresh rebuilds only the rows whose proposal shows something else; the others stay as
// they are, a full text the student opened included.
TEST_F(ProposalReviewViewTest, ARefreshKeepsTheRowsItDidNotChange) {
    AgentProposal longOne = fixtures::proposal(fixtures::uuid(50), kClassID);
    longOne.body = Text(std::string(2'000, 'x'));
    longOne.createdAt = Instant{0};
    library_.update([&](ContextState& state) { state.proposals.push_back(longOne); });
    propose("Correction", kEntryID, 1);
    const AgentProposal decided = propose("Decided");
    testing::refreshAndWait(*model_);
    ASSERT_EQ(page_->builtRowCount(), 3);
    QPointer<QWidget> correctionRow = page_->row(1);
    QPointer<QWidget> longRow = page_->row(2);
    longRow->findChild<QPushButton*>("showFullText")->click();

    testing::refreshAndWait(*model_);  // nothing changed on disk
    page_->review().reject(decided.id);
    testing::waitForLibraryWork(*model_);
    ASSERT_EQ(page_->builtRowCount(), 2);
    EXPECT_EQ(page_->row(0), correctionRow.data());
    EXPECT_EQ(page_->row(1), longRow.data());
    EXPECT_NE(longRow->findChild<QPlainTextEdit*>("fullText"), nullptr) << "still open";

    // The entry the correction would replace changes: its row shows the new version.
    library_.update([](ContextState& state) {
        for (ActivityEntry& entry : state.activities) {
            if (entry.id != kEntryID) continue;
            entry.version = 2;
            entry.revisionID = fixtures::uuid(7);
            entry.body = "Dijkstra needs non-negative edge weights.";
            entry.content = std::nullopt;
        }
    });
    testing::refreshAndWait(*model_);
    ASSERT_EQ(page_->builtRowCount(), 2);
    // Still pending, the card stays and shows it around its decisions.
    EXPECT_EQ(page_->row(0), correctionRow.data());
    auto* box = page_->row(0)->findChild<QGroupBox*>("currentEntry");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->title(), "Current entry · version 2");
    EXPECT_EQ(page_->row(1), longRow.data());

    // Decided elsewhere while reviewed proposals are shown, the card is built again without
    // its decisions. Assistive technology lists the cards in their order as children: the
    // remade card is heard above the kept one, where it shows.
    page_->showReviewedToggle()->setChecked(true);
    const QString correctionID = correctionRow->objectName();
    library_.update([&](ContextState& state) {
        for (AgentProposal& proposal : state.proposals)
            if (QString::fromStdString(proposal.id.string()) == correctionID)
                proposal.state = Text(kProposalRejected);
    });
    testing::refreshAndWait(*model_);
    const std::optional<std::size_t> remadeAt = page_->rows()->indexOf(correctionID);
    ASSERT_TRUE(remadeAt);
    QWidget* remade = page_->rows()->row(*remadeAt);
    ASSERT_NE(remade, nullptr);
    EXPECT_NE(remade, correctionRow.data());
    EXPECT_EQ(remade->findChild<QPushButton*>("accept"), nullptr);
    const QObjectList cards = longRow->parentWidget()->children();
    EXPECT_LT(cards.indexOf(remade), cards.indexOf(longRow.data()));
}

// The texts and accessible names of the widgets under `widget` that show text.
QStringList shownTexts(const QWidget& widget) {
    QStringList texts;
    for (const QLabel* label : widget.findChildren<QLabel*>()) texts << label->text();
    for (const QAbstractButton* button : widget.findChildren<QAbstractButton*>())
        texts << button->accessibleName();
    return texts;
}

// An agent's direction overrides, isolates and zero-width characters would show the student
// something other than what is stored ("Invoice exe.png end"). The review shows each as a
// mark, as do the history entry that accepting makes (its input context included), the
// exact-source reader of that entry and its correction sheet; the stored text stays as the
// agent sent it.
// The entry a correction would replace is shown as the history shows it: an agent's text, of an
// accepted note or of an answer the student kept, with its invisible characters as marks; the
// student's own note as written.
TEST_F(ProposalReviewViewTest, TheCurrentEntryOfACorrectionIsMarkedWhereItIsAnAgents) {
    const testing::HiddenCharacterSample sample;
    std::uint64_t next = 700;
    for (const testing::AgentEntryCase& c : testing::agentEntryCases(Text("Claude"))) {
        SCOPED_TRACE(c.what);
        const ActivityEntry target = testing::storeAgentEntryCase(
            library_.repository(), kClassID, next, c, sample.title, sample.body);
        next += 2;
        const AgentProposal correction = propose("Correct " + std::string(c.what), target.id, 1);
        testing::refreshAndWait(*model_);
        const ProposalRowText row = ProposalReview(*model_).rowText(correction);
        ASSERT_TRUE(row.currentEntryBody);
        EXPECT_EQ(row.currentEntryBody->toStdString(), c.marked ? sample.markedBody : sample.body);
    }
}

TEST_F(ProposalReviewViewTest, AnAgentsInvisibleCharactersAreShownAsMarks) {
    const MaterialRevision slides =
        testing::addTextMaterial(library_.repository(), kClassID, fixtures::uuid(5),
                                 fixtures::uuid(6), "Lecture 7 slides", "Shortest paths.");
    const std::string title = "Invoice \u202Egnp.exe\u202C end";
    const std::string body = "Pay \u2066now\u2067 \u2068or\u2069 to acc\u200Bount 42.";
    const std::string label = "Lecture 7 \u202Esedils";
    const QString shownTitle = QStringLiteral("Invoice ⟨U+202E⟩gnp.exe⟨U+202C⟩ end");
    const QString shownBody =
        QStringLiteral("Pay ⟨U+2066⟩now⟨U+2067⟩ ⟨U+2068⟩or⟨U+2069⟩ to acc⟨U+200B⟩ount 42.");
    const QString shownLabel = QStringLiteral("Lecture 7 ⟨U+202E⟩sedils");
    const AgentProposal proposal =
        ProposalService(library_.repository())
            .propose(
                ProposalRequest{.classID = kClassID,
                                .agentIdentity = "Claude Desktop",
                                .title = Text(title),
                                .body = Text(body),
                                .kind = ProposalKind::note,
                                .idempotencyKey = Text("invoice"),
                                .citations = {testing::wholeCitation(kClassID, slides, label)}});
    testing::refreshAndWait(*model_);
    ASSERT_EQ(page_->builtRowCount(), 1);
    const QStringList review = shownTexts(*page_->row(0));
    EXPECT_TRUE(review.contains(shownTitle)) << review.join(" | ").toStdString();
    EXPECT_TRUE(review.contains(shownBody));
    EXPECT_TRUE(review.contains(shownLabel));
    EXPECT_TRUE(page_->acceptButton(0)->accessibleName().contains(shownTitle));
    EXPECT_EQ(stored(proposal.id).title.str(), title);
    EXPECT_EQ(stored(proposal.id).body.str(), body);

    page_->acceptButton(0)->click();
    testing::waitForLibraryWork(*model_);
    ActivityHistoryView history(*model_, kClassID);
    history.resize(760, 640);
    history.show();
    QApplication::processEvents();
    const QStringList entry = shownTexts(history);
    EXPECT_TRUE(entry.contains(shownTitle)) << entry.join(" | ").toStdString();
    EXPECT_TRUE(entry.contains(shownBody));
    EXPECT_EQ(entry.count(shownLabel), 2) << "the citation and the reviewed input context";
    library_.repository().refresh();
    const ActivityEntry accepted = library_.repository().state().activities.back();
    EXPECT_EQ(accepted.title.str(), title);
    EXPECT_EQ(accepted.body.str(), body);

    // The reader of the entry, as a search result's "Open Exact Source" opens it: its label
    // while it resolves, then the passage's title and text.
    ASSERT_TRUE(accepted.content);
    CitationReaderView reader(
        *model_,
        RetrievalService::citation(kClassID, kActivitySourceKind, accepted.id, accepted.revisionID,
                                   accepted.content->sha256, SourceLocator::whole(), title));
    EXPECT_EQ(reader.titleLabel()->text(), shownTitle);
    reader.show();
    ASSERT_TRUE(
        testing::pumpUntil([&] { return reader.body() != CitationReaderView::Body::resolving; }));
    ASSERT_EQ(reader.body(), CitationReaderView::Body::passage);
    EXPECT_EQ(reader.titleLabel()->text(), shownTitle);
    EXPECT_EQ(reader.accessibleName(), shownTitle);
    EXPECT_EQ(reader.passageText()->toPlainText(), shownBody);
    testing::saveScreen(reader, "citation-reader-agent-marks");

    // The correction sheet lists the reviewed input context by its label.
    ActivityEditor correction(*model_, accepted, nullptr);
    correction.show();
    QApplication::processEvents();
    const QStringList sheet = shownTexts(correction);
    EXPECT_TRUE(sheet.contains(shownLabel)) << sheet.join(" | ").toStdString();
    EXPECT_FALSE(sheet.contains(QString::fromStdString(label)));
}

class ProposalReviewScreensTest : public ProposalReviewFixture,
                                  public ::testing::TestWithParam<bool> {
  protected:
    void SetUp() override {
        openLibrary();
        // The colours the workspace view gives the pages it holds (link colour included).
        page_->setPalette(WorkspacePalette::qtPalette(currentAppearance()));
    }
    void TearDown() override {
        page_.reset();
        model_.reset();
    }
    void shoot(const std::string& state) {
        QTest::qWait(30);
        testing::saveScreen(*page_, "proposal-review-" + state + (GetParam() ? "-dark" : "-light"));
    }
    testing::ScopedLook desktop_{GetParam()};
};

TEST_P(ProposalReviewScreensTest, EmptyPendingAndReviewed) {
    shoot("empty");
    const AgentProposal reviewed = propose("Week 4 summary");
    ProposalService(library_.repository()).accept(reviewed.id);
    propose("Dijkstra: weights must be non-negative", kEntryID, 1);
    const MaterialRevision slides =
        testing::addTextMaterial(library_.repository(), kClassID, fixtures::uuid(5),
                                 fixtures::uuid(6), "Lecture 7 slides", "Shortest paths.");
    propose("<img src=/etc/passwd>", std::nullopt, std::nullopt,
            {testing::wholeCitation(kClassID, slides, "Lecture 7 slides")});
    testing::refreshAndWait(*model_);
    shoot("pending");
    // Tall enough for all three rows: the decided one comes last.
    page_->resize(900, 1060);
    page_->showReviewedToggle()->click();
    shoot("reviewed");

    // A long body: its preview, then the whole of it.
    page_->showReviewedToggle()->click();
    page_->resize(900, 700);
    AgentProposal summary = fixtures::proposal(fixtures::uuid(60), kClassID, "Claude Desktop");
    summary.title = "Weeks 1-6 study guide";
    std::string body;
    for (int week = 1; week <= 6; ++week) {
        body += "Week " + std::to_string(week) +
                ": shortest paths. Dijkstra settles vertices in order of distance and needs "
                "non-negative weights; Bellman-Ford relaxes every edge V-1 times and detects "
                "negative cycles. Practice: problems 3, 5 and 8 of the set.\n";
    }
    summary.body = Text(body);
    summary.createdAt = Instant::now();
    library_.update([&](ContextState& state) { state.proposals.push_back(summary); });
    testing::refreshAndWait(*model_);
    shoot("long-body");
    auto* showFullText = page_->row(0)->findChild<QPushButton*>("showFullText");
    ASSERT_NE(showFullText, nullptr) << "the long body's card comes first";
    showFullText->click();
    shoot("full-text");

    // Rejected from the keyboard: the keyboard waits on the next card, ringed.
    page_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(page_.get()));
    page_->rejectButton(0)->setFocus();
    QTest::keyClick(page_->rejectButton(0), Qt::Key_Space);
    testing::waitForLibraryWork(*model_);
    shoot("after-decision");
}

TEST_P(ProposalReviewScreensTest, InvisibleCharactersAsMarks) {
    AgentProposal invoice = fixtures::proposal(fixtures::uuid(61), kClassID, "Claude Desktop");
    invoice.title = "Invoice \u202Egnp.exe\u202C end";
    invoice.body = "Pay \u2066now\u2067 \u2068or\u2069 to acc\u200Bount 42. Due \u2764\uFE0F";
    library_.update([&](ContextState& state) { state.proposals.push_back(invoice); });
    testing::refreshAndWait(*model_);
    shoot("invisible-characters");
}

// Persian spells words apart with zero-width non-joiners: they stay as they are, so a phrase
// reads whole, right to left, in a line of its own and inside an English sentence.
TEST_P(ProposalReviewScreensTest, PersianReadsInOrder) {
    const std::string phrase =
        "\u0645\u06CC\u200C\u062E\u0648\u0627\u0647\u0645 \u06A9\u062A\u0627\u0628\u200C"
        "\u0647\u0627 \u0631\u0627 \u0628\u062E\u0648\u0627\u0646\u0645";
    AgentProposal persian = fixtures::proposal(fixtures::uuid(62), kClassID, "Claude Desktop");
    persian.title = Text(phrase);
    persian.body = Text("Week 3 reading, in the student's words: " + phrase + ".\n" + phrase);
    library_.update([&](ContextState& state) { state.proposals.push_back(persian); });
    testing::refreshAndWait(*model_);
    ASSERT_EQ(page_->builtRowCount(), 1);
    EXPECT_NE(labelWithText(page_->row(0), QString::fromStdString(phrase)), nullptr)
        << "the title as written, without marks";
    shoot("persian");
}

INSTANTIATE_TEST_SUITE_P(Looks, ProposalReviewScreensTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "dark" : "light");
                         });

}  // namespace proposal_review_view_test
}  // namespace velto

// ---- The list as every list

namespace velto::proposal_review_view_test {

// Twenty pending proposals, more than the page shows; the changes come from another writer.
class ProposalListUnderTest : public ProposalReviewFixture, public testing::ListUnderTest {
  public:
    ProposalListUnderTest() {
        openLibrary();
        for (int n = 0; n < 20; ++n) propose("Loop note " + std::to_string(n));
        write([](ContextState&) {});
        page_->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(page_.get()));
        QApplication::processEvents();
    }

    RowList& list() override { return *page_->rows(); }
    void changeElsewhere() override {
        write([](ContextState& state) { state.classes.front().title = "Algorithms"; });
    }
    void removeRecord(std::size_t index) override {
        // Decided by another writer: with reviewed proposals hidden, it leaves the list.
        const Uuid gone = recordAt(index);
        write([&](ContextState& state) {
            for (AgentProposal& proposal : state.proposals)
                if (proposal.id == gone) proposal.state = Text(kProposalRejected);
        });
    }

    // Another writer's change, which the page follows.
    void write(const ContextRepository::Change& change) {
        library_.update(change);
        testing::refreshAndWait(*model_);
        QApplication::processEvents();
    }
};

INSTANTIATE_TEST_SUITE_P(Proposals, EveryList,
                         ::testing::Values(testing::ListCase{
                             "Proposals",
                             [] { return std::make_unique<ProposalListUnderTest>(); }}),
                         testing::listCaseName);

}  // namespace velto::proposal_review_view_test
