// Campus links (Piazza, Zoom and Gradescope addresses) saved into a real library: which typed
// addresses the form accepts, the duplicate check on class, title and normalised address, and
// the feedback an edit clears.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Velto_Desktop/model/WorkspaceModel.h"
#include "Velto_Desktop/university/model/CampusLinkImport.h"
#include "core/ContextRepository.h"
#include "services/library/MaterialService.h"
#include "tests/desktop/model/CampusLibraryTesting.h"
#include "tests/support/DesktopTesting.h"
#include "tests/support/ModelFixtures.h"

namespace velto {
namespace campus_link_import_test {

// One service of the shared save, with an address it accepts and what it is saved as.
struct Service {
    // Also the service's name inside the duplicate sentence, as in "This Piazza link is already in
    // the class materials."
    const char* label;
    // A factory rather than a value, so the form of each case is built with a service made for it.
    std::function<CampusLinkService()> make;
    std::string address;
    std::string saved;
};

std::vector<Service> services() {
    return {
        {"Piazza", [] { return campusLinkService(ZanticCampusLink::Kind::piazza); },
         "https://Piazza.com/class/k2x9", "https://piazza.com/class/k2x9"},
        {"Zantic Zoom", [] { return campusLinkService(ZanticCampusLink::Kind::zoom); },
         "https://zantic.zoom.us/j/98765", "https://zantic.zoom.us/j/98765"},
        {"Gradescope", gradescopeLinkService, "https://gradescope.com/courses/12/",
         "https://www.gradescope.com/courses/12"},
    };
}

class CampusLinkImportTest : public testing::CampusLibraryTest {
  protected:
    // Builds a new form over the shared model and library, so forms made one after another in a
    // test see the links saved by earlier ones.
    CampusLinkImport piazza(Uuid classID = kClassID) {
        return CampusLinkImport(*model_, classID,
                                campusLinkService(ZanticCampusLink::Kind::piazza));
    }

    // Fills both fields as a user would. Since an edit clears the feedback, a sentence read after
    // the next save belongs to that save and not to an earlier one.
    static void type(CampusLinkImport& form, const std::string& title, const std::string& address) {
        form.setTitle(title);
        form.setAddress(address);
    }

