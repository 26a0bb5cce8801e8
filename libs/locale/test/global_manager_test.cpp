/*
 * Exercises the process-wide backend manager: its initial content, its replacement, and its use
 * from several threads at once. Backends are recognised by name, and the log of a recording
 * backend shows whether a generator reached it. Tests that replace the manager hold a
 * scoped_backend_manager, which puts the old one back at the end, because tests in the same
 * process expect icu, winapi and std.
 */
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <quelm/locale/generator.hpp>
#include <quelm/locale/localization_backend.hpp>

#include "global_state.hpp"
#include "recording_backend.hpp"

namespace {

using namespace quelm::locale;
using names = std::vector<std::string>;

TEST(GlobalManager, StartsWithTheThreeBackendsInOrder) {
    EXPECT_EQ(localization_backend_manager::global().get_all_backends(),
              (names{"icu", "winapi", "std"}));
}

TEST(GlobalManager, ReplacingReturnsThePreviousManager) {
    locale_test::scoped_backend_manager const kept;
    auto log = std::make_shared<locale_test::log_type>();
    localization_backend_manager mine;
    mine.add_backend("mine", locale_test::make_recording("m", log));

    localization_backend_manager previous = localization_backend_manager::global(mine);
    EXPECT_EQ(previous.get_all_backends(), (names{"icu", "winapi", "std"}));
    EXPECT_EQ(localization_backend_manager::global().get_all_backends(), names{"mine"});

    // The process-wide manager is a copy: changing `mine` later changes nothing.
    mine.add_backend("later", locale_test::make_recording("l", log));
    EXPECT_EQ(localization_backend_manager::global().get_all_backends(), names{"mine"});

    // A generator copies the manager at its construction.
    generator before;
    localization_backend_manager::global(previous);
    generator after;
    before.categories(category_t::information);
    // This generator still holds the copy with the recorder, although the process-wide manager has
    // been put back by now.
    before.generate("x");
    EXPECT_EQ(locale_test::joined(*log),
              "m locale=x; m use_ansi_encoding=false; m install 0x20000 0");
    log->clear();
    after.categories(category_t::information);
    after.generate("x");
    // Empty because this generator was built after the recorder had left the process-wide manager.
    EXPECT_EQ(locale_test::joined(*log), "");
}

TEST(GlobalManager, ConcurrentReadersAndWritersSeeWholeManagers) {
    localization_backend_manager one;
    one.add_backend("one", locale_test::make_recording("1", std::make_shared<locale_test::log_type>()));
    locale_test::scoped_backend_manager const kept;
    // Refers into kept, which outlives the threads because they are joined before the test
    // returns.
    localization_backend_manager const& original = kept.saved();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 300; ++i) {
                // Odd threads swap the two managers in and check the one they get back; even
                // threads only read. Any other list of names would mean a manager seen halfway
                // through a swap.
                names got = (t % 2) ? localization_backend_manager::global(i % 2 ? one : original)
                                          .get_all_backends()
                                    : localization_backend_manager::global().get_all_backends();
                bool const whole = got == names{"one"} || got == names{"icu", "winapi", "std"};
                ASSERT_TRUE(whole) << got.size();
            }
        });
    for (auto& th : threads) th.join();
}

}  // namespace
