/*
 * Checks the translation of Windows error numbers to errno values and the texts built from error
 * codes. One table of expected pairs drives three tests: listed numbers must map as written,
 * unlisted ones must give -1, and the same numbers wrapped in an HRESULT must map alike. The
 * remaining tests follow a message outward, from trimming the raw system text, through the string
 * and buffer forms with their fallbacks, to the what() of system_error. Failures of Windows calls
 * are forced to reach the fallback paths.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <string>

#include <quelm/system/error_code.hpp>
#include <quelm/system/system_error.hpp>
#include <quelm/win32/errors.hpp>
#include <quelm/win32/messages.hpp>
#include <quelm/win32/testing.hpp>

using quelm::system::error_code;
using quelm::system::generic_category;
using quelm::system::system_category;
using quelm::system::system_error;
using quelm::system::detail::interop_category;
using quelm::system::detail::system_to_generic_value;
using quelm::system::detail::trimmed_message_length;
namespace win32 = quelm::win32;

namespace {

// The whole mapping, one row per Windows number, written by errno name.
struct windows_to_errno {
    int windows;
    int generic;
};
// Several numbers may share one errno value, as 2, 3, 53, 67 and 123 do with ENOENT. A mapping
// added to the library for a number up to 20000 needs a row here too, or the test of unlisted
// numbers fails.
const windows_to_errno mapping_table[] = {
    {0, 0},
    {2, ENOENT},
    {3, ENOENT},
    {53, ENOENT},
    {67, ENOENT},
    {123, ENOENT},
    {10004, EINTR},
    {25, EIO},
    {29, EIO},
    {30, EIO},
    {110, EIO},
    {1011, EIO},
    {1012, EIO},
    {1013, EIO},
    {10009, EBADF},
    {21, EAGAIN},
    {1237, EAGAIN},
    {8, ENOMEM},
    {14, ENOMEM},
    {5, EACCES},
    {12, EACCES},
    {16, EACCES},
    {19, EACCES},
    {32, EACCES},
    {82, EACCES},
    {998, EACCES},
    {10013, EACCES},
    {10014, EFAULT},
    {142, EBUSY},
    {170, EBUSY},
    {2401, EBUSY},
    {2404, EBUSY},
    {80, EEXIST},
    {183, EEXIST},
    {17, EXDEV},
    {15, ENODEV},
    {20, ENODEV},
    {55, ENODEV},
    {6, EINVAL},
    {87, EINVAL},
    {131, EINVAL},
    {267, EINVAL},
    {4393, EINVAL},
    {10022, EINVAL},
    {4, EMFILE},
    {10024, EMFILE},
    {39, ENOSPC},
    {112, ENOSPC},
    {109, EPIPE},
    {111, ENAMETOOLONG},
    {206, ENAMETOOLONG},
    {10063, ENAMETOOLONG},
    {33, ENOLCK},
    {212, ENOLCK},
    {1, ENOSYS},
    {145, ENOTEMPTY},
    {10048, EADDRINUSE},
    {10049, EADDRNOTAVAIL},
    {10047, EAFNOSUPPORT},
    {10037, EALREADY},
    {995, ECANCELED},
    {1236, ECONNABORTED},
    {10053, ECONNABORTED},
    {10061, ECONNREFUSED},
    {10054, ECONNRESET},
    {10039, EDESTADDRREQ},
    {10065, EHOSTUNREACH},
    {10036, EINPROGRESS},
    {10056, EISCONN},
    {10040, EMSGSIZE},
    {10050, ENETDOWN},
    {10052, ENETRESET},
    {10051, ENETUNREACH},
    {10055, ENOBUFS},
    {10042, ENOPROTOOPT},
    {10057, ENOTCONN},
    {10038, ENOTSOCK},
    {50, ENOTSUP},
    {10045, EOPNOTSUPP},
    {10043, EPROTONOSUPPORT},
    {10041, EPROTOTYPE},
    {121, ETIMEDOUT},
    {258, ETIMEDOUT},
    {1460, ETIMEDOUT},
    {10060, ETIMEDOUT},
    {10035, EWOULDBLOCK},
};

}  // namespace

TEST(SystemToGeneric, MapsEveryWindowsErrorOfTheTableByName) {
    for (auto const& row : mapping_table)
        EXPECT_EQ(system_to_generic_value(row.windows), row.generic)
            << "Windows error " << row.windows;
}

TEST(SystemToGeneric, NumbersOutsideTheTableHaveNoGenericValue) {
    // Every number up to past the Windows Sockets range: what maps is listed.
    for (int windows = 0; windows <= 20000; ++windows) {
        // A plain scan of the table for each number is enough here; a listed number is skipped
        // because the test above has checked its value.
        bool listed = false;
        for (auto const& row : mapping_table) listed = listed || row.windows == windows;
        if (!listed) {
            EXPECT_EQ(system_to_generic_value(windows), -1) << "Windows error " << windows;
        }
    }
    // The extremes and negative values must be rejected as well, not just gaps between the listed
    // numbers.
    const int others[] = {INT_MAX, -1, INT_MIN, static_cast<int>(0x80004005u) /* facility 0 */};
    for (int windows : others) EXPECT_EQ(system_to_generic_value(windows), -1) << windows;
}

