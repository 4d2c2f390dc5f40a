#include <gtest/gtest.h>

#include "platform/Sha256.h"
#include "platform/Text.h"
#include "platform/Uuid.h"

namespace velto {
namespace text_test {

TEST(TextTest, EqualityIsCanonicalEquivalence) {
    EXPECT_EQ(Text("Caf\u00e9"), Text("Cafe\u0301"));
    EXPECT_NE(Text("Cafe"), Text("cafe"));
    EXPECT_NE(Text("a b"), Text("a  b"));
    EXPECT_EQ(std::hash<Text>()(Text("Caf\u00e9")), std::hash<Text>()(Text("Cafe\u0301")));
}

TEST(TextTest, FoldingAndTrimming) {
    EXPECT_TRUE(equalIgnoringCaseAndDiacritics("Máth 2A", "MATH 2A"));
    EXPECT_FALSE(equalIgnoringCaseAndDiacritics("Math 2A ", "MATH 2A"));
    EXPECT_TRUE(equalIgnoringCase("Math 2a", "MATH 2A"));
    EXPECT_FALSE(equalIgnoringCase("Café", "CAFE"));
    EXPECT_EQ(trimWhitespace("\u2028  MATH 2A\n\u00a0"), "MATH 2A");
    EXPECT_EQ(trimWhitespace("MATH 2A"), "MATH 2A");
    EXPECT_EQ(trimWhitespace("M\u00a0"), "M");
    EXPECT_EQ(trimWhitespace("\vM\f"), "M");
    EXPECT_EQ(trimWhitespace(" \t\r\n"), "");
}

TEST(TextTest, CutsFallOnBoundaries) {
    EXPECT_EQ(prefixByScalars("aé", 2), "a");
    EXPECT_EQ(prefixByGraphemes("ae\u0301b", 3), "a");  // e + combining accent is one character
    EXPECT_EQ(prefixByGraphemes("ae\u0301b", 4), "ae\u0301");
    EXPECT_TRUE(isValidUTF8("é"));
    EXPECT_FALSE(isValidUTF8("\xc3"));
}

// Only "A" to "Z" change: a byte of a longer UTF-8 character never becomes an ASCII letter, and
// no other character (the Kelvin sign, a fullwidth letter) passes for one.
TEST(TextTest, ASCIICaseChangesOnlyASCIILetters) {
    EXPECT_EQ(asciiLowercase("HTTPS://Ex.EDU/\u00C4@[Z]"), "https://ex.edu/\u00C4@[z]");
    EXPECT_TRUE(equalIgnoringASCIICase("Content-TYPE", "content-type"));
    EXPECT_FALSE(equalIgnoringASCIICase("\u212Aey", "key"));
    EXPECT_FALSE(equalIgnoringASCIICase("host", "host:"));
    EXPECT_TRUE(startsWithIgnoringASCIICase("HOST: a", "host:"));
    EXPECT_FALSE(startsWithIgnoringASCIICase("HOS", "host:"));
    struct Case {
        const char* name;
        bool pdf;
    };
    const Case cases[] = {
        {"Graded.pdf", true},
        {"GRADED.PDF", true},
        {"a.b.Pdf", true},
        {".pdf", true},
        {"Graded.pdf.txt", false},
        {"Graded.pdf ", false},
        {"Gradedpdf", false},
        {"pdf", false},
        {"", false},
        {"a.\uFF50df", false},  // a fullwidth "p"
    };
    for (const Case& c : cases) EXPECT_EQ(hasPdfExtension(c.name), c.pdf) << c.name;
    EXPECT_TRUE(endsWithIgnoringASCIICase("Lecture.M4A", ".m4a"));
}

// The filters and searches skip ICU for ASCII text on the strength of this: every ASCII
// character folds (case, diacritics, NFC) to its ASCII lower case, and nothing else is ASCII.
TEST(TextTest, ASCIITextFoldsToItsASCIILowerCase) {
    std::string every;
    for (int c = 0; c < 0x80; ++c) every.push_back(char(c));
    EXPECT_TRUE(isASCII(every));
    EXPECT_TRUE(isASCII(""));
    EXPECT_EQ(foldCaseAndDiacritics(every), asciiLowercase(every));
    EXPECT_EQ(foldCase(every), asciiLowercase(every));
    EXPECT_FALSE(isASCII("caf\u00e9"));
    EXPECT_FALSE(isASCII("\x80"));
    EXPECT_FALSE(isASCII("\u212A"));  // the Kelvin sign folds to "k" but is not ASCII
}

TEST(TextTest, LocalizedStandardOrderComparesNumbersByValueIgnoringCase) {
    struct Case {
        const char* a;
        const char* b;
        std::weak_ordering order;
    };
    const Case cases[] = {
        {"CS 9", "CS 10", std::weak_ordering::less},
        {"CS 10", "CS 9", std::weak_ordering::greater},
        {"CS 010", "CS 10", std::weak_ordering::equivalent},
        {"cs 101", "CS 101", std::weak_ordering::equivalent},
        {"Algebra", "biology", std::weak_ordering::less},
        {"Cafe", "Caf\u00e9", std::weak_ordering::less},  // accents still count
        {"Caf\u00e9", "Cafe\u0301", std::weak_ordering::equivalent},
        {"Math 2", "Math 2A", std::weak_ordering::less},
        {"", "A", std::weak_ordering::less},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(localizedStandardCompare(c.a, c.b), c.order) << c.a << " / " << c.b;
        // The sort keys order the same way.
        std::string a = localizedStandardSortKey(c.a), b = localizedStandardSortKey(c.b);
        EXPECT_EQ(std::weak_ordering(a <=> b), c.order) << c.a << " / " << c.b;
    }
}

TEST(HashingTest, Sha256AndNameBasedUuids) {
    EXPECT_EQ(Sha256::hexDigest(""),
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    Uuid five = Uuid::nameBased("x", 5), eight = Uuid::nameBased("x", 8);
    EXPECT_EQ(five.version(), 5);
    EXPECT_EQ(eight.version(), 8);
    EXPECT_EQ(five.bytes()[8] & 0xC0, 0x80);
    EXPECT_EQ(Uuid::random().version(), 4);
    EXPECT_TRUE(isLowercaseHexDigest(Sha256::hexDigest("x")));
    EXPECT_FALSE(isLowercaseHexDigest(std::string(64, 'A')));
}

}  // namespace text_test
}  // namespace velto
