#pragma once

// How a path string divides into root name, root directory and elements.
// Internal to the library; every lexical algorithm starts here.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace quelm::filesystem::detail {

inline bool is_separator(wchar_t c) noexcept { return c == L'/' || c == L'\\'; }

inline bool is_root_letter(wchar_t c) noexcept {
    return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z');
}

// Letters, digits and `$`: what a drive-like root name (ab1$:) is made of.
inline bool is_root_name_char(wchar_t c) noexcept {
    return is_root_letter(c) || (c >= L'0' && c <= L'9') || c == L'$';
}

// Appends `\` unless `s` is empty or ends in `/`, `\` or `:`; returns the
// size before the append, or 0 when nothing was appended.
inline std::size_t append_separator_if_needed(std::wstring& s) {
    if (s.empty()) return 0;
    wchar_t const last = s.back();
    if (last == L'/' || last == L'\\' || last == L':') return 0;
    std::size_t const old_size = s.size();
    s += L'\\';
    return old_size;
}

// The position of the root directory in c[0, n) (n > 0), n when there is
// none; `root_name_size`, which the caller zeroes, receives the size of the
// root name.
std::size_t find_root_directory_start(wchar_t const* c, std::size_t n,
                                      std::size_t& root_name_size) noexcept;

struct path_layout {
    wchar_t const* c;
    std::size_t n;
    std::size_t root_name_size;
    std::size_t root_dir;        // n when there is none
    std::size_t relative_start;  // after the root directory and its separator run
    bool has_root_dir() const noexcept { return root_dir < n; }
};

path_layout layout_of(wchar_t const* c, std::size_t n) noexcept;
inline path_layout layout_of(std::wstring_view s) noexcept { return layout_of(s.data(), s.size()); }

// One element of the iteration.
enum class element_kind : unsigned char { name, root_directory, trailing, end };
struct path_element {
    std::size_t pos;
    std::size_t size;  // characters of a name; 0 for the other kinds
    element_kind kind;
};

path_element first_element(path_layout const& l) noexcept;
path_element next_element(path_layout const& l, path_element const& e) noexcept;
path_element previous_element(path_layout const& l, path_element const& e) noexcept;
// The element that starts at `pos` (as an iterator holds it).
path_element element_at(path_layout const& l, std::size_t pos) noexcept;

// The text of an element: the name, "/" for the root directory, and "." (v3)
// or "" (v4) for the trailing element.
inline std::wstring_view element_text(path_layout const& l, path_element const& e,
                                      bool v3) noexcept {
    switch (e.kind) {
        case element_kind::name: return {l.c + e.pos, e.size};
        case element_kind::root_directory: return L"/";
        case element_kind::trailing: return v3 ? std::wstring_view(L".") : std::wstring_view();
        case element_kind::end: break;
    }
    return {};
}

// Three-way comparison over unsigned 32-bit units; a prefix sorts first.
inline int compare_units(std::wstring_view a, std::wstring_view b) noexcept {
    std::size_t const common = a.size() < b.size() ? a.size() : b.size();
    for (std::size_t i = 0; i < common; ++i) {
        auto const x = static_cast<std::uint32_t>(a[i]);
        auto const y = static_cast<std::uint32_t>(b[i]);
        if (x != y) return x < y ? -1 : 1;
    }
    if (a.size() == b.size()) return 0;
    return a.size() < b.size() ? -1 : 1;
}

// Size of the v4 filename of c[0, n) given its layout.
inline std::size_t filename_v4_size(path_layout const& l) noexcept {
    std::size_t i = l.n;
    while (i > l.root_name_size && !is_separator(l.c[i - 1])) --i;
    return l.n - i;
}

}  // namespace quelm::filesystem::detail
