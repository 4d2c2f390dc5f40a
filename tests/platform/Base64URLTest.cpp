/*
 * Checks the URL-safe base64 codec, which writes no padding, accepts it when present, and gives no
 * value for malformed text.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/Base64.h"

namespace velto {
namespace base64_u_r_l_test {

TEST(Base64URL, encodesWithoutPaddingInTheURLSafeAlphabet) {
    EXPECT_EQ(base64URLEncode(""), "");
    EXPECT_EQ(base64URLEncode("f"), "Zg");
    EXPECT_EQ(base64URLEncode("fo"), "Zm8");
    // The same bits as in standard base64, but indexes 62 and 63 are written - and _.
    EXPECT_EQ(base64URLEncode("\xfb\xff\xbf"), "-_-_");
}

TEST(Base64URL, decodesWithOrWithoutPadding) {
    struct Case {
        const char* text;
        // An empty string is a successful decode of empty text and differs from std::nullopt,
        // which means refused.
        std::optional<std::string> bytes;
    };
    const Case cases[] = {
        {"", ""},
        {"Zg", "f"},
        {"Zg==", "f"},
        {"Zm8", "fo"},
        {"-_-_", "\xfb\xff\xbf"},
        // Five characters: no padding can complete the last group.
        {"Zm9vY", std::nullopt},
        {"Zm 8", std::nullopt},
        {"Zm8\n", std::nullopt},
        {"Zg=a", std::nullopt},
        {"Z===", std::nullopt},
        {"Zm.8", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(base64URLDecode(c.text), c.bytes) << c.text;
}

TEST(Base64URL, roundTripsEveryByte) {
    std::string bytes;
    for (int i = 0; i < 256; ++i) bytes += char(i);
    // Lengths run 0, 31, 62 and on to 248; their remainders by 3 cycle through 0, 1 and 2, so
    // whole and partial last groups both occur.
    for (std::size_t length = 0; length <= bytes.size(); length += 31)
        EXPECT_EQ(base64URLDecode(base64URLEncode(bytes.substr(0, length))),
                  bytes.substr(0, length));
}

}  // namespace base64_u_r_l_test
}  // namespace velto
