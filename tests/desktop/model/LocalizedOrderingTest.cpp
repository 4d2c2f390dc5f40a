// The order of names in the app's lists and the filter test: numeric runs by value, letter case
// not significant, diacritics ignored by the filter.

#include <gtest/gtest.h>

#include <QString>
#include <string>
#include <vector>

#include "Velto_Desktop/model/LocalizedOrdering.h"

namespace velto {
namespace localized_ordering_test {

TEST(LocalizedOrderingTest, NamesSortAsTheFileManagerListsThem) {
    struct Case {
        const char* a;
        const char* b;
        // The two flags are the expected answers for (a, b) and for (b, a). Both false means
        // neither name goes before the other, so they tie; both true would break the strict
        // ordering that a sort needs.
        bool aFirst;
        bool bFirst;
    };
    // Digit runs compare by value: 2 comes before 10, though character by character "Week 10"
    // would precede "Week 2" because '1' is less than '2'. Leading zeros do not change the value,
    // so 002 is still below 10.
    const std::vector<Case> cases = {
        {"Week 2", "Week 10", true, false},
        {"week 10", "Week 2", false, true},
        {"CS 9", "cs 10", true, false},
        {"Week 10", "week 10", false, false},  // case alone: the same place
        {"Lab", "lab", false, false},
        {"Reading 002", "Reading 10", true, false},
        {"apple", "Banana", true, false},
        {"resume", "résumé", true, false},  // accents still order
        {"", "a", true, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(localizedStandardAscending(std::string_view(c.a), std::string_view(c.b)),
                  c.aFirst)
            << c.a << " / " << c.b;
        // Swapping the arguments tells a tie from a real order, since a false answer one way fits
        // both.
        EXPECT_EQ(localizedStandardAscending(std::string_view(c.b), std::string_view(c.a)),
                  c.bFirst)
            << c.b << " / " << c.a;
        EXPECT_EQ(localizedStandardAscending(QString::fromUtf8(c.a), QString::fromUtf8(c.b)),
                  c.aFirst);
    }
}

TEST(LocalizedOrderingTest, TheSortIsStableForNamesThatCompareTheSame) {
    struct Item {
        std::string title;
        // Position in the input, which identifies items whose titles tie.
        int stored;
    };
    std::vector<Item> items = {{"Week 10", 0}, {"week 2", 1}, {"Week 2", 2},
                               {"Lab 1", 3},   {"WEEK 2", 4}, {"lab 1", 5}};
    stableSortByLocalizedStandard(items, [](const Item& item) { return item.title; });
    std::vector<int> order;
    for (const Item& item : items) order.push_back(item.stored);
    // Lab 1 (3) and lab 1 (5) tie and keep their input order, then the three spellings of week 2
    // stay as 1, 2, 4, and Week 10 (0) moves from first to last.
    EXPECT_EQ(order, (std::vector<int>{3, 5, 1, 2, 4, 0}));
}

TEST(LocalizedOrderingTest, ContainmentIgnoresCaseAndDiacritics) {
    struct Case {
        const char* text;
        const char* query;
        bool contained;
    };
    // Digits match here as text, not by value, so "cs 1" is found at the start of "CS 101".
    // Folding turns ß into ss, which lets "STRASSE" match a text one letter shorter.
    const std::vector<Case> cases = {
        {"Résumé workshop", "resume", true},
        {"resume", "RÉSUMÉ", true},
        {"Straße", "STRASSE", true},  // full case folding
        {"CS 101 Syllabus", "cs 1", true},
        {"Crème brûlée", "creme brulee", true},
        {"Cafe\u0301 notes", "café", true},  // a decomposed accent is the same letter
        {"Syllabus", "syllabi", false},
        {"Week 2", "week 10", false},
        {"anything", "", true},
        {"", "a", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(localizedStandardContains(std::string_view(c.text), std::string_view(c.query)),
                  c.contained)
            << c.text << " / " << c.query;
        EXPECT_EQ(localizedStandardContains(QString::fromUtf8(c.text), QString::fromUtf8(c.query)),
                  c.contained);
    }
}

}  // namespace localized_ordering_test
}  // namespace velto
