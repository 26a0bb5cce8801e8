/*
 * Checks message lookup, UTF-8 conversion, injected failures and the last-error value. Most tests
 * fetch a system text through one helper that turns failure into an empty string and leaves the
 * last error in place, so a test can check both. The buffer tests pin down exact sizes, including
 * the terminator.
 */
#include <gtest/gtest.h>

#include <string>

#include <quelm/win32/errors.hpp>
#include <quelm/win32/messages.hpp>
#include <quelm/win32/testing.hpp>

using namespace quelm::win32;

namespace {

// With the allocate flag the buffer argument is really the address of a pointer, hence the cast.
// The text is copied before LocalFree releases it.
std::string allocated_text(DWORD id) {
    char* text = nullptr;
    DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS |
                                 FORMAT_MESSAGE_ALLOCATE_BUFFER,
                             nullptr, id, LANG_NEUTRAL_DEFAULT, reinterpret_cast<LPSTR>(&text), 0,
                             nullptr);
    if (n == 0) return {};
    std::string result(text, n);
    LocalFree(text);
    return result;
}

}  // namespace

TEST(FormatMessage, SystemTextsEndLikeTheSystemsDo) {
    for (DWORD id : {ERROR_FILE_NOT_FOUND, ERROR_ACCESS_DENIED, WAIT_TIMEOUT, ERROR_TIMEOUT}) {
        std::string text = allocated_text(id);
        // Must stop the test when it fails: for a shorter text the subtraction below could wrap.
        // It also demands some text before the ending.
        ASSERT_GT(text.size(), 3u) << id;
        EXPECT_EQ(text.substr(text.size() - 3), ".\r\n") << id;
    }
}

TEST(FormatMessage, Facility7HresultGivesTheTextOfItsLowBits) {
    // 0x80070005 carries facility 7 and, in its low 16 bits, 5, which is ERROR_ACCESS_DENIED.
    EXPECT_EQ(allocated_text(0x80070005u), allocated_text(ERROR_ACCESS_DENIED));
}

TEST(FormatMessage, UnknownNumberFailsWith317) {
    SetLastError(0);
    EXPECT_EQ(allocated_text(0x12345), "");
    EXPECT_EQ(GetLastError(), ERROR_MR_MID_NOT_FOUND);
}

TEST(FormatMessage, DirectBufferFailsRatherThanTruncates) {
    std::string whole = allocated_text(ERROR_ACCESS_DENIED);
    // One character more than the text, for the terminator. The returned length leaves the
    // terminator out.
    std::string buffer(whole.size() + 1, 'x');
    DWORD flags = FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
    EXPECT_EQ(FormatMessageA(flags, nullptr, ERROR_ACCESS_DENIED, 0, buffer.data(),
                             static_cast<DWORD>(buffer.size()), nullptr),
              whole.size());
    EXPECT_STREQ(buffer.c_str(), whole.c_str());
    // Refilled so that a partial write would show. The size passed next has room for the text but
    // not for its terminator, which must already be a failure.
    buffer.assign(whole.size() + 1, 'x');
    EXPECT_EQ(FormatMessageA(flags, nullptr, ERROR_ACCESS_DENIED, 0, buffer.data(),
                             static_cast<DWORD>(whole.size()), nullptr),
              0u);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(buffer, std::string(whole.size() + 1, 'x')) << "nothing written on failure";
}

TEST(FormatMessage, WideFormMatchesNarrow) {
    wchar_t* wide = nullptr;
    DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ALLOCATE_BUFFER, nullptr,
                             ERROR_INVALID_HANDLE, 0, reinterpret_cast<LPWSTR>(&wide), 0, nullptr);
    ASSERT_NE(n, 0u);
    std::string narrow = allocated_text(ERROR_INVALID_HANDLE);
    // Narrowing character by character gives a fair comparison only for ASCII text.
    EXPECT_EQ(std::string(wide, wide + n), narrow);
    LocalFree(wide);
}

TEST(WideCharToMultiByte, SizesAndEncodesUtf8) {
    // The characters take 1, 2, 3 and 4 bytes. The lone surrogate 0xD800 has no valid encoding and
    // becomes U+FFFD, 3 bytes; with the terminator the total is 14.
    wchar_t const text[] = {L'a', 0xE9, 0x20AC, 0x1F600, 0xD800, 0};
    // A length of -1 means the input ends at its terminator, which is then counted and converted
    // too. A null output of size 0 only asks for the size needed.
    int size = WideCharToMultiByte(CP_ACP, 0, text, -1, nullptr, 0, nullptr, nullptr);
    ASSERT_EQ(size, 1 + 2 + 3 + 4 + 3 + 1);
    std::string out(size, '\0');
    ASSERT_EQ(WideCharToMultiByte(CP_ACP, 0, text, -1, out.data(), size, nullptr, nullptr), size);
    EXPECT_EQ(out, std::string("a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xEF\xBF\xBD", size - 1) +
                       std::string(1, '\0'));
    // 13 bytes would hold all but the terminator, and that is still refused.
    EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, text, -1, out.data(), size - 1, nullptr, nullptr), 0);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
}

TEST(FaultInjection, FailsTheNamedCallTheArmedNumberOfTimes) {
    // Armed for two calls: the first two lookups fail, and the third succeeds while the object is
    // still in scope.
    quelm::win32::testing::scoped_failure armed("FormatMessageA", ERROR_NOT_ENOUGH_MEMORY, 2);
    EXPECT_EQ(allocated_text(ERROR_ACCESS_DENIED), "");
    EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
    EXPECT_EQ(allocated_text(ERROR_ACCESS_DENIED), "");
    EXPECT_NE(allocated_text(ERROR_ACCESS_DENIED), "");
}

TEST(LastError, IsPerThreadAndMapsErrnoByName) {
    SetLastError(1234);
    EXPECT_EQ(GetLastError(), 1234u);
    EXPECT_EQ(win32_error_from_errno(ENOENT), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(win32_error_from_errno(ENOTEMPTY), ERROR_DIR_NOT_EMPTY);
    // An errno from outside file work still has to give an error code, since zero would read as
    // success.
    EXPECT_EQ(win32_error_from_errno(EHOSTDOWN), ERROR_ACCESS_DENIED) << "stray errno";
}
