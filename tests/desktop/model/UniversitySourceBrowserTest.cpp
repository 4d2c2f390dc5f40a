// The source browser's common rules and Canvas: the header, courses page by page, the kinds and
// modules, results and their notices, imports into the class and the coursework review, and
// how a request ends when it is cancelled or the sheet moves on. Canvas answers from a loopback
// TLS server; the library is a real one.

#include <gtest/gtest.h>

#include <QObject>
#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Velto_Desktop/university/model/UniversitySourceBrowser.h"
#include "services/library/CourseworkService.h"
#include "services/library/UniversityDocumentImport.h"
#include "tests/desktop/model/UniversitySourceBrowserTesting.h"
#include "tests/support/ModelFixtures.h"

namespace velto {
namespace university_source_browser_test {

using testing::canvasListing;
using testing::kCanvasSiteHost;
using testing::kCourseworkClassID;
using testing::kTermlessClassID;
using testing::RecordedRequest;
using testing::ScriptedReply;
using testing::titlesOf;

// Handlers are registered under the bare paths below. A query stays in request.target, which is
// where the paging handlers look for a page number.
const std::string kCourses = "/api/v1/courses";
const std::string kAssignments = "/api/v1/courses/7/assignments";
const std::string kModules = "/api/v1/courses/7/modules";
const std::string kWeekOneItems = "/api/v1/courses/7/modules/30/items";
const std::string kEssay = "/api/v1/courses/7/assignments/5";
const std::string kIntroPage = "/api/v1/courses/7/pages/intro";
// These targets carry their whole query because they stand for the next page in a Link header.
// canvasListing puts the https scheme and the Canvas host in front, so the cursor a browser keeps
// is the full address, not this path.
const std::string kSecondCoursePage =
    "/api/v1/courses?enrollment_type=student&enrollment_state=active&page=2&per_page=50";
const std::string kThirdCoursePage =
    "/api/v1/courses?enrollment_type=student&enrollment_state=active&page=3&per_page=50";

// The single record served at kEssay, which an import reads after the row was chosen from the
// listing. It carries the description that the listing rows leave out.
const std::string kEssayRecord =
    R"({"id": 5, "course_id": 7, "name": "Essay 1", "description": "<p>Write two pages.</p>",
        "due_at": "2026-10-14T03:59:00Z"})";

class UniversitySourceBrowserTest : public testing::SourceBrowserTest {
  protected:
    // Canvas lists the courses in pages: "page=N" in the request picks the page.
    void serveCoursePages(std::vector<ScriptedReply> pages) {
        // The handler holds its own copy of the replies, since it runs long after this call has
        // returned. The list needs at least one reply, because pages[0] is the answer when no
        // later page is named.
        site.on(kCanvasSiteHost, kCourses, [pages](const RecordedRequest& request) {
            // Page numbers start at 1 and the vector at 0, so "page=2" gets pages[1]. The loop
            // stops at 2 and leaves the first page to the fallback; with a single reply it does
            // not run at all.
            for (std::size_t n = pages.size(); n >= 2; --n)
                if (request.target.find("page=" + std::to_string(n)) != std::string::npos)
                    return pages[n - 1];
            return pages[0];
        });
    }
    void serveOneCoursePage() {
        // The reply has no Link header, so this list is complete after one request. Art has no
        // course code, which gives the tests a label without the second part.
        serveCoursePages({canvasListing(
            R"([{"id": 7, "name": "Biology", "course_code": "BIO 1"}, {"id": 8, "name": "Art"}])")});
    }
    void serve(const std::string& path, const std::string& body) {
        // The reply is built once and returned for each request to the path, so a listing can be
        // loaded again and give the same rows.
        site.on(kCanvasSiteHost, path,
                [reply = canvasListing(body)](const RecordedRequest&) { return reply; });
    }

