// News as a screen reader hears it while the student works by keys: a backup from Settings, a
// sheet saved, a search's count. Each result is heard once, when it comes, after the keyboard has
// settled; the keyboard does not wander off and back on the way; a page visited again says
// nothing it said before.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/desktop/accessibility/AccessibleApp.h"
#include "tests/desktop/accessibility/ReaderLog.h"
#include "tests/desktop/accessibility/StudentLibrary.h"

namespace velto {
namespace news_heard_once_test {

using testing::Accessible;
using testing::AccessibleApp;
using testing::ReaderLog;
using testing::shownControl;
using testing::waitFor;
using Event = ReaderLog::Event;

class NewsHeardOnceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        testing::fillStudentLibrary(home_.library());
        log_.emplace(::testing::UnitTest::GetInstance()->current_test_info()->name());
        app_.emplace(home_.library());
        ASSERT_TRUE(app_->started());
    }

    AccessibleApp& app() { return *app_; }
    ReaderLog& log() { return *log_; }

    void press(const std::string& key) {
        log_->press(key);
        log_->settle();
    }
    void type(const std::string& text) {
        log_->type(text);
        log_->settle();
    }

    // Presses `key` until the keyboard is heard arriving at the `role` named `name`, at most
    // `limit` times.
    bool pressUntilOn(const std::string& key, const std::string& name, const std::string& role,
                      int limit = 20) {
        for (int press = 0; press < limit; ++press) {
            this->press(key);
            const std::optional<Event> focus = log_->lastFocus();
            if (focus && focus->name == name && focus->role == role) return true;
        }
        return false;
    }

    // What was heard since the last key, in order: the controls the keyboard arrived at
    // ("focus: <name>") and the notifications that came ("news: <text>").
    std::vector<std::string> heardSinceLastKey() const {
        std::vector<std::string> heard;
        for (const Event& each : log_->sinceLastKey()) {
            if (ReaderLog::isFocus(each)) heard.push_back("focus: " + each.name);
            if (ReaderLog::isNews(each)) heard.push_back("news: " + ReaderLog::newsText(each));
        }
        return heard;
    }

    testing::AppHome home_{"xcb"};
    std::optional<ReaderLog> log_;
    std::optional<AccessibleApp> app_;
};

// Back Up Library… by Space, a folder typed into its panel and Return: the keyboard comes back
// to the button and stays there, or goes once to its neighbour while the button waits; the
// backup's notice is heard once, and nothing after it takes the keyboard anywhere.
TEST_F(NewsHeardOnceTest, ABackupFromSettingsIsHeardOnceWithTheKeyboardStill) {
    log().note("setup: Settings, the keyboard on Back Up Library…");
    std::optional<Accessible> link = app().control("push button", "Settings");
    ASSERT_TRUE(link && link->activate());
    std::optional<Accessible> settings = app().window("Settings");
    ASSERT_TRUE(settings);
    std::optional<Accessible> backUp =
        settings->find(shownControl("push button", "Back Up Library\u2026"));
    ASSERT_TRUE(backUp);
    log().focusByReader(*backUp);

    press("space");
    ASSERT_TRUE(app().window("Back Up Velto Library")) << "Space opened no panel";
    ASSERT_TRUE(waitFor([&] { return log().focusName() == "File name:"; }));
    const std::filesystem::path backup = home_.library().parent_path() / "Backup of the term";
    type(backup.string());
    press("Return");
    ASSERT_TRUE(app().windowCloses("Back Up Velto Library"));
    ASSERT_TRUE(log().waitFor([](const Event& each) { return ReaderLog::isNews(each); }))
        << "the backup was not heard; heard:\n"
        << log().stepLines();
    log().settle();
    EXPECT_TRUE(std::filesystem::is_directory(backup));

    const std::vector<std::string> heard = heardSinceLastKey();
    const std::string saved = "news: Backup saved to Backup of the term.";
    EXPECT_EQ(std::count(heard.begin(), heard.end(), saved), 1) << log().stepLines();
    // Before the news, the keyboard is heard arriving at most twice: back from the panel, and
    // once at a neighbour while the button waits for the backup to end; after it, nowhere.
    const auto news = std::find(heard.begin(), heard.end(), saved);
    EXPECT_LE(std::count_if(heard.begin(), news,
                            [](const std::string& each) { return each.starts_with("focus: "); }),
              2)
        << log().stepLines();
    EXPECT_EQ(std::vector<std::string>(news + (news == heard.end() ? 0 : 1), heard.end()),
              std::vector<std::string>{})
        << log().stepLines();
}

