/*
 * Checks that error codes, categories and wrapped exceptions keep their meaning between two
 * libraries and the test binary, each with its own copy of the header code. The tests reach a
 * library through the table of function pointers that copy_a_api() or copy_b_api() returns. One
 * test compares the addresses and values of what the tables hand out; the other catches, clones
 * and rethrows here what a library throws.
 */
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <memory>
#include <system_error>

#include <quelm/exception/wrapexcept.hpp>
#include <quelm/system/system_error.hpp>

#include "library_copy_api.hpp"

using quelm::system::error_code;
using quelm::system::error_condition;
using quelm::system::system_error;

TEST(LibraryCopies, EachHasItsOwnCategoriesThatCompareEqualById) {
    copy_api const& a = *copy_a_api();
    copy_api const& b = *copy_b_api();
    EXPECT_NE(&a.system_category(), &b.system_category());
    EXPECT_NE(&a.system_category(), &quelm::system::system_category());
    EXPECT_EQ(a.system_category(), b.system_category());
    EXPECT_EQ(a.system_category(), quelm::system::system_category());
    EXPECT_NE(&a.generic_category(), &b.generic_category());
    EXPECT_EQ(a.generic_category(), b.generic_category());
    // Id-0 categories are only ever themselves.
    EXPECT_NE(a.local_category(), b.local_category());
    EXPECT_EQ(a.local_category(), a.local_category());
    // Codes made in one copy meet conditions of another.
    error_code code = a.make_code(5);
    EXPECT_EQ(code, b.make_code(5));
    // System value 5 maps to EACCES in the generic category, and the match must hold though the
    // code comes from a and the condition's category from b.
    EXPECT_TRUE(code == error_condition(EACCES, b.generic_category()));
    // Each copy has its own system adapter; both speak for the same category.
    std::error_code from_a = a.std_code(2), from_b = b.std_code(2);
    EXPECT_NE(&from_a.category(), &from_b.category());
    EXPECT_EQ(from_a, std::errc::no_such_file_or_directory);
    EXPECT_EQ(from_b, std::errc::no_such_file_or_directory);
}

TEST(LibraryCopies, WrappedErrorThrownInOneIsCaughtHere) {
    copy_api const& a = *copy_a_api();
    try {
        a.throw_system_error(5);
    } catch (system_error const& e) {
        EXPECT_EQ(e.code(), error_code(5, quelm::system::system_category()));
        EXPECT_EQ(std::string(e.what()).rfind("copy: ", 0), 0u);
    }
    try {
        a.throw_system_error(6);
    } catch (quelm::exception const& e) {
        EXPECT_STREQ(e.throw_function(), "throw_system_error");
        // The 7 is the literal in the library's source_location, not the real line of the throw.
        EXPECT_EQ(e.throw_line(), 7);
    }
    // Cloned here and rethrown, it is still the other library's error.
    std::unique_ptr<quelm::exception_detail::clone_base const> copy;
    try {
        a.throw_system_error(2);
    } catch (quelm::exception_detail::clone_base const& e) {
        // The clone is needed because the caught object ends with the handler.
        copy.reset(e.clone());
    }
    ASSERT_NE(copy, nullptr);
    EXPECT_THROW(copy->rethrow(), system_error);
}
