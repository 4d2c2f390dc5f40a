// A screen reader's session with the real app, driven by real keys on the X server, with every
// event the reader is told logged (ReaderLog.h): where the keyboard goes, what comes on the
// screen as a notification, names that change, windows that open and close. After each key the
// keyboard is on a showing control with a name, and every notification heard since shows, says
// what it shows and was heard once; what a sheet stored is what was typed into it. The way to
// each page is taken by the tree's actions, as a screen reader's own commands take it; from
// there on the student's keys alone.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/ContextRepository.h"
#include "platform/Calendar.h"
#include "tests/desktop/accessibility/AccessibleApp.h"
#include "tests/desktop/accessibility/ReaderLog.h"
#include "tests/desktop/accessibility/StudentLibrary.h"
#include "tests/support/HistoryTesting.h"
#include "tests/support/RepositoryTesting.h"

namespace velto {
namespace screen_reader_session_test {

using testing::Accessible;
using testing::AccessibleApp;
using testing::ReaderLog;
using testing::shownControl;
using testing::waitFor;
using Event = ReaderLog::Event;

const std::string kFocused = "object:state-changed:focused";

// History entries a search finds: one, two and three of them for the three words.
const std::vector<std::string> kSearchedEntries = {
    "The Pendleton Act ended the spoils system.",   "Freedmen Bureau schools opened in 1865.",
    "Freedmen Bureau courts heard labor disputes.", "The Homestead Act of 1862 granted 160 acres.",
    "Homestead claims filled the Kansas plains.",   "Homestead patents took five years.",
};

void fillLibrary(const std::filesystem::path& root) {
    testing::fillStudentLibrary(root);
    ContextRepository repository(root);
    for (std::size_t index = 0; index < kSearchedEntries.size(); ++index)
        testing::storeEntry(
            repository, fixtures::activity(testing::kStudentClassID, fixtures::uuid(300 + index),
                                           fixtures::uuid(400 + index), kSearchedEntries[index])
                            .entry);
}

// A notification came on the screen (the reader speaks it), or an announcement was made.
bool isHeard(const Event& each) {
    return (each.type == "object:state-changed:showing" && each.detail1 == 1 &&
            each.role == "notification") ||
           each.type.rfind("object:announcement", 0) == 0;
}
std::string heardText(const Event& each) {
    return each.type.rfind("object:announcement", 0) == 0 ? each.data : each.name;
}

bool isFocus(const Event& each) {
    return each.type == kFocused && each.detail1 == 1;
}

class ScreenReaderSessionTest : public ::testing::Test {
  protected:
    void SetUp() override {
        fillLibrary(home_.library());
        log_.emplace(::testing::UnitTest::GetInstance()->current_test_info()->name());
        app_.emplace(home_.library());
        ASSERT_TRUE(app_->started());
    }

    AccessibleApp& app() { return *app_; }
    ReaderLog& log() { return *log_; }

    // Presses `key`, waits for what it brings, and checks what the reader was told of it.
    void press(const std::string& key) {
        log_->press(key);
        log_->settle();
        checkStep();
    }
    void type(const std::string& text) {
        log_->type(text);
        log_->settle();
        checkStep();
    }

    // The keyboard is on a showing control with a name, and every notification heard since the
    // last key shows now, saying what was heard, heard once.
    void checkStep() {
        EXPECT_TRUE(keyboardOnANamedShowingControl());
        EXPECT_TRUE(heardOnlyWhatShowsOnce());
    }

    ::testing::AssertionResult keyboardOnANamedShowingControl() const {
        for (const Event& each : log_->sinceLastKey())
            if (isFocus(each) && each.name.empty())
                return ::testing::AssertionFailure()
                       << "the keyboard went to a " << each.role << " without a name; heard:\n"
                       << log_->stepLines();
        const std::optional<Event> focus = log_->lastFocus();
        if (!focus || !focus->source)
            return ::testing::AssertionFailure() << "the keyboard is on nothing";
        const Accessible& holder = *focus->source;
        if (!holder.has(ATSPI_STATE_FOCUSED) || !holder.showing() || holder.name().empty())
            return ::testing::AssertionFailure()
                   << "the keyboard was last heard on " << focus->role << " \"" << focus->name
                   << "\", which now is " << (holder.has(ATSPI_STATE_FOCUSED) ? "" : "not focused ")
                   << (holder.showing() ? "" : "not showing ") << "named \"" << holder.name()
                   << "\"; heard:\n"
                   << log_->stepLines();
        return ::testing::AssertionSuccess();
    }