    // A connected Canvas browser with the courses loaded and Biology chosen.
    UniversitySourceBrowser& browseBiology(CanvasItemKind kind) {
        // The returned reference points at the browser the fixture owns. The next open() destroys
        // that browser, so a caller must not keep the reference past it.
        connectCanvas();
        serveOneCoursePage();
        UniversitySourceBrowser& shown = open(UniversitySource::canvas);
        shown.loadCourses();
        // The courses have to be in before one is chosen, because choosing a course cancels a
        // course request that is still running.
        settle();
        shown.chooseCourse("7");
        shown.chooseKind(kind);
        return shown;
    }
    // Lists Biology's assignments (the essay alone) and selects the essay.
    UniversitySourceBrowser& selectEssay() {
        // Both replies are in place before the browser makes its first request. The listing feeds
        // loadItems, and the record is asked for only once the essay is imported.
        serve(kAssignments, R"([{"id": 5, "name": "Essay 1", "due_at": "2026-10-14T03:59:00Z"}])");
        serve(kEssay, kEssayRecord);
        UniversitySourceBrowser& shown = browseBiology(CanvasItemKind::assignments);
        shown.loadItems();
        settle();
        shown.selectItem("5");
        return shown;
    }
};

// Each case compares two browsers over the same state: one that has not read the connection and
// one that open() has told to read it.
TEST_F(UniversitySourceBrowserTest, TheHeaderFollowsTheConnection) {
    struct Case {
        std::string name;
        std::function<void()> arrange;
        UniversitySource source;
        std::optional<std::string> label;
        std::string button;
    };
    // The cases share one keyring and build on each other, so their order matters. "No token" must
    // come before the token is saved, and "no Google client" before connectGoogle stores one. The
    // failing keyring comes last because nothing clears that failure again.
    const std::vector<Case> cases = {
        {"no token", [] {}, UniversitySource::canvas, "Not connected", "Set Up Connection…"},
        {"token saved", [this] { connectCanvas(); }, UniversitySource::canvas, "Sign-in saved",
         "Manage Connection…"},
        {"no Google client", [] {}, UniversitySource::gmail, "Setup required",
         "Set Up Connection…"},
        {"grant saved", [this] { connectGoogle(GoogleUniversityKind::drive); },
         UniversitySource::drive, "Sign-in saved", "Manage Connection…"},
        {"keyring failing",
         [this] { secrets->failing = {testing::FakeSecretStore::Operation::exists}; },
         UniversitySource::calendar, "Keychain unavailable", "Set Up Connection…"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        test.arrange();
        // Built directly instead of through open(), so readConnection has not run. Until it does
        // there is no label and the controls stay hidden, even in the cases where a sign-in is
        // already saved.
        UniversitySourceBrowser unread(*model, kCourseworkClassID, test.source,
                                       [&] { return test.source; });
        EXPECT_EQ(unread.connectionLabel(), std::nullopt);
        EXPECT_EQ(unread.connectionButtonTitle(), "Set Up Connection…");
        EXPECT_FALSE(unread.showsSourceControls());

        UniversitySourceBrowser& shown = open(test.source);
        EXPECT_EQ(shown.connectionLabel(), test.label);
        EXPECT_EQ(shown.connectionButtonTitle(), test.button);
        // The controls are expected exactly where a saved sign-in was found, which is the canvas
        // case with a token and the drive case with a grant.
        EXPECT_EQ(shown.showsSourceControls(), test.button == "Manage Connection…");
        EXPECT_EQ(shown.connectionButtonHint(),
                  "Open account settings for " + std::string(displayName(test.source)));
    }
}

// Follows the cursor over three pages while the list grows from two courses to three. Courses are
// matched by ID, not by title, and the first one seen wins.
TEST_F(UniversitySourceBrowserTest, CoursesArrivePageByPageWithoutRepeats) {
    connectCanvas();
    // The first page repeats ID 7 as "Biology again". That row is dropped and the first title
    // stays, so three rows give two courses.
    serveCoursePages({
        canvasListing(R"([{"id": 7, "name": "Biology", "course_code": "BIO 1"},
                          {"id": 8, "name": "Art"}, {"id": 7, "name": "Biology again"}])",
                      kSecondCoursePage),
        // Only courses already listed: nothing is added, but the cursor moves on.
        canvasListing(R"([{"id": 8, "name": "Art"}])", kThirdCoursePage),
        canvasListing(R"([{"id": 9, "name": "Chemistry", "course_code": "CHEM 2"}])"),
    });
    UniversitySourceBrowser& shown = open(UniversitySource::canvas);
    EXPECT_EQ(shown.coursesButtonTitle(), "Load My Courses");

    shown.loadCourses();
    // The status has to be read before settle(), while the request is still running.
    EXPECT_EQ(shown.status(), "Loading Canvas courses…");
    settle();
    EXPECT_EQ(shown.courseOptionLabels(), (std::vector<std::string>{"Biology · BIO 1", "Art"}));
    EXPECT_EQ(shown.coursesButtonTitle(), "Refresh Courses");
    EXPECT_EQ(shown.noCoursesText(), std::nullopt);
    ASSERT_TRUE(shown.showsMoreCourses());

    shown.loadMoreCourses();
    settle();
    EXPECT_EQ(titlesOf(shown.courses()), (std::vector<std::string>{"Biology", "Art"}));
    // If the cursor stayed on page 2 after a page that added nothing, the next click would ask for
    // the same page again and Chemistry could never be reached.
    EXPECT_EQ(shown.courseCursor(), "https://canvas.zantic.edu" + kThirdCoursePage);

    shown.loadMoreCourses();
    settle();
    EXPECT_EQ(titlesOf(shown.courses()), (std::vector<std::string>{"Biology", "Art", "Chemistry"}));
    EXPECT_FALSE(shown.showsMoreCourses());
    EXPECT_EQ(shown.message(), std::nullopt);

    // Every request carries the stored token, trimmed.
    const std::vector<RecordedRequest> requests = site.requests();
    // One load and two further pages make three requests. connectCanvas saves the token with a
    // space on each side and a line break, so the exact header below also proves that these were
    // removed.
    ASSERT_EQ(requests.size(), 3u);
    for (const RecordedRequest& request : requests)
        EXPECT_EQ(request.header("Authorization"), "Bearer canvas-token");
}

