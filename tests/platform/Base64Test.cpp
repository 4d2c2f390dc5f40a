/*
 * Pins the padded base64 codec to fixed pairs, then checks that decoding an encoding gives the
 * input back.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/Base64.h"

namespace velto {
namespace base64_test {

TEST(Base64, encodesTheStandardAlphabetWithPadding) {
    EXPECT_EQ(base64Encode(""), "");
    EXPECT_EQ(base64Encode("f"), "Zg==");
    EXPECT_EQ(base64Encode("fo"), "Zm8=");
    EXPECT_EQ(base64Encode("foo"), "Zm9v");
    // The 24 bits of fb ff bf split into 62, 63, 62, 63, the indexes of + and /.
    EXPECT_EQ(base64Encode("\xfb\xff\xbf"), "+/+/");
    EXPECT_EQ(base64Encode(R"({"whole":{}})"), "eyJ3aG9sZSI6e319");
}

TEST(Base64, decodesOnlyTheStandardForm) {
    EXPECT_EQ(base64Decode("Zm8="), "fo");
    EXPECT_EQ(base64Decode("Zg=="), "f");
    EXPECT_EQ(base64Decode("+/+/"), "\xfb\xff\xbf");
    EXPECT_EQ(base64Decode(""), "");
    // Bad lengths, misplaced padding, whitespace and the URL alphabet must all give no value.
    for (const char* refused : {"Zm8", "Zg=", "Z===", "====", "Zm-_", "Zm 8=", "Zm8=\n", "Z=g="})
        EXPECT_EQ(base64Decode(refused), std::nullopt) << refused;
}

TEST(Base64, roundTripsEveryByte) {
    std::string bytes;
    for (int i = 0; i < 256; ++i) bytes += char(i);
    // 37 is one more than a multiple of 3, so lengths 0, 37 and 74 need no, two and one padding
    // characters.
    for (std::size_t length = 0; length <= bytes.size(); length += 37)
        EXPECT_EQ(base64Decode(base64Encode(bytes.substr(0, length))), bytes.substr(0, length));
}

}  // namespace base64_test
}  // namespace velto
