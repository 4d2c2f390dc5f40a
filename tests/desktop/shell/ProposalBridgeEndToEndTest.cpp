// The road of one agent proposal, end to end: the real bridge program, started as an agent
// client starts it on a grant that allows proposals, searches the library and proposes a note
// citing what it found; the real workspace window lists the proposal on its review page once
// the model refreshes, opens its citation in the exact-source reader, and accepts it into
// class history. Also a decision that a second process made while the page still showed the
// proposal as pending.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <memory>
#include <string>
#include <vector>

#include "Velto_Desktop/agents/ProposalReviewView.h"
#include "Velto_Desktop/classes/CitationReaderView.h"
#include "Velto_Desktop/common/FlowCitationLinks.h"
#include "Velto_Desktop/model/LaunchOptions.h"
#include "Velto_Desktop/model/WorkspaceModel.h"
#include "Velto_Desktop/model/WorkspaceRoute.h"
#include "Velto_Desktop/shell/Presenter.h"
#include "Velto_Desktop/shell/WorkspaceView.h"
#include "Velto_Desktop/shell/WorkspaceWindow.h"
#include "core/model/Agents.h"
#include "tests/support/BridgeToolSession.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/DesktopTesting.h"
#include "tests/support/RetrievalTesting.h"
#include "tests/support/TempDirectory.h"

namespace velto {
namespace proposal_bridge_end_to_end_test {

const Uuid kClassID = fixtures::uuid(1);
const Uuid kGrantID = fixtures::uuid(2);
const Uuid kConnectionID = fixtures::uuid(3);

const std::string kLectureNotes =
    "Dijkstra's algorithm settles vertices in order of distance. It is only correct when every "
    "edge weight is non-negative; with a negative edge, use Bellman-Ford instead.";

QLabel* labelWithText(QWidget* parent, const QString& text) {
    for (QLabel* label : parent->findChildren<QLabel*>())
        if (label->text() == text) return label;
    return nullptr;
}

QAbstractButton* buttonNamed(QWidget* parent, const QString& accessibleName) {
    for (QAbstractButton* button : parent->findChildren<QAbstractButton*>())
        if (button->accessibleName() == accessibleName) return button;
    return nullptr;
}

// A library with one class and its lecture notes, a connection that may read and propose
// notes under a grant for that class (written through core, as the grant sheet writes it),
// and the real workspace window showing the review page.
class ProposalBridgeEndToEndTest : public ::testing::Test {
  protected:
    void SetUp() override {
        library_.addClass(kClassID, "CS 161", "Design and Analysis of Algorithms");
        library_.addTextMaterial(kClassID, fixtures::uuid(10), fixtures::uuid(11), "Shortest paths",
                                 kLectureNotes);
        library_.addGrant(kGrantID, kConnectionID, {kClassID}, std::nullopt, std::nullopt,
                          std::nullopt,
                          {Text(kCapabilityReadContext), Text(kCapabilityProposeNote)});

        LaunchEnvironment launch = testing::testLaunch(
            {std::string(kProfileRootOption), root().string()}, {}, home_.path());
        launch.temporaryFolder = home_.path();
        model_ = std::make_unique<WorkspaceModel>(host_, launch);
        model_->init();
        ASSERT_TRUE(model_->isReady());
        window_ = std::make_unique<WorkspaceWindow>(*model_);
        window_->resize(1100, 760);
        window_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
        model_->setSelection(WorkspaceRoute::review());
    }

    std::filesystem::path root() { return library_.repository().rootURL(); }

    WorkspaceView& view() const { return *qobject_cast<WorkspaceView*>(window_->centralWidget()); }

    ProposalReviewView* page() const { return qobject_cast<ProposalReviewView*>(view().page()); }

    // The bridge's search for `query` in the class: the citation of its first result.
    static JSONValue firstCitation(testing::ToolSession& bridge, const std::string& query) {
        const JSONValue found = bridge.success(
            "search_class_context", {{"class_ids", {kClassID.string()}}, {"query", query}});
        if (found.is_null() || found.at("results").empty()) return JSONValue();
        return found.at("results").at(0).at("citation");
    }

    // The bridge's propose_note; the stored proposal's id, as the bridge reports it.
    static std::string proposeNote(testing::ToolSession& bridge, const std::string& title,
                                   const std::string& key,
                                   const JSONValue& citations = JSONValue::array()) {
        const JSONValue reply = bridge.success("propose_note", {{"class_id", kClassID.string()},
                                                                {"title", title},
                                                                {"body", "Check the weights."},
                                                                {"idempotency_key", key},
                                                                {"citations", citations}});
        if (reply.is_null()) return {};
        EXPECT_EQ(reply.at("review_required"), true);
        EXPECT_EQ(reply.at("class_history_changed"), false);
        return reply.at("proposal").at("id").get<std::string>();
    }

