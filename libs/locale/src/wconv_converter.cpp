/*
 * Converts text between Windows code pages, with wide text as the middle step. The convert()
 * methods send UTF-8 to the UTF helpers and other pages to the code-page functions, which first
 * ask the system for the size and then fill a buffer of that size. When a page refuses a whole
 * text, decoding under skip starts again character by character, while encoding relies on a
 * substitute character that can be found and removed afterwards. Failures surface as
 * conversion_error.
 */
#include <algorithm>
#include <cstdint>
#include <limits>

#include <quelm/win32/code_page_conversion.hpp>
#include <quelm/win32/errors.hpp>

#include "conv_utf.hpp"
#include "wconv_converter.hpp"

namespace quelm::locale::conv::impl {

namespace win32 = quelm::win32;

namespace {

// Longest source handed to the code-page calls, 2147483647 units; longer text is refused with
// conversion_error before any call.
constexpr std::size_t int_max = static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max());

// The code pages whose calls take no flags and no substitution character.
bool is_utf7_or_utf8(int code_page) { return code_page == 65000 || code_page == cp_utf8; }

}  // namespace

void codepage_to_utf16(int code_page, char const* begin, char const* end, bool skip,
                       std::vector<wchar_t>& out) {
    out.clear();
    if (begin == end) return;
    auto const length = static_cast<std::size_t>(end - begin);
    if (length > int_max) throw conversion_error();
    auto const cp = static_cast<win32::UINT>(code_page);
    win32::DWORD flags = win32::MB_ERR_INVALID_CHARS;
    std::size_t n = win32::MultiByteToWideChar(cp, flags, begin, length, nullptr, 0);
    // Some code pages refuse MB_ERR_INVALID_CHARS itself. The flags stay 0 for the filling call
    // below, so that both calls work under the same rules and agree on the size.
    if (n == 0 && win32::GetLastError() == win32::ERROR_INVALID_FLAGS) {
        flags = 0;
        n = win32::MultiByteToWideChar(cp, flags, begin, length, nullptr, 0);
    }
    // The input is not empty here, so a size of 0 is a failure and not an empty result.
    if (n == 0) {
        if (!skip) throw conversion_error();
        codepage_to_utf16_lenient(code_page, begin, end, out);
        return;
    }
    out.resize(n);
    if (win32::MultiByteToWideChar(cp, flags, begin, length, out.data(), n) == 0)
        throw conversion_error();
}

// Walks the text one character at a time, taking two bytes after a DBCS lead byte and one
// otherwise. In code page 932 the bytes 41 82 A0 make one step of length 1 and one of length 2.
void codepage_to_utf16_lenient(int code_page, char const* begin, char const* end,
                               std::vector<wchar_t>& out) {
    auto const cp = static_cast<win32::UINT>(code_page);
    out.clear();
    out.reserve(static_cast<std::size_t>(end - begin));
    win32::DWORD flags = win32::MB_ERR_INVALID_CHARS;
    while (begin != end) {
        std::size_t length = 1;
        if (win32::IsDBCSLeadByteEx(cp, static_cast<win32::BYTE>(*begin))) {
            if (end - begin < 2) break;  // a lead byte at the end is dropped
            length = 2;
        }
        wchar_t buffer[4];
        std::size_t r = win32::MultiByteToWideChar(cp, flags, begin, length, buffer, 4);
        // Clearing the flags lasts for the rest of the loop, so the refused call is repeated for
        // one character at most.
        if (r == 0 && flags != 0 && win32::GetLastError() == win32::ERROR_INVALID_FLAGS) {
            flags = 0;
            r = win32::MultiByteToWideChar(cp, flags, begin, length, buffer, 4);
        }
        // A failed character has r == 0 and inserts nothing, yet begin still moves past it. That
        // drops the character and keeps the loop from standing still.
        out.insert(out.end(), buffer, buffer + r);
        begin += length;
    }
}

