// address_map against std::unordered_map: the same random inserts, lookups
// and erasures (erased slots are reused and swept when the table grows).

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <unordered_map>
#include <vector>

#include <quelm/serialization/detail/address_map.hpp>

namespace {

TEST(AddressMap, AgreesWithAStandardMapUnderRandomUse) {
    // Each byte is a possible key, so adjacent addresses occur, and 200000 steps over 16384 keys
    // revisit them often.
    std::vector<char> storage(1 << 14);
    // The fixed seed repeats the same sequence in every run, so a reported step can be reproduced.
    std::mt19937 random(17);
    quelm::archive::detail::address_map<int> map;
    std::unordered_map<void const*, int> oracle;
    for (int step = 0; step < 200000; ++step) {
        void const* key = &storage[random() % storage.size()];
        if (random() % 3 == 0) {
            ASSERT_EQ(map.erase(key), oracle.erase(key) == 1) << "step " << step;
        } else {
            auto const [value, fresh] = map.try_emplace(key);
            auto const [entry, oracle_fresh] = oracle.try_emplace(key, 0);
            ASSERT_EQ(fresh, oracle_fresh) << "step " << step;
            // A fresh entry must start at 0 like the oracle's; an old one must still hold the step
            // that last wrote it.
            ASSERT_EQ(*value, entry->second) << "step " << step;
            *value = entry->second = step;
        }
        ASSERT_EQ(map.size(), oracle.size()) << "step " << step;
    }
    std::size_t seen = 0;
    map.for_each([&](void const* key, int value) {
        ++seen;
        auto const found = oracle.find(key);
        // A failure here leaves only the lambda, not the test, so the walk may go on.
        ASSERT_NE(found, oracle.end());
        EXPECT_EQ(value, found->second);
    });
    EXPECT_EQ(seen, oracle.size());
}

}  // namespace