TEST(SystemToGeneric, Facility7HresultsCarryAWindowsNumber) {
    for (auto const& row : mapping_table) {
        // A number above 0xFFFF would spill out of the low 16 bits into the facility field, and 0
        // carries no error to wrap, so such rows are left out.
        if (row.windows > 0xFFFF || row.windows == 0) continue;
        // Sets the failure bit and facility 7 above the number: 5 becomes 0x80070005, which must
        // map to EACCES just as a bare 5 does. The arithmetic is unsigned because the result does
        // not fit a positive int.
        int hresult = static_cast<int>(0x80070000u | static_cast<unsigned>(row.windows));
        EXPECT_EQ(system_to_generic_value(hresult), row.generic) << std::hex << hresult;
    }
}

// The -1 for "no generic value" must not leak into the condition: the caller gets the original
// HRESULT back, here a negative int, still in the system category.
TEST(SystemToGeneric, UnmappedHresultStaysInTheSystemCategory) {
    int hresult = static_cast<int>(0x80004005u);
    auto condition = system_category().default_error_condition(hresult);
    EXPECT_EQ(condition.value(), hresult);
    EXPECT_EQ(condition.category(), system_category());
}

// The order matters: the period is the last character only once the line breaks are gone. At most
// one period goes, so "Two periods.." keeps its first, while text made only of line breaks shrinks
// to nothing.
TEST(MessageTrim, DropsLineBreaksThenOnePeriod) {
    struct Case {
        char const* text;
        char const* want;
    };
    const Case cases[] = {
        {"Access is denied.\r\n", "Access is denied"},
        {"Two periods..\r\n", "Two periods."},
        {"No line break.", "No line break"},
        {"Plain", "Plain"},
        {"\r\n", ""},
        {".", ""},
        {".\r\n\r\n", ""},
        {"", ""},
    };
    // The function returns a length and leaves the text alone, so the string is built from that
    // many characters: the 19 of "Access is denied.\r\n" give 16.
    for (auto const& c : cases)
        EXPECT_EQ(std::string(c.text, trimmed_message_length(c.text, std::strlen(c.text))), c.want)
            << '"' << c.text << '"';
}

TEST(SystemMessage, IsTheSystemTextTrimmed) {
    char* raw = nullptr;
    // With the allocating flag the function stores the address of its own buffer in raw, hence the
    // cast of a pointer to a pointer. That buffer has to be released with LocalFree, after the
    // text has been copied.
    ASSERT_NE(win32::FormatMessageA(
                  win32::FORMAT_MESSAGE_FROM_SYSTEM | win32::FORMAT_MESSAGE_ALLOCATE_BUFFER,
                  nullptr, 5, 0, reinterpret_cast<char*>(&raw), 0, nullptr),
              0u);
    std::string expected(raw);
    win32::LocalFree(raw);
    // Confirms that the raw text really ends in these three characters before they are cut off, so
    // the expected value does not rest on the trimming code under test.
    ASSERT_EQ(expected.substr(expected.size() - 3), ".\r\n");
    expected.resize(expected.size() - 3);
    EXPECT_EQ(system_category().message(5), expected);
    char buffer[256];
    EXPECT_STREQ(system_category().message(5, buffer, sizeof buffer), expected.c_str());
}

