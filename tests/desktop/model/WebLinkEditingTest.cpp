// The web-link sheet's state and its write on a real library: what may be saved, loading a
// saved link, and revisions that changed while the sheet was open, by this window or another
// writer.

#include <gtest/gtest.h>

#include <memory>

#include "Velto_Desktop/editors/model/WebLinkEditing.h"
#include "Velto_Desktop/model/WorkspaceModel.h"
#include "core/ContextRepository.h"
#include "services/library/MaterialService.h"
#include "tests/support/DesktopTesting.h"
#include "tests/support/ModelFixtures.h"

namespace velto {
namespace web_link_editing_test {

using testing::FakeHost;
using testing::TemporaryLibrary;

const Uuid kClassID = fixtures::uuid(7);
const Uuid kOtherClassID = fixtures::uuid(8);
// The failure is an optional string, so comparing it with this pointer compares the characters,
// and an unset failure never matches.
const char* const kLinkChanged =
    "This web link changed. Reopen the editor to see its current revision.";

// Two classes; the first has a saved link to its syllabus.
class WebLinkEditingTest : public ::testing::Test {
  protected:
    // The order matters: the link needs its class in the library, and the model starts last so
    // that its first state already holds both classes and the link.
    void SetUp() override {
        library_.update([](ContextState& state) {
            state.classes.push_back(fixtures::enrollment(kClassID));
            state.classes.push_back(fixtures::enrollment(kOtherClassID, std::nullopt, "CS 102"));
        });
        link_ = MaterialService(library_.repository())
                    .addWebLink(kClassID, "Syllabus", "https://example.edu/cs101/syllabus");
        model_ = library_.startModel(host_);
        ASSERT_TRUE(model_->isReady());
    }

    // Refreshes before reading, so commits made through the model or another service are seen. The
    // result is a reference into the repository's state, not a copy.
    const ContextState& stored() {
        library_.repository().refresh();
        return library_.repository().state();
    }
    // Another writer saves a new revision of the link.
    Uuid reviseElsewhere(const char* address) {
        return MaterialService(library_.repository())
            .reviseWebLink(link_.id, "Syllabus", address, std::nullopt)
            .id;
    }
    // The revision comes from link_, which reviseElsewhere does not update. After such a revision
    // this opens the sheet on the outdated one, which the refusal tests rely on.
    WebLinkEditing editingLink(Uuid classID = kClassID) {
        return WebLinkEditing(*model_, classID, link_.currentRevisionID);
    }

