// The registrar panel's state over a real library and a loopback registrar: what it fills in
// from the class and its term, how a lookup runs and is abandoned, when its result shows, the
// import and its repetition, and the failures it reports.

#include <gtest/gtest.h>

#include <QDate>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Velto_Desktop/model/WorkspaceModel.h"
#include "Velto_Desktop/university/model/RegistrarImport.h"
#include "core/ContextRepository.h"
#include "tests/support/DesktopTesting.h"
#include "tests/support/ModelFixtures.h"
#include "tests/support/QtEventLoop.h"
#include "tests/support/RegistrarServer.h"

namespace velto {
namespace registrar_import_test {

// Runs the registrar panel from filled-in fields to an imported class material. open() stores a
// class and perhaps a term, then builds the model and the panel over them, so it must come before
// any use of either. prefill or the setters form a query, findSections sends it to the loopback
// registrar, and the reply arrives only while Qt events are processed. A matching result can then
// be stored with importSchedule, and failures of both steps are read from feedback().
const Uuid kClassID = fixtures::uuid(1);
const Uuid kTermID = fixtures::uuid(2);
// Expected as the title of the query, as the title of the imported material and inside the
// import's feedback sentence.
const std::string kFallTitle = "T&Q ARTS 46 \u00B7 Fall 2025 schedule";

// The year a panel shows while nothing has filled it in. It is read from the clock at each call,
// so the expectations hold in whatever year the tests run.
std::int64_t currentYear() {
    return QDate::currentDate().year();
}

class RegistrarImportTest : public ::testing::Test {
  protected:
    // One class of the given code, in a term of the given name (none: a class without a term).
    void open(const std::string& courseCode, const char* termName) {
        // The class and term are stored before the model starts, so the state it loads already has
        // them when the panel looks up its class.
        library.update([&](ContextState& state) {
            std::optional<Uuid> termID;
            if (termName) {
                state.terms.push_back(fixtures::term(kTermID, termName));
                termID = kTermID;
            }
            state.classes.push_back(fixtures::enrollment(kClassID, termID, courseCode));
        });
        model = std::make_unique<WorkspaceModel>(host, library.launch());
        // Set before init and before the panel exists, so that lookups go to the loopback
        // registrar from the start.
        model->setUniversityEnvironment(registrar.environment());
        model->init();
        panel = std::make_unique<RegistrarImport>(*model, kClassID);
    }

    // The panel filled in for T&Q ARTS 46 in Fall 2025.
    void openFall2025() {
        open("T&Q ARTS 46", "Fall 2025");
        panel->prefill();
    }

    // Returns false if the lookup is still running after 30 seconds, so a reply that never comes
    // fails the test and does not hang it.
    bool lookupEnded() {
        return testing::processEventsUntil([this] { return !panel->lookingUp(); },
                                           std::chrono::seconds(30));
    }

    // Runs a lookup of the current fields to its end.
    void findSections() {
        // The panel reports lookingUp as soon as findSections returns, so the wait below cannot
        // end before the lookup has begun. A failed assertion there leaves only this helper; the
        // calling test goes on to its own checks.
        panel->findSections();
        ASSERT_TRUE(lookupEnded());
    }

    // Reads the model's state, not the library. After a change made through the library, the model
    // must be refreshed first for this to reflect it.
    std::vector<SourceMaterial> registrarMaterials() const {
        std::vector<SourceMaterial> found;
        for (const SourceMaterial& material : model->state().materials)
            if (material.classID == kClassID && material.kind == Text("zantic-registrar"))
                found.push_back(material);
        return found;
    }

    // Refreshes first, so the number is the one the library holds now, independent of what the
    // model has loaded.
    std::uint64_t storedRevision() {
        library.repository().refresh();
        return library.repository().state().revision;
    }

