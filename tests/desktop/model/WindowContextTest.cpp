// The route and editor values, the window-context file, and what setting the page does.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <unordered_set>

#include "Velto_Desktop/model/CaptureHandOff.h"
#include "Velto_Desktop/model/WorkspaceModel.h"
#include "Velto_Desktop/model/WorkspaceSearch.h"
#include "tests/support/DesktopTesting.h"
#include "tests/support/ModelFixtures.h"
#include "tests/support/RepositoryTesting.h"

namespace velto {
namespace window_context_test {

using Field = WorkspaceModel::Field;
using fixtures::uuid;
using testing::FakeHost;
using testing::FieldRecorder;
using testing::readFile;
using testing::TemporaryLibrary;
using testing::writeFile;

const Uuid kClassA = uuid(0xA);
const Uuid kClassB = uuid(0xB);

TEST(WorkspaceRouteTest, EncodesExactly) {
    // Routes without a payload still hold an empty object, and the class identifier is written in
    // upper case. The texts are compared whole, so a change of spelling or spacing in the saved
    // form fails here.
    const std::vector<std::pair<WorkspaceRoute, std::string>> cases = {
        {WorkspaceRoute::welcome(), R"({"welcome":{}})"},
        {WorkspaceRoute::capture(), R"({"capture":{}})"},
        {WorkspaceRoute::universityConnections(), R"({"universityConnections":{}})"},
        {WorkspaceRoute::classDetail(kClassA),
         R"({"classDetail":{"_0":"00000000-0000-4000-8000-00000000000A"}})"},
        {WorkspaceRoute::connections(), R"({"connections":{}})"},
        {WorkspaceRoute::review(), R"({"review":{}})"},
    };
    for (const auto& [route, json] : cases) {
        EXPECT_EQ(encodeWindowContext(route), json);
        // Decoding the same text must give the route back, so the two directions cannot drift
        // apart.
        EXPECT_EQ(decodeWindowContext(json), route);
    }
}

TEST(WorkspaceRouteTest, DecodesOnlyOneRecognisedMemberHoldingAnObject) {
    // Used for the case that puts the identifier directly under classDetail, without the object
    // that should hold it; a valid identifier in the wrong place is still refused.
    const std::string id = kClassA.string();
    // Unknown members are ignored beside a recognised one, at the top and inside the payload, but
    // two recognised routes are ambiguous and give nothing. Names are case-sensitive, while the
    // hexadecimal digits of an identifier are not: the lower-case form ending in 00a equals class
    // A.
    const std::vector<std::pair<std::string, std::optional<WorkspaceRoute>>> cases = {
        {R"({"review":{},"x":1})", WorkspaceRoute::review()},
        {R"({"welcome":{"anything":[1,2]}})", WorkspaceRoute::welcome()},
        {R"(  {"capture" : {} }  )", WorkspaceRoute::capture()},
        {R"({"classDetail":{"_0":"00000000-0000-4000-8000-00000000000a","_1":2}})",
         WorkspaceRoute::classDetail(kClassA)},
        {R"({"welcome":{},"review":{}})", std::nullopt},
        {R"({})", std::nullopt},
        {R"({"Welcome":{}})", std::nullopt},
        {R"({"welcome":1})", std::nullopt},
        {R"({"welcome":[]})", std::nullopt},
        {R"({"welcome":null})", std::nullopt},
        {R"({"classDetail":{}})", std::nullopt},
        {R"({"classDetail":{"_0":"not a uuid"}})", std::nullopt},
        {R"({"classDetail":{"_0":7}})", std::nullopt},
        {R"({"classDetail":")" + id + R"("})", std::nullopt},
        {R"([{"welcome":{}}])", std::nullopt},
        {R"("welcome")", std::nullopt},
        {R"({"welcome":{})", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [json, route] : cases) EXPECT_EQ(decodeWindowContext(json), route) << json;
}

TEST(WorkspaceRouteTest, EqualityAndHashingFollowCaseAndPayload) {
    EXPECT_EQ(WorkspaceRoute::classDetail(kClassA), WorkspaceRoute::classDetail(kClassA));
    EXPECT_NE(WorkspaceRoute::classDetail(kClassA), WorkspaceRoute::classDetail(kClassB));
    EXPECT_NE(WorkspaceRoute::review(), WorkspaceRoute::connections());
    // Eight routes go in and the last repeats class A's page, so seven remain. Both class pages
    // stay because the payload takes part in equality.
    std::unordered_set<WorkspaceRoute> routes = {WorkspaceRoute::welcome(),
                                                 WorkspaceRoute::capture(),
                                                 WorkspaceRoute::universityConnections(),
                                                 WorkspaceRoute::classDetail(kClassA),
                                                 WorkspaceRoute::classDetail(kClassB),
                                                 WorkspaceRoute::connections(),
                                                 WorkspaceRoute::review(),
                                                 WorkspaceRoute::classDetail(kClassA)};
    EXPECT_EQ(routes.size(), 7u);

    using E = WorkspaceEditor;
    // Fourteen editors go in, and the last two repeat earlier ones, which leaves twelve. The pairs
    // that share a kind differ only in their class, revision or source.
    std::unordered_set<WorkspaceEditor> editors = {
        E::NewTerm{},
        E::EditTerm{},
        E::NewClass{},
        E::NewActivity{},
        E::NewCoursework{},
        E::NewAgentGrant{},
        E::EditClass{kClassA},
        E::EditClass{kClassB},
        E::WebLink{kClassA, std::nullopt},
        E::WebLink{kClassA, kClassB},
        E::UniversityServices{kClassA, UniversitySource::drive},
        E::UniversityServices{kClassA, UniversitySource::gmail},
        E::NewTerm{},
        E::EditClass{kClassA}};
    EXPECT_EQ(editors.size(), 12u);
    EXPECT_EQ(WorkspaceEditor(E::WebLink{kClassA, kClassB}),
              WorkspaceEditor(E::WebLink{kClassA, kClassB}));
    // A link editor without a revision is a different editor from one for a saved revision of the
    // same class.
    EXPECT_NE(WorkspaceEditor(E::WebLink{kClassA, kClassB}),
              WorkspaceEditor(E::WebLink{kClassA, std::nullopt}));
    // Pins the number itself, so renumbering the editors shows up here.
    EXPECT_EQ(WorkspaceEditor(E::UniversityServices{kClassA, UniversitySource::campus}).position(),
              8u);
}

// A library with classes A and B, and a model on it before start-up.
class WindowContextTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Both classes must be stored before a model starts, because a remembered class page is
        // restored only if its class is in the library.
        library_.update([](ContextState& state) {
            state.classes.push_back(fixtures::enrollment(kClassA, std::nullopt, "CS 1"));
            state.classes.push_back(fixtures::enrollment(kClassB, std::nullopt, "CS 2"));
        });
    }

