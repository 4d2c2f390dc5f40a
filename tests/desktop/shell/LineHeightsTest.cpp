#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "Velto_Desktop/common/LineHeights.h"

namespace velto {
namespace {

// A list's lines as plain vectors, a slot per line: what LineHeights must always agree with.
struct PlainLines {
    std::vector<int> heights;
    std::vector<bool> measured;
    int spacing = 0;

    std::vector<std::int64_t> tops() const {
        std::vector<std::int64_t> tops;
        std::int64_t top = 0;
        for (const int height : heights) {
            tops.push_back(top);
            top += height + spacing;
        }
        return tops;
    }
    std::int64_t total() const { return heights.empty() ? 0 : tops().back() + heights.back(); }
};

void expectSame(const LineHeights& lines, const PlainLines& plain) {
    ASSERT_EQ(lines.count(), plain.heights.size());
    const std::vector<std::int64_t> tops = plain.tops();
    for (std::size_t line = 0; line < tops.size(); ++line) {
        EXPECT_EQ(lines.height(line), plain.heights[line]) << "line " << line;
        EXPECT_EQ(lines.measured(line), plain.measured[line]) << "line " << line;
        EXPECT_EQ(lines.top(line), tops[line]) << "line " << line;
    }
    EXPECT_EQ(lines.top(tops.size()), plain.total());
    EXPECT_EQ(lines.total(), plain.total());
    // Every place from above the first line to below the last, each line's top and the pixels
    // either side of it among them.
    for (std::int64_t y = -2; y <= plain.total() + 2; ++y) {
        const auto startingBy = std::upper_bound(tops.begin(), tops.end(), y) - tops.begin();
        const auto startingAbove = std::lower_bound(tops.begin(), tops.end(), y) - tops.begin();
        EXPECT_EQ(lines.linesStartingBy(y), std::size_t(startingBy)) << "at " << y;
        EXPECT_EQ(lines.linesStartingAbove(y), std::size_t(startingAbove)) << "at " << y;
    }
}

// Random lines of a few heights (runs of lines alike, lines of no height, no spacing or some),
// measured, estimated again and replaced in runs as a list's refreshes do, agree with a slot per
// line: every line's height, whether it was measured, its top, and the lines found at a place.
TEST(LineHeightsTest, EveryChangeAgreesWithAHeightPerLine) {
    for (unsigned seed = 1; seed <= 40; ++seed) {
        SCOPED_TRACE(::testing::Message() << "seed " << seed);
        std::mt19937 random(seed);
        const auto below = [&](std::size_t bound) { return std::size_t(random() % (bound + 1)); };
        // Mostly one estimate, as a long list has; sometimes none or another.
        const auto anyHeight = [&] {
            const int heights[] = {10, 10, 10, 0, 7};
            return heights[random() % 5];
        };
        LineHeights lines;
        PlainLines plain;
        const auto reestimate = [&] {
            plain.spacing = int(random() % 2) * 3;
            plain.heights.resize(below(40));
            plain.measured.assign(plain.heights.size(), false);
            if (random() % 3 == 0) {
                std::fill(plain.heights.begin(), plain.heights.end(), anyHeight());
                lines.assignAlike(plain.heights.size(), plain.spacing,
                                  plain.heights.empty() ? 0 : plain.heights.front());
                return;
            }
            for (int& height : plain.heights) height = anyHeight();
            lines.assign(plain.heights.size(), plain.spacing,
                         [&](std::size_t line) { return plain.heights[line]; });
        };
        reestimate();
        for (int step = 0; step < 60; ++step) {
            switch (random() % 5) {
                case 0:
                    reestimate();
                    break;
                case 1: {  // a refresh: the ends stay, the lines between are estimated anew
                    const std::size_t head = below(plain.heights.size());
                    const std::size_t tail = below(plain.heights.size() - head);
                    // Lines alike or not, one of them measured or none.
                    std::vector<int> heights(below(random() % 3 == 0 ? 12 : 2));
                    std::vector<bool> measured(heights.size(), false);
                    LineHeights between;
                    if (random() % 2 == 0) {
                        std::fill(heights.begin(), heights.end(), anyHeight());
                        between.assignAlike(heights.size(), plain.spacing,
                                            heights.empty() ? 0 : heights.front());
                    } else {
                        for (int& height : heights) height = anyHeight();
                        between.assign(heights.size(), plain.spacing,
                                       [&](std::size_t line) { return heights.at(line); });
                    }
                    if (!heights.empty() && random() % 2 == 0) {
                        const std::size_t line = below(heights.size() - 1);
                        heights[line] = anyHeight();
                        measured[line] = true;
                        between.set(line, heights[line], true);
                    }
                    const auto first = std::ptrdiff_t(head);
                    const auto last = std::ptrdiff_t(plain.heights.size() - tail);
                    plain.heights.erase(plain.heights.begin() + first,
                                        plain.heights.begin() + last);
                    plain.heights.insert(plain.heights.begin() + first, heights.begin(),
                                         heights.end());
                    plain.measured.erase(plain.measured.begin() + first,
                                         plain.measured.begin() + last);
                    plain.measured.insert(plain.measured.begin() + first, measured.begin(),
                                          measured.end());
                    lines.replaceBetween(head, tail, between);
                    break;
                }
                default: {  // a row built and measured, at its estimate or not
                    if (plain.heights.empty()) break;
                    const std::size_t line = below(plain.heights.size() - 1);
                    const int height = random() % 2 == 0 ? plain.heights[line] : anyHeight();
                    const bool measured = random() % 4 != 0;
                    plain.heights[line] = height;
                    plain.measured[line] = measured;
                    lines.set(line, height, measured);
                }
            }
            expectSame(lines, plain);
            if (::testing::Test::HasFailure()) return;
        }
    }
}

}  // namespace
}  // namespace velto
