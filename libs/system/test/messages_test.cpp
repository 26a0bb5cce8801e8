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

TEST(SystemToGeneric, MapsWindowsErrorsByName) {
    struct Case {
        int windows;
        int want;
    };
    const Case cases[] = {
        {0, 0},
        {2, ENOENT}, {3, ENOENT}, {53, ENOENT}, {123, ENOENT},
        {5, EACCES}, {32, EACCES}, {998, EACCES}, {10013, EACCES},
        {8, ENOMEM}, {14, ENOMEM},
        {80, EEXIST}, {183, EEXIST},
        {6, EINVAL}, {87, EINVAL}, {267, EINVAL},
        {111, ENAMETOOLONG}, {206, ENAMETOOLONG},
        {33, ENOLCK}, {1, ENOSYS}, {145, ENOTEMPTY},
        {17, EXDEV}, {109, EPIPE}, {112, ENOSPC},
        {995, ECANCELED}, {10061, ECONNREFUSED},
        {50, ENOTSUP}, {10045, EOPNOTSUPP},
        {121, ETIMEDOUT}, {258, ETIMEDOUT}, {1460, ETIMEDOUT}, {10060, ETIMEDOUT},
        {10035, EWOULDBLOCK},
        // Gaps: numbers the table does not list.
        {10044, -1}, {10064, -1}, {7, -1}, {4000, -1}, {INT_MAX, -1},
        // HRESULTs: facility 7 carries a Windows number in its low bits.
        {static_cast<int>(0x80070005u), EACCES},
        {static_cast<int>(0x80070002u), ENOENT},
        {static_cast<int>(0x80004005u), -1},  // facility 0
        {INT_MIN, -1},
        {-1, -1},
    };
    for (auto const& c : cases)
        EXPECT_EQ(system_to_generic_value(c.windows), c.want) << "Windows error " << c.windows;
}

TEST(SystemToGeneric, UnmappedHresultStaysInTheSystemCategory) {
    int hresult = static_cast<int>(0x80004005u);
    auto condition = system_category().default_error_condition(hresult);
    EXPECT_EQ(condition.value(), hresult);
    EXPECT_EQ(condition.category(), system_category());
}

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
    for (auto const& c : cases)
        EXPECT_EQ(std::string(c.text, trimmed_message_length(c.text, std::strlen(c.text))), c.want)
            << '"' << c.text << '"';
}

TEST(SystemMessage, IsTheSystemTextTrimmed) {
    char* raw = nullptr;
    ASSERT_NE(win32::FormatMessageA(win32::FORMAT_MESSAGE_FROM_SYSTEM |
                                        win32::FORMAT_MESSAGE_ALLOCATE_BUFFER,
                                    nullptr, 5, 0, reinterpret_cast<char*>(&raw), 0, nullptr),
              0u);
    std::string expected(raw);
    win32::LocalFree(raw);
    ASSERT_EQ(expected.substr(expected.size() - 3), ".\r\n");
    expected.resize(expected.size() - 3);
    EXPECT_EQ(system_category().message(5), expected);
    char buffer[256];
    EXPECT_STREQ(system_category().message(5, buffer, sizeof buffer), expected.c_str());
}

TEST(SystemMessage, UnknownNumbersAndFailuresGiveTheFallback) {
    EXPECT_EQ(system_category().message(0x7654321), "Unknown error (124076833)");
    {
        win32::testing::scoped_failure fail("FormatMessageW", win32::ERROR_NOT_ENOUGH_MEMORY);
        EXPECT_EQ(system_category().message(5), "Unknown error (5)");
    }
    {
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
    const Case cases[] = {
        // The system text does not fit: the fallback text, cut.
        {&system_category(), 5, "Unkn"},
        {&generic_category(), ENOENT, "No s"},
        {&interop_category(), 7, "Unkn"},
    };
    for (auto const& c : cases) {
        char buffer[8];
        std::memset(buffer, 'x', sizeof buffer);
        EXPECT_EQ(c.category->message(c.value, buffer, 0), buffer);
        EXPECT_EQ(buffer[0], 'x') << c.category->name() << ": size 0 leaves the buffer";
        EXPECT_STREQ(c.category->message(c.value, buffer, 1), "") << c.category->name();
        std::memset(buffer, 'x', sizeof buffer);
        EXPECT_STREQ(c.category->message(c.value, buffer, 5), c.want_in_5) << c.category->name();
        EXPECT_EQ(buffer[5], 'x') << c.category->name() << ": wrote past the size";
    }
}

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
    system_error empty(error_code(ENOENT, generic_category()), std::string());
    EXPECT_EQ(std::string(empty.what()).substr(0, 2), ": ");
    EXPECT_THROW(system_error(error_code(), static_cast<char const*>(nullptr)), std::logic_error);
}

TEST(SystemError, IsCaughtAsRuntimeError) {
    try {
        throw system_error(error_code(5, system_category()), "open");
    } catch (std::runtime_error const& e) {
        EXPECT_EQ(std::string(e.what()).rfind("open: ", 0), 0u);
    }
}