TEST(SystemMessage, UnknownNumbersAndFailuresGiveTheFallback) {
    // 0x7654321 is 124076833 in decimal: the fallback shows the number in that form.
    EXPECT_EQ(system_category().message(0x7654321), "Unknown error (124076833)");
    {
        // The forced failure lives in its own block, so it ends before the next one is set up.
        win32::testing::scoped_failure fail("FormatMessageW", win32::ERROR_NOT_ENOUGH_MEMORY);
        EXPECT_EQ(system_category().message(5), "Unknown error (5)");
    }
    {
        // Here the wide text is obtained but cannot be converted to narrow characters; the result
        // must be the same fallback and not a partial text.
        win32::testing::scoped_failure fail("WideCharToMultiByte", win32::ERROR_INVALID_PARAMETER);
        EXPECT_EQ(system_category().message(5), "Unknown error (5)");
    }
}

// Buffer forms at sizes 0, 1 and a few bytes, for every category.
TEST(MessageBuffers, SmallSizes) {
    struct Case {
        quelm::system::error_category const* category;
        int value;
        char const* want_in_5;  // what a 5-byte buffer holds
    };
    // Five bytes hold four characters and the terminator. The generic text is simply cut, "No such
    // file or directory" to "No s", whereas the system category turns to "Unknown error (5)" and
    // cuts that.
    const Case cases[] = {
        // The system text does not fit: the fallback text, cut.
        {&system_category(), 5, "Unkn"},
        {&generic_category(), ENOENT, "No s"},
        {&interop_category(), 7, "Unkn"},
    };
    for (auto const& c : cases) {
        // Larger than the five bytes offered below, so a write past the stated size lands in a
        // byte the test can inspect.
        char buffer[8];
        std::memset(buffer, 'x', sizeof buffer);
        // Even at size 0 the call returns the buffer, but it may not write so much as a
        // terminator.
        EXPECT_EQ(c.category->message(c.value, buffer, 0), buffer);
        EXPECT_EQ(buffer[0], 'x') << c.category->name() << ": size 0 leaves the buffer";
        // One byte has room only for the terminator, so the result is an empty string.
        EXPECT_STREQ(c.category->message(c.value, buffer, 1), "") << c.category->name();
        // Refilled because the size 1 call has written to the buffer.
        std::memset(buffer, 'x', sizeof buffer);
        EXPECT_STREQ(c.category->message(c.value, buffer, 5), c.want_in_5) << c.category->name();
        EXPECT_EQ(buffer[5], 'x') << c.category->name() << ": wrote past the size";
    }
}

// The returned pointer need not be the buffer: for an unknown value it leads to a constant text
// and the buffer stays as it was. Callers must therefore read the result and not their buffer.
TEST(MessageBuffers, GenericUnknownReturnsTheConstantText) {
    char buffer[32] = "untouched";
    char const* text = generic_category().message(100000, buffer, sizeof buffer);
    EXPECT_STREQ(text, "Unknown error");
    EXPECT_NE(text, buffer);
    EXPECT_STREQ(buffer, "untouched");
    EXPECT_EQ(generic_category().message(100000), "Unknown error");
    EXPECT_EQ(generic_category().message(ENOENT), "No such file or directory");
}

TEST(MessageBuffers, InteropTexts) {
    EXPECT_EQ(interop_category().message(-3), "Unknown interop error -3");
    EXPECT_STREQ(interop_category().name(), "std:unknown");
}

TEST(SystemError, ComposesPrefixAndCodeText) {
    system_error e(6, system_category(), "chrono::thread_clock");
    EXPECT_EQ(std::string(e.what()),
              "chrono::thread_clock: " + system_category().message(6) + " [system:6]");
    EXPECT_EQ(e.code(), error_code(6, system_category()));
    // The separator is added even when the prefix is empty, so the text starts with ": ".
    system_error empty(error_code(ENOENT, generic_category()), std::string());
    EXPECT_EQ(std::string(empty.what()).substr(0, 2), ": ");
    // The cast selects the char const* constructor; the exception comes from making a std::string
    // of the null pointer while the text is composed, before any object exists.
    EXPECT_THROW(system_error(error_code(), static_cast<char const*>(nullptr)), std::logic_error);
}

// Handlers for the standard base class must catch it and still see the composed text.
TEST(SystemError, IsCaughtAsRuntimeError) {
    try {
        throw system_error(error_code(5, system_category()), "open");
    } catch (std::runtime_error const& e) {
        // Searching backwards from position 0 can match only at the start, so a result of 0 means
        // that the text begins with the prefix.
        EXPECT_EQ(std::string(e.what()).rfind("open: ", 0), 0u);
    }
}
