/*
 * Runs iconv_convert against lambdas that take the place of the iconv call, so each test fixes
 * what a call reports and how far it moves the input and output. The lambdas signal failure the
 * way iconv does, with size_t(-1) and a code in errno, and they advance the caller's pointers and
 * counts themselves. Where a reset call matters, a null input pointer marks it. The tests then
 * check the text returned or the type of exception thrown.
 */
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "iconv_converter.hpp"

namespace {

namespace conv = quelm::locale::conv;
using conv::impl::iconv_convert;

// The lambdas ignore this argument, so any value will do; it is no open descriptor and must not
// reach the real iconv functions.
iconv_t const fake_descriptor = reinterpret_cast<iconv_t>(1);

TEST(IconvConvert, AnIconvThatNeverMovesEndsWithAnError) {
    int calls = 0;
    auto stuck = [&](iconv_t, char**, std::size_t*, char**, std::size_t*) {
        ++calls;
        errno = E2BIG;
        return static_cast<std::size_t>(-1);
    };
    std::string const text = "abc";
    try {
        iconv_convert<char>(stuck, fake_descriptor, conv::skip, text.data(),
                            text.data() + text.size());
        ADD_FAILURE() << "no error";
    } catch (conv::conversion_error const&) {
        // Caught before std::runtime_error, so a conversion_error cannot pass for the expected
        // error even if it derives from that class.
        ADD_FAILURE() << "conversion_error";
    } catch (std::runtime_error const& e) {
        EXPECT_STREQ(e.what(), "No progress, IConv is faulty!");
    }
    // E2BIG with neither pointer moved ends the loop at once, with no retry.
    EXPECT_EQ(calls, 1);
}

TEST(IconvConvert, RoomRunsOutAndTheLoopGoesOn) {
    // Copies at most 5 bytes a call and reports E2BIG while input is left:
    // a slow iconv, not a stuck one.
    int resets = 0;
    auto slow = [&](iconv_t, char** in, std::size_t* in_left, char** out, std::size_t* room) {
        if (in == nullptr) {
            ++resets;
            return std::size_t(0);
        }
        // At 5 bytes a call the 1000 characters take 200 calls, of which 199 report E2BIG with
        // progress made.
        std::size_t const n = std::min<std::size_t>({*in_left, *room, 5});
        std::memcpy(*out, *in, n);
        *in += n;
        *in_left -= n;
        *out += n;
        *room -= n;
        if (*in_left == 0) return std::size_t(0);
        errno = E2BIG;
        return static_cast<std::size_t>(-1);
    };
    std::string const text(1000, 'x');
    EXPECT_EQ(iconv_convert<char>(slow, fake_descriptor, conv::stop, text.data(),
                                  text.data() + text.size()),
              text);
    EXPECT_EQ(resets, 1);
}

TEST(IconvConvert, OtherErrorsAreConversionErrors) {
    auto broken = [](iconv_t, char**, std::size_t*, char**, std::size_t*) {
        // EBADF concerns neither room nor input, so even the skip policy must throw.
        errno = EBADF;
        return static_cast<std::size_t>(-1);
    };
    std::string const text = "abc";
    EXPECT_THROW(iconv_convert<char>(broken, fake_descriptor, conv::skip, text.data(),
                                     text.data() + text.size()),
                 conv::conversion_error);
}

TEST(IconvConvert, RefusedInputThatIconvDoesNotStepOverGoesOneUnitAtATime) {
    // Copies bytes and refuses, without moving, at each '!'; the reset call
    // writes '$'. With two-byte units the byte after each '!' goes too.
    auto refusing = [](iconv_t, char** in, std::size_t* in_left, char** out, std::size_t* room) {
        if (in == nullptr) {
            *(*out)++ = '$';
            --*room;
            return std::size_t(0);
        }
        while (*in_left != 0) {
            if (**in == '!') {
                errno = EILSEQ;
                return static_cast<std::size_t>(-1);
            }
            *(*out)++ = *(*in)++;
            --*in_left;
            --*room;
        }
        return std::size_t(0);
    };
    std::string const text = "ab!xcd!y";
    auto const run = [&](std::size_t unit) {
        return iconv_convert<char>(refusing, fake_descriptor, conv::skip, text.data(),
                                   text.data() + text.size(), unit);
    };
    // Unit 2 drops "!x" and "!y", leaving "ab", "cd" and the reset's '$'; unit 1 drops the two '!'
    // alone.
    EXPECT_EQ(run(2), "abcd$");
    EXPECT_EQ(run(1), "abxcdy$");
    EXPECT_THROW(iconv_convert<char>(refusing, fake_descriptor, conv::stop, text.data(),
                                     text.data() + text.size(), 2),
                 conv::conversion_error);
}

}  // namespace
