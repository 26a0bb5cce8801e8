/*
 * Tests conversion between bytes and wide strings in both directions. The ANSI page is expected to
 * be UTF-8 with an escape for each undecodable byte, so that narrow text survives a round trip,
 * while other pages follow their own encodings and flag rules. Two helpers run the usual pair of
 * calls, one to size and one to fill, and the remaining tests call the functions directly to pin
 * down return counts, last-error values and lead bytes.
 */
#include <gtest/gtest.h>

#include <functional>
#include <utility>
#include <vector>
#include <string>

#include <quelm/win32/code_page_conversion.hpp>
#include <quelm/win32/errors.hpp>
#include <quelm/win32/testing.hpp>

using namespace quelm::win32;

namespace {

// The sizing call and the filling call must agree on the length, which every test using this
// helper checks along the way.
std::wstring to_wide(std::string const& bytes, DWORD flags = 0) {
    std::size_t need = MultiByteToWideChar(CP_ACP, flags, bytes.data(), bytes.size(), nullptr, 0);
    std::wstring wide(need, L'\0');
    std::size_t got = MultiByteToWideChar(CP_ACP, flags, bytes.data(), bytes.size(), &wide[0],
                                          wide.size());
    EXPECT_EQ(got, need);
    return wide;
}

// Only the filling call receives `used_default`; the sizing call passes null for it.
std::string to_narrow(std::wstring const& wide, BOOL* used_default = nullptr) {
    std::size_t need = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), wide.size(),
                                           nullptr, 0, nullptr, nullptr);
    std::string bytes(need, '\0');
    std::size_t got = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), wide.size(),
                                          &bytes[0], bytes.size(), nullptr, used_default);
    EXPECT_EQ(got, need);
    return bytes;
}

}  // namespace

TEST(CodePages, FileApisUseTheAnsiCodePage) { EXPECT_TRUE(AreFileApisANSI()); }

TEST(CodePages, AnsiIsUtf8WithByteEscapes) {
    struct Case {
        char const* bytes;
        wchar_t const* wide;
    };
    // A byte b that is not part of valid UTF-8 becomes U+DC00 + b, so 0xFF gives U+DCFF. The later
    // rows are a cut sequence, an overlong form, an encoded surrogate and a value above U+10FFFF,
    // each escaped byte by byte. In the last row the literal is split because the hex escape would
    // otherwise take in the "A".
    const Case cases[] = {
        {"abc", L"abc"},
        {"\xC3\xA9", L"\x00E9"},
        {"\xE2\x82\xAC", L"\x20AC"},
        {"\xF0\x9F\x98\x80", L"\x1F600"},
        {"\xFF", L"\xDCFF"},
        {"a\xC3", L"a\xDCC3"},
        {"\xC0\xAF", L"\xDCC0\xDCAF"},
        {"\xED\xA0\x80", L"\xDCED\xDCA0\xDC80"},
        {"\xF4\x90\x80\x80", L"\xDCF4\xDC90\xDC80\xDC80"},
        {"\xE2\x82" "A", L"\xDCE2\xDC82" L"A"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(to_wide(c.bytes), c.wide) << c.bytes;
        EXPECT_EQ(to_narrow(c.wide), c.bytes) << c.bytes;
    }
}

TEST(CodePages, EveryByteRoundTripsNarrowWideNarrow) {
    std::string bytes;
    // From 0x80 up, no byte here is followed by one that completes a sequence, so each needs an
    // escape. The bytes appended next add a valid pair and a lead byte cut off by the end.
    for (int b = 1; b < 256; ++b) bytes += static_cast<char>(b);
    bytes += "\xC3\xA9\xC3";
    EXPECT_EQ(to_narrow(to_wide(bytes)), bytes);
}

TEST(CodePages, CharactersWithoutBytesBecomeTheDefaultCharacter) {
    BOOL used = FALSE;
    // U+D800 is a surrogate but not one of the byte escapes, so it has no bytes to return to.
    EXPECT_EQ(to_narrow(L"a\xD800" L"b", &used), "a?b");
    EXPECT_TRUE(used);
    // One past the last code point, U+10FFFF; it fits because wchar_t has 32 bits here.
    EXPECT_EQ(to_narrow(std::wstring(1, static_cast<wchar_t>(0x110000)), &used), "?");
    // `used` is still TRUE from the call before, so this also shows that a clean conversion resets
    // it.
    EXPECT_EQ(to_narrow(L"ok", &used), "ok");
    EXPECT_FALSE(used);
    char out[8];
    // U+DC00 would stand for byte 0, but the escapes cover only undecodable bytes, so it is
    // treated as a character without bytes.
    std::wstring const lone = L"\xDC00";
    EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, lone.data(), 1, out, sizeof out, "#", nullptr), 1u);
    EXPECT_EQ(out[0], '#');
    EXPECT_EQ(WideCharToMultiByte(CP_ACP, WC_ERR_INVALID_CHARS, lone.data(), 1, out, sizeof out,
                                  nullptr, nullptr),
              0u);
    EXPECT_EQ(GetLastError(), ERROR_NO_UNICODE_TRANSLATION);
}

