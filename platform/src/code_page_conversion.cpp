/*
 * Converts text between code pages and wide strings, with sizes and error codes in the Windows
 * manner. The ANSI, OEM and thread pages are treated as UTF-8 and converted here, one wchar_t per
 * code point; other installed pages go to the iconv functions once the arguments are checked. Both
 * directions take an output length of 0 as a request for the size, and signal failure by returning
 * 0 with the last error set. Lead-byte queries use a fixed table first and an iconv probe for the
 * remaining pages.
 */
#include <cstring>
#include <cwchar>

#include <quelm/win32/code_page_conversion.hpp>
#include <quelm/win32/code_pages.hpp>
#include <quelm/win32/errors.hpp>

#include "code_page_iconv.hpp"
#include "escaped_utf8.hpp"
#include "failure.hpp"

namespace quelm::win32 {

namespace {

bool is_known_code_page(UINT code_page) noexcept {
    return code_page == CP_ACP || code_page == CP_OEMCP || code_page == CP_THREAD_ACP ||
           code_page == CP_UTF8;
}

// A page other than the UTF-8 ones, served by iconv.
bool is_iconv_code_page(UINT code_page) noexcept {
    return !is_known_code_page(code_page) && IsValidCodePage(code_page);
}

std::size_t fail_count(DWORD error) noexcept {
    SetLastError(error);
    return 0;
}

}  // namespace

BOOL AreFileApisANSI() noexcept { return TRUE; }

std::size_t MultiByteToWideChar(UINT code_page, DWORD flags, LPCSTR source,
                                std::size_t source_length, LPWSTR wide,
                                std::size_t wide_length) noexcept {
    if (DWORD e = detail::injected_failure("MultiByteToWideChar")) return fail_count(e);
    bool const by_iconv = is_iconv_code_page(code_page);
    // An empty source is refused, and a non-empty one yields at least one unit in the UTF-8 loop
    // below, so 0 is left to mean failure.
    if ((!by_iconv && !is_known_code_page(code_page)) || source == nullptr || source_length == 0 ||
        (wide == nullptr && wide_length != 0))
        return fail_count(ERROR_INVALID_PARAMETER);
    if ((flags & ~(MB_PRECOMPOSED | MB_ERR_INVALID_CHARS)) != 0)
        return fail_count(ERROR_INVALID_FLAGS);
    // strlen leaves the NUL out, so adding 1 makes it part of the converted text: abc counts as 4.
    if (source_length == use_nul_terminator) source_length = std::strlen(source) + 1;
    if (by_iconv)
        return detail::iconv_multi_byte_to_wide(code_page, flags, source, source_length, wide,
                                                wide_length);
    auto const* from = reinterpret_cast<unsigned char const*>(source);
    auto const* const end = from + source_length;
    std::size_t count = 0;
    while (from != end) {
        char32_t value;
        std::size_t length = detail::decode_utf8_sequence(from, end, value);
        if (length == 0) {
            if ((flags & MB_ERR_INVALID_CHARS) != 0) return fail_count(ERROR_NO_UNICODE_TRANSLATION);
            // A byte that starts no valid sequence becomes one escape unit, and decoding resumes
            // at the very next byte, so valid text after it is kept.
            value = detail::byte_escape(*from);
            length = 1;
        }
        if (wide_length != 0) {
            if (count == wide_length) return fail_count(ERROR_INSUFFICIENT_BUFFER);
            wide[count] = static_cast<wchar_t>(value);
        }
        ++count;
        from += length;
    }
    return count;
}

std::size_t WideCharToMultiByte(UINT code_page, DWORD flags, LPCWSTR source,
                                std::size_t source_length, LPSTR bytes, std::size_t bytes_length,
                                LPCSTR default_char, BOOL* used_default) noexcept {
    if (DWORD e = detail::injected_failure("WideCharToMultiByte")) return fail_count(e);
    bool const by_iconv = is_iconv_code_page(code_page);
    if ((!by_iconv && !is_known_code_page(code_page)) || source == nullptr || source_length == 0 ||
        (bytes == nullptr && bytes_length != 0))
        return fail_count(ERROR_INVALID_PARAMETER);
    // The refusal compares with CP_UTF8 alone, so CP_ACP, CP_OEMCP and CP_THREAD_ACP still accept
    // a default character.
    if (code_page == CP_UTF8 && (default_char != nullptr || used_default != nullptr))
        return fail_count(ERROR_INVALID_PARAMETER);
    if ((flags & ~(WC_NO_BEST_FIT_CHARS | WC_ERR_INVALID_CHARS)) != 0)
        return fail_count(ERROR_INVALID_FLAGS);
    if (source_length == use_nul_terminator) source_length = std::wcslen(source) + 1;
    if (by_iconv)
        return detail::iconv_wide_to_multi_byte(code_page, flags, source, source_length, bytes,
                                                bytes_length, default_char, used_default);
    char const* const replacement = default_char != nullptr ? default_char : "?";
    // The replacement is copied at its full length, so a two-character default adds 2 to the count
    // for one source character.
    std::size_t const replacement_length = std::strlen(replacement);
    bool replaced = false;
    std::size_t count = 0;
    for (std::size_t i = 0; i < source_length; ++i) {
        auto const value = static_cast<char32_t>(source[i]);
        std::size_t length = detail::escaped_utf8_length(value);
        char encoded[4];
        char const* text = encoded;
        if (length == 0) {
            if ((flags & WC_ERR_INVALID_CHARS) != 0) return fail_count(ERROR_NO_UNICODE_TRANSLATION);
            replaced = true;
            text = replacement;
            length = replacement_length;
        } else {
            detail::write_escaped_utf8(value, encoded);
        }
        if (bytes_length != 0) {
            // count never exceeds bytes_length when writing, so the subtraction cannot wrap. With
            // 5 bytes of room and 4 used, a two-byte character fails whole instead of being split.
            if (bytes_length - count < length) return fail_count(ERROR_INSUFFICIENT_BUFFER);
            std::memcpy(bytes + count, text, length);
        }
        count += length;
    }
    // Reached on success only; the failure returns above leave the caller's flag as it was.
    if (used_default != nullptr) *used_default = replaced ? TRUE : FALSE;
    return count;
}

namespace {

// The lead-byte ranges the Windows double-byte code pages declare. A probe
// of the iconv tables cannot find them: rows without assigned characters
// (0x85, 0x86, 0xEB, 0xEC, 0xEF in 932) still take a trail byte.
struct lead_byte_range {
    // Both ends belong to the range.
    BYTE first;
    BYTE last;
};
struct declared_lead_bytes {
    UINT code_page;
    lead_byte_range ranges[3];
};
constexpr declared_lead_bytes declared[] = {
    {932, {{0x81, 0x9F}, {0xE0, 0xFC}, {0, 0}}},
    {936, {{0x81, 0xFE}, {0, 0}, {0, 0}}},
    {949, {{0x81, 0xFE}, {0, 0}, {0, 0}}},
    {950, {{0x81, 0xFE}, {0, 0}, {0, 0}}},
    {1361, {{0x84, 0xD3}, {0xD8, 0xDE}, {0xE0, 0xF9}}},
};

declared_lead_bytes const* declared_lead_bytes_of(UINT code_page) noexcept {
    for (auto const& entry : declared)
        if (entry.code_page == code_page) return &entry;
    return nullptr;
}

}  // namespace

BOOL IsDBCSLeadByteEx(UINT code_page, BYTE test_char) noexcept {
    if (DWORD e = detail::injected_failure("IsDBCSLeadByteEx")) return detail::fail(e);
    if (is_known_code_page(code_page)) return FALSE;
    if (!IsValidCodePage(code_page)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (auto const* entry = declared_lead_bytes_of(code_page)) {
        // Unused slots have first equal to 0 and must be skipped, or the byte 0 would match the
        // range 0 to 0. In 932, 0x85 lies in 0x81-0x9F and is a lead byte, while 0xA0 falls
        // between the ranges.
        for (auto const& range : entry->ranges)
            if (range.first != 0 && test_char >= range.first && test_char <= range.last) return TRUE;
        return FALSE;
    }
    // Pages with no declared ranges, such as 20932, are probed; the first query for a page can
    // cost many iconv calls.
    return detail::iconv_is_lead_byte(code_page, test_char) ? TRUE : FALSE;
}

}  // namespace quelm::win32
