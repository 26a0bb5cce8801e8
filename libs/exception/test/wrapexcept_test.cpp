/*
 * Tests how an error is wrapped for throwing and how the wrapper is cloned, rethrown and caught.
 * The wrapper can be caught as the original error, as quelm::exception, which carries location and
 * attached information, or as clone_base, which can copy itself. The tests separate two kinds of
 * copy: clone() gives the copy its own information, while rethrow() throws one that shares it with
 * its source. They tell the two apart by comparing error_info() pointers and by attaching new
 * values on one side.
 */
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

#include <quelm/exception/wrapexcept.hpp>
#include <quelm/system/system_error.hpp>

using quelm::exception_detail::clone_base;
using quelm::system::error_code;
using quelm::system::system_category;
using quelm::system::system_error;

namespace {

struct tag_context;
using context_info = quelm::error_info<tag_context, std::string>;

system_error sample_error() { return system_error(5, system_category(), "open"); }

template <class Caught, class Throw>
Caught catch_as(Throw&& thrower) {
    try {
        thrower();
    } catch (Caught const& e) {
        return e;
    }
    ADD_FAILURE() << "nothing caught";
    throw std::logic_error("unreachable");
}

// Clones whatever clone_base `thrower` throws.
std::unique_ptr<clone_base const> clone_of(void (*thrower)()) {
    try {
        thrower();
    } catch (clone_base const& e) {
        // The clone outlives the handler; the caught exception does not.
        return std::unique_ptr<clone_base const>(e.clone());
    }
    // Reached only when thrower returns normally; an exception that is not a clone_base passes
    // through to the caller.
    return nullptr;
}

}  // namespace

TEST(ThrowWrapped, IsCaughtAsTheErrorItsBasesAndTheExceptionPart) {
    auto thrower = [] { quelm::throw_wrapped(sample_error()); };
    EXPECT_THROW(thrower(), system_error);
    EXPECT_THROW(thrower(), std::runtime_error);
    EXPECT_THROW(thrower(), std::exception);
    EXPECT_THROW(thrower(), quelm::exception);
    EXPECT_THROW(thrower(), clone_base);
    try {
        thrower();
    } catch (system_error const& e) {
        EXPECT_EQ(e.code(), error_code(5, system_category()));
        EXPECT_STREQ(e.what(), sample_error().what());
    }
}

TEST(ThrowWrapped, CarriesNoInformationAndNoLocation) {
    try {
        quelm::throw_wrapped(sample_error());
    } catch (quelm::exception const& e) {
        EXPECT_EQ(e.error_info(), nullptr);
        EXPECT_EQ(e.throw_function(), nullptr);
        EXPECT_EQ(e.throw_file(), nullptr);
        // Without a location the line and column read -1, which tells them from a recorded 0.
        EXPECT_EQ(e.throw_line(), -1);
        EXPECT_EQ(e.throw_column(), -1);
    }
}

TEST(ThrowWrapped, WithLocationRecordsFunctionFileAndLine) {
    static constexpr quelm::source_location where("lib.cpp", "do_work", 42, 9);
    try {
        quelm::throw_wrapped(std::out_of_range("index"), where);
    } catch (quelm::exception const& e) {
        EXPECT_STREQ(e.throw_function(), "do_work");
        EXPECT_STREQ(e.throw_file(), "lib.cpp");
        EXPECT_EQ(e.throw_line(), 42);
        // The 9 given as column is not carried over: with a location the column reads 0, without
        // one -1.
        EXPECT_EQ(e.throw_column(), 0);
    }
}

TEST(Clone, HasItsOwnInformation) {
    try {
        throw quelm::wrapexcept<system_error>(sample_error()) << context_info("first");
    } catch (quelm::wrapexcept<system_error> const& e) {
        std::unique_ptr<clone_base const> copy(e.clone());
        auto const& cloned = dynamic_cast<quelm::wrapexcept<system_error> const&>(*copy);
        ASSERT_NE(cloned.error_info(), nullptr);
        EXPECT_NE(cloned.error_info(), e.error_info());
        EXPECT_EQ(*quelm::get_error_info<context_info>(cloned), "first");
        // Attaching works through a const reference, and a second value under the same tag
        // replaces the first.
        cloned << context_info("changed");
        EXPECT_EQ(*quelm::get_error_info<context_info>(cloned), "changed");
        EXPECT_EQ(*quelm::get_error_info<context_info>(e), "first") << "the source must not change";
        EXPECT_STREQ(cloned.what(), e.what());
    }
}

TEST(Clone, WithoutInformationHasNone) {
    auto copy = clone_of([] { quelm::throw_wrapped(sample_error()); });
    ASSERT_NE(copy, nullptr);
    // No information means a null pointer in the clone too, not an empty container.
    EXPECT_EQ(dynamic_cast<quelm::exception const&>(*copy).error_info(), nullptr);
}

TEST(Rethrow, SharesTheInformationWithItsSource) {
    auto copy = clone_of([] {
        throw quelm::wrapexcept<system_error>(sample_error()) << context_info("shared");
    });
    ASSERT_NE(copy, nullptr);
    auto const* source = dynamic_cast<quelm::exception const*>(copy.get());
    try {
        copy->rethrow();
    } catch (quelm::exception const& e) {
        EXPECT_EQ(e.error_info(), source->error_info());
        // The rethrown exception and its source point at one container, so a value attached in the
        // handler shows up in the source and stays there once the handler ends.
        e << context_info("seen by both");
        EXPECT_EQ(*quelm::get_error_info<context_info>(*source), "seen by both");
    }
    EXPECT_EQ(*quelm::get_error_info<context_info>(*source), "seen by both");
}

TEST(CloneImpl, ClonesAndRethrowsAPreparedException) {
    // A type with quelm::exception as a base but no clone_base; clone_impl adds the cloning.
    struct prepared : quelm::exception, std::logic_error {
        prepared() : std::logic_error("prepared") {}
    };
    prepared source;
    source << context_info("kept");
    quelm::exception_detail::clone_impl<prepared> impl(source);
    EXPECT_NE(impl.error_info(), source.error_info()) << "the prototype gets its own copy";
    std::unique_ptr<clone_base const> copy(impl.clone());
    try {
        copy->rethrow();
    } catch (std::logic_error const& e) {
        EXPECT_STREQ(e.what(), "prepared");
        // logic_error and quelm::exception are sibling bases, so getting from one to the other
        // takes a dynamic_cast through the whole object.
        auto const& ex = dynamic_cast<quelm::exception const&>(e);
        EXPECT_EQ(*quelm::get_error_info<context_info>(ex), "kept");
    }
}

TEST(CopyExceptionInfo, CopiesLocationAndDeepCopiesInformation) {
    static constexpr quelm::source_location where("f.cpp", "g", 3);
    quelm::wrapexcept<system_error> source(sample_error(), where);
    source << context_info("x");
    quelm::wrapexcept<system_error> target(sample_error());
    // The target comes first. It starts with neither location nor information, so what the checks
    // below find must have come from the source.
    quelm::exception_detail::copy_exception_info(target, source);
    EXPECT_STREQ(target.throw_file(), "f.cpp");
    EXPECT_EQ(target.throw_line(), 3);
    ASSERT_NE(target.error_info(), nullptr);
    EXPECT_NE(target.error_info(), source.error_info());
    EXPECT_EQ(*quelm::get_error_info<context_info>(target), "x");
}
