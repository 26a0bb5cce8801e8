/*
 * Holds the forms of the address search to one contract: a hit gives the index of the first equal
 * entry, a miss gives some value not below the size. One test compares them with std::find on
 * random lists, the other puts the key at each position of chosen sizes among near misses. Both
 * pad their lists through list_of and skip a form this processor cannot run.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "find_address.hpp"

namespace lp = quelm::atomics::detail::lock_pool;

namespace {

struct search {
    char const* name;
    lp::find_address_fn find;
    // Calling a form whose instructions the processor lacks would end the test with an illegal
    // instruction.
    bool runs_here;
};

std::vector<search> searches() {
    return {
        {"plain", lp::find_address_plain, true},
        {"sse2", lp::find_address_sse2, true},
        {"sse4.1", lp::find_address_sse41, __builtin_cpu_supports("sse4.1") != 0},
        {"selected", lp::find_address_selected, true},
        {"entry point", lp::find_address, true},
    };
}

lp::address as_address(std::uint64_t bits) {
    return reinterpret_cast<lp::address>(static_cast<std::uintptr_t>(bits));
}

// Addresses laid out as in a wait-state list: an even capacity, nulls after `size`.
std::vector<lp::address> list_of(std::vector<lp::address> live) {
    // Three live addresses give capacity 4, and an empty list still gets 2 null slots.
    std::size_t capacity = std::max<std::size_t>(2, (live.size() + 1) & ~std::size_t{1});
    live.resize(capacity, nullptr);
    return live;
}

std::size_t expected(lp::address key, std::vector<lp::address> const& addrs, std::size_t size) {
    return static_cast<std::size_t>(std::find(addrs.begin(), addrs.begin() + size, key) -
                                    addrs.begin());
}

}  // namespace

TEST(FindAddress, AllFormsAgreeWithALinearFindOnRandomLists) {
    std::mt19937_64 random(2024);
    for (int round = 0; round < 3000; ++round) {
        std::size_t size = random() % 301;
        std::vector<lp::address> live;
        // Few distinct values so that duplicates and first matches happen.
        std::uint64_t base = (random() | 1) << 4;
        for (std::size_t i = 0; i < size; ++i)
            live.push_back(as_address(base + 16 * (random() % (size + 8))));
        auto addrs = list_of(live);
        // Every third round draws the key from the list, so a hit is certain. An empty list must
        // not come this way, as random() % 0 is undefined.
        lp::address key = round % 3 == 0 && size ? addrs[random() % size]
                                                 : as_address(base + 16 * (random() % (size + 8)));
        std::size_t want = expected(key, addrs, size);
        for (const auto& s : searches()) {
            if (!s.runs_here) continue;
            std::size_t got = s.find(key, addrs.data(), size);
            if (want == size) {
                EXPECT_GE(got, size) << s.name << " size " << size;
            } else {
                EXPECT_EQ(got, want) << s.name << " size " << size;
            }
        }
    }
}

TEST(FindAddress, MatchesNeedBothHalvesAndEveryPositionOfEveryBlock) {
    // Neighbours equal to the key in one 32-bit half only must not match.
    lp::address key = as_address(0x1111222233334440ull);
    for (std::size_t size : {1, 2, 11, 12, 13, 15, 16, 17, 24, 30, 31, 32, 33, 64, 255, 256}) {
        // The last round, at == size, leaves the key out and tests the miss.
        for (std::size_t at = 0; at <= size; ++at) {
            std::vector<lp::address> live(size);
            // Odd slots share the key's upper half 0x11112222 and even slots its lower half
            // 0x33334440, never both, so a compare that looked at one half alone would report a
            // false match.
            for (std::size_t i = 0; i < size; ++i)
                live[i] = as_address(i % 2 ? 0x1111222200000010ull + 16 * i
                                           : 0x0000000033334440ull + (0x100000000ull << (i % 5)));
            if (at < size) live[at] = key;
            auto addrs = list_of(live);
            for (const auto& s : searches()) {
                if (!s.runs_here) continue;
                std::size_t got = s.find(key, addrs.data(), size);
                if (at < size) {
                    EXPECT_EQ(got, at) << s.name << " size " << size;
                } else {
                    EXPECT_GE(got, size) << s.name << " size " << size << ": absent";
                }
            }
        }
    }
}