    ::testing::AssertionResult heardOnlyWhatShowsOnce() const {
        std::map<std::string, int> times;
        for (const Event& each : log_->sinceLastKey()) {
            if (!isHeard(each)) continue;
            const std::string text = heardText(each);
            if (++times[text] > 1)
                return ::testing::AssertionFailure()
                       << "\"" << text << "\" was heard twice; heard:\n"
                       << log_->stepLines();
            if (text.empty() || !each.source || !each.source->showing() ||
                each.source->name() != text)
                return ::testing::AssertionFailure()
                       << "\"" << text << "\" was heard, but no showing object says it; heard:\n"
                       << log_->stepLines();
        }
        return ::testing::AssertionSuccess();
    }

    // Presses `key` until the keyboard is heard arriving at `name`, at most `limit` times. (A
    // list that takes the keyboard is heard arriving at its item, then at the list.)
    bool pressUntilOn(const std::string& key, const std::string& name, int limit = 40) {
        const auto arrived = [&] {
            for (const Event& each : log_->sinceLastKey())
                if (isFocus(each) && each.source && each.source->name() == name) return true;
            return log().focusName() == name;
        };
        if (log().focusName() == name) return true;
        for (int press = 0; press < limit; ++press) {
            this->press(key);
            if (arrived()) return true;
        }
        return false;
    }

    // The class's Coursework section, and Space on its "Add Coursework…".
    void openAddCoursework() {
        log().note("setup: the class's Coursework section");
        ASSERT_TRUE(testing::openStudentClassSection(app(), "Coursework"));
        std::optional<Accessible> add = app().control("push button", "Add Coursework\u2026");
        ASSERT_TRUE(add);
        log().focusByReader(*add);
        press("space");
    }

    // The due date stored for the coursework titled `title`; none for no item or no date.
    std::optional<AcademicDeadline> storedCourseworkDue(const std::string& title) const {
        const ContextState state = ContextRepository(home_.library()).state();
        for (const CourseworkItem& each : state.coursework)
            if (each.title == Text(title)) return each.due;
        return std::nullopt;
    }
    std::multiset<std::string> storedMaterialTitles() const {
        // The state is copied out: a loop over the temporary repository's own would outlive it.
        const ContextState state = ContextRepository(home_.library()).state();
        std::multiset<std::string> titles;
        for (const SourceMaterial& each : state.materials) titles.insert(each.title.str());
        return titles;
    }

    // What was heard since the last key, in order.
    std::vector<std::string> heardSinceLastKey() const {
        std::vector<std::string> heard;
        for (const Event& each : log_->sinceLastKey())
            if (isHeard(each)) heard.push_back(heardText(each));
        return heard;
    }

    // The stops Tab visits from where the keyboard is until it is back on `start`, by name.
    std::vector<std::string> tabRound(const std::string& start, int limit = 40) {
        std::vector<std::string> stops;
        for (int press = 0; press < limit; ++press) {
            this->press("Tab");
            stops.push_back(log().focusName());
            if (stops.back() == start) break;
        }
        return stops;
    }

    // Whether `control` is in the sidebar.
    static bool withinSidebar(const Accessible& control) {
        for (std::optional<Accessible> up = control; up; up = up->parent())
            if (up->roleName() == "list" && up->name() == "Sidebar") return true;
        return false;
    }

