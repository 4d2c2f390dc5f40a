#include <gtest/gtest.h>

#include "services/university/FileSizeText.h"

namespace velto {
namespace file_size_text_test {

TEST(FileSizeTextTest, DecimalUnitsAsAFileBrowserShowsThem) {
    struct Case {
        std::int64_t bytes;
        const char* expected;
    };
    const Case cases[] = {
        {0, "Zero KB"},          {1, "1 byte"},           {532, "532 bytes"},
        {999, "999 bytes"},      {1'000, "1 KB"},         {1'499, "1 KB"},
        {12'345, "12 KB"},       {999'999, "1 MB"},       {1'000'000, "1 MB"},
        {1'500'000, "1.5 MB"},   {12'345'678, "12.3 MB"}, {1'234'567'890, "1.23 GB"},
        {2'000'000'000, "2 GB"}, {-532, "-532 bytes"},
    };
    for (const Case& c : cases) EXPECT_EQ(fileSizeText(c.bytes), c.expected) << c.bytes;
}

}  // namespace file_size_text_test
}  // namespace velto
