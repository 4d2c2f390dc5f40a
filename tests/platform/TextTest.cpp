#include "platform/Text.h"

#include <gtest/gtest.h>

#include "platform/Sha256.h"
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
}

TEST(TextTest, CutsFallOnBoundaries) {
    EXPECT_EQ(prefixByScalars("aé", 2), "a");
    EXPECT_EQ(prefixByGraphemes("ae\u0301b", 3), "a");  // e + combining accent is one character
    EXPECT_EQ(prefixByGraphemes("ae\u0301b", 4), "ae\u0301");
    EXPECT_TRUE(isValidUTF8("é"));
    EXPECT_FALSE(isValidUTF8("\xc3"));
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
