// The agent connections page and its grant cards over a real library: what the page lists and
// in which order, what a card shows for an active and a revoked grant, that a card keeps its
// open blocks across refreshes, that only the student's clicks write, the copy buttons, and
// the revocation confirmation. Also the page's pictures.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Velto_Desktop/agents/AgentConnectionsView.h"
#include "Velto_Desktop/agents/GrantCard.h"
#include "Velto_Desktop/common/RowList.h"
#include "Velto_Desktop/model/DateLabels.h"
#include "Velto_Desktop/model/WorkspaceModel.h"
#include "core/ContextRepository.h"
#include "tests/desktop/shell/EveryListTesting.h"
#include "tests/support/DesktopTesting.h"
#include "tests/support/ModelFixtures.h"
#include "tests/support/RepositoryTesting.h"
#include "tests/support/ScreenLooks.h"

namespace velto {
namespace agent_connections_view_test {

using testing::EveryList;

const Uuid kTermID = fixtures::uuid(1);
// This class has a term and the stored material, while kBiology has neither; the cards' class and
// material lines differ accordingly.
const Uuid kAlgorithms = fixtures::uuid(2);
const Uuid kBiology = fixtures::uuid(3);
const Uuid kDuet = fixtures::uuid(10);
const Uuid kDots = fixtures::uuid(11);
// The cards and the confirmation name a grant by the first eight characters of its ID, here
// 8D3E5B1A, so the tests need these two spelled out.
const Uuid kActive = *Uuid::parse("8D3E5B1A-7C2F-4E90-B6A4-1F0E9D8C7B6A");
const Uuid kRevoked = *Uuid::parse("2B7C9E10-3A4D-4F5E-8A6B-7C8D9E0F1A2B");
const Uuid kOrphan = fixtures::uuid(22);
// Appears in the texts of the cards only; no test here starts it.
const std::string kBridge = "/opt/velto/VeltoAgentBridge";
// Serves both as the time of Duet's recorded use and as the time of revocation.
const Instant kVerified{794'200'000.0};

// Matches the whole text exactly and returns the first label found, or null if there is none.
QLabel* labelWithText(QWidget* parent, const QString& text) {
    for (QLabel* label : parent->findChildren<QLabel*>())
        if (label->text() == text) return label;
    return nullptr;
}

// The label must exist under this object name, as the result of the search is used unchecked. A
// hidden label still gives its text.
QString boxText(QGroupBox* box, const char* name) {
    return box->findChild<QLabel*>(QString::fromLatin1(name))->text();
}

// Holds the library, model and page without being a test itself, so that the plain tests and the
// ones run per look can share it.
class AgentConnectionsFixture {
  protected:
    // Stores two connections, Dots at index 0 without grants and Duet at index 1 with two. Tests
    // rely on these positions when they ask for a box or change a connection. The name is a
    // parameter for the tests of overlong names and of markup.
    void fillLibrary(const std::string& duetName = "Claude Duet") {
        const fixtures::MaterialWithRevision syllabus =
            testing::storeTitledMaterial(library_.repository(), kAlgorithms, 1, "Syllabus");
        library_.update([&](ContextState& state) {
            state.terms.push_back(fixtures::term(kTermID, "Fall 2026"));
            ClassEnrollment algorithms = fixtures::enrollment(kAlgorithms, kTermID, "CS 161");
            algorithms.title = "Design and Analysis of Algorithms";
            state.classes.push_back(algorithms);
            state.classes.push_back(fixtures::enrollment(kBiology, std::nullopt, "BIO 110"));
            state.materials.push_back(syllabus.material);
            state.materialRevisions.push_back(syllabus.revision);

            AgentConnection dots = fixtures::connection(kDots, "OpenAI Dots");
            dots.capabilities = {Text("read_context")};
            state.connections.push_back(dots);
            AgentConnection duet = fixtures::connection(kDuet, duetName);
            duet.mode = "STDIO";
            duet.clientVersion = Text("claude-duet 2.1.0");
            duet.verifiedAt = kVerified;
            // Notes are allowed and study logs are not, so an active card starts with one switch
            // on and the other off.
            duet.capabilities = {Text("read_context"), Text("propose_note")};
            state.connections.push_back(duet);

            // Stored order: the revoked grant before the active one.
            AgentGrant revoked = fixtures::grant(kRevoked, kDuet, {kBiology});
            revoked.revokedAt = kVerified;
            state.grants.push_back(revoked);
            AgentGrant active = fixtures::grant(kActive, kDuet, {kAlgorithms, kBiology});
            // One chosen material gives the line "Selected materials only: 1."; the revoked grant
            // sets no such list and shows all source types.
            active.allowedMaterialIDs = std::vector<Uuid>{syllabus.material.id};
            // With an end and no start, the card has to word the open side as "unbounded start".
            active.eventUntil = Instant{795'000'000.0};
            state.grants.push_back(active);
        });
    }

