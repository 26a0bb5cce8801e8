/*
 * Rewrites the prefix of an object-manager name by text alone, asking nothing of the system. The
 * known prefix is cut off first, then the shape of the remainder picks the result; a name with
 * another prefix comes back unchanged.
 */
#include "substitute_name.hpp"

namespace quelm::filesystem::detail {

namespace {

bool is_separator(wchar_t c) noexcept { return c == L'\\' || c == L'/'; }
bool is_letter(wchar_t c) noexcept { return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z'); }
wchar_t upper(wchar_t c) noexcept { return c >= L'a' && c <= L'z' ? c - L'a' + L'A' : c; }

// Only ASCII letters of `text` are folded, so `upper_text` must already be in upper case.
bool equals_upper(std::wstring_view text, std::wstring_view upper_text) noexcept {
    if (text.size() != upper_text.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (upper(text[i]) != upper_text[i]) return false;
    return true;
}

}  // namespace

std::wstring substitute_name_to_path(std::wstring_view s) {
    std::size_t const n = s.size();
    if (n < 4 || s[0] != L'\\') return std::wstring(s);
    std::size_t g = 0;
    bool global = false;
    if (s.substr(0, 4) == L"\\??\\") {
        g = 4;
        if (n >= 10 && equals_upper(s.substr(4, 6), L"GLOBAL")) {
            if (n == 10) return L"\\\\?\\Global\\";
            if (is_separator(s[10])) {
                g = 11;
                global = true;
            }
        }
    } else if (n >= 10 && equals_upper(s.substr(1, 6), L"GLOBAL") && s.substr(7, 3) == L"??\\") {
        g = 10;
        global = true;
    } else {
        return std::wstring(s);
    }
    std::wstring_view const r = s.substr(g);
    std::size_t const m = r.size();
    if (m >= 2) {
        if (is_letter(r[0]) && r[1] == L':' && (m == 2 || is_separator(r[2]))) return std::wstring(r);
        if (is_separator(r[0]) && is_separator(r[1]) && (m == 2 || !is_separator(r[2])))
            return std::wstring(r);
        if (m > 3 && equals_upper(r.substr(0, 3), L"UNC") && r[3] == L'\\')
            return L"\\\\" + std::wstring(r.substr(4));
    }
    return L"\\\\?\\" + std::wstring(global ? L"Global\\" : L"") + std::wstring(r);
}

}  // namespace quelm::filesystem::detail