// An empty answer still counts as loaded: the button offers a refresh and a sentence explains the
// empty list. With no course to choose, the kind controls stay hidden.
TEST_F(UniversitySourceBrowserTest, AStudentWithoutActiveCourses) {
    connectCanvas();
    serveCoursePages({canvasListing("[]")});
    UniversitySourceBrowser& shown = open(UniversitySource::canvas);
    shown.loadCourses();
    settle();
    EXPECT_TRUE(shown.courses().empty());
    EXPECT_EQ(shown.noCoursesText(), "No active courses on this page.");
    EXPECT_EQ(shown.coursesButtonTitle(), "Refresh Courses");
    EXPECT_FALSE(shown.showsKindControls());
}

TEST_F(UniversitySourceBrowserTest, RefreshCoursesForgetsTheChoicesBeforeThePageArrives) {
    UniversitySourceBrowser& shown = selectEssay();
    ASSERT_EQ(titlesOf(shown.items()), (std::vector<std::string>{"Essay 1"}));

    // Closing the probes holds the reply at the site. This opens a window in which the request has
    // been sent but not answered, and the checks below look at the browser in that state.
    site.probes.close();
    shown.loadCourses();
    // Without this wait the checks could run before the request had left, and would say nothing
    // about the time in flight.
    waitForHeldReplies(1);
    EXPECT_TRUE(shown.courses().empty());
    EXPECT_EQ(shown.courseID(), std::nullopt);
    EXPECT_EQ(shown.selectedModule(), std::nullopt);
    EXPECT_TRUE(shown.items().empty());
    EXPECT_EQ(shown.selectedID(), std::nullopt);
    EXPECT_FALSE(shown.loadedCourses());
    EXPECT_EQ(shown.kind(), CanvasItemKind::assignments) << "the kind stays";

    site.probes.open();
    settle();
    EXPECT_EQ(titlesOf(shown.courses()), (std::vector<std::string>{"Biology", "Art"}));
}

