/*
 * Checks path conversion between Windows wide text and POSIX bytes in both directions, along with
 * lexical full-path resolution, by comparing tables of inputs with exact results. Whole paths go
 * through translate_path, windows_path_from_posix and full_path_name, single names through
 * escape_kernel_name and its inverse. The two groups share one escape scheme: a byte that is not
 * valid UTF-8 travels as U+DC00 plus its value, and a colon or backslash inside a name as U+F03A
 * or U+F05C. No test here creates a file, so the results depend on the text alone.
 */
#include <gtest/gtest.h>

#include <string>

#include <quelm/win32/errors.hpp>
#include <quelm/win32/path_translation.hpp>

using namespace quelm::win32;

namespace {

// "ok <posix>" or "error <number>": one line states a whole outcome.
std::string translated(std::wstring const& windows) {
    std::string posix;
    DWORD e = translate_path(windows, posix);
    // The path is shown only on success, so an error case compares the number alone and claims
    // nothing about what posix then holds.
    return e == ERROR_SUCCESS ? "ok " + posix : "error " + std::to_string(e);
}

// Gives the 254 bytes from 1 to 255 without '/', since zero and slash are the two bytes a POSIX
// file name cannot contain.
std::string all_bytes() {
    std::string bytes;
    // The counter is an int because an unsigned char could never reach 256 and the loop would not
    // end.
    for (int b = 1; b < 256; ++b)
        if (b != '/') bytes += static_cast<char>(b);
    return bytes;
}

}  // namespace

