// A list's keys are made again whenever other records are listed, in another order too: a key
// kept for a record now listed elsewhere would hand its row to another record.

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
}

}  // namespace row_keys_test
}  // namespace velto