    std::filesystem::path contextFile() const { return library_.root() / "window-context.json"; }
    // The file once the model's writer has written every page asked for.
    std::string rememberedPage(WorkspaceModel& model) const {
        // The model writes the file behind the caller, so reading without this wait could return
        // the page before.
        model.waitUntilPageRemembered();
        return readFile(contextFile());
    }

    std::unique_ptr<WorkspaceModel> startModel() {
        auto model = library_.startModel(host_);
        // An ASSERT would not compile here, since it returns without a value from a function that
        // must return the model.
        EXPECT_TRUE(model->isReady());
        return model;
    }

    TemporaryLibrary library_;
    FakeHost host_;
};

// {"review":{}} padded with JSON white space to the size given.
std::string paddedReview(std::size_t size) {
    std::string json = R"({"review":{}})";
    // The route takes 13 characters, so a size of 4,096 adds 4,083 blanks. The size must be at
    // least 13, because the subtraction is unsigned and would wrap around.
    return json + std::string(size - json.size(), ' ');
}

TEST_F(WindowContextTest, StartUpRestoresOnlyASmallRegularFileNamingOneRouteOfThisLibrary) {
    struct Case {
        std::string name;
        std::function<void(const std::filesystem::path&)> prepare;
        WorkspaceRoute expected;
    };
    const std::string classA = R"({"classDetail":{"_0":")" + kClassA.string() + R"("}})";
    // The limit is inclusive: 4,096 bytes are read and 4,097 are not, though both hold the same
    // valid JSON. A refused file falls back to the welcome page, as a missing one does.
    const std::vector<Case> cases = {
        {"4,096 bytes", [](auto& file) { writeFile(file, paddedReview(4096)); },
         WorkspaceRoute::review()},
        {"4,097 bytes", [](auto& file) { writeFile(file, paddedReview(4097)); },
         WorkspaceRoute::welcome()},
        {"a link to a valid file",
         [](auto& file) {
             // The target lies outside the library root and holds a valid route, so only its being
             // reached through a link can explain the welcome page.
             writeFile(file.parent_path().parent_path() / "elsewhere.json", R"({"review":{}})");
             std::filesystem::create_symlink(file.parent_path().parent_path() / "elsewhere.json",
                                             file);
         },
         WorkspaceRoute::welcome()},
        {"a folder", [](auto& file) { std::filesystem::create_directory(file); },
         WorkspaceRoute::welcome()},
        {"two routes", [](auto& file) { writeFile(file, R"({"welcome":{},"review":{}})"); },
         WorkspaceRoute::welcome()},
        {"an unknown member beside", [](auto& file) { writeFile(file, R"({"review":{},"x":1})"); },
         WorkspaceRoute::review()},
        {"not JSON", [](auto& file) { writeFile(file, "review"); }, WorkspaceRoute::welcome()},
        {"empty", [](auto& file) { writeFile(file, ""); }, WorkspaceRoute::welcome()},
        {"a class of this library", [&](auto& file) { writeFile(file, classA); },
         WorkspaceRoute::classDetail(kClassA)},
        {"no file", [](auto&) {}, WorkspaceRoute::welcome()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The case before may have left a file, a link or a folder; remove_all clears each of
        // them, and for a link it removes the link and not its target.
        std::filesystem::remove_all(contextFile());
        c.prepare(contextFile());
        std::unique_ptr<WorkspaceModel> model = startModel();
        EXPECT_EQ(model->selection(), c.expected);
    }
}

TEST_F(WindowContextTest, ARestoredRouteIsWrittenBackAndAMissingClassLeavesTheFileAlone) {
    const std::string classA = R"({"classDetail":{"_0":")" + kClassA.string() + R"("}})";
    // The extra member makes this text differ from the encoded route, so the write-back can be
    // seen in the bytes.
    writeFile(contextFile(), R"({"classDetail":{"_0":")" + kClassA.string() + R"(","x":1}})");
    // The returned model is destroyed at the end of this statement, so its write must be finished
    // by then for the next read to find it.
    startModel();
    EXPECT_EQ(readFile(contextFile()), classA);

    const std::string removedClass = R"({"classDetail":{"_0":")" + uuid(0xDEAD).string() + R"("}})";
    writeFile(contextFile(), removedClass);
    // Moving the time back an hour exposes a rewrite even if it wrote the same bytes.
    const auto anHourAgo = std::filesystem::last_write_time(contextFile()) - std::chrono::hours(1);
    std::filesystem::last_write_time(contextFile(), anHourAgo);
    std::unique_ptr<WorkspaceModel> model = startModel();
    EXPECT_EQ(model->selection(), WorkspaceRoute::welcome());
    // Waiting first gives a late write the chance to show up before the file is judged untouched.
    EXPECT_EQ(rememberedPage(*model), removedClass);
    EXPECT_EQ(std::filesystem::last_write_time(contextFile()), anHourAgo);
}

// A model on class A's page with a page of search results and every filter set.
class SelectionTest : public WindowContextTest {
  protected:
    void SetUp() override {
        WindowContextTest::SetUp();
        model_ = startModel();
        // Selected before the search is filled, because moving to another page clears results and
        // filters.
        model_->setSelection(WorkspaceRoute::classDetail(kClassA));
        // Without this wait the write could still be pending when a test removes the file, and
        // would then put it back.
        model_->waitUntilPageRemembered();
        fillSearch();
    }

    void fillSearch() {
        // One complete result is enough: the tests look at whether it is kept or dropped, not at
        // its content.
        ContextSearchResult result{
            .citation = fixtures::materialCitation(
                uuid(50), kClassA, fixtures::material(kClassA, uuid(51), uuid(52)).revision),
            .title = "Syllabus",
            .excerpt = "Recursion needs a base case.",
            .provenance = "Syllabus, p. 1",
            .sourceKind = "material",
            .extractionState = "ready",
        };
        // Each value differs from what a reset leaves behind, so both keeping and clearing can be
        // told apart. The numbers fit together as a second page: offset 40, the next at 80, 95 in
        // total.
        model_->search().setText("recursion");
        model_->search().setEventFrom(Instant{100});
        model_->search().setEventUntil(Instant{200});
        model_->search().setResults({result});
        model_->search().setOmissions({"One source could not be searched."});
        model_->search().setHasRun(true);
        model_->search().setOffset(40);
        model_->search().setNextOffset(80);
        model_->search().setTotal(95);
        model_->search().setSelectedMaterialIDs({uuid(51)});
        model_->search().setMaterialsOnly(true);
        model_->search().setTimeLimited(true);
    }

    // Belongs to the derived class, so it is destroyed before the library and host in the base.
    std::unique_ptr<WorkspaceModel> model_;
};

TEST_F(SelectionTest, SelectingThePageShownKeepsTheSearchAndRewritesTheFile) {
    // With the file gone, finding it again proves that selecting the same page writes it.
    std::filesystem::remove(contextFile());
    FieldRecorder recorder(*model_);
    model_->setSelection(WorkspaceRoute::classDetail(kClassA));

    // No field is announced, since neither the page nor the search changed.
    EXPECT_TRUE(recorder.fields.empty());
    EXPECT_EQ(model_->search().results().size(), 1u);
    EXPECT_TRUE(model_->search().hasRun());
    EXPECT_EQ(model_->search().total(), 95);
    EXPECT_EQ(rememberedPage(*model_), encodeWindowContext(WorkspaceRoute::classDetail(kClassA)));
}

// The file is written behind the window: pages chosen faster than it writes end with the last.
TEST_F(SelectionTest, TheLastOfManyQuickPageSwitchesIsRemembered) {
    for (int round = 0; round < 50; ++round) {
        // Even rounds pick class B and odd rounds class A, each followed by the review page, which
        // makes 100 switches before the final one.
        model_->setSelection(WorkspaceRoute::classDetail(round % 2 ? kClassA : kClassB));
        model_->setSelection(WorkspaceRoute::review());
    }
    // The loop ends on the review page, so the last choice differs from the one just before it and
    // a lost final write would be noticed.
    model_->setSelection(WorkspaceRoute::classDetail(kClassB));
    EXPECT_EQ(rememberedPage(*model_), encodeWindowContext(WorkspaceRoute::classDetail(kClassB)));
}

TEST_F(SelectionTest, AnotherClassPageResetsTheResultsAndFiltersButKeepsWordsAndDates) {
    // Attached after the fixture has filled the search, so it records only what the switch itself
    // announces.
    FieldRecorder recorder(*model_);
    model_->setSelection(WorkspaceRoute::classDetail(kClassB));

    EXPECT_TRUE(model_->search().results().empty());
    EXPECT_TRUE(model_->search().omissions().empty());
    EXPECT_FALSE(model_->search().hasRun());
    EXPECT_EQ(model_->search().offset(), 0);
    EXPECT_EQ(model_->search().nextOffset(), std::nullopt);
    EXPECT_EQ(model_->search().total(), 0);
    EXPECT_TRUE(model_->search().selectedMaterialIDs().empty());
    EXPECT_FALSE(model_->search().materialsOnly());
    EXPECT_FALSE(model_->search().timeLimited());
    EXPECT_EQ(model_->search().text(), "recursion");
    EXPECT_EQ(model_->search().eventFrom(), Instant{100});
    EXPECT_EQ(model_->search().eventUntil(), Instant{200});

    // The order is part of the check: the search fields are announced first and the selection
    // last. The kept words and dates are not announced at all.
    EXPECT_EQ(recorder.fields,
              (std::vector<Field>{Field::searchResults, Field::searchOmissions, Field::searchHasRun,
                                  Field::searchOffset, Field::searchNextOffset, Field::searchTotal,
                                  Field::searchSelectedMaterialIDs, Field::searchMaterialsOnly,
                                  Field::searchTimeLimited, Field::selection}));
    EXPECT_EQ(rememberedPage(*model_), encodeWindowContext(WorkspaceRoute::classDetail(kClassB)));
    EXPECT_EQ(model_->captureHandOff().classID(), std::nullopt)
        << "only the capture page preselects";
}

TEST_F(SelectionTest, TheCapturePagePreselectsTheClassOfTheClassPageLeft) {
    model_->setSelection(WorkspaceRoute::capture());
    // The fixture starts on class A's page, and that is the class handed over.
    EXPECT_EQ(model_->captureHandOff().classID(), kClassA);
    EXPECT_EQ(rememberedPage(*model_), R"({"capture":{}})");

    // From home, the class chosen before stays.
    model_->setSelection(WorkspaceRoute::welcome());
    model_->captureHandOff().setClassID(kClassB);
    // The page left is now the welcome page, which names no class, so there is nothing to replace
    // class B with.
    model_->setSelection(WorkspaceRoute::capture());
    EXPECT_EQ(model_->captureHandOff().classID(), kClassB);

    // While a recording runs, its class stays.
    model_->setSelection(WorkspaceRoute::classDetail(kClassA));
    model_->captureHandOff().setRecording(true);
    model_->setSelection(WorkspaceRoute::capture());
    EXPECT_EQ(model_->captureHandOff().classID(), kClassB);
}

TEST(SelectionWithoutLibraryTest, WritesNoFile) {
    TemporaryLibrary library;
    FakeHost host;
    WorkspaceModel model(host, library.launch());  // not started: no repository
    // The folder has to exist, or the file could be missing merely because there was nowhere to
    // write it.
    std::filesystem::create_directories(library.root());
    model.setSelection(WorkspaceRoute::review());
    EXPECT_EQ(model.selection(), WorkspaceRoute::review());
    // Must return even though no repository was opened, and it lets any write that was started
    // finish before the check.
    model.waitUntilPageRemembered();
    EXPECT_FALSE(std::filesystem::exists(library.root() / "window-context.json"));
}

}  // namespace window_context_test
}  // namespace velto