    // The row of the page that shows this proposal; null when none is built.
    QWidget* rowOf(const std::string& proposalID) const {
        for (int index = 0; index < page()->builtRowCount(); ++index)
            if (page()->row(index)->objectName().toStdString() == proposalID)
                return page()->row(index);
        return nullptr;
    }

    QPushButton* decisionButton(const std::string& proposalID, const char* name) const {
        QWidget* row = rowOf(proposalID);
        return row ? row->findChild<QPushButton*>(QString::fromLatin1(name)) : nullptr;
    }

    std::vector<ActivityEntry> agentNotes() {
        library_.repository().refresh();
        std::vector<ActivityEntry> notes;
        for (const ActivityEntry& entry : library_.state().activities)
            if (entry.kind.str() == "agent_note") notes.push_back(entry);
        return notes;
    }

    std::string storedState(const std::string& proposalID) {
        library_.repository().refresh();
        for (const AgentProposal& proposal : library_.state().proposals)
            if (proposal.id.string() == proposalID) return proposal.state.str();
        return "missing";
    }

    testing::RetrievalLibrary library_;
    testing::TempDirectory home_{"velto-end-to-end-home"};
    testing::FakeHost host_;
    std::unique_ptr<WorkspaceModel> model_;
    std::unique_ptr<WorkspaceWindow> window_;
};

TEST_F(ProposalBridgeEndToEndTest, ABridgeProposalIsReviewedWithItsSourceAndAcceptedOnce) {
    ASSERT_NE(page(), nullptr);
    EXPECT_TRUE(page()->emptyState()->isVisible());

    testing::ToolSession bridge(root(), kGrantID);
    const JSONValue citation = firstCitation(bridge, "negative edge weight");
    ASSERT_FALSE(citation.is_null()) << "the bridge finds the lecture notes";
    const std::string noteID = proposeNote(bridge, "Dijkstra needs non-negative weights",
                                           "weights-1", JSONValue::array({citation}));
    ASSERT_FALSE(noteID.empty());

    // The page reads the model's document, which takes the bridge's write at its refresh.
    testing::refreshAndWait(*model_);
    ASSERT_EQ(page()->builtRowCount(), 1);
    QWidget* row = rowOf(noteID);
    ASSERT_NE(row, nullptr);
    for (const char* text :
         {"CS 161", "Claude", "Pending", "Dijkstra needs non-negative weights"}) {
        EXPECT_NE(labelWithText(row, QString::fromUtf8(text)), nullptr) << text;
    }
    EXPECT_TRUE(agentNotes().empty()) << "a proposal is not history";

    // Its citation opens the exact-source reader on the cited passage.
    const std::vector<AgentProposal>& listed = model_->state().proposals;
    ASSERT_EQ(listed.size(), 1u);
    ASSERT_EQ(listed[0].citations.size(), 1u);
    const SourceCitation& cited = listed[0].citations[0];
    EXPECT_EQ(cited.sourceID, fixtures::uuid(10)) << "it cites the lecture notes";
    QAbstractButton* link = buttonNamed(row, citationLinkText(cited));
    ASSERT_NE(link, nullptr);
    QTest::mouseClick(link, Qt::LeftButton);
    EXPECT_EQ(model_->presentedCitation(), cited);
    QPointer<CitationReaderView> reader =
        qobject_cast<CitationReaderView*>(view().presenter().citationSheet());
    ASSERT_NE(reader, nullptr);
    ASSERT_TRUE(
        testing::pumpUntil([&] { return reader->body() != CitationReaderView::Body::resolving; }));
    EXPECT_EQ(reader->body(), CitationReaderView::Body::passage);
    EXPECT_TRUE(reader->passageText()->toPlainText().contains("non-negative"));
    reader->reject();
    ASSERT_TRUE(testing::pumpUntil([&] { return reader.isNull() || !reader->isVisible(); }));

    // A second proposal while the page is open comes at the next refresh, markup and all. The
    // keyboard is still on the first card's citation link, so the newcomer waits rather than
    // push that card down, until the student asks for it.
    const std::string markupID = proposeNote(bridge, "<img src=/etc/passwd>", "markup-1");
    ASSERT_FALSE(markupID.empty());
    EXPECT_EQ(page()->builtRowCount(), 1) << "nothing new before the model refreshes";
    testing::refreshAndWait(*model_);
    EXPECT_EQ(page()->builtRowCount(), 1);
    ASSERT_TRUE(page()->showNewButton()->isVisible());
    QTest::mouseClick(page()->showNewButton(), Qt::LeftButton);
    ASSERT_EQ(page()->builtRowCount(), 2);
    EXPECT_EQ(page()->row(0)->objectName().toStdString(), markupID) << "newest first";
    QLabel* title = labelWithText(rowOf(markupID), QStringLiteral("<img src=/etc/passwd>"));
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->textFormat(), Qt::PlainText);

