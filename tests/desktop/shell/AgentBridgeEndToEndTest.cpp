// What the app shows for a grant starts the real agent bridge: a grant created in the sheet,
// its launch command copied from the card and run through a POSIX shell, its MCP JSON run as a
// client would run it, and the card's permission switch and revocation reaching the running
// bridge's next request. Also a bridge recording its client label while the card switches a
// permission: neither write is lost.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "Velto_Desktop/agents/AgentConnectionsView.h"
#include "Velto_Desktop/agents/GrantCard.h"
#include "Velto_Desktop/agents/NewAgentGrantView.h"
#include "Velto_Desktop/model/WorkspaceModel.h"
#include "Velto_Desktop/shell/Presenter.h"
#include "Velto_Desktop/shell/WorkspaceView.h"
#include "Velto_Desktop/shell/WorkspaceWindow.h"
#include "core/ContextRepository.h"
#include "tests/support/BridgeProcess.h"
#include "tests/support/DesktopTesting.h"
#include "tests/support/ModelFixtures.h"
#include "tests/support/RepositoryTesting.h"
#include "tests/support/TempDirectory.h"

namespace velto {
namespace agent_bridge_end_to_end_test {

using Json = nlohmann::json;

// The one class in the test library. The sheet is opened on its page, and its ID must turn up in
// the answer to list_classes.
const Uuid kClassID = fixtures::uuid(2);

// One bridge process spoken to line by line, as an MCP client does.
class BridgeClient {
  public:
    // The process takes its arguments first and the program second, the reverse of the order here.
    BridgeClient(const std::string& program, const std::vector<std::string>& arguments)
        : process_(arguments, program) {}

    // Sends one request and blocks for one line. The reply's id is not compared with the
    // request's, so no earlier reply may still be waiting when this is called: it would be taken
    // for this one's.
    Json request(const std::string& method, const Json& params = Json::object()) {
        send(method, params);
        return receive();
    }
    // Writes the request without waiting, so that a test can act while the bridge works on it;
    // receive() must follow before the next request(). The dump has no indentation and therefore
    // no line breaks, so the added newline marks the end of the message.
    void send(const std::string& method, const Json& params = Json::object()) {
        process_.write(
            Json{{"jsonrpc", "2.0"}, {"id", nextID_++}, {"method", method}, {"params", params}}
                .dump() +
            "\n");
    }
    Json receive() {
        const std::string line = process_.readLine();
        // An empty line counts as the end of the bridge's output. Throwing here gives the failing
        // test a clear message in place of a parse error.
        if (line.empty()) throw std::runtime_error("the bridge stopped answering");
        return Json::parse(line);
    }
    // The bridge records the client as its name and version joined by a space, so "JSON Client"
    // given here is later expected as "JSON Client 1.0".
    Json initialize(const std::string& clientName) {
        return request("initialize", {{"protocolVersion", "2025-06-18"},
                                      {"capabilities", Json::object()},
                                      {"clientInfo", {{"name", clientName}, {"version", "1.0"}}}});
    }
    // The names tools/list offers now.
    std::set<std::string> toolNames() {
        // An error reply has no "result", so at() throws and the test fails instead of seeing an
        // empty set of tools.
        const Json reply = request("tools/list");
        std::set<std::string> names;
        for (const Json& tool : reply.at("result").at("tools")) names.insert(tool.at("name"));
        return names;
    }

  private:
    testing::BridgeProcess process_;
    int nextID_ = 1;
};

// Compared as a whole set, so that an additional tool fails the test as much as a missing one,
// while the order of the reply does not matter.
const std::set<std::string> kReadingTools{"list_classes",       "list_materials",
                                          "get_source_passage", "search_class_context",
                                          "resolve_citation",   "build_context_bundle"};

class AgentBridgeEndToEndTest : public ::testing::Test {
  protected:
    // Writes the library with a repository of its own first, then starts the model on the same
    // folder, so the model finds the class and its material already stored.
    void SetUp() override {
        // The apostrophe and the space are deliberate: a launch command that did not quote the
        // path for the shell would break on them.
        root_ = folder_.path() / "Class's Library";
        ContextRepository repository(root_);
        const fixtures::MaterialWithRevision syllabus =
            testing::storeTitledMaterial(repository, kClassID, 1, "Syllabus");
        repository.update([&](ContextState& state) {
            state.classes.push_back(fixtures::enrollment(kClassID, std::nullopt, "CS 161"));
            state.materials.push_back(syllabus.material);
            state.materialRevisions.push_back(syllabus.revision);
        });
        LaunchEnvironment launch =
            testing::testLaunch({"--profile-root", root_.string()}, {}, folder_.path() / "home");
        launch.temporaryFolder = folder_.path();
        model_ = std::make_unique<WorkspaceModel>(host_, launch);
        model_->init();
        ASSERT_TRUE(model_->isReady());
        // The bridge is later started for the model's library, so the model must really have taken
        // the folder named in its launch arguments.
        ASSERT_EQ(model_->rootURL(), root_);
    }