    // Members are destroyed in reverse order: the panel goes before the model it refers to, and
    // the model before the host, library and registrar it was set up with. Moving the two pointers
    // above the others would break that.
    testing::RegistrarServer registrar;
    testing::TemporaryLibrary library;
    testing::FakeHost host;
    std::unique_ptr<WorkspaceModel> model;
    std::unique_ptr<RegistrarImport> panel;
};

// ---------------------------------------------------------------------------------------------
// Prefill

struct PrefillCase {
    const char* name;
    const char* courseCode;
    const char* termName;  // null: the class has no term
    const char* department;
    const char* course;
    std::optional<std::int64_t> year;  // none: the current year stays
    ZanticTerm term;
};

// The last word of the code becomes the course and the words before it the department; a single
// word fills neither. The year is a number in range that stands alone: "Summer Session 2 2026"
// passes over 2 and gives 2026, and "2025-26 Winter" gives 2025. Term labels match in either case,
// the longer one wins, and without a match fall stays.
TEST_F(RegistrarImportTest, PrefillTakesTheCourseCodeAndTheTermsNameApart) {
    const std::vector<PrefillCase> cases = {
        {"the example course", "T&Q ARTS 46", "Fall 2025", "T&Q ARTS", "46", 2025,
         ZanticTerm::fall},
        {"a one-word code", "SEMINAR", "Spring 2024", "", "", 2024, ZanticTerm::spring},
        {"blanks around and between words", "  BIO   110 ", "Winter 2027", "BIO", "110", 2027,
         ZanticTerm::winter},
        {"a longer label wins", "CS 161", "Summer Session 2 2026", "CS", "161", 2026,
         ZanticTerm::summer2},
        {"a label in lower case", "CS 161", "summer session 1 2026", "CS", "161", 2026,
         ZanticTerm::summer1},
        {"a label in capitals", "LAW 201", "FALL SEMESTER (LAW) 2025", "LAW", "201", 2025,
         ZanticTerm::fallLaw},
        {"a no-break space and a dash as separators", "CS 161", "Winter\u00A02027\u2013Q1", "CS",
         "161", 2027, ZanticTerm::winter},
        {"summer alone names no term", "CS 161", "Summer 2026", "CS", "161", 2026,
         ZanticTerm::fall},
        {"the law term, not fall", "LAW 201", "Fall Semester (Law) 2025", "LAW", "201", 2025,
         ZanticTerm::fallLaw},
        {"an academic year", "CS 161", "2025-26 Winter", "CS", "161", 2025, ZanticTerm::winter},
        {"no number in range", "CS 161", "Spring 1850", "CS", "161", std::nullopt,
         ZanticTerm::spring},
        {"a number too long to be a year", "CS 161", "Fall 99999999999999999999", "CS", "161",
         std::nullopt, ZanticTerm::fall},
        // 2^64 + 2025: read with wrap-around it would land on 2025.
        {"a number that wraps to a year", "CS 161", "Fall 18446744073709553641", "CS", "161",
         std::nullopt, ZanticTerm::fall},
        {"a year glued to a word", "CS 161", "Fall2025", "CS", "161", std::nullopt,
         ZanticTerm::fall},
        {"no term", "CS 161", nullptr, "CS", "161", std::nullopt, ZanticTerm::fall},
    };
    for (const PrefillCase& c : cases) {
        SCOPED_TRACE(c.name);
        // open() adds to what is stored and uses the same two ids each time, so the previous
        // case's class and term have to go first.
        library.update([](ContextState& state) {
            state.classes.clear();
            state.terms.clear();
        });
        // The panel refers to the model, so it is released first. Leaving this to open() would
        // replace the model while the old panel still pointed at it.
        panel.reset();
        model.reset();
        open(c.courseCode, c.termName);
        panel->prefill();
        EXPECT_EQ(panel->department(), c.department);
        EXPECT_EQ(panel->course(), c.course);
        EXPECT_EQ(panel->year(), c.year.value_or(currentYear()));
        EXPECT_EQ(panel->term(), c.term);
    }
}

TEST_F(RegistrarImportTest, PrefillLeavesTypedFieldsAndAnUnknownClassAlone) {
    open("T&Q ARTS 46", "Spring 2025");
    // One typed field is enough to hold back the whole prefill: department, year and term keep
    // their starting values too, although the term's name offers Spring 2025.
    panel->setCourse("12");
    panel->prefill();
    EXPECT_EQ(panel->department(), "");
    EXPECT_EQ(panel->course(), "12");
    EXPECT_EQ(panel->year(), currentYear());
    EXPECT_EQ(panel->term(), ZanticTerm::fall);

    // A second panel on the same model, for a class id the library does not hold. There is nothing
    // to take apart, so its fields stay as they started.
    RegistrarImport elsewhere(*model, fixtures::uuid(99));
    elsewhere.prefill();
    EXPECT_EQ(elsewhere.department(), "");
    EXPECT_EQ(elsewhere.year(), currentYear());
}

// ---------------------------------------------------------------------------------------------
// Looking up

TEST_F(RegistrarImportTest, ALookupShowsTheScheduleForItsQuery) {
    open("CS 161", "Fall 2025");
    panel->setDepartment("");
    EXPECT_FALSE(panel->canFindSections());
    EXPECT_FALSE(panel->quorvaneURL());

    // Setting an empty department does not count as typing, so prefill still runs. The year 2025
    // in the address below comes from here; department and course are then replaced by the
    // setters.
    panel->prefill();
    panel->setDepartment("T&Q ARTS");
    panel->setCourse("46");
    ASSERT_TRUE(panel->canFindSections());
    // The department's ampersand must be sent as %26, or it would end the Dept parameter after
    // "T". Its blank becomes %20.
    EXPECT_EQ(panel->quorvaneURL(),
              "https://quorvane.reg.zantic.edu/perl/Quorvane?YearTerm=2025-92&Dept=T%26Q%20ARTS"
              "&CourseNum=46");
    findSections();

    ASSERT_NE(panel->shownResult(), nullptr);
    EXPECT_EQ(panel->shownQuery()->title(), Text(kFallTitle));
    // The registrar's Latin-1 arrives as readable text.
    EXPECT_NE(panel->shownScheduleText().find("M\u00FCller, D."), std::string::npos);
    EXPECT_NE(panel->shownScheduleText().find("Caf\u00E9 Hall"), std::string::npos);
    EXPECT_EQ(panel->feedback(), std::nullopt);
    EXPECT_TRUE(panel->canFindSections());
}

TEST_F(RegistrarImportTest, ALookupInFlightDisablesFindingAndATermChangeAbandonsIt) {
    openFall2025();
    // The registrar keeps back its reply until release(), so the state in between can be checked
    // without a race.
    registrar.hold();
    panel->findSections();
    EXPECT_TRUE(panel->lookingUp());
    EXPECT_FALSE(panel->canFindSections());
    ASSERT_TRUE(panel->lookupID());
    // The request must have reached the registrar before it is abandoned; otherwise there might be
    // no late reply for the rest of the test to deal with.
    ASSERT_TRUE(testing::processEventsUntil([this] { return registrar.received() == 1; }));

    panel->setTerm(ZanticTerm::spring);
    EXPECT_FALSE(panel->lookingUp());
    EXPECT_TRUE(panel->canFindSections());
    EXPECT_EQ(panel->lookupID(), std::nullopt);

    // Back to the abandoned lookup's own query: its late reply still shows nothing.
    panel->setTerm(ZanticTerm::fall);
    registrar.release();
    ASSERT_TRUE(testing::processEventsUntil([this] { return registrar.answered() == 1; }));
    // The condition is never true, so this processes events for the full 300 ms. answered() says
    // only that the registrar has replied; the panel needs this time to receive it if it were
    // going to.
    testing::processEventsUntil([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_EQ(panel->shownResult(), nullptr);
    EXPECT_EQ(panel->feedback(), std::nullopt);
    EXPECT_FALSE(panel->lookingUp());
}

TEST_F(RegistrarImportTest, AResultShowsOnlyWhileTheFieldsFormItsQuery) {
    openFall2025();
    findSections();
    ASSERT_NE(panel->shownResult(), nullptr);

    // The same lookup typed differently keeps it.
    panel->setDepartment("  t&q    arts ");
    panel->setCourse(" 46");
    EXPECT_NE(panel->shownResult(), nullptr);
    EXPECT_EQ(panel->shownQuery()->title(), Text(kFallTitle));

    // Another lookup hides it for good, also when the fields come back.
    panel->setYear(2026);
    EXPECT_EQ(panel->shownResult(), nullptr);
    // Changing the year discards the result for good, so restoring 2025 brings nothing back and a
    // new lookup is needed.
    panel->setYear(2025);
    EXPECT_EQ(panel->shownResult(), nullptr);

    // A failure's sentence goes with an edit too, and so does one of an invalid lookup.
    registrar.replyWith(200, "text/html", "<html></html>");
    findSections();
    ASSERT_TRUE(panel->feedback());
    panel->setCourse("");
    EXPECT_EQ(panel->feedback(), std::nullopt);
    EXPECT_FALSE(panel->canFindSections());
}

struct FailureCase {
    const char* name;
    int status;
    const char* contentType;
    std::string body;
    std::string sentence;
};

TEST_F(RegistrarImportTest, EachLookupFailureIsShownInItsOwnWords) {
    openFall2025();
    // The first three replies have status 200, so the failure has to be recognised from the
    // content type and the text. The last two are recognised from the status alone.
    const std::vector<FailureCase> cases = {
        {"no match", 200, "text/plain",
         testing::kRegistrarHeading + "No courses matched your search criteria.\n",
         "No sections match this department, course number and term."},
        {"no sections", 200, "text/plain", testing::kRegistrarHeading + "T&Q ARTS 46\n",
         "The Registrar did not return course sections. Check the term and department in "
         "Quorvane."},
        {"a web page", 200, "text/html", "<html>Schedule of Classes</html>",
         "The Registrar did not return its text schedule. Open Quorvane to check availability."},
        {"not found", 404, "text/plain", "",
         "This item could not be found. Refresh the list and try again."},
        {"unavailable", 503, "text/plain", "",
         "The service returned HTTP 503. Try again or open the item on its website."},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases use one panel with the same fields, so each lookup must replace the sentence
        // left by the one before.
        registrar.replyWith(c.status, c.contentType, c.body);
        findSections();
        EXPECT_EQ(panel->feedback(), c.sentence);
        EXPECT_EQ(panel->shownResult(), nullptr);
        EXPECT_TRUE(panel->canFindSections());
    }
}

TEST_F(RegistrarImportTest, AnUnreachableRegistrarIsReportedAsTheNetworksFailure) {
    openFall2025();
    auto nowhere = std::make_shared<UniversityEnvironment>(*registrar.environment());
    // Sends connections to port 1 of the loopback address, where no registrar answers, so the
    // lookup fails before any HTTP status exists.
    nowhere->http.testRoute->connectTo = {"::127.0.0.1:1"};
    model->setUniversityEnvironment(nowhere);
    findSections();
    ASSERT_TRUE(panel->feedback());
    // rfind with position 0 finds the text only at the very start, which makes this a prefix
    // check. What follows the parenthesis is left open, as the detail may differ between systems.
    EXPECT_EQ(panel->feedback()->rfind("Could not reach the service. Check the network and try "
                                       "again. (",
                                       0),
              0u)
        << *panel->feedback();
}

// ---------------------------------------------------------------------------------------------
// Importing

TEST_F(RegistrarImportTest, ImportingTwiceKeepsOneMaterialAndSaysSoBothTimes) {
    openFall2025();
    findSections();
    const std::string sentence = "Imported " + kFallTitle + " to class materials.";

    // The feedback is there as soon as the call returns; unlike a lookup, the import needs no
    // event processing.
    panel->importSchedule();
    EXPECT_EQ(panel->feedback(), sentence);
    const std::vector<SourceMaterial> first = registrarMaterials();
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].title, Text(kFallTitle));
    const std::uint64_t revision = storedRevision();

    panel->importSchedule();
    EXPECT_EQ(panel->feedback(), sentence);
    const std::vector<SourceMaterial> second = registrarMaterials();
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(second[0].id, first[0].id);
    EXPECT_EQ(second[0].currentRevisionID, first[0].currentRevisionID);
    // The second import finds the same material with the same content and stores nothing, so the
    // library's revision stays put while the user reads the same confirmation.
    EXPECT_EQ(storedRevision(), revision);
    // The result stays for another import.
    EXPECT_NE(panel->shownResult(), nullptr);
}

TEST_F(RegistrarImportTest, AFailedImportIsShownAndAddsNothing) {
    openFall2025();
    findSections();
    // The class goes from the library while the model still lists it, so the import can only
    // notice when it reaches the library.
    library.update([](ContextState& state) { state.classes.clear(); });
    panel->importSchedule();
    EXPECT_EQ(panel->feedback(), "The selected class no longer exists.");
    // Without this reload the check below would look at the state from before the class was
    // removed.
    testing::refreshAndWait(*model);
    EXPECT_TRUE(registrarMaterials().empty());
}

}  // namespace registrar_import_test
}  // namespace velto