    testing::AppHome home_{"xcb"};
    std::optional<ReaderLog> log_;
    std::optional<AccessibleApp> app_;
};

// A due date with no such month, then Return: the sheet stays with the text and the sentence
// saying what is wrong, heard once, and nothing is stored. Save is no Tab stop while the field
// holds no date, and Return elsewhere in the sheet stores nothing either. A real date typed over
// it is stored as typed.
TEST_F(ScreenReaderSessionTest, ADueDateWithNoSuchMonthIsRefusedAndARealOneStored) {
    openAddCoursework();
    if (HasFatalFailure()) return;
    std::optional<Accessible> sheet = app().window("Add Coursework Context");
    ASSERT_TRUE(sheet) << "Space on Add Coursework… opened no sheet";
    ASSERT_TRUE(waitFor([&] { return log().focusName() == "Title"; }));
    type("Problem Set 9");
    for (const char* key : {"Tab", "Tab", "Down"}) press(key);
    ASSERT_EQ(log().focusName(), "Date Only");
    press("Tab");
    ASSERT_EQ(log().focusName(), "Due Date");
    std::optional<Accessible> dueDate = sheet->find(shownControl("spin button", "Due Date"));
    ASSERT_TRUE(dueDate);

    log().note("a date with no month 13, and Return");
    type("2031-13-45");
    press("Return");
    EXPECT_TRUE(app().window("Add Coursework Context")) << "Return closed the sheet";
    EXPECT_EQ(log().focusName(), "Due Date");
    EXPECT_EQ(dueDate->text(), "2031-13-45");
    const std::string refusal = "\u201c2031-13-45\u201d is not a date. There is no month 13.";
    EXPECT_TRUE(log().waitFor([&](const Event& each) {
        return isHeard(each) && heardText(each) == refusal;
    })) << "heard:\n"
        << log().stepLines();
    EXPECT_EQ(storedCourseworkDue("Problem Set 9"), std::nullopt) << "Return stored it";

    log().note("Tab round the sheet, and Return on the title");
    std::optional<Accessible> save = sheet->find(shownControl("push button", "Save"));
    ASSERT_TRUE(save);
    EXPECT_FALSE(save->has(ATSPI_STATE_ENABLED)) << "Save is offered for a sheet without a date";
    const std::vector<std::string> stops = tabRound("Due Date");
    EXPECT_EQ(std::count(stops.begin(), stops.end(), "Save"), 0) << "Save was a Tab stop";
    EXPECT_EQ(dueDate->text(), "2031-13-45");
    ASSERT_TRUE(pressUntilOn("shift+Tab", "Title"));
    press("Return");
    EXPECT_TRUE(app().window("Add Coursework Context")) << "Return closed the sheet";
    EXPECT_EQ(storedCourseworkDue("Problem Set 9"), std::nullopt) << "Return stored it";

    log().note("a real date over the refused one, and Return");
    ASSERT_TRUE(pressUntilOn("Tab", "Due Date"));
    type("2031-12-15");
    press("Return");
    ASSERT_TRUE(app().windowCloses("Add Coursework Context")) << "Return did not save";
    EXPECT_EQ(storedCourseworkDue("Problem Set 9"),
              AcademicDeadline::dateOnly(LocalDate{2031, 12, 15}));
}

// Shift+Tab brings the keyboard back into an exact due time from the field after it; the whole
// date and time typed there is stored as typed.
TEST_F(ScreenReaderSessionTest, ADueTimeReachedByShiftTabIsStoredAsTyped) {
    openAddCoursework();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(app().window("Add Coursework Context"));
    ASSERT_TRUE(waitFor([&] { return log().focusName() == "Title"; }));
    type("Essay 2");
    for (const char* key : {"Tab", "Tab", "Down", "Down"}) press(key);
    ASSERT_EQ(log().focusName(), "Exact Time");
    for (const char* key : {"Tab", "Tab"}) press(key);
    ASSERT_EQ(log().focusName(), "Deadline Time Zone");
    press("shift+Tab");
    ASSERT_EQ(log().focusName(), "Due");
    type("2031-05-16 09:30");
    press("Return");
    ASSERT_TRUE(app().windowCloses("Add Coursework Context")) << "Return did not save";

    const std::optional<AcademicDeadline> due = storedCourseworkDue("Essay 2");
    ASSERT_TRUE(due);
    const auto* timed = std::get_if<AcademicDeadline::Timed>(&due->value);
    ASSERT_NE(timed, nullptr) << "not an exact deadline";
    EXPECT_EQ(wallClockTimeOf(timed->instant, timed->timeZoneID.str()),
              (WallClockTime{2031, 5, 16, 9, 30, 0}));
}

// A file imported with Ctrl+I: the notice is heard as it comes; Tab reaches its Dismiss
// button, and Space there leaves the keyboard on the page, not in the sidebar.
TEST_F(ScreenReaderSessionTest, DismissingTheImportsNoticeLeavesTheKeyboardOnThePage) {
    log().note("setup: the class's page");
    ASSERT_TRUE(testing::openStudentClass(app()));
    std::optional<Accessible> row = app().control("list item", testing::kStudentClassRow);
    ASSERT_TRUE(row);
    log().focusByReader(*row);
    const std::filesystem::path notes = home_.library().parent_path() / "reconstruction.txt";
    std::ofstream(notes) << "The Freedmen Bureau opened schools.";

    press("ctrl+i");
    std::optional<Accessible> panel = app().window("Add Materials to CS 101");
    ASSERT_TRUE(panel) << "Ctrl+I opened no file panel";
    ASSERT_TRUE(waitFor([&] { return log().focusName() == "File name:"; }));
    type(notes.string());
    press("Return");
    ASSERT_TRUE(app().windowCloses("Add Materials to CS 101"));
    const std::optional<Event> notice =
        log().waitFor([](const Event& each) { return isHeard(each); });
    ASSERT_TRUE(notice) << "no notice was heard; heard:\n" << log().stepLines();
    EXPECT_EQ(notice->name, "Added 1 material to CS 101.");
    log().settle();
    checkStep();
    EXPECT_EQ(storedMaterialTitles().count("reconstruction"), 1);

    ASSERT_TRUE(pressUntilOn("Tab", "Dismiss notice"));
    press("space");
    EXPECT_FALSE(notice->source->showing()) << "the notice still shows";
    const std::optional<Event> focus = log().lastFocus();
    ASSERT_TRUE(focus && focus->source);
    EXPECT_NE(focus->name, "Dismiss notice");
    EXPECT_FALSE(withinSidebar(*focus->source))
        << "the keyboard went to the sidebar's " << focus->role << " \"" << focus->name << "\"";
}

// The sheets that add a class and a web link open with nothing heard: no failure of a field
// not yet filled in.
TEST_F(ScreenReaderSessionTest, TheClassAndWebLinkSheetsOpenWithNothingHeard) {
    log().note("setup: the class's page, the keyboard on its row");
    ASSERT_TRUE(testing::openStudentClass(app()));
    std::optional<Accessible> row = app().control("list item", testing::kStudentClassRow);
    ASSERT_TRUE(row);
    log().focusByReader(*row);

    // The sheet shows with the keyboard on its first field and nothing heard; Escape closes it.
    const auto opensWithNothingHeard = [&](const std::string& sheet, const std::string& field) {
        ASSERT_TRUE(app().window(sheet)) << "no sheet \"" << sheet << "\" opened";
        ASSERT_TRUE(waitFor([&] { return log().focusName() == field; }));
        log().settle();
        checkStep();
        EXPECT_EQ(heardSinceLastKey(), std::vector<std::string>{});
        press("Escape");
        ASSERT_TRUE(app().windowCloses(sheet));
    };

    press("ctrl+shift+n");
    opensWithNothingHeard("Add a Class", "Class Name");
    if (HasFatalFailure()) return;

    std::optional<Accessible> addMaterial = app().control("push button", "Add Material");
    ASSERT_TRUE(addMaterial);
    log().focusByReader(*addMaterial);
    press("space");
    ASSERT_TRUE(pressUntilOn("Down", "Add Web Link\u2026", 6));
    press("Return");
    opensWithNothingHeard("Add Web Link", "Title");
}

// Searches from the query field, each run with Return: each outcome is heard once, as it comes,
// also the next search's typed after one that found nothing; what is typed is heard as typing.
TEST_F(ScreenReaderSessionTest, EachSearchsOutcomeIsHeardOnce) {
    log().note("setup: the class's Search Sources section");
    ASSERT_TRUE(testing::openStudentClassSection(app(), "Search Sources"));
    std::optional<Accessible> query =
        waitFor([&] { return app().application().find(testing::editableField("Search Sources")); });
    ASSERT_TRUE(query);
    log().focusByReader(*query);
    const std::pair<const char*, const char*> searches[] = {
        {"Pendleton", "Results 1\u20131 of 1"},
        {"Carpetbaggers", "No Results for \u201cCarpetbaggers\u201d"},
        {"Freedmen", "Results 1\u20132 of 2"},
        {"Homestead", "Results 1\u20133 of 3"},
    };
    for (const auto& [words, outcome] : searches) {
        SCOPED_TRACE(words);
        press("ctrl+a");
        type(words);
        EXPECT_EQ(heardSinceLastKey(), std::vector<std::string>{}) << log().stepLines();
        press("Return");
        EXPECT_TRUE(log().waitFor([&](const Event& each) { return isHeard(each); }));
        log().settle();
        checkStep();
        EXPECT_EQ(heardSinceLastKey(), std::vector<std::string>{outcome});
    }
}

// Enter on a lecture in the lecture list opens it.
TEST_F(ScreenReaderSessionTest, EnterOnALectureOpensIt) {
    log().note("setup: the class's Lectures section");
    ASSERT_TRUE(testing::openStudentClassSection(app(), "Lectures"));
    ASSERT_TRUE(pressUntilOn("Tab", testing::kStudentLecture, 20));
    ASSERT_FALSE(app().application().find(shownControl("push button", "Choose Local Audio\u2026")))
        << "the lecture was open before Enter";
    press("KP_Enter");
    EXPECT_TRUE(app().control("push button", "Choose Local Audio\u2026")) << "no lecture opened";
}

}  // namespace screen_reader_session_test
}  // namespace velto
