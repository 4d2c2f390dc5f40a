#include "Velto_Desktop/common/ShownKeys.h"

#include <gtest/gtest.h>

#include <random>

namespace velto {
namespace {

// A list's keys as a plain vector, null where a key is not made: what ShownKeys must always
// agree with, whichever way it holds them.
struct PlainKeys {
    std::vector<QString> keys;

    std::vector<QString> replace(std::size_t head, std::size_t tail,
                                 const std::vector<QString>& between, std::size_t unmade) {
        const auto first = keys.begin() + std::ptrdiff_t(head);
        const auto last = keys.end() - std::ptrdiff_t(tail);
        std::vector<QString> replaced(first, last);
        const auto placed = keys.erase(first, last);
        const auto given = keys.insert(placed, between.begin(), between.end());
        keys.insert(given + std::ptrdiff_t(between.size()), unmade, QString());
        return replaced;
    }
};

void expectSame(const ShownKeys& shown, const std::vector<QString>& plain, const char* what) {
    ASSERT_EQ(shown.size(), plain.size()) << what;
    for (std::size_t index = 0; index < plain.size(); ++index) {
        const QString* key = shown.find(index);
        EXPECT_EQ(key ? *key : QString(), plain[index]) << what << ", key " << index;
    }
}

// Random changes of every kind (keeping both ends, one, or nothing; keys given, made later, or
// all made at once), from every way of holding keys, agree with a plain list of keys: those that
// stay keep their places, and those replaced are handed back in order.
TEST(ShownKeysTest, EveryChangeKeepsTheKeysThatStayInTheirPlaces) {
    for (unsigned seed = 1; seed <= 40; ++seed) {
        SCOPED_TRACE(::testing::Message() << "seed " << seed);
        std::mt19937 random(seed);
        const auto below = [&](std::size_t bound) {
            return bound == 0 ? std::size_t(0) : std::size_t(random() % (bound + 1));
        };
        int made = 0;
        const auto fresh = [&] { return QStringLiteral("k%1").arg(++made); };
        ShownKeys shown;
        PlainKeys plain;
        if (seed % 2 == 0) {
            for (int count = int(below(30)); count > 0; --count) plain.keys.push_back(fresh());
            shown = ShownKeys(plain.keys);
        }
        for (int step = 0; step < 60; ++step) {
            switch (random() % 4) {
                case 0: {  // a key made as a row is built
                    if (plain.keys.empty()) break;
                    const std::size_t index = below(plain.keys.size() - 1);
                    if (shown.find(index)) break;
                    plain.keys[index] = fresh();
                    EXPECT_EQ(shown.put(index, plain.keys[index]), plain.keys[index]);
                    break;
                }
                case 1: {  // every key made, as a look-up by key asks
                    for (QString& key : plain.keys)
                        if (key.isNull()) key = fresh();
                    const std::vector<QString>& every =
                        shown.every([&](std::size_t index) { return plain.keys[index]; });
                    EXPECT_EQ(every, plain.keys);
                    break;
                }
                default: {  // a refresh
                    const std::size_t head = below(plain.keys.size());
                    const std::size_t tail = below(plain.keys.size() - head);
                    std::vector<QString> between;
                    for (std::size_t count = below(3); count > 0; --count) between.push_back(fresh());
                    const std::size_t unmade = below(random() % 3 == 0 ? 40 : 3);
                    const std::vector<QString> replacedPlain =
                        plain.replace(head, tail, between, unmade);
                    const ShownKeys replaced = shown.replace(head, tail, between, unmade);
                    expectSame(replaced, replacedPlain, "the keys replaced");
                }
            }
            expectSame(shown, plain.keys, "the keys shown");
            if (::testing::Test::HasFailure()) return;
        }
    }
}

}  // namespace
}  // namespace velto