// The held reply is page two with Art. Choosing a course while it is held must end the request at
// once and leave no trace of the page.
TEST_F(UniversitySourceBrowserTest, ChoosingACourseDuringMoreCoursesCancelsThatRequest) {
    connectCanvas();
    serveCoursePages({canvasListing(R"([{"id": 7, "name": "Biology"}])", kSecondCoursePage),
                      canvasListing(R"([{"id": 8, "name": "Art"}])")});
    UniversitySourceBrowser& shown = open(UniversitySource::canvas);
    shown.loadCourses();
    settle();

    site.probes.close();
    shown.loadMoreCourses();
    waitForHeldReplies(1);
    shown.chooseCourse("7");
    // The status is gone straight after the choice, with the reply still held, so the cancellation
    // does not wait for the site.
    EXPECT_EQ(shown.status(), std::nullopt);
    EXPECT_EQ(shown.courseID(), "7");

    site.probes.open();
    // settle() would return at once here, because the cancelled browser is no longer busy. Running
    // events for a fixed time gives a late reply the chance to arrive and do harm.
    testing::processEventsFor(std::chrono::milliseconds(300));
    EXPECT_EQ(titlesOf(shown.courses()), (std::vector<std::string>{"Biology"}));
    EXPECT_EQ(shown.message(), std::nullopt);
    EXPECT_FALSE(shown.isError());
    // A cancellation is no failure, so there is no notice, and no request ID is left that a late
    // reply could match.
    EXPECT_EQ(shown.requestID(), std::nullopt);
}

TEST_F(UniversitySourceBrowserTest, AFailureIsTheNoticeAndKeepsWhatWasLoaded) {
    connectCanvas();
    serveCoursePages({canvasListing(R"([{"id": 7, "name": "Biology"}])", kSecondCoursePage),
                      canvasListing(R"([{"id": 8, "name": "Art"}])")});
    UniversitySourceBrowser& shown = open(UniversitySource::canvas);
    shown.loadCourses();
    settle();

    // Taking the token away between two pages makes the next request fail, while the first page
    // and its cursor are already in the browser.
    store().removeCanvasToken();
    shown.loadMoreCourses();
    settle();
    EXPECT_EQ(shown.message(), "Connect Zantic Canvas with a personal access token.");
    EXPECT_TRUE(shown.isError());
    EXPECT_EQ(titlesOf(shown.courses()), (std::vector<std::string>{"Biology"}));
    // The cursor survives the failure, so the same page can be asked for again once the token is
    // back. The second half of the test does just that.
    EXPECT_TRUE(shown.showsMoreCourses());

    // The next request starts without the former notice.
    connectCanvas();
    shown.loadMoreCourses();
    // Read before settle(), so it is the start of the request that clears the notice, not its
    // success.
    EXPECT_EQ(shown.message(), std::nullopt);
    settle();
    EXPECT_EQ(titlesOf(shown.courses()), (std::vector<std::string>{"Biology", "Art"}));
}

// An empty page and the end of the list are different things. The first page has no rows but names
// a second one, where the essay is.
TEST_F(UniversitySourceBrowserTest, AnEmptyPageWithACursorWaitsForMoreResults) {
    site.on(kCanvasSiteHost, kAssignments, [](const RecordedRequest& request) {
        if (request.target.find("page=2") == std::string::npos)
            return canvasListing("[]", kAssignments + "?page=2&per_page=50");
        return canvasListing(R"([{"id": 5, "name": "Essay 1"}])");
    });
    UniversitySourceBrowser& shown = browseBiology(CanvasItemKind::assignments);
    EXPECT_EQ(shown.noResultsText(), std::nullopt) << "nothing was asked for yet";

    shown.loadItems();
    EXPECT_EQ(shown.status(), "Loading Zantic Canvas materials…");
    settle();
    // The sentence about missing results and the offer to load more are shown together, since this
    // page is empty but the listing is not finished.
    EXPECT_EQ(shown.noResultsText(), "No matching materials.");
    EXPECT_TRUE(shown.canLoadMoreResults());
    // The two requests are the course list and the first page of assignments. A third would mean
    // that the browser had fetched page two unasked.
    EXPECT_EQ(apiRequests().size(), 2u) << "the browser does not follow the cursor by itself";

    shown.loadMoreResults();
    settle();
    EXPECT_EQ(titlesOf(shown.items()), (std::vector<std::string>{"Essay 1"}));
    EXPECT_EQ(shown.noResultsText(), std::nullopt);
    EXPECT_FALSE(shown.showsMoreResults());
    EXPECT_EQ(shown.resultListHeight(), 50);
}

