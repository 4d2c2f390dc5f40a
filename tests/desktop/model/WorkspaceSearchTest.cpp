// The class page's search: the query it sends, the page it publishes, and what a refused or
// failed search leaves on screen.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "Velto_Desktop/model/WorkspaceModel.h"
#include "Velto_Desktop/model/WorkspaceSearch.h"
#include "services/library/MaterialService.h"
#include "tests/support/DesktopTesting.h"
#include "tests/support/ModelFixtures.h"
#include "tests/support/RepositoryTesting.h"

namespace velto {
namespace workspace_search_test {

using Field = WorkspaceModel::Field;
using testing::FakeHost;
using testing::FieldRecorder;
using testing::TemporaryLibrary;

// Both the stored class and the routes to its page use this id, so a test can build a query or a
// selection without looking the class up first.
const Uuid kClassID = fixtures::uuid(1);

// Text that the extraction cuts into `passages` passages of 4,096 bytes, each of which matches
// "entropy" once, far from the cuts (a word across a cut would make one more passage).
std::string passagesAboutEntropy(std::size_t passages) {
    std::string block(4'096, ' ');
    // The phrase is exactly 14 bytes, as many as it replaces, so a block stays 4,096 bytes long. A
    // phrase one byte longer would move each cut by one more byte per block and spill the text
    // into an extra passage.
    block.replace(2'000, 14, "entropy rises.");
    std::string text;
    for (std::size_t n = 0; n < passages; ++n) text += block;
    return text;
}

// A class with four small notes about recursion (materials) and one long text about entropy
// (50 passages), imported as the app imports files; the model started on its class page.
class WorkspaceSearchTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The class is stored before the imports, which file their materials under its id, and all
        // of it is in place before the model starts.
        library_.update(
            [](ContextState& state) { state.classes.push_back(fixtures::enrollment(kClassID)); });
        for (int n = 1; n <= 4; ++n)
            notes_.push_back(addTextMaterial("notes-" + std::to_string(n),
                                             "Recursion, part " + std::to_string(n) + "."));
        // This id is not kept, since the tests know the long text by its 50 matches. It never
        // mentions recursion and the notes never mention entropy, so each word finds one kind of
        // material only.
        addTextMaterial("thermodynamics", passagesAboutEntropy(50));

        model_ = library_.startModel(host_);
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test goes on with a
        // model that did not open.
        ASSERT_TRUE(model_->isReady());
        model_->setSelection(WorkspaceRoute::classDetail(kClassID));
    }

    // Goes through the repository and not through the model, and returns the id of the stored
    // material for later comparison with the sources of the results.
    Uuid addTextMaterial(const std::string& name, const std::string& text) {
        std::filesystem::path file = library_.folder() / (name + ".txt");
        testing::writeFile(file, text);
        return MaterialService(library_.repository())
            .importMaterial(file, kClassID, std::nullopt, "document")
            .id;
    }

    // Collapses passages into their materials: the 40 results of an entropy page would give a
    // single id. It shows which materials were found, not how many passages or in what order.
    std::set<Uuid> resultSources() const {
        std::set<Uuid> sources;
        for (const ContextSearchResult& result : model_->search().results())
            sources.insert(result.citation.sourceID);
        return sources;
    }

    // The page on screen, to compare before and after.
    struct Page {
        std::vector<ContextSearchResult> results;
        std::vector<std::string> omissions;
        bool hasRun;
        std::int64_t offset;
        std::optional<std::int64_t> nextOffset;
        std::int64_t total;
        // A member added to Page joins this comparison by itself, but page() has to fill it too,
        // in the order of declaration.
        bool operator==(const Page&) const = default;
    };
    // Returns copies, so a Page taken before a search still holds the old values after it.
    Page page() const {
        return {model_->search().results(),    model_->search().omissions(),
                model_->search().hasRun(),     model_->search().offset(),
                model_->search().nextOffset(), model_->search().total()};
    }

    // Members are destroyed in reverse order, so the model goes first, while the host and the
    // library it was started with still exist.
    TemporaryLibrary library_;
    std::vector<Uuid> notes_;
    FakeHost host_;
    std::unique_ptr<WorkspaceModel> model_;
};

TEST_F(WorkspaceSearchTest, PagesOfFortyKeepTheOffsetAskedForAndTheLastHasNoNext) {
    model_->search().setText("entropy");
    // The results are read right after the call, without waiting: the page is published before
    // runSearch returns.
    EXPECT_TRUE(model_->search().runSearch(0)) << "the page shown is the search's";
    EXPECT_EQ(model_->search().results().size(), 40u);
    EXPECT_EQ(model_->search().offset(), 0);
    EXPECT_EQ(model_->search().nextOffset(), 40);
    EXPECT_EQ(model_->search().total(), 50);
    EXPECT_TRUE(model_->search().hasRun());
    EXPECT_EQ(model_->errorMessage(), std::nullopt);

    // Another writer's change arrives with the next page: a search ends with a refresh.
    library_.update([](ContextState& state) { state.classes.front().title = "Renamed"; });
    model_->search().runSearch(40);
    // The new title comes with the refresh that follows the search, so the library work has to
    // finish before the state is read.
    testing::waitForLibraryWork(*model_);
    EXPECT_EQ(model_->search().results().size(), 10u);
    EXPECT_EQ(model_->search().offset(), 40);
    EXPECT_EQ(model_->search().nextOffset(), std::nullopt);
    EXPECT_EQ(model_->search().total(), 50);
    EXPECT_EQ(model_->state().classes.front().title, "Renamed");

    // 45 is no multiple of 40, so an offset rounded to whole pages would show as 40 here; 50
    // matches less 45 leave 5.
    model_->search().runSearch(45);
    EXPECT_EQ(model_->search().offset(), 45) << "the offset asked for, not one the page reports";
    EXPECT_EQ(model_->search().results().size(), 5u);
}

TEST_F(WorkspaceSearchTest, OnlyTheChosenMaterialsAreSearchedAndSentInTheOrderOfTheirText) {
    // Chosen in another order; the upper-case text puts digits before letters.
    const std::set<Uuid> chosen = {notes_[3], notes_[0], notes_[2]};
    model_->search().setText("recursion");
    model_->search().setMaterialsOnly(true);
    model_->search().setSelectedMaterialIDs(chosen);

    std::vector<Uuid> sorted(chosen.begin(), chosen.end());
    // Sorted by text explicitly, so that the expected list does not depend on the order std::set
    // gives the ids.
    std::sort(sorted.begin(), sorted.end(),
              [](const Uuid& a, const Uuid& b) { return a.string() < b.string(); });
    EXPECT_EQ(classSearchQuery(model_->search(), kClassID, 0).materialIDs, sorted);

    model_->search().runSearch(0);
    // Compares membership only; the order of the ids was settled on the query above.
    EXPECT_EQ(resultSources(), chosen);

    // All class context: no material list at all, whatever was chosen before.
    model_->search().setMaterialsOnly(false);
    // The three chosen ids are still set at this point. The list must be absent, not empty, for
    // the whole class to be searched.
    EXPECT_EQ(classSearchQuery(model_->search(), kClassID, 0).materialIDs, std::nullopt);
    model_->search().runSearch(0);
    EXPECT_EQ(resultSources(), std::set<Uuid>(notes_.begin(), notes_.end()));
}

TEST_F(WorkspaceSearchTest, TheEventWindowIsSentOnlyWhenTheSearchIsTimeLimited) {
    // A window long before anything was imported.
    model_->search().setText("recursion");
    model_->search().setEventFrom(Instant{0});
    model_->search().setEventUntil(Instant{86'400});

    // Both ends of the window are already set here, so their absence from the query comes from the
    // time limit being off.
    const ContextQuery open = classSearchQuery(model_->search(), kClassID, 0);
    EXPECT_EQ(open.eventFrom, std::nullopt);
    EXPECT_EQ(open.eventUntil, std::nullopt);
    model_->search().runSearch(0);
    EXPECT_EQ(model_->search().total(), 4);

    model_->search().setTimeLimited(true);
    const ContextQuery limited = classSearchQuery(model_->search(), kClassID, 0);
    EXPECT_EQ(limited.eventFrom, Instant{0});
    EXPECT_EQ(limited.eventUntil, Instant{86'400});
    model_->search().runSearch(0);
    EXPECT_EQ(model_->search().total(), 0);
}

TEST_F(WorkspaceSearchTest, TheQueryCarriesTheWordsAsTypedForOneClassAndOnePage) {
    // The two spaces on either side must reach the query untrimmed.
    model_->search().setText("  Recursion  ");
    const ContextQuery query = classSearchQuery(model_->search(), kClassID, 80);
    EXPECT_EQ(query.classIDs, std::vector<Uuid>{kClassID});
    EXPECT_EQ(query.text.str(), "  Recursion  ");
    EXPECT_EQ(query.limit, 40);
    EXPECT_EQ(query.offset, 80);
}

// A refused or failed search is an alert; the page on screen stays, searchHasRun included,
// whether or not a search had run before.
TEST_F(WorkspaceSearchTest, AFailedSearchIsAnAlertAndKeepsThePage) {
    struct Case {
        std::string what;
        std::function<void(WorkspaceModel&)> prepare;
        std::string alert;
    };
    const std::vector<Case> cases = {
        {"materials only, none chosen",
         [](WorkspaceModel& m) { m.search().setMaterialsOnly(true); },
         "Choose at least one material, or select all class context."},
        {"a text over 4,096 bytes",
         [](WorkspaceModel& m) { m.search().setText(std::string(4'097, 'a')); },
         "Choose explicit classes and valid search limits."},
        {"the page of a class that is not there",
         [](WorkspaceModel& m) { m.setSelection(WorkspaceRoute::classDetail(fixtures::uuid(99))); },
         "The selected class no longer exists."},
    };
    for (bool searchedBefore : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what + (searchedBefore ? ", after a search" : ", first search"));
            // Leaving the class page and returning separates the cases: nothing else in the loop
            // undoes materialsOnly, which the first case turns on.
            model_->setSelection(WorkspaceRoute::welcome());
            model_->setSelection(WorkspaceRoute::classDetail(kClassID));
            model_->search().setText("entropy");
            // Offset 40 gives the last 10 matches, a page that a search from 0 would visibly
            // replace.
            if (searchedBefore) model_->search().runSearch(40);
            c.prepare(*model_);
            // Taken after prepare, because the third case changes the selection and only the
            // effect of the search is to be compared.
            const Page before = page();
            const std::uint64_t revision = model_->state().revision;
            // Saved behind the model's back between reading the revision and searching, so that a
            // refresh would have something to pick up.
            library_.update([](ContextState&) {});

            EXPECT_FALSE(model_->search().runSearch(0)) << "the page shown is the last one";
            EXPECT_EQ(model_->errorMessage(), c.alert);
            EXPECT_EQ(page(), before);
            EXPECT_EQ(model_->state().revision, revision) << "no refresh after a failure";
            // Cleared so that the next case cannot pass on the alert left by this one.
            model_->setErrorMessage(std::nullopt);
        }
    }
}

TEST(WorkspaceSearchWithoutAPageTest, WithoutAClassPageOrALibraryNothingHappens) {
    struct Case {
        std::string what;
        // A function, because each case's library is only created inside the loop.
        std::function<std::filesystem::path(TemporaryLibrary&)> root;
        std::optional<WorkspaceRoute> route;
    };
    const std::vector<Case> cases = {
        {"the home page", [](TemporaryLibrary& l) { return l.root(); }, WorkspaceRoute::welcome()},
        {"no page", [](TemporaryLibrary& l) { return l.root(); }, std::nullopt},
        {"a library that could not be opened",
         [](TemporaryLibrary& l) {
             // A regular file stands where the library folder should be, so opening it fails.
             testing::writeFile(l.folder() / "not a folder", "");
             return l.folder() / "not a folder";
         },
         WorkspaceRoute::classDetail(kClassID)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TemporaryLibrary library;
        FakeHost host;
        LaunchEnvironment launch = library.launch();
        // Points the launch at the case's root; at() throws if the launch has fewer than three
        // arguments.
        launch.arguments.at(2) = c.root(library).string();
        WorkspaceModel model(host, launch);
        model.init();
        // The library that cannot be opened raises an alert in init; with it cleared, an alert at
        // the end could only come from later steps.
        model.setErrorMessage(std::nullopt);
        model.setSelection(c.route);
        model.search().setText("recursion");
        model.search().setMaterialsOnly(true);  // would be refused, if anything ran
        // Created after the setters, so that it records only the changes announced during the
        // search.
        FieldRecorder recorder(model);

        EXPECT_FALSE(model.search().runSearch(0));
        EXPECT_TRUE(recorder.fields.empty());
        EXPECT_EQ(model.errorMessage(), std::nullopt);
    }
}

}  // namespace workspace_search_test
}  // namespace velto