    // Members are destroyed in reverse order, so the model goes before the host and the library it
    // was started with.
    TemporaryLibrary library_;
    SourceMaterial link_;
    FakeHost host_;
    std::unique_ptr<WorkspaceModel> model_;
};

TEST_F(WebLinkEditingTest, SaveNeedsATitleAndAWebAddressAndTheHintFollowsTheAddress) {
    struct Case {
        const char* title;
        const char* address;
        bool canSave;
        bool hint;
    };
    // Outer white space does not count against an address, but a missing scheme, ftp or a user
    // name does. An empty address blocks saving without a hint, while three blanks do show it. A
    // blank title also blocks saving, yet gives no hint because the address beside it is valid.
    const Case cases[] = {
        {"Syllabus", "  https://example.edu/syllabus \n", true, false},
        {"Syllabus", "http://example.edu", true, false},
        {"Syllabus", "", false, false},
        {"Syllabus", "   ", false, true},
        {"Syllabus", "ftp://example.edu/notes", false, true},
        {"Syllabus", "https://student@example.edu/", false, true},
        {"Syllabus", "example.edu", false, true},
        {" \t ", "https://example.edu/", false, false},
        {"", "https://example.edu/", false, false},
    };
    for (const Case& c : cases) {
        WebLinkEditing editing(*model_, kClassID, std::nullopt);
        editing.title = c.title;
        editing.address = c.address;
        EXPECT_EQ(editing.canSave(), c.canSave) << c.title << "|" << c.address;
        EXPECT_EQ(editing.showsAddressHint(), c.hint) << c.title << "|" << c.address;
    }
}

TEST_F(WebLinkEditingTest, ANewLinkIsStoredTrimmedAndShown) {
    WebLinkEditing editing(*model_, kClassID, std::nullopt);
    EXPECT_TRUE(editing.isNew());
    // Loading without a revision must do nothing, neither marking the sheet as loaded nor failing.
    editing.load();
    EXPECT_FALSE(editing.loaded) << "nothing to load for a new link";
    editing.title = "  Course website ";
    editing.address = "  https://example.edu/cs101  ";
    ASSERT_TRUE(editing.save());
    EXPECT_EQ(editing.failure, std::nullopt);

    const ContextState& state = stored();
    // The syllabus from SetUp is the first material, so the new link is the second, at index 1.
    ASSERT_EQ(state.materials.size(), 2u);
    const SourceMaterial& material = state.materials[1];
    EXPECT_EQ(material.classID, kClassID);
    EXPECT_EQ(material.kind, "web_link");
    EXPECT_EQ(material.title, "Course website");
    const MaterialRevision& revision = state.materialRevisions.back();
    EXPECT_EQ(MaterialService(library_.repository()).webURL(revision)->absoluteString,
              "https://example.edu/cs101");
    // The test never refreshes the model itself, so the second material can only be there because
    // saving brought the model up to date.
    EXPECT_EQ(model_->state().materials.size(), 2u) << "the model refreshed";
}

TEST_F(WebLinkEditingTest, ASavedLinkLoadsOnceAndSavesARevision) {
    WebLinkEditing editing = editingLink();
    EXPECT_FALSE(editing.isNew());
    editing.load();
    EXPECT_TRUE(editing.loaded);
    EXPECT_EQ(editing.title, "Syllabus");
    EXPECT_EQ(editing.address, "https://example.edu/cs101/syllabus");
    EXPECT_EQ(editing.failure, std::nullopt);

    editing.title = "Syllabus (updated)";
    // A second load must not put the stored title back over the edit, or typing would be lost
    // whenever the sheet is shown again.
    editing.load();
    EXPECT_EQ(editing.title, "Syllabus (updated)") << "shown again, not loaded again";

    ASSERT_TRUE(editing.save());
    const ContextState& state = stored();
    ASSERT_EQ(state.materialRevisions.size(), 2u);
    EXPECT_EQ(state.materials[0].title, "Syllabus (updated)");
    // The earlier revision stays in the list, and the material moves its current revision to the
    // added one at index 1.
    EXPECT_EQ(state.materials[0].currentRevisionID, state.materialRevisions[1].id);
    EXPECT_EQ(model_->state().materialRevisions.size(), 2u);
}

TEST_F(WebLinkEditingTest, AnUnchangedSaveAddsNoRevisionAndCloses) {
    WebLinkEditing editing = editingLink();
    editing.load();
    // Saving without changes still reports success, since that is what lets the sheet close, even
    // though nothing is written.
    ASSERT_TRUE(editing.save());
    EXPECT_EQ(stored().materialRevisions.size(), 1u);
    EXPECT_EQ(stored().materials[0].currentRevisionID, link_.currentRevisionID);
}

TEST_F(WebLinkEditingTest, ARevisionNoLongerCurrentIsRefusedOnLoadAndOnSave) {
    reviseElsewhere("https://example.edu/cs101/syllabus-v2");
    // With the refresh the model itself knows the newer revision, while editingLink still hands
    // over the old one.
    testing::refreshAndWait(*model_);
    WebLinkEditing editing = editingLink();
    editing.load();
    EXPECT_EQ(editing.failure, kLinkChanged);
    EXPECT_EQ(editing.title, "") << "the fields stay as they were";

    // Clearing the failure left by load makes the later check prove that save refuses by itself.
    // The title and address are filled in so that neither can be the cause.
    editing.failure.reset();
    editing.title = "Mine";
    editing.address = "https://example.edu/mine";
    EXPECT_FALSE(editing.save());
    EXPECT_EQ(editing.failure, kLinkChanged);
    EXPECT_EQ(editing.title, "Mine");
    // The two revisions are the original and the one saved elsewhere; the refused text added none.
    EXPECT_EQ(stored().materialRevisions.size(), 2u);
}

// Another writer revises the link while the sheet is open: refused by the sheet once the
// model shows the new revision, by the service before that.
TEST_F(WebLinkEditingTest, ALinkRevisedElsewhereWhileOpenIsRefused) {
    for (const bool modelShowsIt : {false, true}) {
        SCOPED_TRACE(modelShowsIt ? "after the refresh" : "before the refresh");
        // The second round needs this: the model has not yet seen the revision that the first
        // round saved elsewhere.
        testing::refreshAndWait(*model_);
        // Taking the link as now stored gives the sheet a current revision, so load succeeds and
        // the conflict arises only afterwards.
        link_ = stored().materials[0];
        WebLinkEditing editing = editingLink();
        editing.load();
        ASSERT_EQ(editing.failure, std::nullopt);
        // Each round has its own address, so the second revision differs from what the first round
        // left in the library.
        reviseElsewhere(modelShowsIt ? "https://example.edu/b" : "https://example.edu/a");
        if (modelShowsIt) testing::refreshAndWait(*model_);
        // Counted after the other writer's revision, 2 in the first round and 3 in the second, so
        // that only a write by the refused save could change it.
        const std::size_t revisions = stored().materialRevisions.size();

        editing.address = "https://example.edu/mine";
        EXPECT_FALSE(editing.save());
        // The wording tells which check refused: the sheet's own when the model already shows the
        // new revision, the service's when it does not.
        EXPECT_EQ(editing.failure,
                  modelShowsIt ? kLinkChanged
                               : "This link changed after you opened it. Reopen it to review "
                                 "the current address.");
        EXPECT_EQ(stored().materialRevisions.size(), revisions);
    }
}

TEST_F(WebLinkEditingTest, ALinkOfAnotherClassIsRefused) {
    // The revision exists and is current, but it belongs to the first class, so the mismatch of
    // class alone must cause the refusal.
    WebLinkEditing editing = editingLink(kOtherClassID);
    editing.load();
    EXPECT_EQ(editing.failure, kLinkChanged);
    editing.title = "Syllabus";
    editing.address = "https://example.edu/elsewhere";
    EXPECT_FALSE(editing.save());
    EXPECT_EQ(editing.failure, kLinkChanged);
    EXPECT_EQ(stored().materialRevisions.size(), 1u);
}

TEST_F(WebLinkEditingTest, TheServicesRefusalsStayInTheSheet) {
    struct Case {
        const char* title;
        bool removeClass;
        const char* failure;
    };
    // The order matters, because the second case removes the class that the first one still needs.
    // The line break sits inside the title, where trimming the ends does not reach it.
    const Case cases[] = {
        {"Line one\nLine two", false,
         "Enter a single-line title for this web link, up to 1,024 UTF-8 bytes."},
        {"Reading list", true, "The selected class no longer exists."},
    };
    for (const Case& c : cases) {
        if (c.removeClass) {
            // SetUp added CS 102 last, so pop_back removes exactly the class this sheet is for.
            // The model is not refreshed afterwards.
            library_.update([](ContextState& state) { state.classes.pop_back(); });
        }
        WebLinkEditing editing(*model_, kOtherClassID, std::nullopt);
        editing.title = c.title;
        editing.address = "https://example.edu/list";
        // The sheet's own check passes, so the refusal that follows comes from the attempt to
        // save.
        ASSERT_TRUE(editing.canSave()) << c.title;
        EXPECT_FALSE(editing.save());
        EXPECT_EQ(editing.failure, c.failure);
        EXPECT_EQ(model_->errorMessage(), std::nullopt) << "never the window's alert";
        EXPECT_EQ(stored().materials.size(), 1u);
    }
}

TEST(WebLinkEditingWithoutLibraryTest, SavingRefusesInTheSheet) {
    FakeHost host;
    // The model is never started, so it has no library to write to, although the title and address
    // would be accepted.
    WorkspaceModel model(host, testing::testLaunch({}));
    WebLinkEditing editing(model, kClassID, std::nullopt);
    editing.title = "Syllabus";
    editing.address = "https://example.edu/";
    EXPECT_FALSE(editing.save());
    EXPECT_EQ(editing.failure, "The library is unavailable.");
    EXPECT_EQ(model.errorMessage(), std::nullopt);
}

}  // namespace web_link_editing_test
}  // namespace velto