    // Creates a grant for the class through the sheet, as the student does from its page.
    void createGrantInTheSheet() {
        // The window lives only as long as this method. The grant stays behind in the model, from
        // which openPage() finds its card.
        WorkspaceWindow window(*model_);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        model_->setSelection(WorkspaceRoute::classDetail(kClassID));
        model_->setPresentedEditor(WorkspaceEditor::NewAgentGrant{});
        auto* view = qobject_cast<WorkspaceView*>(window.centralWidget());
        ASSERT_TRUE(testing::pumpUntil([&] { return view->presenter().editorSheet() != nullptr; }));
        // The pointer turns null when the sheet is destroyed, which is the sign awaited below that
        // saving has closed it.
        QPointer<NewAgentGrantView> sheet =
            qobject_cast<NewAgentGrantView*>(view->presenter().editorSheet());
        ASSERT_TRUE(sheet);
        // Nothing is filled in: with the class page selected, the sheet must be ready to save as
        // it opens.
        ASSERT_TRUE(sheet->saveButton()->isEnabled());
        sheet->saveButton()->click();
        ASSERT_TRUE(testing::pumpUntil([&] { return sheet.isNull(); }));
        ASSERT_FALSE(model_->errorMessage());
        ASSERT_EQ(model_->state().grants.size(), 1u);
    }

    // Needs a stored grant, so createGrantInTheSheet() comes first. The page gets the path of the
    // built bridge, which ends up in the command and the JSON that the tests run.
    void openPage() {
        page_ = std::make_unique<AgentConnectionsView>(
            *model_, velto::testing::builtPath(VELTO_BRIDGE_BINARY).string());
        page_->resize(1000, 1200);
        page_->show();
        card_ = page_->card(model_->state().grants.at(0).id);
        ASSERT_NE(card_, nullptr);
    }