// The primary button has two meanings here: on a module it opens the module, and on an item inside
// one it imports the item. Its title, help and enabled state follow the selected row.
TEST_F(UniversitySourceBrowserTest, ModulesOpenIntoTheirItems) {
    serve(kModules, R"([{"id": 30, "name": "Week 1", "items_count": 2},
                        {"id": 31, "name": "Week 2", "state": "locked"}])");
    serve(kWeekOneItems, R"([{"id": 1, "module_id": 30, "title": "Readings", "type": "SubHeader"},
                             {"id": 2, "module_id": 30, "title": "Essay 1", "type": "Assignment",
                              "content_id": 5}])");
    UniversitySourceBrowser& shown = browseBiology(CanvasItemKind::modules);
    shown.loadItems();
    settle();

    struct Row {
        std::string id;
        bool usable;
        std::string help;
    };
    // Each row is selected in turn and the last one stays selected afterwards. Callers therefore
    // put the row they want to go on with at the end.
    const auto check = [&](const std::vector<Row>& rows, const std::string& title) {
        for (const Row& row : rows) {
            SCOPED_TRACE(row.id);
            shown.selectItem(row.id);
            EXPECT_EQ(shown.canUseSelection(), row.usable);
            EXPECT_EQ(shown.canUsePrimaryButton(), row.usable);
            EXPECT_EQ(shown.primaryButtonHelp(), row.help);
            EXPECT_EQ(shown.primaryButtonTitle(), title);
        }
    };
    EXPECT_TRUE(shown.listingModules());
    // The locked module 31 comes first and the open module 30 last, so the button press that
    // follows opens Week 1. In the other order it would act on the locked module.
    check({{"31", false, "This Canvas module is locked."},
           {"30", true, "Browse the selected Canvas module."}},
          "Open Selected Module");

    shown.usePrimaryButton();
    settle();
    // An assertion that ends the test, because the next line reads through the optional module.
    ASSERT_TRUE(shown.showsModuleRow());
    EXPECT_EQ(shown.selectedModule()->title, Text("Week 1"));
    EXPECT_FALSE(shown.listingModules());
    EXPECT_EQ(titlesOf(shown.items()), (std::vector<std::string>{"Readings", "Essay 1"}));
    // A heading names no kind Canvas could fetch again.
    check({{"1", false, "Import the selected material into this class."},
           {"2", true, "Import the selected material into this class."}},
          "Import Selected Material");

    shown.showAllModules();
    settle();
    EXPECT_TRUE(shown.listingModules());
    EXPECT_EQ(titlesOf(shown.items()), (std::vector<std::string>{"Week 1", "Week 2"}));

    // Another kind starts over: no module, no rows, nothing loaded until "Browse".
    shown.selectItem("30");
    // Week 1 is opened again so that changing the kind has both a chosen module and its rows to
    // clear.
    shown.usePrimaryButton();
    settle();
    const std::size_t requests = apiRequests().size();
    shown.chooseKind(CanvasItemKind::files);
    EXPECT_EQ(shown.selectedModule(), std::nullopt);
    EXPECT_TRUE(shown.items().empty());
    EXPECT_FALSE(shown.loadedItems());
    EXPECT_EQ(apiRequests().size(), requests);
}