    // The saved links of a class as "<title> <address>", read back from the stored library.
    std::vector<std::string> storedLinks(Uuid classID = kClassID) {
        // The forms save through the model, so this repository has to reload the stored library
        // before its state is read.
        ContextRepository& repository = library_.repository();
        repository.refresh();
        const MaterialService service(repository);
        std::vector<std::string> links;
        // Links come out in the order of the materials list, and a test with several links
        // compares that order too.
        for (const SourceMaterial& material : repository.state().materials) {
            if (material.classID != classID || material.kind.str() != "web_link") continue;
            // A material holds the ID of its current revision, not the address itself. Revisions
            // sit in a list of their own, so the match on ID picks the current one and leaves
            // others out.
            for (const MaterialRevision& revision : repository.state().materialRevisions)
                if (revision.id == material.currentRevisionID)
                    links.push_back(material.title.str() + " " +
                                    service.webURL(revision).value().absoluteString);
        }
        return links;
    }
};

TEST_F(CampusLinkImportTest, EachServiceSavesOnceAndRefusesTheSameLinkAgain) {
    std::uint64_t n = 0;
    for (const Service& each : services()) {
        SCOPED_TRACE(each.label);
        // The helper numbers these classes from 101, clear of the fixture's own 7 and 8, so the
        // exact comparison of stored links sees this service's link alone.
        const Uuid classID = addClass(++n);
        CampusLinkImport form(*model_, classID, each.make());
        type(form, "Class forum", each.address);
        ASSERT_TRUE(form.canSave());
        form.saveLink();
        EXPECT_EQ(form.feedback(), "Saved Class forum to class materials.");
        EXPECT_EQ(storedLinks(classID), std::vector<std::string>{"Class forum " + each.saved});
        // The model has the new link at once.
        EXPECT_EQ(model_->state().materials.size(), library_.repository().state().materials.size());

        const std::string duplicate =
            std::string("This ") + each.label + " link is already in the class materials.";
        for (const std::string& again : {each.address, each.address + "?pwd=abc#top"}) {
            SCOPED_TRACE(again);
            type(form, "Class forum", again);
            form.saveLink();
            EXPECT_EQ(form.feedback(), duplicate);
            EXPECT_EQ(storedLinks(classID).size(), 1u);
        }
    }
}

TEST_F(CampusLinkImportTest, AnotherTitleOrOtherCapitalsSaveASecondLink) {
    const std::string address = "https://piazza.com/class/k2x9";
    CampusLinkImport form = piazza();
    type(form, "Forum", address);
    form.saveLink();
    // Titles are compared with their capitals, so "forum" does not match the saved "Forum"
    // although class and address are the same.
    for (const char* title : {"Q&A board", "forum"}) {
        SCOPED_TRACE(title);
        type(form, title, address);
        form.saveLink();
        EXPECT_EQ(form.feedback(), "Saved " + std::string(title) + " to class materials.");
    }
    EXPECT_EQ(storedLinks(), (std::vector<std::string>{"Forum " + address, "Q&A board " + address,
                                                       "forum " + address}));
}

TEST_F(CampusLinkImportTest, TheTitleIsSavedTrimmedAndThenCountsAsTheSame) {
    const std::string address = "https://piazza.com/class/k2x9";
    CampusLinkImport form = piazza();
    // Spaces, tabs and line breaks are trimmed at the ends of a title. A line break inside one is
    // a different matter and makes the save fail.
    type(form, "  \tForum \n", address);
    form.saveLink();
    EXPECT_EQ(form.feedback(), "Saved Forum to class materials.");
    // The fields keep what was typed.
    EXPECT_EQ(form.title(), "  \tForum \n");

    // The clean title now equals the stored, trimmed one, which shows that the duplicate check
    // compares what was saved and not what was first typed.
    type(form, "Forum", address);
    form.saveLink();
    EXPECT_EQ(form.feedback(), "This Piazza link is already in the class materials.");
    EXPECT_EQ(storedLinks(), std::vector<std::string>{"Forum " + address});
}

TEST_F(CampusLinkImportTest, TheSameLinkInAnotherClassIsNotADuplicate) {
    const std::string address = "https://piazza.com/class/k2x9";
    CampusLinkImport other = piazza(kOtherClassID);
    type(other, "Forum", address);
    other.saveLink();

    CampusLinkImport form = piazza();
    type(form, "Forum", address);
    form.saveLink();
    EXPECT_EQ(form.feedback(), "Saved Forum to class materials.");
    EXPECT_EQ(storedLinks(kClassID).size(), 1u);
    EXPECT_EQ(storedLinks(kOtherClassID).size(), 1u);
}

TEST_F(CampusLinkImportTest, TheCaptionShowsOnlyForATypedAddressTheServiceRefuses) {
    struct Case {
        const char* address;
        const char* title;
        bool caption;
        bool canSave;
    };
    const std::vector<Case> cases = {
        {"", "Forum", false, false},
        {"   ", "Forum", true, false},
        {"http://piazza.com/class/k2x9", "Forum", true, false},
        {"https://zantic.zoom.us/j/98765", "Forum", true, false},
        {"https://piazza.com/class/", "Forum", true, false},
        {" https://piazza.com/course/k2x9 ", "Forum", false, true},
        {"https://piazza.com/class/k2x9", " \n ", false, false},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.address);
        CampusLinkImport form = piazza();
        type(form, each.title, each.address);
        EXPECT_EQ(form.showsAddressCaption(), each.caption);
        EXPECT_EQ(form.canSave(), each.canSave);
        // Reached anyway, a save of a refused address does nothing and says nothing.
        if (!form.link()) {
            form.saveLink();
            EXPECT_FALSE(form.feedback().has_value());
        }
    }
    // Rows with an accepted address are never saved in the loop, so the class must still be empty
    // after all of them.
    EXPECT_TRUE(storedLinks().empty());
}

TEST_F(CampusLinkImportTest, AnEditOfEitherFieldClearsTheSentence) {
    // Both passes share one library. The first save succeeds and the second meets the link already
    // stored, so the edit is seen to clear a success sentence in one pass and a duplicate sentence
    // in the other.
    for (const bool editTitle : {true, false}) {
        SCOPED_TRACE(editTitle ? "title" : "address");
        CampusLinkImport form = piazza();
        type(form, "Forum", "https://piazza.com/class/k2x9");
        form.saveLink();
        ASSERT_TRUE(form.feedback().has_value());
        if (editTitle)
            form.setTitle("Forum 2");
        else
            form.setAddress("https://piazza.com/class/k2x");
        EXPECT_FALSE(form.feedback().has_value());
    }
}

TEST_F(CampusLinkImportTest, ARefusedSaveShowsWhyAndAddsNothing) {
    struct Case {
        const char* name;
        const char* title;
        // Runs after the form is filled and before it is saved, to stand for a change made while
        // the form is open.
        std::function<void()> before;
        const char* feedback;
    };
    // The rows share one library and their order matters: the class deleted by the first row is
    // still gone in the second. The title sentence expected there thus also shows that a bad title
    // is reported ahead of the missing class.
    const std::vector<Case> cases = {
        {"the class was deleted meanwhile", "Forum",
         [this] {
             // Deletes the class in the library without refreshing the model, so the form still
             // works from a mirror that has the class and the save itself must notice the loss.
             library_.update([](ContextState& state) {
                 std::erase_if(state.classes,
                               [](const ClassEnrollment& each) { return each.id == kClassID; });
             });
         },
         "The selected class no longer exists."},
        {"a title with a line break inside", "Forum\nweek 2", [] {},
         "Enter a single-line title for this web link, up to 1,024 UTF-8 bytes."},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        CampusLinkImport form = piazza();
        type(form, each.title, "https://piazza.com/class/k2x9");
        each.before();
        form.saveLink();
        EXPECT_EQ(form.feedback(), each.feedback);
        EXPECT_TRUE(storedLinks().empty());
    }
}

}  // namespace campus_link_import_test
}  // namespace velto