// A search run by Return is heard once; the Search tab passed by the arrow keys along the
// class's tab row shows the same count again, which is no news; the same search run again is.
TEST_F(NewsHeardOnceTest, ASearchsCountIsHeardWhenItComesNotWhenItsTabIsPassed) {
    log().note("setup: the class's Search Sources section, the keyboard in its query");
    ASSERT_TRUE(testing::openStudentClassSection(app(), "Search Sources"));
    std::optional<Accessible> query =
        waitFor([&] { return app().application().find(testing::editableField("Search Sources")); });
    ASSERT_TRUE(query);
    log().focusByReader(*query);
    const std::string count = "news: Results 1\u20131 of 1";
    type("decreases");
    press("Return");
    EXPECT_EQ(heardSinceLastKey(), std::vector<std::string>{count}) << log().stepLines();

    ASSERT_TRUE(pressUntilOn("shift+Tab", "Search Sources", "page tab"));
    const std::pair<const char*, const char*> passes[] = {
        {"Left", "Coursework"},
        {"Right", "Search Sources"},
        {"Right", "Lectures"},
        {"Left", "Search Sources"},
    };
    for (const auto& [key, arrived] : passes) {
        SCOPED_TRACE(std::string(key) + " to " + arrived);
        press(key);
        EXPECT_EQ(heardSinceLastKey(), std::vector<std::string>{std::string("focus: ") + arrived})
            << log().stepLines();
    }
    EXPECT_TRUE(waitFor([&] {
        return app().application().find([](const Accessible& each) {
            return each.name() == "Results 1\u20131 of 1" && each.showing();
        });
    })) << "the count does not show";

    log().note("the same search again, from its query");
    query =
        waitFor([&] { return app().application().find(testing::editableField("Search Sources")); });
    ASSERT_TRUE(query);
    log().focusByReader(*query);
    press("Return");
    EXPECT_EQ(heardSinceLastKey(), std::vector<std::string>{count}) << log().stepLines();
}

// A term and a note saved by their keys: what was saved is heard once, after the keyboard is
// back on the control that opened the sheet, and nothing takes it anywhere after.
TEST_F(NewsHeardOnceTest, ASavedTermAndNoteAreHeardOnceWithTheKeyboardBack) {
    log().note("setup: the keyboard on the sidebar's Add");
    std::optional<Accessible> add = app().control("push button", "Add");
    ASSERT_TRUE(add);
    log().focusByReader(*add);
    press("space");
    ASSERT_TRUE(pressUntilOn("Down", "New Term\u2026", "menu item", 6));
    press("Return");
    ASSERT_TRUE(app().window("New Academic Term")) << "no term sheet opened";
    ASSERT_TRUE(waitFor([&] { return log().focusName() == "Term Name"; }));
    type("Spring 2027");
    press("Return");
    ASSERT_TRUE(app().windowCloses("New Academic Term")) << "Return did not save";
    ASSERT_TRUE(log().waitFor([](const Event& each) { return ReaderLog::isNews(each); }))
        << log().stepLines();
    log().settle();
    EXPECT_EQ(heardSinceLastKey(),
              (std::vector<std::string>{"focus: Add", "news: Added the term Spring 2027."}))
        << log().stepLines();

    log().note("setup: the class's History section, the keyboard on Log an Entry…");
    ASSERT_TRUE(testing::openStudentClassSection(app(), "History"));
    std::optional<Accessible> logEntry = app().control("push button", "Log an Entry\u2026");
    ASSERT_TRUE(logEntry);
    log().focusByReader(*logEntry);
    press("space");
    ASSERT_TRUE(app().window("Log Class Context")) << "no history sheet opened";
    ASSERT_TRUE(waitFor([&] { return log().focusName() == "Title"; }));
    type("Reconstruction");
    ASSERT_TRUE(pressUntilOn("Tab", "Entry text", "text"));
    type("Schools opened across the South.");
    ASSERT_TRUE(pressUntilOn("Tab", "Save", "push button"));
    press("space");
    ASSERT_TRUE(app().windowCloses("Log Class Context")) << "Space on Save did not save";
    ASSERT_TRUE(log().waitFor([](const Event& each) { return ReaderLog::isNews(each); }))
        << log().stepLines();
    log().settle();
    EXPECT_EQ(heardSinceLastKey(),
              (std::vector<std::string>{"focus: Log an Entry\u2026",
                                        "news: Saved Reconstruction to class history."}))
        << log().stepLines();
}

}  // namespace news_heard_once_test
}  // namespace velto
