// How long the window's notice stays: the result of the student's action while it is the news of
// what they are doing, a failure or warning until it is dismissed or replaced.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Velto_Desktop/editors/model/TermEditing.h"
#include "Velto_Desktop/model/WorkspaceModel.h"
#include "tests/support/DesktopTesting.h"
#include "tests/support/FileTesting.h"
#include "tests/support/ModelFixtures.h"

namespace velto {
namespace notice_lifetime_test {

using Kind = WorkspaceModel::NoticeKind;

const Uuid kClassID = fixtures::uuid(7);

class NoticeLifetimeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        library_.update(
            [](ContextState& state) { state.classes.push_back(fixtures::enrollment(kClassID)); });
        model_ = library_.startModel(host_);
        ASSERT_TRUE(model_->isReady());
        model_->setSelection(WorkspaceRoute::classDetail(kClassID));
    }

    testing::TemporaryLibrary library_;
    testing::FakeHost host_;
    std::unique_ptr<WorkspaceModel> model_;
};

TEST_F(NoticeLifetimeTest, AResultGivesWayWhenTheStudentGoesOnAndAFailureStays) {
    const struct {
        const char* goingOn;
        std::function<void(WorkspaceModel&)> act;
    } ways[] = {
        {"another page",
         [](WorkspaceModel& model) { model.setSelection(WorkspaceRoute::welcome()); }},
        {"a sheet opened",
         [](WorkspaceModel& model) { model.setPresentedEditor(WorkspaceEditor::NewTerm{}); }},
        {"the source reader opened",
         [](WorkspaceModel& model) {
             const SourceCitation citation{.id = fixtures::uuid(8),
                                           .classID = kClassID,
                                           .sourceKind = Text(kMaterialSourceKind),
                                           .sourceID = fixtures::uuid(9),
                                           .revisionID = fixtures::uuid(10),
                                           .payloadSHA256 = Text(std::string(64, 'a')),
                                           .locator = SourceLocator::whole(),
                                           .label = "Syllabus"};
             model.setPresentedCitation(citation);
         }},
        {"an export review opened",
         [](WorkspaceModel& model) { model.setPresentedContextExportClassID(kClassID); }},
        {"a command through the gate",
         [](WorkspaceModel& model) {
             model.inWorkspace("Open Capture", [] {});
             QCoreApplication::processEvents();
         }},
    };
    for (const auto& each : ways) {
        SCOPED_TRACE(each.goingOn);
        for (Kind kind : {Kind::result, Kind::lasting}) {
            model_->setSelection(WorkspaceRoute::classDetail(kClassID));
            model_->setPresentedEditor(std::nullopt);
            model_->setPresentedCitation(std::nullopt);
            model_->setPresentedContextExportClassID(std::nullopt);
            model_->setNotice("Added 3 materials to CS 101.", kind);
            each.act(*model_);
            EXPECT_EQ(model_->notice().has_value(), kind == Kind::lasting);
        }
    }
}

// The notice of an action the student took is that action's result, and gives way once they go
// on: an import's "Added 3 materials…" once stayed through five later actions.
TEST_F(NoticeLifetimeTest, TheNoticeOfTheStudentsOwnActionGivesWayWhenTheyGoOn) {
    std::unique_ptr<TermEditing> termSheet;
    const struct {
        const char* action;
        std::function<void()> take;
        std::string notice;
    } actions[] = {
        {"an import",
         [this] {
             std::vector<std::filesystem::path> files;
             for (const char* name : {"week-1.txt", "week-2.txt", "week-3.txt"}) {
                 files.push_back(library_.folder() / name);
                 testing::writeFile(files.back(), "Notes.");
             }
             host_.fileChoices.push_back(files);
             model_->importMaterials(kClassID);
         },
         "Added 3 materials to CS 101."},
        {"a backup",
         [this] {
             host_.saveChoices.push_back(
                 DesktopHost::SaveChoice{library_.folder() / "Monday", false});
             model_->transfers().exportBackup();
         },
         "Backup saved to Monday."},
        {"a saved sheet",
         [&] {
             termSheet = std::make_unique<TermEditing>(*model_, std::nullopt, Instant::now());
             termSheet->draft.name = "Spring 2027";
             termSheet->save();
         },
         "Added the term Spring 2027."},
    };
    for (const auto& each : actions) {
        SCOPED_TRACE(each.action);
        model_->setSelection(WorkspaceRoute::classDetail(kClassID));
        each.take();
        ASSERT_TRUE(testing::pumpUntil([&] { return model_->notice() == each.notice; }))
            << model_->notice().value_or("(no notice)");
        model_->setSelection(WorkspaceRoute::welcome());
        EXPECT_EQ(model_->notice(), std::nullopt);
    }
}

// What is not going on: the same page chosen again, a sheet or the reader closing, a refresh.
// The result of a sheet that opened a page of its own comes after that page, and stays.
TEST_F(NoticeLifetimeTest, AResultStaysWhileTheStudentIsStillWhereItCame) {
    const std::string added = "Added the class CS 101.";
    model_->setPresentedEditor(WorkspaceEditor::NewClass{});
    model_->setSelection(WorkspaceRoute::classDetail(kClassID));
    model_->setPresentedEditor(std::nullopt);
    model_->setNotice(added, Kind::result);
    model_->setSelection(WorkspaceRoute::classDetail(kClassID));
    model_->setPresentedCitation(std::nullopt);
    testing::refreshAndWait(*model_);
    EXPECT_EQ(model_->notice(), added);

    // A failure that replaced the result stays as failures do.
    model_->setNotice("Backup cancelled.", Kind::result);
    model_->setNotice("The backup folder is not writable.");
    model_->setSelection(WorkspaceRoute::welcome());
    EXPECT_EQ(model_->notice(), "The backup folder is not writable.");
}

}  // namespace notice_lifetime_test
}  // namespace velto