    testing::TempDirectory folder_{"velto-e2e"};
    std::filesystem::path root_;
    testing::FakeHost host_;
    std::unique_ptr<WorkspaceModel> model_;
    std::unique_ptr<AgentConnectionsView> page_;
    // Owned by the page, so it is valid only while page_ is.
    GrantCard* card_ = nullptr;
};

TEST_F(AgentBridgeEndToEndTest, WhatTheCardShowsStartsTheBridgeForThisGrant) {
    ASSERT_NO_FATAL_FAILURE(createGrantInTheSheet());
    ASSERT_NO_FATAL_FAILURE(openPage());

    card_->setupCommandButton()->click();
    card_->copyCommandButton()->click();
    // Copied out because the JSON replaces the clipboard's text further down.
    const std::string command = host_.clipboard;
    // Inside single quotes a shell cannot take an apostrophe, so the path is closed, continued
    // with an escaped one and opened again: Class's Library' becomes Class'\''s Library'.
    ASSERT_NE(command.find("'\\''s Library'"), std::string::npos) << command;
    BridgeClient shell("/bin/sh", {"-c", command});
    EXPECT_TRUE(shell.initialize("Shell Client").contains("result"));
    EXPECT_EQ(shell.toolNames(), kReadingTools) << "reading tools only";

    // The write must be finished before the next request, or the bridge could still read the old
    // permissions.
    card_->noteProposalSwitch()->click();
    testing::waitForLibraryWork(*model_);
    std::set<std::string> withNotes = kReadingTools;
    withNotes.insert("propose_note");
    EXPECT_EQ(shell.toolNames(), withNotes) << "the same bridge process, its next request";

    card_->configurationButton()->click();
    card_->copyConfigurationButton()->click();
    const Json configuration = Json::parse(host_.clipboard);
    const Json& server = configuration.at("mcpServers").at("Codex (local MCP)");
    // The program is started with its argument list as it stands, with no shell between, so the
    // JSON must hold the path unquoted.
    BridgeClient direct(server.at("command"), server.at("args").get<std::vector<std::string>>());
    direct.initialize("JSON Client");
    EXPECT_EQ(direct.toolNames(), withNotes);
    const Json listed =
        direct.request("tools/call", {{"name", "list_classes"}, {"arguments", Json::object()}});
    // A tool that fails answers with a result marked isError, not with a protocol error, so the
    // mark has to be checked.
    ASSERT_FALSE(listed.at("result").at("isError").get<bool>()) << listed.dump();
    EXPECT_NE(listed.dump().find(kClassID.string()), std::string::npos);
    // The bridge stores the client's record after its reply, before it reads the next request.
    direct.request("ping");

    testing::refreshAndWait(*model_);
    QGroupBox* box = page_->connectionBox(0);
    // The shell client has only listed tools. The second client made the reading call, and its
    // name is the one recorded.
    EXPECT_EQ(box->findChild<QLabel*>("clientVersion")->text(), "JSON Client 1.0");
    EXPECT_TRUE(box->findChild<QLabel*>("interoperability")
                    ->text()
                    .startsWith("Interoperability recorded "));

    card_->revokeButton()->click();
    QMessageBox* confirmation = card_->revokeConfirmation();
    ASSERT_NE(confirmation, nullptr);
    confirmation->findChild<QPushButton*>("revokeAccess")->click();
    testing::waitForLibraryWork(*model_);
    // This bridge was started before the revocation and is still running; it must look the grant
    // up again for this request to refuse it.
    const Json refused = shell.request("tools/list");
    ASSERT_TRUE(refused.contains("error")) << refused.dump();
    EXPECT_EQ(refused.at("error").at("message"), "The connection grant is unavailable or revoked.");
    EXPECT_EQ(card_->statusLabel()->text(), "Revoked");
}

TEST_F(AgentBridgeEndToEndTest, ABridgeRecordingItsClientNeverLosesAPermissionChange) {
    ASSERT_NO_FATAL_FAILURE(createGrantInTheSheet());
    ASSERT_NO_FATAL_FAILURE(openPage());
    card_->configurationButton()->click();
    const Json configuration = Json::parse(card_->card().configurationText().value());
    // The connection is the only one, so the first server is the right one whatever its name.
    const Json& server = configuration.at("mcpServers").begin().value();
    const auto arguments = server.at("args").get<std::vector<std::string>>();

    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE(round);
        BridgeClient client(server.at("command"), arguments);
        // A new name in each round, so that a record left by the round before cannot pass for this
        // one's.
        const std::string name = "Racer " + std::to_string(round);
        client.initialize(name);
        // The first reading call records the client, while the card switches meanwhile.
        client.send("tools/call", {{"name", "list_classes"}, {"arguments", Json::object()}});
        // Three clicks in even rounds change the switch and four in odd rounds bring it back.
        // Starting from off, the rounds end on, on, off, off and so on, so both outcomes are
        // checked against the bridge's write.
        for (int click = 0; click < 3 + round % 2; ++click)
            card_->studyLogProposalSwitch()->click();
        const Json reply = client.receive();
        ASSERT_FALSE(reply.at("result").at("isError").get<bool>()) << reply.dump();
        // The answer to this request shows that the bridge has stored its client record. Together
        // with the wait for the card's writes, it makes the library final before it is read.
        client.request("ping");
        testing::waitForLibraryWork(*model_);

        // A new repository reads what is on disk, not what the model holds in memory.
        ContextRepository reader(root_);
        const AgentConnection& stored = reader.state().connections.at(0);
        EXPECT_EQ(stored.clientVersion, std::optional<Text>(name + " 1.0"));
        const bool switchedOn = card_->studyLogProposalSwitch()->isChecked();
        const bool stores = std::find(stored.capabilities.begin(), stored.capabilities.end(),
                                      Text("propose_study_log")) != stored.capabilities.end();
        EXPECT_EQ(stores, switchedOn);
        // Switching proposals on and off must leave the reading capability in place, at the front.
        EXPECT_EQ(stored.capabilities.front(), "read_context");
    }
}

}  // namespace agent_bridge_end_to_end_test
}  // namespace velto