TEST(CodePages, ReportFailuresTheWindowsWay) {
    // Two elements are too few for the three letters of "abc", and for the euro sign, which takes
    // three bytes in UTF-8.
    wchar_t wide[2];
    char narrow[2];
    struct Case {
        char const* what;
        std::function<std::size_t()> call;
        DWORD error;
    };
    const Case cases[] = {
        {"output too small", [&] { return MultiByteToWideChar(CP_ACP, 0, "abc", 3, wide, 2); },
         ERROR_INSUFFICIENT_BUFFER},
        {"empty input", [&] { return MultiByteToWideChar(CP_ACP, 0, "", 0, wide, 2); },
         ERROR_INVALID_PARAMETER},
        {"unknown code page", [&] { return MultiByteToWideChar(12345, 0, "a", 1, wide, 2); },
         ERROR_INVALID_PARAMETER},
        {"unknown flag", [&] { return MultiByteToWideChar(CP_ACP, 0x100, "a", 1, wide, 2); },
         ERROR_INVALID_FLAGS},
        {"refused byte",
         [&] { return MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, "\xFF", 1, wide, 2); },
         ERROR_NO_UNICODE_TRANSLATION},
        {"narrow too small",
         [&] { return WideCharToMultiByte(CP_ACP, 0, L"\x20AC", 1, narrow, 2, nullptr, nullptr); },
         ERROR_INSUFFICIENT_BUFFER},
        {"UTF-8 with a default",
         [&] { return WideCharToMultiByte(CP_UTF8, 0, L"a", 1, narrow, 2, "?", nullptr); },
         ERROR_INVALID_PARAMETER},
        {"injected", [&] {
             // Lives inside the lambda, so the failure is armed only while this row's call runs.
             quelm::win32::testing::scoped_failure failure("MultiByteToWideChar", ERROR_OUTOFMEMORY);
             return MultiByteToWideChar(CP_ACP, 0, "a", 1, wide, 2);
         },
         ERROR_OUTOFMEMORY},
    };
    for (const auto& c : cases) {
        // Cleared first, so an error left by the previous row cannot pass for this one's.
        SetLastError(0);
        EXPECT_EQ(c.call(), 0u) << c.what;
        EXPECT_EQ(GetLastError(), c.error) << c.what;
    }
}

TEST(CodePages, NulTerminatedInputCountsTheNul) {
    wchar_t wide[8];
    // Two letters and the terminator make 3; below, the two bytes of U+00E9 and the terminator do
    // too.
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "ab", use_nul_terminator, wide, 8), 3u);
    EXPECT_EQ(std::wstring(wide), L"ab");
    char narrow[8];
    EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, L"\x00E9", use_nul_terminator, narrow, 8, nullptr,
                                  nullptr),
              3u);
    EXPECT_EQ(std::string(narrow), "\xC3\xA9");
}

TEST(CodePages, OtherInstalledPagesGoThroughTheirEncodings) {
    struct Case {
        char const* what;
        UINT code_page;
        DWORD flags;
        std::string bytes;
        std::wstring wide;  // empty: fails with `error`
        DWORD error;
    };
    // Byte 0x81 is unassigned in 1252: strict conversion refuses it, lenient conversion gives
    // U+FFFD. Page 50220 switches character sets by escape sequences, so its last row spends eight
    // bytes on one character, the same one that 932 writes as 93 FA.
    const Case cases[] = {
        {"1252 euro", 1252, MB_ERR_INVALID_CHARS, "a\x80", L"a\x20AC", 0},
        {"1252 hole, strict", 1252, MB_ERR_INVALID_CHARS, "\x81", L"", ERROR_NO_UNICODE_TRANSLATION},
        {"1252 hole, lenient", 1252, 0, "\x81z", L"\xFFFDz", 0},
        {"932 two bytes", 932, MB_ERR_INVALID_CHARS, "A\x93\xFA", L"A\x65E5", 0},
        {"932 cut lead", 932, MB_ERR_INVALID_CHARS, "A\x93", L"", ERROR_NO_UNICODE_TRANSLATION},
        {"50220 takes no flags", 50220, MB_ERR_INVALID_CHARS, "a", L"", ERROR_INVALID_FLAGS},
        {"50220 without flags", 50220, 0, "\x1B$BF|\x1B(B", L"\x65E5", 0},
    };
    for (auto const& c : cases) {
        wchar_t out[16];
        SetLastError(0);
        std::size_t const n =
            MultiByteToWideChar(c.code_page, c.flags, c.bytes.data(), c.bytes.size(), out, 16);
        if (c.wide.empty()) {
            EXPECT_EQ(n, 0u) << c.what;
            EXPECT_EQ(GetLastError(), c.error) << c.what;
        } else {
            EXPECT_EQ(std::wstring(out, n), c.wide) << c.what;
            // A sizing call with no buffer must report the same count as the real conversion.
            EXPECT_EQ(MultiByteToWideChar(c.code_page, c.flags, c.bytes.data(), c.bytes.size(),
                                          nullptr, 0),
                      n)
                << c.what;
        }
    }
}

