// A picker refreshed in place: its headings cannot be chosen, from the keyboard or the list, and
// an entry follows what it picks when another record comes to its place under the same text.

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QTest>
#include <vector>

#include "Velto_Desktop/common/PickerEntries.h"

namespace velto {
namespace picker_entries_test {

PickerEntry heading(const char* term) {
    return {.text = QString::fromUtf8(term), .tag = QVariant(), .isSection = true};
}

PickerEntry entry(const char* text, const char* tag) {
    return {.text = QString::fromUtf8(text), .tag = QString::fromUtf8(tag)};
}

// What the picker picks after each of `keys` pressed on it, by tag ("" for none).
std::vector<QString> picksAfter(QComboBox& picker, const std::vector<Qt::Key>& keys) {
    std::vector<QString> picks;
    for (Qt::Key key : keys) {
        QTest::keyClick(&picker, key);
        picks.push_back(picker.currentData().toString());
    }
    return picks;
}

class PickerEntriesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        picker_.show();
        picker_.setFocus();
        QApplication::processEvents();
    }

    QComboBox picker_;
};

// Up, Down, Home and End pass over the terms' headings, in a picker shown first and in one
// whose entries came to other places on a refresh (a heading where an entry was, and back).
TEST_F(PickerEntriesTest, HeadingsAreNeverChosen) {
    struct Case {
        const char* what;
        std::vector<PickerEntry> before;
    };
    const std::vector<Case> cases = {
        {"shown first", {}},
        {"refreshed from other places",
         {entry("Choose a class", ""), heading("Fall 2026"), entry("CS 161", "cs"),
          heading("Winter 2027"), entry("BIO 110", "bio"), entry("MATH 51", "math")}},
    };
    const std::vector<PickerEntry> shown = {heading("Spring 2026"), entry("CS 161", "cs"),
                                            entry("BIO 110", "bio"), heading("Summer 2026"),
                                            entry("MATH 51", "math")};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        picker_.clear();
        if (!c.before.empty()) showPickerEntries(picker_, c.before, 2);
        showPickerEntries(picker_, shown, 1);
        ASSERT_EQ(picker_.currentData().toString(), "cs");
        EXPECT_EQ(picksAfter(picker_, {Qt::Key_Up, Qt::Key_Down, Qt::Key_Down, Qt::Key_Down,
                                       Qt::Key_Home, Qt::Key_End}),
                  (std::vector<QString>{"cs", "bio", "math", "math", "cs", "math"}));
        // Nor from the open list: a heading there is not an item to select.
        QAbstractItemView* list = picker_.view();
        for (int row : {0, 3})
            EXPECT_FALSE(list->model()->flags(list->model()->index(row, 0)) & Qt::ItemIsSelectable)
                << "row " << row;
        EXPECT_TRUE(list->model()->flags(list->model()->index(4, 0)) & Qt::ItemIsSelectable);
    }
}

// Two classes of the same code in different terms: when a refresh brings the other one to the
// place of the one shown, the entry picks the one now shown there, though its text stays.
TEST_F(PickerEntriesTest, AnEntryPicksTheRecordNowInItsPlace) {
    showPickerEntries(picker_, {entry("Choose a class", ""), entry("CS 161", "cs-fall")}, 1);
    ASSERT_EQ(picker_.currentData().toString(), "cs-fall");
    showPickerEntries(picker_, {entry("Choose a class", ""), entry("CS 161", "cs-winter")},
                      std::nullopt);
    EXPECT_EQ(picker_.currentIndex(), 1);
    EXPECT_EQ(picker_.currentData().toString(), "cs-winter");
    EXPECT_EQ(picker_.itemData(1).toString(), "cs-winter");
}

}  // namespace picker_entries_test
}  // namespace velto