// Follows an import from the listed row to the stored material. An assignment also opens a
// coursework review, and a page does not.
TEST_F(UniversitySourceBrowserTest, ImportsSaveTheMaterialAndReviewCoursework) {
    struct Case {
        CanvasItemKind kind;
        std::string listingPath;
        std::string listing;
        std::string documentPath;
        std::string document;
        std::string row;
        std::string title;
        std::string remoteID;
        bool reviewed;
    };
    // The page case uses two identifiers. Its document is fetched by the url "intro", but the row
    // and the remote ID use page_id 20, giving "7/pages/20".
    const std::vector<Case> cases = {
        {CanvasItemKind::assignments, kAssignments, R"([{"id": 5, "name": "Essay 1"}])", kEssay,
         kEssayRecord, "5", "Essay 1", "7/assignments/5", true},
        {CanvasItemKind::pages, "/api/v1/courses/7/pages",
         R"([{"page_id": 20, "title": "Intro", "url": "intro"}])", kIntroPage,
         R"({"page_id": 20, "title": "Intro", "url": "intro", "body": "<p>Hello</p>"})", "20",
         "Intro", "7/pages/20", false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.title);
        serve(test.listingPath, test.listing);
        serve(test.documentPath, test.document);
        UniversitySourceBrowser& shown = browseBiology(test.kind);
        // Counting the signal, instead of noting that it came, also catches a review that is
        // announced twice.
        int reviewsOpened = 0;
        QObject::connect(&shown, &UniversitySourceBrowser::courseworkReviewReady,
                         [&] { ++reviewsOpened; });
        shown.loadItems();
        settle();
        shown.selectItem(test.row);
        shown.usePrimaryButton();
        EXPECT_EQ(shown.status(), "Importing selected material…");
        settle();

        EXPECT_EQ(shown.message(), "Saved " + test.title + " in this class’s Materials.");
        EXPECT_FALSE(shown.isError());
        // The expected ID is worked out from the class, the service's kind and the remote ID. The
        // material is looked up by it because the second case finds the first case's material in
        // the library too.
        const Uuid materialID = importID(kCourseworkClassID, "zantic-canvas", test.remoteID);
        const std::vector<SourceMaterial> saved = storedMaterials();
        const auto material =
            std::find_if(saved.begin(), saved.end(),
                         [&](const SourceMaterial& m) { return m.id == materialID; });
        ASSERT_NE(material, saved.end());
        EXPECT_EQ(material->kind, Text("zantic-canvas"));
        EXPECT_EQ(material->title, Text(test.title));
        // The check above reads the library through its own repository. This one reads the model's
        // state, which would still lack the material if the import had saved it without a refresh.
        EXPECT_TRUE(std::any_of(model->state().materials.begin(), model->state().materials.end(),
                                [&](const SourceMaterial& m) { return m.id == materialID; }))
            << "the model was refreshed";
        EXPECT_EQ(shown.courseworkReview().has_value(), test.reviewed);
        EXPECT_EQ(reviewsOpened, test.reviewed ? 1 : 0);
        if (test.reviewed) {
            EXPECT_EQ(shown.courseworkReview()->proposed.title, Text(test.title));
            shown.dismissCourseworkReview();
            EXPECT_EQ(shown.courseworkReview(), std::nullopt);
        }
    }
}