TEST(CodePages, CharactersAnIconvPageLacksTakeTheDefault) {
    // U+E0001 is a tag character, which iconv would drop without a word.
    std::wstring const wide = {L'a', 0x4E2D, L'b', 0xE0001, L'c'};
    char out[16];
    BOOL used = FALSE;
    // The default character is itself a NUL, so the result holds NULs inside it and is compared by
    // explicit length.
    char const nul[2] = {0, 0};
    std::size_t const n =
        WideCharToMultiByte(1252, 0, wide.data(), wide.size(), out, sizeof out, nul, &used);
    EXPECT_EQ(std::string(out, n), std::string("a\0b\0c", 5));
    EXPECT_TRUE(used);
    // A successful conversion must set `used` back to FALSE.
    EXPECT_EQ(WideCharToMultiByte(932, 0, L"\x65E5", 1, out, sizeof out, nullptr, &used), 2u);
    EXPECT_EQ(std::string(out, 2), "\x93\xFA");
    EXPECT_FALSE(used);
    SetLastError(0);
    // The letter would convert without trouble; it is the flag that this page does not accept.
    EXPECT_EQ(WideCharToMultiByte(1252, WC_ERR_INVALID_CHARS, L"a", 1, out, sizeof out, nullptr,
                                  nullptr),
              0u);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_FLAGS);
    SetLastError(0);
    // Page 65000 refuses a default character, even when the text would not need one.
    EXPECT_EQ(WideCharToMultiByte(65000, 0, L"a", 1, out, sizeof out, nul, nullptr), 0u);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST(CodePages, LeadBytesAreThoseOfTwoByteCharacters) {
    struct Case { UINT code_page; BYTE byte; BOOL want; };
    // The same byte can differ by page: 0x93 leads a pair in 932 but is a whole character in 1252.
    // In 932, 0xB1 is a one-byte katakana. UTF-8 lead bytes and the 50220 escape do not count as
    // lead bytes.
    const Case cases[] = {
        {932, 0x93, TRUE}, {932, 'A', FALSE}, {932, 0xB1, FALSE}, {936, 0xD6, TRUE},
        {1252, 0x93, FALSE}, {CP_UTF8, 0xE2, FALSE}, {50220, 0x1B, FALSE},
    };
    for (auto const& c : cases)
        EXPECT_EQ(IsDBCSLeadByteEx(c.code_page, c.byte), c.want)
            << c.code_page << " " << int(c.byte);
    // The declared ranges, rows without characters included (932's 0x85,
    // 0x86, 0xEB, 0xEC and 0xEF take trail bytes as well).
    struct Ranges { UINT code_page; std::vector<std::pair<int, int>> leads; };
    const Ranges declared[] = {
        {932, {{0x81, 0x9F}, {0xE0, 0xFC}}},
        {936, {{0x81, 0xFE}}},
        {949, {{0x81, 0xFE}}},
        {950, {{0x81, 0xFE}}},
        {1361, {{0x84, 0xD3}, {0xD8, 0xDE}, {0xE0, 0xF9}}},
    };
    // Tries all 256 byte values on each page, so both ends of every range and the gaps between
    // ranges are checked.
    for (auto const& d : declared)
        for (int b = 0; b < 256; ++b) {
            bool lead = false;
            for (auto const& [first, last] : d.leads) lead = lead || (b >= first && b <= last);
            EXPECT_EQ(IsDBCSLeadByteEx(d.code_page, static_cast<BYTE>(b)), lead ? TRUE : FALSE)
                << d.code_page << " " << std::hex << b;
        }
    SetLastError(0);
    // An unknown page also answers FALSE; only the last error tells it from an ordinary byte.
    EXPECT_FALSE(IsDBCSLeadByteEx(12345, 0x93));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}