TEST(TranslatePath, MapsEveryWindowsFormOntoThePosixTree) {
    struct Case {
        wchar_t const* windows;
        char const* want;
    };
    // The numbers are Win32 codes: 3 is ERROR_PATH_NOT_FOUND, 53 ERROR_BAD_NETPATH and 123
    // ERROR_INVALID_NAME. `..` is resolved on the text, so C:\link\..\x gives /x even if link
    // points elsewhere; it stops at the root of an absolute path but is kept at the front of a
    // relative one. C:x drops its drive and stays relative.
    const Case cases[] = {
        {L"C:\\a\\b", "ok /a/b"},
        {L"c:\\a\\b", "ok /a/b"},
        {L"\\a\\b", "ok /a/b"},
        {L"/a/b", "ok /a/b"},
        {L"\\\\?\\C:\\a\\b", "ok /a/b"},
        {L"\\??\\C:\\a\\b", "ok /a/b"},
        {L"\\\\.\\C:\\a\\b", "ok /a/b"},
        {L"C:x", "ok x"},
        {L"C:", "ok ."},
        {L"a\\b", "ok a/b"},
        {L"C:\\", "ok /"},
        {L"C:\\a\\", "ok /a/"},
        // Win32 normalisation before the kernel sees the path.
        {L"C:\\link\\..\\x", "ok /x"},
        {L"C:\\a\\.\\\\b\\", "ok /a/b/"},
        {L"C:\\..\\..\\etc", "ok /etc"},
        {L"\\\\.\\C:\\..\\x", "ok /x"},
        {L"a\\..\\..\\b", "ok ../b"},
        {L"a\\..", "ok ."},
        {L"C:..\\x", "ok ../x"},
        // Verbatim paths are taken as written.
        {L"\\\\?\\C:\\a/b", "error 123"},
        {L"\\\\?\\C:\\a\\..\\b", "error 123"},
        {L"\\\\?\\C:\\a\\.", "error 123"},
        {L"\\\\?\\C:\\a\\\\b", "error 123"},
        {L"\\\\?\\C:x", "error 123"},
        // Roots this machine does not have.
        {L"D:\\x", "error 3"},
        {L"d:x", "error 3"},
        {L"\\\\srv\\sh", "error 53"},
        {L"//tmp/x", "error 53"},
        {L"\\\\?\\UNC\\srv\\sh", "error 53"},
        {L"\\\\?\\unc\\srv\\sh", "error 53"},
        {L"\\\\?\\GLOBALROOT\\Device\\x", "error 3"},
        {L"\\\\?\\Volume{0}\\x", "error 3"},
        {L"\\\\.\\pipe\\x", "error 3"},
        {L"\\\\?\\D:\\x", "error 3"},
        {L"", "error 3"},
        // Names the kernel cannot be given.
        {L"C:\\a:b", "error 123"},
        {L"C:\\a\xD800", "error 123"},
        {L"C:\\a\\\xDC41", "error 123"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(translated(c.windows), c.want) << "path " << std::wstring(c.windows).size();
    // The explicit length of 6 carries the zero character into the string; without it the
    // constructor would stop there and test plain C:\a.
    EXPECT_EQ(translated(std::wstring(L"C:\\a\0b", 6)), "error 123");
}

TEST(TranslatePath, DecodesEscapedNames) {
    EXPECT_EQ(translated(L"C:\\d\\c\xF03Apasswd"), "ok /d/c:passwd");
    // The backslash made from U+F05C belongs to the name, so `..` is no parent step here; read as
    // a separator it would give /x.
    EXPECT_EQ(translated(L"C:\\d\\..\xF05Cx"), "ok /d/..\\x");
    EXPECT_EQ(translated(L"C:\\d\\\xDCFF"), "ok /d/\xFF");
    // The bytes EF 81 9C are also the UTF-8 form of U+F05C. Escaped one by one they must come back
    // as three bytes, not as a backslash.
    EXPECT_EQ(translated(L"C:\\d\\\xDCEF\xDC81\xDC9C"), "ok /d/\xEF\x81\x9C");
    EXPECT_EQ(translated(L"C:\\d\\\x00E9"), "ok /d/\xC3\xA9");
}

TEST(KernelNameEscapes, EscapeWhatWouldChangeAJoinedPath) {
    struct Case {
        char const* kernel;
        wchar_t const* wide;
    };
    // A name holding a real U+F03A or U+F05C would look like an escaped colon or backslash, so its
    // three bytes are escaped singly instead. The literal with `etc` is split in two because a hex
    // escape would otherwise swallow the `e` as another digit.
    const Case cases[] = {
        {"plain.txt", L"plain.txt"},
        {"c:passwd", L"c\xF03Apasswd"},
        {"..\\x", L"..\xF05Cx"},
        {"\\etc\\passwd", L"\xF05C" L"etc\xF05Cpasswd"},
        {"\xFF", L"\xDCFF"},
        {"a\xC3", L"a\xDCC3"},
        {"\xC0\xAF", L"\xDCC0\xDCAF"},           // overlong '/' stays bytes
        {"\xED\xA0\x80", L"\xDCED\xDCA0\xDC80"},  // an encoded surrogate
        {"\xEF\x80\xBA", L"\xDCEF\xDC80\xDCBA"},  // a real U+F03A
        {"\xEF\x81\x9C", L"\xDCEF\xDC81\xDC9C"},  // a real U+F05C
        {"\xF0\x9F\x98\x80", L"\x1F600"},
        {"\xC3\xA9", L"\x00E9"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(escape_kernel_name(c.kernel), c.wide) << c.kernel;
        std::string back;
        // Getting the same bytes back shows that no two names in the table share a wide form.
        ASSERT_TRUE(unescape_kernel_name(c.wide, back)) << c.kernel;
        EXPECT_EQ(back, c.kernel);
    }
}

TEST(KernelNameEscapes, EveryByteStringRoundTrips) {
    std::string const bytes = all_bytes();
    // Every byte alone, every pair of bytes, and the whole range in one name.
    for (char a : bytes) {
        for (char b : bytes) {
            std::string const name{a, b};
            std::string back;
            // An assertion ends the test at the first bad pair, where an expectation could report
            // up to 254 * 254 = 64516 failures.
            ASSERT_TRUE(unescape_kernel_name(escape_kernel_name(name), back));
            ASSERT_EQ(back, name);
        }
    }
    std::string back;
    // In ascending order no lead byte is followed by a continuation byte, so the bytes from 0x80
    // up are invalid UTF-8 here, while the pairs above also form valid two-byte characters.
    ASSERT_TRUE(unescape_kernel_name(escape_kernel_name(bytes), back));
    EXPECT_EQ(back, bytes);
}

TEST(KernelNameEscapes, EscapedNamesRoundTripTheOtherWay) {
    wchar_t const* const names[] = {
        L"a\xF05C" L"b", L"\xF03A", L"\xDCFF\xDC80", L"\xDCEF\xDC80\xDCBA", L"\x10FFFF", L"\xFFFD",
    };
    for (wchar_t const* name : names) {
        std::string bytes;
        ASSERT_TRUE(unescape_kernel_name(name, bytes));
        EXPECT_EQ(escape_kernel_name(bytes), name);
    }
}

// Separators and colons must arrive escaped, and U+DC7F and U+DD00 lie just outside the byte
// escapes U+DC80 to U+DCFF. A refusal leaves the output string as it was.
TEST(KernelNameEscapes, RefuseWhatNoKernelNameHolds) {
    wchar_t const* const names[] = {L"a/b", L"a\\b", L"a:b", L"\xD800", L"\xDC7F", L"\xDD00"};
    for (wchar_t const* name : names) {
        std::string bytes = "kept";
        EXPECT_FALSE(unescape_kernel_name(name, bytes));
        EXPECT_EQ(bytes, "kept");
    }
    std::string bytes;
    EXPECT_FALSE(unescape_kernel_name(std::wstring(1, L'\0'), bytes));
    // 0x110000 is one past the last Unicode code point; it fits because wchar_t has 32 bits on
    // this platform.
    EXPECT_FALSE(unescape_kernel_name(std::wstring(1, static_cast<wchar_t>(0x110000)), bytes));
}

TEST(WindowsPathFromPosix, GivesTheCDriveFormWithEscapedNames) {
    struct Case {
        char const* posix;
        wchar_t const* want;
    };
    // Runs of slashes fold into one and a trailing slash survives, so //a///b/ becomes C:\a\b\.
    // Only a path with a leading slash gets the drive; a relative or empty one stays without it.
    const Case cases[] = {
        {"/", L"C:\\"},
        {"/a/b", L"C:\\a\\b"},
        {"//a///b/", L"C:\\a\\b\\"},
        {"/d/c:x", L"C:\\d\\c\xF03Ax"},
        {"/d/\xFF", L"C:\\d\\\xDCFF"},
        {"a/b", L"a\\b"},
        {"", L""},
    };
    for (const auto& c : cases) EXPECT_EQ(windows_path_from_posix(c.posix), c.want) << c.posix;
}

TEST(FullPathName, ResolvesLexicallyAgainstTheCurrentDirectory) {
    struct Case {
        wchar_t const* path;
        wchar_t const* want;
    };
    std::wstring const cwd = L"C:\\work\\dir";
    const Case cases[] = {
        {L"x", L"C:\\work\\dir\\x"},
        {L"..\\..\\..\\x", L"C:\\x"},
        {L"C:x", L"C:\\work\\dir\\x"},
        {L"c:x\\", L"C:\\work\\dir\\x\\"},
        {L"\\x", L"C:\\x"},
        {L"/x/./y/../z", L"C:\\x\\z"},
        {L"D:\\x\\..\\y", L"D:\\y"},
        {L"D:x", L"D:\\x"},
        {L"C:\\", L"C:\\"},
        {L"C:\\a\\..", L"C:\\"},
        {L"\\\\?\\C:\\a\\..\\b", L"\\\\?\\C:\\a\\..\\b"},
        {L"\\\\.\\C:\\a\\..\\b", L"\\\\.\\C:\\b"},
        {L"\\\\srv\\share\\a\\..\\b", L"\\\\srv\\share\\b"},
        {L"\\\\srv\\share\\..", L"\\\\srv\\share\\"},
        {L"\\\\srv", L"\\\\srv"},
        {L".", L"C:\\work\\dir"},
    };
    for (const auto& c : cases) {
        std::wstring full;
        ASSERT_EQ(full_path_name(c.path, cwd, full), ERROR_SUCCESS);
        EXPECT_EQ(full, c.want) << "input length " << std::wstring(c.path).size();
    }
    std::wstring full = L"kept";
    // An empty path is ERROR_INVALID_NAME here, whereas translate_path answers 3 for the same
    // input.
    EXPECT_EQ(full_path_name(L"", cwd, full), ERROR_INVALID_NAME);
    EXPECT_EQ(full, L"kept");
}