TEST_F(UniversitySourceBrowserTest, AFailedReviewReplacesTheNoticeAndKeepsTheMaterial) {
    UniversitySourceBrowser& shown = selectEssay();
    shown.usePrimaryButton();
    settle();
    ASSERT_TRUE(shown.courseworkReview().has_value());
    // A full copy of the stored material after the first import. The last check compares against
    // it, so a second import may neither add a material nor alter this one.
    const SourceMaterial saved = storedMaterials().at(0);

    // Two coursework items sourced from the one essay leave no single item to review.
    library.update([&](ContextState& state) {
        // The citations have to point at the material's current revision, as this is what ties
        // both coursework items to the same essay.
        const MaterialRevision& revision = *std::find_if(
            state.materialRevisions.begin(), state.materialRevisions.end(),
            [&](const MaterialRevision& r) { return r.id == *saved.currentRevisionID; });
        // The items get IDs 41 and 42 and their citations 51 and 52, so nothing but the shared
        // source makes them conflict.
        for (std::uint64_t n : {41, 42}) {
            CourseworkItem item = fixtures::courseworkItem(fixtures::uuid(n), kCourseworkClassID);
            item.sourceCitation =
                fixtures::materialCitation(fixtures::uuid(n + 10), kCourseworkClassID, revision);
            state.coursework.push_back(item);
        }
    });
    // The first import left a review open. It is dismissed here so that a review found at the end
    // could only come from the second import.
    shown.dismissCourseworkReview();
    shown.usePrimaryButton();
    settle();
    // The material was saved before the review failed, yet the conflict sentence stands in place
    // of the "Saved" notice.
    EXPECT_EQ(shown.message(), std::string(kCourseworkConflictSentence));
    EXPECT_TRUE(shown.isError());
    EXPECT_EQ(shown.courseworkReview(), std::nullopt);
    EXPECT_EQ(storedMaterials(), (std::vector<SourceMaterial>{saved}));
}

// Each case changes one thing the browser's sheet depends on while an import is held: the
// presented editor, the shown source or the selected class. The import must then save nothing and
// say nothing.
TEST_F(UniversitySourceBrowserTest, ARequestOfASheetThatMovedOnEndsSilently) {
    struct Case {
        std::string name;
        std::function<void()> moveOn;
    };
    const std::vector<Case> cases = {
        {"sheet closed", [this] { model->setPresentedEditor(std::nullopt); }},
        {"another source", [this] { shownSource = UniversitySource::drive; }},
        {"another class's sheet",
         [this] {
             model->setPresentedEditor(WorkspaceEditor(
                 WorkspaceEditor::UniversityServices{kTermlessClassID, UniversitySource::canvas}));
         }},
        {"another class opened",
         [this] { model->setSelection(WorkspaceRoute::classDetail(kTermlessClassID)); }},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // The last case leaves another class selected, and open() does not set the selection. The
        // editor and the shown source need no reset here, since open() sets both.
        model->setSelection(WorkspaceRoute::classDetail(kCourseworkClassID));
        UniversitySourceBrowser& shown = selectEssay();
        site.probes.close();
        shown.usePrimaryButton();
        waitForHeldReplies(1);
        // The order is what matters: the request reaches the site, the sheet moves on, and only
        // then is the reply let go. The browser thus learns of the change with its answer still
        // outstanding.
        test.moveOn();
        site.probes.open();
        // The request still has to end, or the browser would stay busy and this wait would fail.
        settle();
        EXPECT_EQ(shown.message(), std::nullopt);
        EXPECT_FALSE(shown.isError());
        EXPECT_EQ(shown.courseworkReview(), std::nullopt);
        EXPECT_TRUE(storedMaterials().empty());
    }

    // The browser itself goes away with its sheet: its request never comes back.
    model->setSelection(WorkspaceRoute::classDetail(kCourseworkClassID));
    selectEssay();
    site.probes.close();
    // Goes through the fixture's pointer, because a reference from selectEssay() would dangle
    // after the reset below.
    browser->usePrimaryButton();
    waitForHeldReplies(1);
    browser.reset();
    site.probes.open();
    // settle() reads the browser, which no longer exists, so the late reply gets a fixed time
    // instead.
    testing::processEventsFor(std::chrono::milliseconds(300));
    EXPECT_TRUE(storedMaterials().empty());
}

