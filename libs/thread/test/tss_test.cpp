// Thread-specific values against a plain map of what they should be: the
// lookups remember where a key's entry is, and must never answer from an
// entry that was erased or that belongs to a record the thread no longer has.

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>
#include <thread>
#include <vector>

#include <quelm/thread/detail/thread_data.hpp>

using quelm::detail::get_tss_data;
using quelm::detail::set_tss_data;

namespace {

void call_with(void (*func)(void*), void* value) {
    func(value);
}

// Counts the cleanups made for each value (values are indices of `cleaned`).
std::vector<int> cleaned;
void count_cleanup(void* value) {
    ++cleaned[reinterpret_cast<std::uintptr_t>(value)];
}
void* value_of(std::size_t i) {
    return reinterpret_cast<void*>(i);
}

// Keys close together and keys 2 KiB apart, so that several share a place in
// any small table indexed by address.
char near_keys[96];
char far_keys[40][2048];

std::vector<void const*> all_keys() {
    std::vector<void const*> keys;
    for (char& k : near_keys) keys.push_back(&k);
    for (auto& row : far_keys) keys.push_back(row);
    return keys;
}

}  // namespace

TEST(ThreadSpecificValues, AgreeWithAMapThroughRandomStoresErasesAndReads) {
    std::thread t([] {
        std::vector<void const*> keys = all_keys();
        constexpr std::size_t values = 4000;
        cleaned.assign(values + 1, 0);
        std::vector<int> expected_cleanups(values + 1, 0);
        std::map<void const*, std::size_t> model;  // key to value; 0 is none
        std::mt19937 random(34);
        std::size_t next_value = 1;
        for (int step = 0; step < 20000; ++step) {
            void const* key = keys[random() % keys.size()];
            auto held = model.find(key);
            switch (random() % 4) {
                case 0:
                case 1: {  // a new value, the old one cleaned up or not
                    bool cleanup = random() % 2;
                    if (next_value > values) break;
                    if (held != model.end() && cleanup) ++expected_cleanups[held->second];
                    set_tss_data(key, call_with, count_cleanup, value_of(next_value), cleanup);
                    model[key] = next_value++;
                    break;
                }
                case 2:  // erased, with its cleanup
                    if (held != model.end()) ++expected_cleanups[held->second];
                    set_tss_data(key, nullptr, nullptr, nullptr, true);
                    model.erase(key);
                    break;
                case 3:
                    break;
            }
            held = model.find(key);
            ASSERT_EQ(get_tss_data(key), held == model.end() ? nullptr : value_of(held->second))
                << "step " << step;
        }
        for (void const* key : keys) {
            auto held = model.find(key);
            ASSERT_EQ(get_tss_data(key), held == model.end() ? nullptr : value_of(held->second));
        }
        EXPECT_EQ(cleaned, expected_cleanups);
        // The thread's end cleans up what is left, once each.
        for (auto const& [key, value] : model) ++expected_cleanups[value];
        quelm::on_thread_exit();
        EXPECT_EQ(cleaned, expected_cleanups);
        for (void const* key : keys) ASSERT_EQ(get_tss_data(key), nullptr);
    });
    t.join();
}

TEST(ThreadSpecificValues, ACleanupThatErasesOrReplacesOtherKeysIsSeenByLaterLookups) {
    std::thread t([] {
        static char a, b;
        cleaned.assign(8, 0);
        set_tss_data(&b, call_with, count_cleanup, value_of(2), true);
        ASSERT_EQ(get_tss_data(&b), value_of(2));
        // Replacing a's value runs its cleanup, which erases b and stores
        // a value under a itself.
        set_tss_data(
            &a, call_with,
            [](void*) {
                set_tss_data(&b, nullptr, nullptr, nullptr, false);
                set_tss_data(&a, call_with, count_cleanup, value_of(3), false);
            },
            value_of(1), true);
        set_tss_data(&a, call_with, count_cleanup, value_of(4), true);
        EXPECT_EQ(get_tss_data(&b), nullptr);
        EXPECT_EQ(get_tss_data(&a), value_of(4));
        EXPECT_EQ(cleaned, (std::vector<int>{0, 0, 0, 0, 0, 0, 0, 0}));  // 3 was replaced unseen
        set_tss_data(&a, nullptr, nullptr, nullptr, true);
        EXPECT_EQ(cleaned[4], 1);
    });
    t.join();
}

TEST(ThreadSpecificValues, AThreadAdoptedAgainAfterItsExitProcessingStartsEmpty) {
    std::thread t([] {
        static char key;
        cleaned.assign(4, 0);
        set_tss_data(&key, call_with, count_cleanup, value_of(1), true);
        quelm::on_thread_exit();
        EXPECT_EQ(quelm::detail::get_current_thread_data(), nullptr);
        EXPECT_EQ(get_tss_data(&key), nullptr);
        set_tss_data(&key, call_with, count_cleanup, value_of(2), true);
        EXPECT_NE(quelm::detail::get_current_thread_data(), nullptr);
        EXPECT_EQ(get_tss_data(&key), value_of(2));
        EXPECT_EQ(cleaned, (std::vector<int>{0, 1, 0, 0}));
    });
    t.join();
    EXPECT_EQ(cleaned, (std::vector<int>{0, 1, 1, 0}));
}