    // The library of fillLibrary with kManyGrants more grants for Duet, the nth of them
    // manyGrantID(n).
    static constexpr std::uint64_t kManyGrants = 120;
    // Numbers from 7000 to 7119, clear of the other IDs in the fixture.
    static Uuid manyGrantID(std::uint64_t n) { return fixtures::uuid(7'000 + n); }
    void fillLibraryWithManyGrants() {
        fillLibrary();
        // The new grants are stored behind the two of fillLibrary, so manyGrantID(0) is the third
        // row of Duet's list and manyGrantID(119) the last of 122.
        library_.update([&](ContextState& state) {
            for (std::uint64_t n = 0; n < kManyGrants; ++n)
                state.grants.push_back(fixtures::grant(manyGrantID(n), kDuet, {kAlgorithms}));
        });
    }

    // What the library holds must be stored before this call. A test that opens a second page
    // resets page_ and then model_ first, because the page refers to the model.
    void openPage() {
        model_ = library_.startModel(host_);
        ASSERT_TRUE(model_->isReady());
        page_ = std::make_unique<AgentConnectionsView>(*model_, kBridge);
        page_->resize(1100, 900);
        page_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(page_.get()));
    }

    // Reads the revision through the test's own repository, not the model. The difference between
    // two calls counts the writes in between, the model's as well as the test's own.
    std::uint64_t storedRevision() {
        library_.repository().refresh();
        return library_.repository().state().revision;
    }
    // Returns a copy read afresh from the library, so it stays valid after later refreshes. An
    // unknown ID throws and fails the test.
    AgentGrant storedGrant(const Uuid& id) {
        library_.repository().refresh();
        for (const AgentGrant& grant : library_.repository().state().grants)
            if (grant.id == id) return grant;
        throw std::runtime_error("no such grant");
    }

    testing::TemporaryLibrary library_;
    testing::FakeHost host_;
    // Declared before the page, so that the page is destroyed first and does not outlive the model
    // it refers to.
    std::unique_ptr<WorkspaceModel> model_;
    std::unique_ptr<AgentConnectionsView> page_;
};

class AgentConnectionsViewTest : public AgentConnectionsFixture, public ::testing::Test {};

// The client's name is the agent's own text: its invisible characters and the blank fillers a
// name's cleaning keeps show as marks, so that nothing turns round or hides in it.
TEST_F(AgentConnectionsViewTest, TheClientsNameShowsItsInvisibleCharactersAsMarks) {
    fillLibrary();
    library_.update([](ContextState& state) {
        // Mixes blank fillers, a pair of direction controls, a zero-width space and two control
        // characters with plain text and ordinary spaces, which must come through unmarked.
        state.connections.at(1).clientVersion =
            Text("Duet\u3164\u115F\u034F\u180E 2 \u202Egnp.exe\u202C\u200B\x1B\x7F");
    });
    openPage();
    // A mark holds the code point in hexadecimal with at least four digits, so the escape
    // character 1B shows as U+001B.
    EXPECT_EQ(boxText(page_->connectionBox(1), "clientVersion"),
              QStringLiteral("Duet⟨U+3164⟩⟨U+115F⟩⟨U+034F⟩⟨U+180E⟩ 2 ⟨U+202E⟩gnp.exe⟨U+202C⟩"
                             "⟨U+200B⟩⟨U+001B⟩⟨U+007F⟩"));
    library_.repository().refresh();
    // The marks belong to the display alone; the stored text keeps its original characters.
    EXPECT_EQ(library_.repository().state().connections.at(1).clientVersion->str(),
              "Duet\u3164\u115F\u034F\u180E 2 \u202Egnp.exe\u202C\u200B\x1B\x7F")
        << "stored as the bridge recorded it";
}

TEST_F(AgentConnectionsViewTest, AnEmptyLibraryShowsTheFixedItemsInOrder) {
    openPage();
    EXPECT_EQ(page_->connectionBoxCount(), 0);
    ASSERT_TRUE(page_->emptyState()->isVisible());
    QLabel* intro = labelWithText(page_.get(),
                                  "Velto keeps the source context. Each local agent "
                                  "connection receives an explicit class scope. A "
                                  "snapshot export is a separate, deliberate sharing "
                                  "route.");
    ASSERT_NE(intro, nullptr);
    ASSERT_NE(labelWithText(page_->emptyState(), "No Agent Connections"), nullptr);
    ASSERT_NE(
        labelWithText(page_->snapshotHelp(),
                      "Ask for the exact Velto citation and open it on this computer to check "
                      "the answer. End-to-end retrieval in Grok Bot is awaiting verification."),
        nullptr);
    EXPECT_EQ(page_->snapshotHelp()->title(), "Use a class snapshot with Grok Bot");
    // The expected order from top to bottom. Positions are mapped to the page, since the widgets
    // may have different parents and their own coordinates could not be compared.
    const std::vector<QWidget*> order{page_->heading(),        intro,
                                      page_->newGrantButton(), page_->emptyState(),
                                      page_->snapshotHelp(),   page_->closingNote()};
    for (std::size_t i = 1; i < order.size(); ++i) {
        EXPECT_LT(order[i - 1]->mapTo(page_.get(), QPoint()).y(),
                  order[i]->mapTo(page_.get(), QPoint()).y())
            << "item " << i;
    }
    EXPECT_TRUE(page_->newGrantButton()->isEnabled());

    // Taken before the click, to show that the button only asks the model to present the sheet and
    // stores nothing.
    const std::uint64_t revision = storedRevision();
    page_->newGrantButton()->click();
    ASSERT_TRUE(model_->presentedEditor());
    EXPECT_TRUE(model_->presentedEditor()->as<WorkspaceEditor::NewAgentGrant>());
    EXPECT_EQ(storedRevision(), revision) << "the page writes nothing";
}

TEST_F(AgentConnectionsViewTest, ShowsEachConnectionBoxAndItsCards) {
    fillLibrary();
    openPage();
    // An orphan grant reaches the page only through a document the repository would refuse.
    ContextState document = model_->state();
    // No connection has this ID, so there is no box in which the card could be placed.
    document.grants.push_back(fixtures::grant(kOrphan, fixtures::uuid(99), {kBiology}));
    // Hands the changed copy to the page without storing it.
    model_->publishState(document);

    EXPECT_FALSE(page_->emptyState()->isVisible());
    ASSERT_EQ(page_->connectionBoxCount(), 2);
    QGroupBox* dots = page_->connectionBox(0);
    QGroupBox* duet = page_->connectionBox(1);
    EXPECT_EQ(boxText(dots, "connectionName"), "OpenAI Dots");
    EXPECT_EQ(boxText(dots, "transport"), "Local live retrieval");
    // The label exists in every box looked at here and is hidden where no client has been
    // recorded, so its visibility is tested and not its presence.
    EXPECT_FALSE(dots->findChild<QLabel*>("clientVersion")->isVisible());
    EXPECT_EQ(boxText(dots, "interoperability"),
              "Connection created. Successful client consumption has not been recorded in this "
              "library.");
    EXPECT_TRUE(page_->cards(0).empty()) << "a connection without grants";

    EXPECT_EQ(boxText(duet, "transport"), "Stdio") << "\"STDIO\" is another mode text";
    EXPECT_TRUE(duet->findChild<QLabel*>("clientVersion")->isVisible());
    EXPECT_EQ(boxText(duet, "clientVersion"), "claude-duet 2.1.0");
    // The expected date is built with the same function as the page's, so the test does not depend
    // on the machine's locale or time zone.
    EXPECT_EQ(boxText(duet, "interoperability"),
              "Interoperability recorded " +
                  dateLabel(kVerified, DateLabelStyle::abbreviated, TimeLabelStyle::shortened));
    const std::vector<GrantCard*> cards = page_->cards(1);
    ASSERT_EQ(cards.size(), 2u);
    // The cards follow the stored order: the revoked grant comes first and is not moved behind the
    // active one.
    EXPECT_EQ(cards[0]->card().grant().id, kRevoked);
    EXPECT_EQ(cards[1]->card().grant().id, kActive);
    EXPECT_LT(cards[0]->mapTo(page_.get(), QPoint()).y(),
              cards[1]->mapTo(page_.get(), QPoint()).y());
    EXPECT_EQ(page_->card(kOrphan), nullptr);
}

// A library of many grants: the page builds the cards near its view, tells how many grants a
// box lists, keeps the cards built (with their state) across a refresh and shows what changed
// in them, and builds the others as the student scrolls to them, letting go of those it leaves.
TEST_F(AgentConnectionsViewTest, ManyGrantsAreBuiltNearTheViewAndKeptAcrossARefresh) {
    constexpr std::uint64_t kGrants = kManyGrants;
    const auto grantID = manyGrantID;
    fillLibraryWithManyGrants();
    openPage();
    ASSERT_EQ(page_->connectionBoxCount(), 2);
    RowList* grants = page_->grantList(1);
    ASSERT_NE(grants, nullptr);
    // The 120 added grants and the two of fillLibrary. The list counts its rows whether or not
    // their cards are built.
    EXPECT_EQ(grants->count(), std::size_t(kGrants + 2));
    EXPECT_EQ(grants->accessibleDescription(), "122 grants");
    EXPECT_EQ(page_->connectionList()->accessibleDescription(), "2 connections");
    testing::settleLists();
    const std::size_t built = page_->cards(1).size();
    EXPECT_LT(built, std::size_t(kGrants)) << "not every card at once";
    GrantCard* first = page_->card(grantID(0));
    ASSERT_NE(first, nullptr);
    // The last card but one serves as the probe for scrolling, because the last is built from the
    // start and would tell nothing.
    EXPECT_EQ(page_->card(grantID(kGrants - 2)), nullptr);
    EXPECT_NE(page_->card(grantID(kGrants - 1)), nullptr)
        << "the last card is built, for Shift+Tab from below the list";

    library_.update([&](ContextState& state) {
        for (AgentGrant& grant : state.grants)
            if (grant.id == grantID(0)) grant.revokedAt = kVerified;
    });
    testing::refreshAndWait(*model_);
    // The pointers are compared, as a card built anew would show the same records but lose its
    // open blocks and the keyboard.
    EXPECT_EQ(page_->card(grantID(0)), first) << "the built card is kept";
    EXPECT_TRUE(first->card().grant().revokedAt.has_value()) << "and shows the change";
    EXPECT_EQ(page_->cards(1).size(), built);

    QScrollBar* bar = page_->scrollArea()->verticalScrollBar();
    // The maximum is read again at each step because building cards can change the height of the
    // page. The limit of twenty steps ends the loop if the card does not appear, and the check
    // below then fails.
    for (int step = 0; step < 20 && !page_->card(grantID(kGrants - 2)); ++step) {
        bar->setValue(bar->maximum());
        QApplication::processEvents();
    }
    ASSERT_NE(page_->card(grantID(kGrants - 2)), nullptr);
    EXPECT_EQ(page_->card(grantID(1)), nullptr) << "the cards far from the view go";
    EXPECT_LT(page_->cards(1).size(), std::size_t(kGrants)) << "nor every card on the way";
}

// A hundred connections of a grant each, and so a list of one card in each box: End from the first
// card's setup command goes to the same control of the last card, Home back to the first, and
// Page Down and Control+End go on from box to box.
TEST_F(AgentConnectionsViewTest, TheListKeysGoFromBoxToBoxFromTheCardsInThem) {
    // The numbers 3000 to 3099 are connections and 4000 to 4099 their grants, one for each, so
    // moving on by one card means moving on to another box.
    library_.update([](ContextState& state) {
        state.classes.push_back(fixtures::enrollment(kAlgorithms, std::nullopt, "CS 161"));
        for (std::uint64_t n = 0; n < 100; ++n) {
            const Uuid id = fixtures::uuid(3'000 + n);
            state.connections.push_back(fixtures::connection(id, "Agent " + std::to_string(n)));
            state.grants.push_back(fixtures::grant(fixtures::uuid(4'000 + n), id, {kAlgorithms}));
        }
    });
    openPage();
    // Keyboard focus is given only in an active window, so the test waits for it before it sets
    // the focus.
    page_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(page_.get()));
    page_->cards(0).front()->setupCommandButton()->setFocus(Qt::TabFocusReason);
    // Gives the row of the connection list that contains the focused widget, or nothing when the
    // keyboard has left the list.
    const auto boxWithKeyboard = [&] {
        return page_->connectionList()->indexOfRowHolding(QApplication::focusWidget());
    };
    // Checked by the accessible name, as the last cards may be built only when the key is pressed
    // and no pointer to them exists beforehand.
    const auto onASetupCommand = [] {
        return QApplication::focusWidget()->accessibleName().startsWith(
            QStringLiteral("Show setup command for "));
    };
    // Each press starts where the one before ended: box 0 to 99, back to 0, some way down, then 99
    // again. How far Page Down goes depends on the height of the view, so only its direction is
    // fixed.
    const struct {
        const char* press;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        std::optional<std::size_t> box;  // none: further down than before
    } presses[] = {{"End", Qt::Key_End, Qt::NoModifier, 99},
                   {"Home", Qt::Key_Home, Qt::NoModifier, 0},
                   {"Page Down", Qt::Key_PageDown, Qt::NoModifier, std::nullopt},
                   {"Control+End", Qt::Key_End, Qt::ControlModifier, 99}};
    std::size_t before = 0;
    for (const auto& each : presses) {
        SCOPED_TRACE(each.press);
        // The receiver is looked up anew for each press, since the press before has moved the
        // focus to another card.
        QTest::keyClick(QApplication::focusWidget(), each.key, each.modifiers);
        const std::optional<std::size_t> box = boxWithKeyboard();
        ASSERT_TRUE(box);
        if (each.box) {
            EXPECT_EQ(*box, *each.box);
        } else {
            EXPECT_GT(*box, before);
        }
        EXPECT_TRUE(onASetupCommand());
        before = *box;
    }
}

// A card the list let go far from the view is built again when it comes back, with the blocks
// the student opened on it.
TEST_F(AgentConnectionsViewTest, ACardBuiltAgainShowsTheBlocksOpenedOnIt) {
    const auto grantID = manyGrantID;
    fillLibraryWithManyGrants();
    openPage();
    testing::settleLists();
    // The second card of the long list, which goes far from the view (the first stays built).
    QPointer<GrantCard> opened = page_->card(grantID(1));
    ASSERT_TRUE(opened);
    opened->configurationButton()->click();
    // This card has its configuration opened and closed again, to tell a remembered state from a
    // mere record of what was once opened.
    GrantCard* both = page_->card(grantID(2));
    ASSERT_NE(both, nullptr);
    both->setupCommandButton()->click();
    both->configurationButton()->click();
    both->configurationButton()->click();  // closed again

    QScrollBar* bar = page_->scrollArea()->verticalScrollBar();
    // Sets the position repeatedly and lets the lists settle in between, since cards built or
    // dropped on the way can change the height of the page and shift the view.
    const auto scrollTo = [&](int value) {
        for (int step = 0; step < 20; ++step) {
            bar->setValue(value);
            testing::settleLists();
        }
        // Cards let go are deleted by a deferred event, which is sent here explicitly so that the
        // QPointer is null by the time it is checked.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    };
    scrollTo(bar->maximum());
    // Without this the test could pass on the old card, which would have its blocks open anyway.
    ASSERT_TRUE(opened.isNull()) << "the card was let go far from the view";
    scrollTo(0);
    GrantCard* again = page_->card(grantID(1));
    ASSERT_NE(again, nullptr);
    EXPECT_TRUE(again->configurationBlock()->isVisible());
    EXPECT_TRUE(again->configurationButton()->isExpanded());
    EXPECT_FALSE(again->commandBlock()->isVisible());
    GrantCard* second = page_->card(grantID(2));
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(second->commandBlock()->isVisible());
    EXPECT_FALSE(second->configurationBlock()->isVisible()) << "closed as it was left";
    GrantCard* untouched = page_->card(grantID(0));
    ASSERT_NE(untouched, nullptr);
    EXPECT_FALSE(untouched->commandBlock()->isVisible()) << "only those opened";
    EXPECT_FALSE(untouched->configurationBlock()->isVisible());
}

TEST_F(AgentConnectionsViewTest, ARevokedCardKeepsItsScopeLinesOnly) {
    fillLibrary();
    openPage();
    GrantCard* active = page_->card(kActive);
    GrantCard* revoked = page_->card(kRevoked);
    ASSERT_TRUE(active && revoked);

    EXPECT_EQ(active->statusLabel()->text(), "Access Active");
    for (QWidget* shown :
         std::vector<QWidget*>{active->setupCommandButton(), active->configurationButton(),
                               active->revokeButton(), active->noteProposalSwitch()})
        EXPECT_TRUE(shown->isVisible());
    // The name tells cards of one connection apart by the start of the grant's ID, for those who
    // hear the button and do not see the card around it.
    EXPECT_EQ(active->setupCommandButton()->accessibleName(),
              "Show setup command for Claude Duet, grant 8D3E5B1A");
    EXPECT_EQ(active->noteProposalSwitch()->accessibleName(),
              "Allow future note proposals from Claude Duet");
    // The term follows the class name only where the class has one: CS 161 is in Fall 2026, BIO
    // 110 in none.
    EXPECT_EQ(active->classesLabel()->text(), "CS 161 · Fall 2026, BIO 110");
    EXPECT_EQ(active->materialScopeLabel()->text(),
              "Selected materials only: 1. Notes and lecture transcripts excluded.");
    EXPECT_EQ(active->materialTitlesLabel()->text(), "Syllabus");
    // Only the start is compared, because the date after it is formatted for the machine's locale.
    EXPECT_TRUE(active->timeLabel()->text().startsWith("Source time: unbounded start through "));
    EXPECT_TRUE(active->noteProposalSwitch()->isChecked());
    EXPECT_FALSE(active->studyLogProposalSwitch()->isChecked());
    EXPECT_FALSE(active->commandBlock()->isVisible());
    EXPECT_FALSE(active->configurationBlock()->isVisible());

    // Its flags set as if opened before it was revoked: still nothing of the active rows.
    revoked->card().showCommand = true;
    revoked->card().showConfiguration = true;
    // Setting the same records redraws the card, so that the two flags set above have their chance
    // to open the blocks.
    revoked->setRecords(revoked->card().connection(), revoked->card().grant());
    EXPECT_EQ(revoked->statusLabel()->text(), "Revoked");
    for (QWidget* hidden : std::vector<QWidget*>{
             revoked->setupCommandButton(), revoked->configurationButton(), revoked->revokeButton(),
             revoked->noteProposalSwitch(), revoked->studyLogProposalSwitch(),
             revoked->commandBlock(), revoked->configurationBlock()})
        EXPECT_FALSE(hidden->isVisible());
    for (QLabel* kept : {revoked->classesLabel(), revoked->materialScopeLabel(),
                         revoked->timeLabel(), revoked->capabilitiesLabel()})
        EXPECT_TRUE(kept->isVisible());
    EXPECT_EQ(revoked->classesLabel()->text(), "BIO 110");
    EXPECT_EQ(revoked->materialScopeLabel()->text(), "All class source types");
    EXPECT_EQ(revoked->timeLabel()->text(), "No source time limit");
    EXPECT_EQ(revoked->capabilitiesLabel()->text(), "Capabilities: read_context, propose_note");
}

TEST_F(AgentConnectionsViewTest, OpenBlocksSurviveARefreshAndCopyTheirTexts) {
    fillLibrary();
    openPage();
    GrantCard* card = page_->card(kActive);
    card->setupCommandButton()->click();
    card->configurationButton()->click();
    ASSERT_TRUE(card->commandBlock()->isVisible());
    ASSERT_TRUE(card->configurationBlock()->isVisible());
    EXPECT_EQ(card->grantIDLabel()->text(), "Grant 8D3E5B1A-7C2F-4E90-B6A4-1F0E9D8C7B6A");

    card->copyCommandButton()->click();
    // The clipboard, the text on the card and the command of the card's own data must agree, so
    // that the student copies exactly what is shown.
    EXPECT_EQ(host_.clipboard, card->card().command());
    EXPECT_EQ(card->commandText()->text().toStdString(), card->card().command());
    card->copyConfigurationButton()->click();
    EXPECT_EQ(host_.clipboard, card->card().configurationText().value());
    EXPECT_FALSE(card->configurationUnavailableLabel()->isVisible());

    // A bridge records its client meanwhile; the poll's refresh redraws the page.
    const std::uint64_t revision = storedRevision();
    library_.update([](ContextState& state) { state.connections.at(1).clientVersion = "duet 3"; });
    testing::refreshAndWait(*model_);
    // The refresh updates the card in place. A replacement would leave this pointer dangling and
    // close the blocks checked below.
    EXPECT_EQ(page_->card(kActive), card) << "the same card";
    EXPECT_TRUE(card->commandBlock()->isVisible());
    EXPECT_TRUE(card->configurationBlock()->isVisible());
    EXPECT_EQ(boxText(page_->connectionBox(1), "clientVersion"), "duet 3");
    // The one step is the other writer's own update; a page that wrote while redrawing would add
    // to it.
    EXPECT_EQ(storedRevision(), revision + 1) << "showing new records wrote nothing";

    card->setupCommandButton()->click();
    EXPECT_FALSE(card->commandBlock()->isVisible());
    EXPECT_TRUE(card->configurationBlock()->isVisible()) << "the blocks are independent";
}

// The blocks take their places on the card and in the Tab order whichever the student opens
// first: the set-up command below the switches, the configuration below it.
TEST_F(AgentConnectionsViewTest, BlocksOpenedInEitherOrderShowAndTabInTheCardsOrder) {
    fillLibrary();
    // Each round opens its own page, so that both blocks start closed and are first shown in the
    // order of that round.
    for (const bool configurationFirst : {false, true}) {
        SCOPED_TRACE(configurationFirst ? "MCP JSON first" : "Setup Command first");
        openPage();
        GrantCard* card = page_->card(kActive);
        ASSERT_NE(card, nullptr);
        std::vector<QPushButton*> opening{card->setupCommandButton(), card->configurationButton()};
        if (configurationFirst) std::swap(opening[0], opening[1]);
        for (QPushButton* button : opening) button->click();
        QApplication::processEvents();

        QWidget* command = card->commandBlock();
        QWidget* configuration = card->configurationBlock();
        ASSERT_TRUE(command->isVisible());
        ASSERT_TRUE(configuration->isVisible());
        // Height within the card, so that parts with different parents can be compared.
        const auto top = [card](QWidget* part) { return part->mapTo(card, QPoint()).y(); };
        EXPECT_LT(top(card->studyLogProposalSwitch()), top(command));
        EXPECT_LT(top(command), top(configuration));

        std::vector<QWidget*> tabbed;
        const std::vector<QWidget*> expected{card->commandText(), card->copyCommandButton(),
                                             card->copyConfigurationButton()};
        // Walks the focus chain from the last switch until it leaves the card or comes round. The
        // chain holds all widgets, also those that take no focus, so only the three expected ones
        // are collected, in the order they are met.
        for (QWidget* next = card->studyLogProposalSwitch()->nextInFocusChain();
             next != card->studyLogProposalSwitch() && card->isAncestorOf(next);
             next = next->nextInFocusChain())
            if (std::find(expected.begin(), expected.end(), next) != expected.end())
                tabbed.push_back(next);
        EXPECT_EQ(tabbed, expected);
        // The page goes before the model it refers to, and both before the next round opens them
        // again.
        page_.reset();
        model_.reset();
    }
}

TEST_F(AgentConnectionsViewTest, OnlyClicksOnTheSwitchesWrite) {
    fillLibrary();
    openPage();
    GrantCard* card = page_->card(kActive);
    const std::uint64_t revision = storedRevision();
    card->studyLogProposalSwitch()->click();
    // Checked before the write is awaited: the switch must not fall back to the stored value in
    // the meantime.
    EXPECT_TRUE(card->studyLogProposalSwitch()->isChecked()) << "as set, while it is written";
    testing::waitForLibraryWork(*model_);
    EXPECT_EQ(storedRevision(), revision + 1);
    library_.repository().refresh();
    // The new capability goes to the end of the list; switching one off below takes it out and
    // leaves the others in their order.
    EXPECT_EQ(library_.repository().state().connections.at(1).capabilities,
              (std::vector<Text>{"read_context", "propose_note", "propose_study_log"}));
    EXPECT_TRUE(card->studyLogProposalSwitch()->isChecked());

    card->noteProposalSwitch()->click();
    testing::waitForLibraryWork(*model_);
    library_.repository().refresh();
    EXPECT_EQ(library_.repository().state().connections.at(1).capabilities,
              (std::vector<Text>{"read_context", "propose_study_log"}));
    EXPECT_FALSE(card->noteProposalSwitch()->isChecked());
    // Two clicks, two writes. Setting a switch from refreshed records must not count as a click,
    // or each refresh would store again.
    EXPECT_EQ(storedRevision(), revision + 2)
        << "the refreshes that redrew the switches wrote nothing";
}

TEST_F(AgentConnectionsViewTest, ANameOverTheLimitWithholdsOnlyTheJson) {
    // A name of 129 characters is too long for the JSON. The command names the grant by its ID and
    // so can still be offered.
    fillLibrary(std::string(129, 'n'));
    openPage();
    GrantCard* card = page_->card(kActive);
    card->setupCommandButton()->click();
    card->configurationButton()->click();
    EXPECT_TRUE(card->configurationUnavailableLabel()->isVisible());
    EXPECT_EQ(card->configurationUnavailableLabel()->text(),
              "This app could not construct an absolute local bridge path.");
    EXPECT_FALSE(card->copyConfigurationButton()->isVisible());
    EXPECT_TRUE(card->copyCommandButton()->isVisible());
    card->copyCommandButton()->click();
    // Only the end is compared: the full ID of the grant, not the short form used in the card's
    // names.
    EXPECT_TRUE(host_.clipboard.ends_with(" --grant 8D3E5B1A-7C2F-4E90-B6A4-1F0E9D8C7B6A"));
}

TEST_F(AgentConnectionsViewTest, CancellingTheConfirmationWritesNothing) {
    fillLibrary();
    openPage();
    GrantCard* card = page_->card(kActive);
    // Taken before the dialog opens, so that opening it and cancelling it are both covered by the
    // comparison at the end.
    const std::uint64_t revision = storedRevision();
    card->revokeButton()->click();
    QMessageBox* confirmation = card->revokeConfirmation();
    ASSERT_NE(confirmation, nullptr);
    EXPECT_TRUE(card->card().confirmRevoke);
    EXPECT_EQ(confirmation->windowModality(), Qt::WindowModal);
    EXPECT_EQ(confirmation->textFormat(), Qt::PlainText);
    EXPECT_EQ(confirmation->text(), "Revoke future access for Claude Duet, grant 8D3E5B1A?");
    EXPECT_EQ(confirmation->informativeText(),
              "Existing exported context cannot be recalled. Local tools will reject subsequent "
              "requests with this grant.");
    confirmation->button(QMessageBox::Cancel)->click();
    // The dialog closes through the event loop, so the card's pointer to it is awaited and not
    // read at once.
    EXPECT_TRUE(testing::pumpUntil([&] { return card->revokeConfirmation() == nullptr; }));
    EXPECT_FALSE(card->card().confirmRevoke);
    EXPECT_EQ(storedRevision(), revision);
    EXPECT_TRUE(storedGrant(kActive).isActive());
}

TEST_F(AgentConnectionsViewTest, ARefreshUnderTheConfirmationKeepsItAndRevokesTheRightGrant) {
    fillLibrary();
    openPage();
    GrantCard* card = page_->card(kActive);
    card->revokeButton()->click();
    // Turns null if the redraw destroys the dialog, so the checks after the refresh can tell that
    // without touching a deleted object.
    QPointer<QMessageBox> confirmation = card->revokeConfirmation();
    ASSERT_TRUE(confirmation);

    // Another writer adds a grant before this one, and the page is redrawn under the dialog.
    library_.update([](ContextState& state) {
        AgentGrant first = fixtures::grant(fixtures::uuid(30), kDots, {kAlgorithms});
        // Inserting at the front moves the revoked grant from position 0 to 1 and the active one
        // from 1 to 2. A dialog that remembered position 1 would now revoke the wrong grant.
        state.grants.insert(state.grants.begin(), first);
    });
    testing::refreshAndWait(*model_);
    ASSERT_TRUE(confirmation) << "the dialog stays open";
    EXPECT_TRUE(confirmation->isVisible());

    auto* revoke = confirmation->findChild<QPushButton*>("revokeAccess");
    ASSERT_NE(revoke, nullptr);
    revoke->click();
    testing::waitForLibraryWork(*model_);
    EXPECT_FALSE(storedGrant(kActive).isActive());
    EXPECT_TRUE(storedGrant(fixtures::uuid(30)).isActive());
    // The time is compared and not just the state, since revoking this grant a second time would
    // replace it.
    EXPECT_TRUE(storedGrant(kRevoked).revokedAt == kVerified) << "untouched";
    EXPECT_EQ(page_->card(kActive)->statusLabel()->text(), "Revoked");
    EXPECT_FALSE(page_->card(kActive)->revokeButton()->isVisible());
}

TEST_F(AgentConnectionsViewTest, ConnectionNamesAreShownAsPlainText) {
    // Text that Qt would take for rich text if left to detect the format: the name would turn bold
    // and the image tag would be interpreted.
    const std::string markup = "<b>x</b><img src=/etc/passwd>";
    fillLibrary(markup);
    openPage();
    QLabel* name = page_->connectionBox(1)->findChild<QLabel*>("connectionName");
    EXPECT_EQ(name->text().toStdString(), markup);
    // The text alone proves little, as a label returns its source even when it draws it as rich
    // text; the format decides what is shown.
    EXPECT_EQ(name->textFormat(), Qt::PlainText);
    GrantCard* card = page_->card(kActive);
    card->revokeButton()->click();
    QMessageBox* confirmation = card->revokeConfirmation();
    ASSERT_NE(confirmation, nullptr);
    EXPECT_EQ(confirmation->windowTitle().toStdString(),
              "Revoke future access for " + markup + ", grant 8D3E5B1A?");
    EXPECT_EQ(confirmation->text().toStdString(), confirmation->windowTitle().toStdString());
    EXPECT_EQ(confirmation->textFormat(), Qt::PlainText);
    confirmation->button(QMessageBox::Cancel)->click();
}

class AgentConnectionsScreensTest : public AgentConnectionsFixture,
                                    public ::testing::TestWithParam<bool> {
  protected:
    // The look belongs to this class and would be restored before the base class destroys its
    // page. Closing page and model here lets them go while the look still holds.
    void TearDown() override {
        page_.reset();
        model_.reset();
    }
    // The short wait lets the page lay itself out and paint before the picture is taken. The state
    // and the look make up the name, as in agent-connections-empty-dark.
    void shoot(const std::string& state) {
        QTest::qWait(30);
        testing::saveScreen(*page_,
                            "agent-connections-" + state + (GetParam() ? "-dark" : "-light"));
    }
    testing::ScopedLook desktop_{GetParam()};
};

TEST_P(AgentConnectionsScreensTest, EmptyAndWithAnOpenAndARevokedCard) {
    // Opened on the still empty library for the first picture; the records are stored only after
    // this page and its model are gone.
    openPage();
    page_->resize(1000, 760);
    shoot("empty");
    page_.reset();
    model_.reset();

    fillLibrary();
    openPage();
    page_->resize(1000, 1500);
    GrantCard* card = page_->card(kActive);
    card->setupCommandButton()->click();
    card->configurationButton()->click();
    shoot("cards");
}

// A card's colours as drawn: its panel, its command box, a muted line, the status line and the
// revoke button.
struct CardTones {
    // The panel and the command box are read from a picture of the card, and the three below from
    // palettes: text is smoothed at its edges, so its pixels would not give one clear colour.
    QRgb panel;
    QRgb codeBox;
    QColor muted;
    QColor status;
    QColor revoke;
    bool operator==(const CardTones&) const = default;
};

// Lets pending style and palette events arrive first, so the colours are those after the last
// change. The set-up command must be open for the box's colour to mean anything.
CardTones tonesOf(GrantCard& card) {
    QApplication::processEvents();
    const QImage image = card.grab().toImage();
    const QLabel* command = card.commandText();
    // Near the right edge of the command's label, at half its height. The mapping to the card is
    // needed because the picture is of the card.
    const QPoint inBox = command->mapTo(&card, QPoint(command->width() - 4, command->height() / 2));
    // The picture is in device pixels and the widget positions are not: at a ratio of 2 the point
    // (100, 50) is read at (200, 100).
    const qreal ratio = image.devicePixelRatio();
    const auto pixel = [&](QPoint point) { return image.pixel(point * ratio); };
    return {pixel(QPoint(card.width() - 5, card.height() / 2)), pixel(inBox),
            card.timeLabel()->palette().color(QPalette::WindowText),
            card.statusLabel()->palette().color(QPalette::WindowText),
            card.revokeButton()->palette().color(QPalette::ButtonText)};
}

// A card made in one look and shown on into the other draws itself as one made in that look.
TEST_F(AgentConnectionsViewTest, ACardFollowsAChangeOfLook) {
    // Kept before any look is set, as it is the palette to return to in the round that starts
    // dark.
    const QPalette light = QApplication::palette();
    fillLibrary();
    // Opens the set-up command as well, because tonesOf() reads the colour of its box.
    const auto openCard = [this] {
        openPage();
        page_->resize(1000, 1500);
        GrantCard* card = page_->card(kActive);
        card->setupCommandButton()->click();
        return card;
    };
    for (bool startDark : {false, true}) {
        SCOPED_TRACE(startDark ? "dark to light" : "light to dark");
        testing::ScopedLook look(startDark);
        GrantCard* card = openCard();
        const CardTones before = tonesOf(*card);

        // Changes the look under the living card, which has to take up the new colours itself.
        QApplication::setPalette(startDark ? light : testing::darkDesktopPalette());
        const CardTones changed = tonesOf(*card);
        testing::saveScreen(*page_, std::string("agent-connections-look-changed-") +
                                        (startDark ? "light" : "dark"));

        page_.reset();
        model_.reset();
        // A second card, made after the change, gives the colours that the first should have
        // arrived at.
        const CardTones made = tonesOf(*openCard());
        page_.reset();
        model_.reset();
        // Shows that the two looks really differ here; without it, a card that ignored the change
        // could pass wherever both looks share a colour.
        EXPECT_NE(changed.panel, before.panel);
        EXPECT_NE(changed.muted, before.muted);
        EXPECT_EQ(changed.panel, made.panel);
        EXPECT_EQ(changed.codeBox, made.codeBox);
        // Confirms that the sample was taken from the command box and not from the panel around
        // it.
        EXPECT_NE(made.codeBox, made.panel);
        EXPECT_EQ(changed.muted, made.muted);
        EXPECT_EQ(changed.status, made.status);
        EXPECT_EQ(changed.revoke, made.revoke);
    }
}

// Every text on the card's panel reads at 4.5:1 at least against it, in both looks: the green
// "Access Active" as much as the muted lines around it.
TEST_F(AgentConnectionsViewTest, EveryTextOnACardReadsAgainstItsPanel) {
    fillLibrary();
    for (bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        testing::ScopedLook look(dark);
        openPage();
        page_->resize(1000, 1500);
        GrantCard* card = page_->card(kActive);
        // Only the panel's tone is used here; the ink is taken from each label below.
        const CardTones tones = tonesOf(*card);
        // The green ink appears only on an active grant, so the check would miss it on any other
        // card.
        ASSERT_EQ(card->statusLabel()->text(), "Access Active");
        const std::vector<std::pair<const char*, QLabel*>> texts = {
            {"status", card->statusLabel()},
            {"classes", card->classesLabel()},
            {"material scope", card->materialScopeLabel()},
            {"time", card->timeLabel()},
            {"capabilities", card->capabilitiesLabel()},
        };
        for (const auto& [name, label] : texts) {
            ASSERT_TRUE(label->isVisible()) << name;
            // Asks the label for the role it draws its text with, so the right colour is measured
            // even if it is not the usual one.
            const QColor ink = label->palette().color(label->foregroundRole());
            EXPECT_GE(testing::contrastRatio(ink, QColor(tones.panel)), 4.5)
                << name << " " << ink.name().toStdString() << " on "
                << QColor(tones.panel).name().toStdString();
        }
        page_.reset();
        model_.reset();
    }
}

// Runs the pictures twice, with false for the light look and true for the dark one.
INSTANTIATE_TEST_SUITE_P(Looks, AgentConnectionsScreensTest, ::testing::Bool());

// ---- The grant cards as every list

// Thirty grants of one connection, some revoked, more than the page shows, after another
// connection's box; the changes come from other writers (a bridge, the sheet in another window).
class GrantCardsUnderTest : public testing::ListOnLibrary<> {
  public:
    // Stores the records before the model starts, then shows the page. The Dots box with its one
    // grant stands above the list under test, so that a change there can push the list down.
    GrantCardsUnderTest() {
        library_.update([](ContextState& state) {
            state.classes.push_back(fixtures::enrollment(kAlgorithms, std::nullopt, "CS 161"));
            state.connections.push_back(fixtures::connection(kDots, "OpenAI Dots"));
            state.connections.push_back(fixtures::connection(kDuet, "Claude Duet"));
            state.grants.push_back(fixtures::grant(fixtures::uuid(800), kDots, {kAlgorithms}));
            for (std::uint64_t n = 1; n <= 30; ++n) {
                AgentGrant grant = fixtures::grant(fixtures::uuid(800 + n), kDuet, {kAlgorithms});
                // Revokes numbers 4, 8 and so on up to 28, seven of the thirty, so that the list
                // mixes tall active cards with short revoked ones.
                if (n % 4 == 0) grant.revokedAt = kVerified;
                state.grants.push_back(grant);
            }
        });
        startModel();
        page_ = std::make_unique<AgentConnectionsView>(*model_, kBridge);
        showActive(*page_, QSize(1000, 1000));
    }

    // The cards in Duet's box, the second on the page. Its row 0 is the grant numbered 801.
    RowList& list() override { return *page_->grantList(1); }
    AgentConnectionsView& page() { return *page_; }
    void changeElsewhere() override {
        // The other connection's bridge records its client and first read, and a grant for that
        // client is stored first.
        write([](ContextState& state) {
            state.connections.at(0).clientVersion = Text("dots 1.0");
            state.connections.at(0).verifiedAt = kVerified;
            // The grant goes to the box above and to the front of the stored grants, so the rows
            // under test stay the same while their place on the page and in the library both
            // shift.
            state.grants.insert(state.grants.begin(),
                                fixtures::grant(fixtures::uuid(900), kDots, {kAlgorithms}));
        });
    }
    void removeRecord(std::size_t index) override {
        // The index is a row of this list and not a position among the stored grants, where those
        // of Dots stand as well. It is therefore turned into an ID before the write.
        const Uuid gone = recordAt(index);
        write([&](ContextState& state) {
            std::erase_if(state.grants, [&](const AgentGrant& grant) { return grant.id == gone; });
        });
    }

    using ListOnLibrary::write;

  private:
    std::unique_ptr<AgentConnectionsView> page_;
};

// Grants stored above a card the student reads further down, in the box above or in its own:
// the card stays where it is on the screen, and the keyboard on it. (The box is kept in place
// first, then its cards keep theirs.)
TEST(GrantCardsTest, ACardInViewStaysPutWhenGrantsAreStoredAboveIt) {
    GrantCardsUnderTest shown;
    QScrollBar* bar = shown.page().scrollArea()->verticalScrollBar();
    QWidget* viewport = shown.page().scrollArea()->viewport();
    RowList& grants = shown.list();
    // Row 12 holds the thirteenth grant, which is not revoked and so has buttons to put the
    // keyboard on.
    QWidget* card = grants.reveal(12, true);
    ASSERT_NE(card, nullptr);
    QApplication::processEvents();
    // At the very top of the page nothing would have to be corrected, so the view must have moved
    // for the test to mean something.
    ASSERT_GT(bar->value(), 0);
    auto* control =
        static_cast<GrantCard*>(card)->isEnabled() ? card->findChild<QPushButton*>() : nullptr;
    // Falls back to the card itself when it has no visible button, so that there is something in
    // the row to hold the keyboard.
    QWidget* focused = control && control->isVisible() ? static_cast<QWidget*>(control) : card;
    focused->setFocus(Qt::TabFocusReason);
    // Measured against the viewport: this is where the card is on the screen, while its position
    // on the page will change.
    const int top = card->mapTo(viewport, QPoint()).y();

    // The box above gains a card and its client's lines, so the scroll position has to grow by the
    // same height to keep this card still.
    shown.changeElsewhere();
    EXPECT_EQ(card->mapTo(viewport, QPoint()).y(), top);
    EXPECT_TRUE(focused->hasFocus());

    // And when a grant of its own connection is stored first, above it in its box.
    shown.write([](ContextState& state) {
        state.grants.insert(state.grants.begin(),
                            fixtures::grant(fixtures::uuid(901), kDuet, {kAlgorithms}));
    });
    // One grant more stands before it in its own box, so the row moves from 12 to 13 while the
    // place on the screen does not change.
    EXPECT_EQ(grants.indexOfRowHolding(focused), 13u);
    EXPECT_EQ(card->mapTo(viewport, QPoint()).y(), top);
    EXPECT_TRUE(focused->hasFocus());
}

// Runs the checks shared by the lists on the grant cards. The case holds a function and not a
// finished page, so a page and its library are made when a test asks for them.
INSTANTIATE_TEST_SUITE_P(GrantCards, EveryList,
                         ::testing::Values(testing::ListCase{
                             "GrantCards", [] { return std::make_unique<GrantCardsUnderTest>(); }}),
                         testing::listCaseName);

}  // namespace agent_connections_view_test
}  // namespace velto
