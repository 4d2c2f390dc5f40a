// A list's keys follow the records listed, in another order too: a key kept for a record now
// listed elsewhere would hand its row to another record. Those of the records that stay in place
// at either end are kept.

#include <gtest/gtest.h>

#include <vector>

#include "Velto_Desktop/common/RowKeys.h"
#include "tests/support/ModelFixtures.h"

namespace velto {
namespace row_keys_test {

std::vector<QString> expectedKeys(const std::vector<Uuid>& ids) {
    std::vector<QString> keys;
    for (const Uuid& id : ids) keys.push_back(qt(id));
    return keys;
}

TEST(RowKeysTest, KeysFollowTheRecordsListedAndAreKeptWhileTheyStay) {
    const Uuid a = fixtures::uuid(1), b = fixtures::uuid(2), c = fixtures::uuid(3);
    const auto same = [](const Uuid& id) { return id; };
    RowKeys keys;
    const std::vector<Uuid> first{a, b, c};
    const QChar* firstKey = keys.of(first, same).front().constData();
    EXPECT_EQ(keys.of(first, same), expectedKeys(first));
    EXPECT_EQ(keys.of(std::vector<Uuid>{a, b, c}, same).front().constData(), firstKey)
        << "the same records listed again keep their keys";

    for (const std::vector<Uuid>& listed :
         {std::vector<Uuid>{c, b, a}, std::vector<Uuid>{a, b}, std::vector<Uuid>{a, b, c, a},
          std::vector<Uuid>{}, std::vector<Uuid>{b}})
        EXPECT_EQ(keys.of(listed, same), expectedKeys(listed));

    // A record more at the top, then one fewer in the middle: the others keep their strings.
    const Uuid d = fixtures::uuid(4), e = fixtures::uuid(5);
    const std::vector<QString> before = keys.of(std::vector<Uuid>{a, b, c}, same);
    const std::vector<QString>& added = keys.of(std::vector<Uuid>{d, a, b, c}, same);
    EXPECT_EQ(added, expectedKeys({d, a, b, c}));
    for (std::size_t index = 0; index < before.size(); ++index)
        EXPECT_EQ(added[index + 1].constData(), before[index].constData()) << index;
    const std::vector<QString> four = added;
    const std::vector<QString>& fewer = keys.of(std::vector<Uuid>{d, b, c}, same);
    EXPECT_EQ(fewer, expectedKeys({d, b, c}));
    EXPECT_EQ(fewer.front().constData(), four.front().constData());
    EXPECT_EQ(fewer.back().constData(), four.back().constData());
    // A record put between the ends in the place of another.
    EXPECT_EQ(keys.of(std::vector<Uuid>{d, e, c}, same), expectedKeys({d, e, c}));
    EXPECT_EQ(keys.of(std::vector<Uuid>{c, e, d}, same), expectedKeys({c, e, d}));
}

}  // namespace row_keys_test
}  // namespace velto
