/*
 * Checks the library's error type: what its text says, how copies share one record, and how a
 * failure reaches the caller. The expected text is the system_error text for the same code, made
 * by base_text, with the quoted paths added behind it. The text is built in what() rather than at
 * construction, so the tests vary what surrounds that call: a locale that cannot convert, a
 * deleted original, several threads. The last test covers emit_error, which either fills an
 * error_code or throws.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <locale>
#include <string>
#include <thread>
#include <vector>

#include <quelm/filesystem/exception.hpp>
#include <quelm/system/system_error.hpp>

#include "error_reporting.hpp"

using quelm::filesystem::filesystem_error;
using quelm::filesystem::path;
using quelm::system::error_code;
using quelm::system::system_category;
using quelm::system::system_error;

namespace {

std::string base_text(char const* operation, int value) {
    return system_error(error_code(value, system_category()), operation).what();
}

}  // namespace

TEST(FilesystemError, WhatNamesOneOrTwoPaths) {
    error_code const code(5, system_category());
    std::string const base = base_text("quelm::filesystem::copy", 5);
    struct Case {
        path p1, p2;
        std::string tail;
    };
    // The first path brings the colon and the second the comma, independently of each other, so an
    // empty first path with b gives `, "b"`. The last row needs UTF-8 output: U+00E9 becomes the
    // bytes C3 A9.
    const Case cases[] = {
        {path(), path(), ""},
        {path(LR"(D:\data\x.txt)"), path(), R"(: "D:\data\x.txt")"},
        {path(L"a"), path(L"b"), R"(: "a", "b")"},
        {path(), path(L"b"), R"(, "b")"},
        {path(L"caf\x00E9"), path(), ": \"caf\xC3\xA9\""},
    };
    for (const auto& c : cases) {
        filesystem_error const e("quelm::filesystem::copy", c.p1, c.p2, code);
        EXPECT_EQ(e.what(), base + c.tail);
        EXPECT_EQ(e.path1().native(), c.p1.native());
        EXPECT_EQ(e.path2().native(), c.p2.native());
        EXPECT_EQ(e.code(), code);
    }
    filesystem_error const none(std::string("quelm::filesystem::copy"), code);
    EXPECT_EQ(none.what(), base) << "no paths: the system_error text";
    EXPECT_TRUE(none.path1().empty());
    EXPECT_TRUE(filesystem_error::get_empty_path().empty());
}

TEST(FilesystemError, CopiesShareTheRecord) {
    auto* first = new filesystem_error("op", path(L"p1"), path(L"p2"), error_code(2, system_category()));
    char const* text = first->what();
    filesystem_error copy(*first);
    // Both sides are char const*, so this compares addresses, not characters.
    EXPECT_EQ(copy.what(), text) << "one built text for all copies";
    // The copy must keep the shared record alive by itself once the object it came from is gone.
    delete first;
    EXPECT_EQ(copy.path1().native(), L"p1");
    EXPECT_EQ(copy.path2().native(), L"p2");
    EXPECT_EQ(std::string(copy.what()), base_text("op", 2) + R"(: "p1", "p2")");

    filesystem_error other("other", path(L"x"), error_code(3, system_category()));
    other = copy;
    EXPECT_EQ(other.path1().native(), L"p1");
    EXPECT_EQ(other.code().value(), 2);
    auto& self = other;
    other = self;
    EXPECT_EQ(other.path2().native(), L"p2") << "self-assignment keeps the record";
}

TEST(FilesystemError, WhatFallsBackToTheBaseTextWhenAPathCannotBeConverted) {
    // A facet that refuses makes building the text fail inside what().
    struct refusing : std::codecvt<wchar_t, char, std::mbstate_t> {
        // Reports that nothing was read and nothing written, then fails, whatever the input.
        result do_out(std::mbstate_t&, wchar_t const* from, wchar_t const*,
                      wchar_t const*& from_next, char* to, char*, char*& to_next) const override {
            from_next = from;
            to_next = to;
            return error;
        }
    };
    filesystem_error const e("op", path(L"p"), error_code(5, system_category()));
    // The locale owns the new facet and files it under the id inherited from std::codecvt, so it
    // takes the place of the standard conversion. The former locale is kept because imbue is
    // static and the change would reach later tests.
    std::locale const saved = path::imbue(std::locale(std::locale::classic(), new refusing));
    EXPECT_EQ(std::string(e.what()), base_text("op", 5));
    path::imbue(saved);
    EXPECT_EQ(std::string(e.what()), base_text("op", 5) + R"(: "p")") << "tried again later";
}

TEST(FilesystemError, WhatIsSafeFromManyThreadsAtOnce) {
    for (int round = 0; round < 20; ++round) {
        // Each round starts with a record whose text is not built yet, so the four threads can
        // meet while building it.
        filesystem_error const original("op", path(L"first"), path(L"second"),
                                        error_code(5, system_category()));
        std::string const want = base_text("op", 5) + R"(: "first", "second")";
        std::atomic<int> wrong{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t)
            threads.emplace_back([&, copy = original] {
                if (copy.what() != want) wrong.fetch_add(1);
            });
        for (auto& t : threads) t.join();
        EXPECT_EQ(wrong.load(), 0);
    }
}

TEST(EmitError, StoresTheCodeOrThrows) {
    using quelm::filesystem::detail::emit_error;
    error_code ec;
    emit_error(5, path(L"p"), &ec, "quelm::filesystem::remove");
    EXPECT_EQ(ec.value(), 5);
    EXPECT_EQ(ec.category(), system_category());
    EXPECT_TRUE(ec.failed());
    try {
        emit_error(5, path(L"p"), nullptr, "quelm::filesystem::remove");
        FAIL() << "no exception";
    } catch (filesystem_error const& e) {
        EXPECT_EQ(e.path1().native(), L"p");
        EXPECT_EQ(e.code().value(), 5);
        EXPECT_EQ(e.code().category(), system_category());
        // rfind from position 0 can match nowhere but at the start, which makes this a prefix
        // test; the system message behind it is left open.
        EXPECT_EQ(std::string(e.what()).rfind("quelm::filesystem::remove: ", 0), 0u);
    }
    EXPECT_THROW(emit_error(3, nullptr, "quelm::filesystem::current_path"), filesystem_error);
    try {
        emit_error(17, path(L"a"), path(L"b"), nullptr, "quelm::filesystem::rename");
    } catch (filesystem_error const& e) {
        EXPECT_EQ(e.path2().native(), L"b");
    }
    error_code two;
    emit_error(17, path(L"a"), path(L"b"), &two, "quelm::filesystem::rename");
    EXPECT_EQ(two.value(), 17);
}