    // Accepting writes one history entry, in the agent's name, and takes the row away.
    QPushButton* accept = decisionButton(noteID, "accept");
    ASSERT_NE(accept, nullptr);
    QTest::mouseClick(accept, Qt::LeftButton);
    testing::waitForLibraryWork(*model_);
    EXPECT_EQ(model_->errorMessage(), std::nullopt);
    EXPECT_EQ(model_->notice(), "Reviewed proposal saved to class history.");
    const std::vector<ActivityEntry> notes = agentNotes();
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].classID, kClassID);
    EXPECT_EQ(notes[0].agentIdentity, std::optional<Text>(Text("Claude")));
    EXPECT_EQ(storedState(noteID), "accepted");
    EXPECT_EQ(storedState(markupID), "pending");
    ASSERT_TRUE(testing::pumpUntil([&] { return page()->builtRowCount() == 1; }));
    EXPECT_EQ(rowOf(noteID), nullptr);
}

// Another process (the app of a second session, here a small helper program) decides a
// proposal while this page still shows it pending. Deciding it otherwise here meets the
// service's refusal in the window's alert and writes nothing. Deciding it the same way is no
// conflict: rejecting again changes nothing, and accepting again hands back the entry the
// other process wrote (a proposal yields at most one entry, under its own id).
TEST_F(ProposalBridgeEndToEndTest, ADecisionMadeByAnotherProcessIsNeverMadeTwice) {
    constexpr const char* kSaved = "Reviewed proposal saved to class history.";
    const struct {
        const char* elsewhere;  // what the other process decides
        const char* here;       // the button pressed on the page
        std::optional<std::string> refusal;
        std::optional<std::string> notice;
        const char* finalState;
    } cases[] = {
        {"reject", "accept", "The proposal has already been reviewed.", std::nullopt, "rejected"},
        {"accept", "reject", "The proposal has already been reviewed.", std::nullopt, "accepted"},
        {"reject", "reject", std::nullopt, std::nullopt, "rejected"},
        {"accept", "accept", std::nullopt, kSaved, "accepted"},
    };
    testing::ToolSession bridge(root(), kGrantID);
    std::size_t acceptedElsewhere = 0;
    for (const auto& c : cases) {
        const std::string label = std::string(c.elsewhere) + " elsewhere, " + c.here + " here";
        const std::string id = proposeNote(bridge, "Decided twice: " + label, label);
        ASSERT_FALSE(id.empty()) << label;
        testing::refreshAndWait(*model_);
        ASSERT_NE(decisionButton(id, c.here), nullptr) << label;

        testing::ChildProcess other =
            testing::ChildProcess::start(velto::testing::builtPath(VELTO_PROPOSAL_CHILD).string(),
                                         {"decide", root().string(), id, c.elsewhere});
        const std::optional<std::string> reported = other.readLine();
        ASSERT_TRUE(reported.has_value()) << label;
        EXPECT_EQ(reported->substr(0, reported->find(' ')), std::string(c.elsewhere) + "ed")
            << label;
        ASSERT_EQ(other.exitCode(), 0) << label;
        if (std::string(c.elsewhere) == "accept") ++acceptedElsewhere;

        QPushButton* button = decisionButton(id, c.here);
        ASSERT_NE(button, nullptr) << label << ": the page still shows it pending";
        QTest::mouseClick(button, Qt::LeftButton);
        testing::waitForLibraryWork(*model_);
        EXPECT_EQ(model_->errorMessage(), c.refusal) << label;
        EXPECT_EQ(model_->notice(), c.notice) << label;
        model_->setNotice(std::nullopt);
        if (c.refusal) {
            QMessageBox* alert = view().presenter().errorAlert();
            ASSERT_NE(alert, nullptr) << label;
            EXPECT_EQ(alert->informativeText().toStdString(), *c.refusal);
            alert->accept();
            EXPECT_EQ(model_->errorMessage(), std::nullopt);
        }
        EXPECT_EQ(storedState(id), c.finalState) << label;
        EXPECT_EQ(agentNotes().size(), acceptedElsewhere) << label << ": nothing written twice";
        testing::refreshAndWait(*model_);
        EXPECT_EQ(rowOf(id), nullptr) << label << ": decided proposals leave the list";
    }
}

}  // namespace proposal_bridge_end_to_end_test
}  // namespace velto