TEST_F(UniversitySourceBrowserTest, ImportsNeedTheLibrary) {
    // The token and the essay's record are both at hand, so a missing library is the only thing
    // left to stop the import.
    connectCanvas();
    serve(kEssay, kEssayRecord);
    // The same library folder and sheet, in a model that has not opened the library.
    WorkspaceModel unopened(host, library.launch());
    unopened.setUniversityEnvironment(environment);
    unopened.setSelection(WorkspaceRoute::classDetail(kCourseworkClassID));
    unopened.setPresentedEditor(WorkspaceEditor(
        WorkspaceEditor::UniversityServices{kCourseworkClassID, UniversitySource::canvas}));
    ASSERT_EQ(unopened.repository(), nullptr);
    UniversitySourceBrowser orphan(unopened, kCourseworkClassID, UniversitySource::canvas,
                                   [] { return UniversitySource::canvas; });
    orphan.chooseCourse("7");
    // The item is made by hand, as no listing was loaded in this browser. Its ID 5 together with
    // course 7 leads to the record served above.
    orphan.startImport(UniversityItem{Text("5"), Text("Essay 1"), Text(""), {}});
    // settle() watches the fixture's browser, which this test never creates, so the wait is
    // written out for the local one.
    ASSERT_TRUE(
        testing::processEventsUntil([&] { return !orphan.busy(); }, std::chrono::seconds(30)));
    EXPECT_EQ(orphan.message(), "The class library is unavailable.");
    EXPECT_TRUE(orphan.isError());
    EXPECT_TRUE(storedMaterials().empty());
}

TEST_F(UniversitySourceBrowserTest, ConnectionChangesForgetWhatWasListed) {
    UniversitySourceBrowser& shown = selectEssay();
    shown.setManagingConnection(true);
    EXPECT_TRUE(shown.managingConnection());
    // The keyring changes first and the browser is told afterwards. connectionChanged() has to
    // read the connection again for the button title to follow.
    store().removeCanvasToken();
    shown.connectionChanged();
    EXPECT_EQ(shown.connectionButtonTitle(), "Set Up Connection…");
    EXPECT_TRUE(shown.courses().empty());
    EXPECT_EQ(shown.courseID(), std::nullopt);
    EXPECT_TRUE(shown.items().empty());
    EXPECT_FALSE(shown.loadedCourses());
    // The kind is a choice of the user and not something listed from the account, so it outlives
    // the change.
    EXPECT_EQ(shown.kind(), CanvasItemKind::assignments);
    EXPECT_TRUE(shown.managingConnection()) << "the panel stays until it is dismissed";
}

TEST_F(UniversitySourceBrowserTest, ListHeightsAndPickerTexts) {
    // The height is 8 plus 42 for each row, up to five rows: 3 rows give 8 + 126 = 134, and 5 give
    // 8 + 210 = 218. Forty rows stay at 218.
    const std::vector<std::pair<std::size_t, int>> results = {
        {0, 8}, {1, 50}, {3, 134}, {5, 218}, {40, 218}};
    for (const auto& [rows, height] : results)
        EXPECT_EQ(UniversitySourceBrowser::resultListHeight(rows), height) << rows;
    // Attachments use the same row height but stop growing at three rows, so 7 rows are as high as
    // 3.
    const std::vector<std::pair<std::size_t, int>> attachments = {{1, 50}, {3, 134}, {7, 134}};
    for (const auto& [rows, height] : attachments)
        EXPECT_EQ(UniversitySourceBrowser::attachmentListHeight(rows), height) << rows;

    // The vectors are compared in order, so this also fixes the sequence in which the picker
    // offers the kinds.
    EXPECT_EQ(
        UniversitySourceBrowser::kindOptionLabels(),
        (std::vector<std::string>{"Assignments", "Quizzes", "Files", "Pages", "Syllabus", "Modules",
                                  "Discussions", "Announcements", "Calendar events"}));
    // Course labels are the service's text as it came, never read as markup.
    EXPECT_EQ(UniversitySourceBrowser::courseOptionLabel(
                  UniversityItem{Text("7"), Text("<b>x</b>"), Text("A & B"), {}}),
              "<b>x</b> · A & B");
}

}  // namespace university_source_browser_test
}  // namespace velto
