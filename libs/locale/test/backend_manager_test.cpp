/*
 * Checks how localization_backend_manager spreads the category bits over its named backends, using
 * recording backends that write each call they get to a log shared by the test. served_by() turns
 * a manager into a string with one letter per bit, and bits() builds the string to expect, so a
 * routing table can be compared at a glance. The later tests read the log directly through
 * joined(), which relies on served_by() leaving it empty. They cover selection, duplicate names,
 * removal, option forwarding, copies, moves and a clone() that throws.
 */
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <quelm/locale/localization_backend.hpp>

#include "recording_backend.hpp"

namespace {

using namespace quelm::locale;
using locale_test::joined;
using locale_test::log_type;
using locale_test::make_recording;

// Which backend serves each of the 32 category bits: "a" ... or "-" for none,
// one character per bit, bit 0 first. Found by installing every bit through
// create() and reading who logged it.
std::string served_by(localization_backend_manager const& m, std::shared_ptr<log_type> const& log) {
    std::string result;
    auto backend = m.create();
    for (unsigned i = 0; i < 32; ++i) {
        // With the log emptied before each install, front() can only be an entry for this bit. Its
        // first character is the backend's name, so backends in these tests need distinct
        // one-letter names.
        log->clear();
        backend->install(std::locale::classic(), category_t(1u << i), char_facet_t::narrow);
        result += log->empty() ? '-' : log->front()[0];
    }
    log->clear();
    return result;
}

// `low18` must be exactly 18 characters long, or the result cannot match the 32 characters of
// served_by().
std::string bits(char const* low18) {
    // The table has 32 entries, but install() only reaches the 18 lowest.
    return std::string(low18) + std::string(14, '-');
}

TEST(BackendManager, FirstBackendServesEverythingUntilSelected) {
    auto log = std::make_shared<log_type>();
    localization_backend_manager m;
    EXPECT_TRUE(m.get_all_backends().empty());
    EXPECT_EQ(served_by(m, log), bits("------------------"));

    m.add_backend("a", make_recording("a", log));
    m.add_backend("b", make_recording("b", log));
    EXPECT_EQ(served_by(m, log), bits("aaaaaaaaaaaaaaaaaa"));

    // Collation and formatting are bits 1 and 2, so "b" appears at positions 1 and 2 counted from
    // 0, and the rest stays with "a".
    m.select("b", category_t::collation | category_t::formatting);
    EXPECT_EQ(served_by(m, log), bits("abbaaaaaaaaaaaaaaa"));

    m.select("nobody", category_t::all);  // unknown: nothing changes
    EXPECT_EQ(served_by(m, log), bits("abbaaaaaaaaaaaaaaa"));

    // Information is bit 17, the last of the 18. The earlier choice for bits 1 and 2 must survive,
    // since a selection touches only the bits it names.
    m.select("b", category_t::information);
    EXPECT_EQ(served_by(m, log), bits("abbaaaaaaaaaaaaaab"));
}

TEST(BackendManager, SelectTakesBitsThatNameNoCategory) {
    // Bit 31 has a table entry like every bit, though install() never reads
    // it; selecting it beside a real category changes only that category.
    auto log = std::make_shared<log_type>();
    localization_backend_manager m;
    m.add_backend("a", make_recording("a", log));
    m.add_backend("b", make_recording("b", log));
    m.select("b", category_t(0x80000000u | 0x1u));
    EXPECT_EQ(served_by(m, log), bits("baaaaaaaaaaaaaaaaa"));
}

TEST(BackendManager, DuplicateNamesKeepTheFirstBackend) {
    auto log = std::make_shared<log_type>();
    localization_backend_manager m;
    m.add_backend("a", make_recording("a", log));
    // The second "a" logs as "z", so a replacement would show up as "z" in the string below even
    // though the name list looked the same.
    m.add_backend("a", make_recording("z", log));
    EXPECT_EQ(m.get_all_backends(), std::vector<std::string>{"a"});
    EXPECT_EQ(served_by(m, log), bits("aaaaaaaaaaaaaaaaaa"));
}

TEST(BackendManager, RemoveAllThenAddServesEverythingAgain) {
    auto log = std::make_shared<log_type>();
    localization_backend_manager m;
    m.add_backend("a", make_recording("a", log));
    m.add_backend("b", make_recording("b", log));
    // Selecting "b" before the removal moves the table off the first backend. If that choice
    // outlived remove_all_backends(), "x" would not serve all 18 categories below.
    m.select("b");
    m.remove_all_backends();
    EXPECT_TRUE(m.get_all_backends().empty());
    EXPECT_EQ(served_by(m, log), bits("------------------"));
    m.add_backend("x", make_recording("x", log));
    EXPECT_EQ(served_by(m, log), bits("xxxxxxxxxxxxxxxxxx"));
}

TEST(BackendManager, InstallsNothingForValuesThatAreNotOneCategory) {
    auto log = std::make_shared<log_type>();
    localization_backend_manager m;
    m.add_backend("a", make_recording("a", log));
    auto backend = m.create();
    // In turn: no bit, two bits at once, bit 18 (the first above the 18 reached), bit 31, and all
    // bits. None of them is exactly one known category, so no backend may be called.
    for (std::uint32_t value : {0x0u, 0x3u, 0x40000u, 0x80000000u, 0xFFFFFFFFu})
        backend->install(std::locale::classic(), category_t(value), char_facet_t::wide);
    EXPECT_EQ(joined(*log), "");
    // The type passes through untouched, even one that is no character type.
    backend->install(std::locale::classic(), category_t::calendar, char_facet_t(7));
    EXPECT_EQ(joined(*log), "a install 0x10000 7");
}

TEST(BackendManager, OptionsReachEveryBackendInOrder) {
    auto log = std::make_shared<log_type>();
    localization_backend_manager m;
    m.add_backend("a", make_recording("a", log));
    m.add_backend("b", make_recording("b", log));
    m.add_backend("c", make_recording("c", log));
    m.select("b");  // "a" and "c" serve nothing, and still hear every option
    auto backend = m.create();
    backend->set_option("locale", "de_DE");
    backend->clear_options();
    EXPECT_EQ(joined(*log), "a locale=de_DE; b locale=de_DE; c locale=de_DE; a clear; b clear; c clear");
}

TEST(BackendManager, CopiesAndCreatedBackendsShareNothing) {
    auto log = std::make_shared<log_type>();
    localization_backend_manager m;
    m.add_backend("a", make_recording("a", log));
    m.add_backend("b", make_recording("b", log));
    localization_backend_manager copy(m);
    copy.select("b");
    EXPECT_EQ(served_by(m, log), bits("aaaaaaaaaaaaaaaaaa"));
    EXPECT_EQ(served_by(copy, log), bits("bbbbbbbbbbbbbbbbbb"));

    // The served_by() calls above left the log empty, so joined() below sees just the two installs
    // made here.
    auto created = m.create();
    m.select("b");  // the created backend keeps the table it was made with
    created->install(std::locale::classic(), category_t::parsing, char_facet_t::narrow);
    // clone() returns a raw pointer that the caller owns. The clone must carry over the table of
    // `created`, in which "a" still serves parsing although `m` has moved on to "b".
    std::unique_ptr<localization_backend> clone(created->clone());
    clone->install(std::locale::classic(), category_t::parsing, char_facet_t::wide);
    // An entry holds the name, the category in hexadecimal and the character type as a number:
    // parsing is 0x8, narrow 1 and wide 2.
    EXPECT_EQ(joined(*log), "a install 0x8 1; a install 0x8 2");

    // `m` has "b" selected by now, so the assigned copy must take over the selection as well as
    // the names.
    localization_backend_manager assigned;
    assigned = m;
    EXPECT_EQ(assigned.get_all_backends(), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(served_by(assigned, log), bits("bbbbbbbbbbbbbbbbbb"));

    localization_backend_manager moved(std::move(assigned));
    EXPECT_EQ(moved.get_all_backends(), (std::vector<std::string>{"a", "b"}));
    localization_backend_manager target;
    // The target starts with a backend of its own, which shows that move assignment replaces the
    // old list and does not append to it.
    target.add_backend("t", make_recording("t", log));
    target = std::move(moved);
    EXPECT_EQ(target.get_all_backends(), (std::vector<std::string>{"a", "b"}));
}

// A backend whose clone() fails: copies propagate the error and leave no
// half-built record behind (ASan checks the leak).
class failing_clone : public locale_test::recording_backend {
public:
    using recording_backend::recording_backend;
    localization_backend* clone() const override { throw std::runtime_error("no clone"); }
};

TEST(BackendManager, ACloneFailurePropagatesFromCopiesAndCreate) {
    auto log = std::make_shared<log_type>();
    localization_backend_manager m;
    m.add_backend("a", make_recording("a", log));
    // The failing backend is added after a working one, so a copy made in registration order
    // already owns a clone of "a" when the exception comes.
    m.add_backend("f", std::make_unique<failing_clone>("f", log));
    EXPECT_THROW(localization_backend_manager copy(m), std::runtime_error);
    EXPECT_THROW(m.create(), std::runtime_error);
    localization_backend_manager target;
    target.add_backend("t", make_recording("t", log));
    EXPECT_THROW(target = m, std::runtime_error);
    // A failed assignment must leave the target as it was: "t" is still there, and neither "a" nor
    // "f" has been added.
    EXPECT_EQ(target.get_all_backends(), std::vector<std::string>{"t"});
}

}  // namespace