// Expects a piece without NUL units, as utf16_to_codepage() cuts them. The system writes NUL for a
// character the page lacks, so a NUL in the result can then only be a substitute: 'a', unmappable,
// 'b' becomes 61 00 62, and under skip 61 62.
void utf16_piece_to_codepage(int code_page, wchar_t const* begin, wchar_t const* end, bool skip,
                             std::vector<char>& out) {
    out.clear();
    if (begin == end) return;
    auto const length = static_cast<std::size_t>(end - begin);
    if (length > int_max) throw conversion_error();
    auto const cp = static_cast<win32::UINT>(code_page);
    char const substitute[2] = {0, 0};
    win32::BOOL substituted = win32::FALSE;
    char const* subst = substitute;
    win32::BOOL* flag = &substituted;
    if (is_utf7_or_utf8(code_page)) {
        subst = nullptr;
        flag = nullptr;
    }
    std::size_t n = win32::WideCharToMultiByte(cp, 0, begin, length, nullptr, 0, subst, flag);
    // Other pages may refuse the substitute and the flag too. Both pointers are cleared for the
    // sizing and the filling call alike.
    if (n == 0 && flag != nullptr && win32::GetLastError() == win32::ERROR_INVALID_PARAMETER) {
        subst = nullptr;
        flag = nullptr;
        n = win32::WideCharToMultiByte(cp, 0, begin, length, nullptr, 0, subst, flag);
    }
    if (n == 0) throw conversion_error();
    out.resize(n);
    if (win32::WideCharToMultiByte(cp, 0, begin, length, out.data(), n, subst, flag) == 0)
        throw conversion_error();
    if (substituted != win32::FALSE) {
        if (!skip) throw conversion_error();
        out.erase(std::remove(out.begin(), out.end(), '\0'), out.end());
    }
}

// Cuts the text at its NUL units, converts the pieces between them and puts the NULs back by hand,
// which keeps real NULs apart from substitutes. L"a\0b" gives "a", a NUL byte, then "b"; after a
// trailing NUL the last piece is empty and adds nothing.
void utf16_to_codepage(int code_page, wchar_t const* begin, wchar_t const* end, bool skip,
                       std::vector<char>& out) {
    out.clear();
    if (begin == end) return;
    out.reserve(static_cast<std::size_t>(end - begin));
    std::vector<char> piece;
    for (;;) {
        wchar_t const* const nul = std::find(begin, end, L'\0');
        utf16_piece_to_codepage(code_page, begin, nul, skip, piece);
        out.insert(out.end(), piece.begin(), piece.end());
        if (nul == end) break;
        out.push_back('\0');
        begin = nul + 1;
    }
}

std::string wconv_between::convert(char const* begin, char const* end) {
    // UTF-8 on both sides needs neither wide text nor a code-page call, but still passes through
    // the helper so that bad input is handled as how_ asks.
    if (source_ == cp_utf8 && target_ == cp_utf8)
        return locale::detail::utf::utf8_to_utf8<conversion_error>(begin, end, how_ == stop);
    bool const skip_bad = how_ == skip;
    std::wstring wide;
    if (source_ == cp_utf8) {
        wide = convert_utf(begin, end, how_);
    } else {
        std::vector<wchar_t> units;
        codepage_to_utf16(source_, begin, end, skip_bad, units);
        wide.assign(units.begin(), units.end());
    }
    if (wide.empty()) return std::string();
    if (target_ == cp_utf8) return convert_utf(wide.data(), wide.data() + wide.size(), how_);
    std::vector<char> bytes;
    utf16_to_codepage(target_, wide.data(), wide.data() + wide.size(), skip_bad, bytes);
    return std::string(bytes.begin(), bytes.end());
}

std::wstring wconv_to_utf<wchar_t>::convert(char const* begin, char const* end) {
    if (code_page_ == cp_utf8) return convert_utf(begin, end, how_);
    std::vector<wchar_t> units;
    codepage_to_utf16(code_page_, begin, end, how_ == skip, units);
    return std::wstring(units.begin(), units.end());
}

std::string wconv_from_utf<wchar_t>::convert(wchar_t const* begin, wchar_t const* end) {
    if (code_page_ == cp_utf8) return convert_utf(begin, end, how_);
    auto const valid = [](wchar_t c) {
        return locale::detail::utf::is_valid_code_point(static_cast<char32_t>(c));
    };
    std::vector<char> bytes;
    // utf16_to_codepage() expects valid code points. Valid text goes straight through without a
    // copy; otherwise stop throws, and the other methods first filter out units such as a lone
    // 0xD800.
    if (std::all_of(begin, end, valid)) {
        utf16_to_codepage(code_page_, begin, end, how_ == skip, bytes);
        return std::string(bytes.begin(), bytes.end());
    }
    if (how_ == stop) throw conversion_error();
    std::wstring filtered;
    filtered.reserve(static_cast<std::size_t>(end - begin));
    std::copy_if(begin, end, std::back_inserter(filtered), valid);
    if (filtered.empty()) return std::string();
    utf16_to_codepage(code_page_, filtered.data(), filtered.data() + filtered.size(), how_ == skip,
                      bytes);
    return std::string(bytes.begin(), bytes.end());
}

}  // namespace quelm::locale::conv::impl
