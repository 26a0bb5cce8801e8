#pragma once

// quelm::filesystem::path: a file-system path in Windows form, held as wide
// text exactly as given (construction, assignment and appending never
// normalise it), with the lexical algorithms that take it apart and put it
// together. Nothing here touches the file system.
//
//   path p = L"C:\\data\\report.txt";
//   p.parent_path();           // C:\data
//   p.replace_extension(L"bak");  // C:\data\report.bak
//   for (path const& element : p) ...   // C:, /, data, report.bak
//
// Both `/` and `\` are separators; `\` is the one the algorithms insert. A
// root name is a drive (E:), a network name (\\server) or a prefixed name
// (\\?\E:, \\.\pipe, \??\E:); a `:` ends a root name and no separator is
// inserted after it. The root directory is the separator right after the root
// name; it is always the element "/" in iteration.
//
// `wchar_t` is 32 bits here: sizes and positions count code points, one per
// `wchar_t`. Comparison is over unsigned 32-bit units, so characters above
// U+FFFF sort after U+E000-U+FFFF (a 16-bit build, comparing UTF-16 units,
// sorts them before).
//
// Two behaviour sets of the algorithms, v3 and v4, are compiled into the
// library side by side (detail::path_algorithms); the header-level members
// below use the one QUELM_FILESYSTEM_VERSION selects (config.hpp). They differ
// in the filename of a path that ends in a separator or is only a root (v3:
// ".", the root directory or the root name; v4: empty), the stem and
// extension of a name with a leading dot (v4: ".profile" has no extension),
// remove_filename (v3 also drops trailing separators), the last element of a
// path with a trailing separator (v3 ".", v4 empty), the normal form of
// trailing separators, and appending (v4 lets a path with a root replace or
// re-root the left side; v3 always just joins).
//
// Narrow text converts through the path locale (path::codecvt, see
// path_traits below); conversion failures throw quelm::system::system_error in
// codecvt_error_category(). Growing beyond the string's maximum throws
// std::length_error; allocation failure std::bad_alloc.

#include <cstddef>
#include <cstdint>
#include <cwchar>
#include <iterator>
#include <locale>
#include <string>
#include <string_view>
#include <utility>

#include <quelm/filesystem/config.hpp>

namespace quelm::filesystem {

class path;

namespace path_detail {
class path_iterator;
}

namespace detail {

using path_codecvt = std::codecvt<wchar_t, char, std::mbstate_t>;

namespace path_traits {

// Converts [first, last) and appends the result to `to`; a null `cvt` means
// path::codecvt(). An empty range appends nothing and looks up no facet. A
// result other than ok throws system_error in codecvt_error_category() with
// the facet's result as value; `to` then keeps what it held.
QUELM_FILESYSTEM_DECL void convert(char const* first, char const* last, std::wstring& to,
                                   path_codecvt const* cvt = nullptr);
QUELM_FILESYSTEM_DECL void convert(wchar_t const* first, wchar_t const* last, std::string& to,
                                   path_codecvt const* cvt = nullptr);

}  // namespace path_traits

// The algorithms on which the members of `path` are built; all lexical.
struct QUELM_FILESYSTEM_DECL path_algorithms {
    // A part of a path: its first character and its length.
    struct substring {
        std::size_t pos;
        std::size_t size;
    };

    // Shared by both sets.
    static std::size_t find_root_name_size(path const& p);
    // Root name plus 1 when a root directory follows.
    static std::size_t find_root_path_size(path const& p);
    // (position, 1) of the root directory, or (size, 0) when there is none.
    static substring find_root_directory(path const& p);
    // After the root directory and the separators that follow it, or after
    // the root name; (0, 0) for an empty path.
    static substring find_relative_path(path const& p);
    // Length of the parent path: the path without its filename and without
    // the separators before it, the root directory kept.
    static std::size_t find_parent_path_size(path const& p);
    // Appends `\` unless `p` is empty or ends in `/`, `\` or `:`; the size
    // before the append, or 0 when nothing was appended.
    static std::size_t append_separator_if_needed(path& p);
    // Erases the character at `pos` when `pos` is neither 0 nor at or beyond
    // the end and a separator follows it.
    static void erase_redundant_separator(path& p, std::size_t pos);

    // The two behaviour sets.
    static path generic_path_v3(path const& p);
    static path generic_path_v4(path const& p);
    static void make_preferred_v3(path& p);
    static void make_preferred_v4(path& p);
    // [first, last) may lie inside `p`.
    static void append_v3(path& p, wchar_t const* first, wchar_t const* last);
    static void append_v4(path& p, wchar_t const* first, wchar_t const* last);
    static path lexically_normal_v3(path const& p);
    static path lexically_normal_v4(path const& p);
    static path filename_v3(path const& p);
    // The v4 filename is the last that many characters.
    static std::size_t find_filename_v4_size(path const& p);
    static void remove_filename_v3(path& p);
    static void remove_filename_v4(path& p);
    static path stem_v3(path const& p);
    static path stem_v4(path const& p);
    static path extension_v3(path const& p);
    // The v4 extension is the last that many characters.
    static std::size_t find_extension_v4_size(path const& p);
    static void replace_extension_v3(path& p, path const& new_extension);
    static void replace_extension_v4(path& p, path const& new_extension);
    static void increment_v3(path_detail::path_iterator& it);
    static void increment_v4(path_detail::path_iterator& it);
    static void decrement_v3(path_detail::path_iterator& it);
    static void decrement_v4(path_detail::path_iterator& it);
    // Element by element: -1, 0 or 1.
    static int lex_compare_v3(path_detail::path_iterator first1,
                              path_detail::path_iterator const& last1,
                              path_detail::path_iterator first2,
                              path_detail::path_iterator const& last2);
    static int lex_compare_v4(path_detail::path_iterator first1,
                              path_detail::path_iterator const& last1,
                              path_detail::path_iterator first2,
                              path_detail::path_iterator const& last2);
    static int compare_v3(path const& left, path const& right);
    static int compare_v4(path const& left, path const& right);
};

// Process-wide paths "." and "..", valid for the life of the library.
QUELM_FILESYSTEM_DECL path const& dot_path();
QUELM_FILESYSTEM_DECL path const& dot_dot_path();

}  // namespace detail

class QUELM_FILESYSTEM_DECL path {
public:
    using value_type = wchar_t;
    using string_type = std::wstring;
    using size_type = std::size_t;
    using codecvt_type = detail::path_codecvt;
    using iterator = path_detail::path_iterator;
    using const_iterator = iterator;

    static constexpr value_type separator = L'/';
    static constexpr value_type preferred_separator = L'\\';
    static constexpr value_type dot = L'.';

    path() noexcept {}
    path(path const&) = default;
    path(path&&) noexcept = default;
    path& operator=(path const&) = default;
    path& operator=(path&&) noexcept = default;

    path(string_type const& s) : m_pathname(s) {}
    path(string_type&& s) noexcept : m_pathname(std::move(s)) {}
    path(value_type const* s) : m_pathname(s) {}
    path(std::wstring_view s) : m_pathname(s) {}
    path(value_type const* first, value_type const* last) : m_pathname(first, last) {}
    path(std::string const& s) { convert_from(s.data(), s.data() + s.size(), nullptr); }
    path(std::string const& s, codecvt_type const& cvt) {
        convert_from(s.data(), s.data() + s.size(), &cvt);
    }
    path(char const* s) { convert_from(s, s + std::char_traits<char>::length(s), nullptr); }
    path(char const* first, char const* last, codecvt_type const* cvt = nullptr) {
        convert_from(first, last, cvt);
    }

    path& operator=(string_type const& s) { return assign(s); }
    path& operator=(value_type const* s) { return assign(s); }
    path& operator=(std::string const& s) { return assign(path(s).m_pathname); }
    path& assign(string_type const& s) {
        m_pathname = s;
        return *this;
    }

    // Concatenation: characters are added as they are, no separator.
    path& operator+=(path const& p) { return concat(p.m_pathname); }
    path& operator+=(string_type const& s) { return concat(s); }
    path& operator+=(value_type const* s) {
        m_pathname += s;
        return *this;
    }
    path& operator+=(value_type c) {
        m_pathname += c;
        return *this;
    }
    path& operator+=(std::string const& s) {
        detail::path_traits::convert(s.data(), s.data() + s.size(), m_pathname);
        return *this;
    }
    path& concat(string_type const& s) {
        m_pathname += s;
        return *this;
    }

    // Appending: joins with a separator where needed (see the behaviour sets).
    path& operator/=(path const& p) {
        return append(p.m_pathname.data(), p.m_pathname.data() + p.m_pathname.size());
    }
    path& operator/=(value_type const* s) { return append(s, s + std::wcslen(s)); }
    path& operator/=(string_type const& s) { return append(s.data(), s.data() + s.size()); }
    path& operator/=(std::string const& s) { return *this /= path(s); }
    path& append(value_type const* first, value_type const* last) {
#if QUELM_FILESYSTEM_VERSION == 3
        detail::path_algorithms::append_v3(*this, first, last);
#else
        detail::path_algorithms::append_v4(*this, first, last);
#endif
        return *this;
    }

    // Modifiers.
    void clear() noexcept { m_pathname.clear(); }
    void swap(path& other) noexcept { m_pathname.swap(other.m_pathname); }
    path& make_preferred() {
#if QUELM_FILESYSTEM_VERSION == 3
        detail::path_algorithms::make_preferred_v3(*this);
#else
        detail::path_algorithms::make_preferred_v4(*this);
#endif
        return *this;
    }
    path& remove_filename() {
#if QUELM_FILESYSTEM_VERSION == 3
        detail::path_algorithms::remove_filename_v3(*this);
#else
        detail::path_algorithms::remove_filename_v4(*this);
#endif
        return *this;
    }
    // Truncates to the parent path.
    path& remove_filename_and_trailing_separators();
    // Erases a last character that is a separator.
    path& remove_trailing_separator();
    // Removes the v4 filename (the separator before it stays), then appends
    // `replacement` by the v4 append, whatever the behaviour set.
    path& replace_filename(path const& replacement);
    // Removes the extension, then appends `.` (unless `new_extension` begins
    // with one) and `new_extension` when it is not empty.
    path& replace_extension(path const& new_extension = path()) {
#if QUELM_FILESYSTEM_VERSION == 3
        detail::path_algorithms::replace_extension_v3(*this, new_extension);
#else
        detail::path_algorithms::replace_extension_v4(*this, new_extension);
#endif
        return *this;
    }

    // Observers.
    string_type const& native() const noexcept { return m_pathname; }
    value_type const* c_str() const noexcept { return m_pathname.c_str(); }
    size_type size() const noexcept { return m_pathname.size(); }
    bool empty() const noexcept { return m_pathname.empty(); }
    string_type const& wstring() const noexcept { return m_pathname; }
    std::string string() const { return narrow(m_pathname, nullptr); }
    std::string string(codecvt_type const& cvt) const { return narrow(m_pathname, &cvt); }
    path generic_path() const {
#if QUELM_FILESYSTEM_VERSION == 3
        return detail::path_algorithms::generic_path_v3(*this);
#else
        return detail::path_algorithms::generic_path_v4(*this);
#endif
    }
    string_type generic_wstring() const { return generic_path().m_pathname; }
    std::string generic_string() const { return generic_path().string(); }

    // -1, 0 or 1, element by element (E:\a equals E:/a).
    int compare(path const& other) const {
#if QUELM_FILESYSTEM_VERSION == 3
        return detail::path_algorithms::compare_v3(*this, other);
#else
        return detail::path_algorithms::compare_v4(*this, other);
#endif
    }

    // Decomposition.
    path root_name() const { return head(detail::path_algorithms::find_root_name_size(*this)); }
    path root_directory() const {
        auto const d = detail::path_algorithms::find_root_directory(*this);
        return path(m_pathname.data() + d.pos, m_pathname.data() + d.pos + d.size);
    }
    path root_path() const { return head(detail::path_algorithms::find_root_path_size(*this)); }
    path relative_path() const {
        auto const r = detail::path_algorithms::find_relative_path(*this);
        return path(m_pathname.data() + r.pos, m_pathname.data() + r.pos + r.size);
    }
    path parent_path() const { return head(detail::path_algorithms::find_parent_path_size(*this)); }
    path filename() const {
#if QUELM_FILESYSTEM_VERSION == 3
        return detail::path_algorithms::filename_v3(*this);
#else
        return tail(detail::path_algorithms::find_filename_v4_size(*this));
#endif
    }
    path stem() const {
#if QUELM_FILESYSTEM_VERSION == 3
        return detail::path_algorithms::stem_v3(*this);
#else
        return detail::path_algorithms::stem_v4(*this);
#endif
    }
    path extension() const {
#if QUELM_FILESYSTEM_VERSION == 3
        return detail::path_algorithms::extension_v3(*this);
#else
        return tail(detail::path_algorithms::find_extension_v4_size(*this));
#endif
    }

    bool has_root_name() const { return detail::path_algorithms::find_root_name_size(*this) != 0; }
    bool has_root_directory() const {
        return detail::path_algorithms::find_root_directory(*this).size != 0;
    }
    bool has_root_path() const { return detail::path_algorithms::find_root_path_size(*this) != 0; }
    bool has_relative_path() const {
        return detail::path_algorithms::find_relative_path(*this).size != 0;
    }
    bool has_parent_path() const {
        return detail::path_algorithms::find_parent_path_size(*this) != 0;
    }
    bool has_filename() const { return !filename().empty(); }
    bool has_stem() const { return !stem().empty(); }
    bool has_extension() const { return !extension().empty(); }
    // Absolute means a root name and a root directory (C:\x, \\server\share\x).
    bool is_absolute() const { return has_root_name() && has_root_directory(); }
    bool is_relative() const { return !is_absolute(); }

    // Lexical forms.
    path lexically_normal() const {
#if QUELM_FILESYSTEM_VERSION == 3
        return detail::path_algorithms::lexically_normal_v3(*this);
#else
        return detail::path_algorithms::lexically_normal_v4(*this);
#endif
    }
    // This path relative to `base`, by v4 elements; empty when no such form
    // exists (for example across root names).
    path lexically_relative(path const& base) const;
    // lexically_relative, or this path where that is empty.
    path lexically_proximate(path const& base) const {
        path r = lexically_relative(base);
        return r.empty() ? *this : r;
    }

    // Iteration: the root name, "/" for the root directory, each name, and
    // for a trailing separator "." (v3) or an empty element (v4).
    iterator begin() const;
    iterator end() const;

    // The facet of the path locale, which is built on first use from the
    // global locale with detail::windows_file_codecvt installed. The reference
    // stays valid while a locale holding the facet lives (imbue returns the
    // replaced one); conversions through path_traits hold their locale
    // themselves and are safe against a concurrent imbue. Throws
    // std::bad_cast when the path locale has no such facet.
    static codecvt_type const& codecvt();
    // Makes a copy of `loc` the path locale, atomically; returns the previous
    // path locale (a freshly built default one when none had been made).
    static std::locale imbue(std::locale const& loc);

private:
    friend struct detail::path_algorithms;

    path head(size_type n) const { return path(m_pathname.data(), m_pathname.data() + n); }
    path tail(size_type n) const {
        return path(m_pathname.data() + m_pathname.size() - n,
                    m_pathname.data() + m_pathname.size());
    }
    void convert_from(char const* first, char const* last, codecvt_type const* cvt) {
        detail::path_traits::convert(first, last, m_pathname, cvt);
    }
    static std::string narrow(string_type const& s, codecvt_type const* cvt) {
        std::string out;
        detail::path_traits::convert(s.data(), s.data() + s.size(), out, cvt);
        return out;
    }

    string_type m_pathname;
};

namespace path_detail {

// Bidirectional iterator over the elements of a path; invalidated by any
// change of the path.
class QUELM_FILESYSTEM_DECL path_iterator {
public:
    using iterator_category = std::bidirectional_iterator_tag;
    using value_type = path;
    using difference_type = std::ptrdiff_t;
    using pointer = path const*;
    using reference = path const&;

    path_iterator() = default;

    reference operator*() const noexcept { return m_element; }
    pointer operator->() const noexcept { return &m_element; }

    path_iterator& operator++() {
#if QUELM_FILESYSTEM_VERSION == 3
        detail::path_algorithms::increment_v3(*this);
#else
        detail::path_algorithms::increment_v4(*this);
#endif
        return *this;
    }
    path_iterator operator++(int) {
        path_iterator old = *this;
        ++*this;
        return old;
    }
    path_iterator& operator--() {
#if QUELM_FILESYSTEM_VERSION == 3
        detail::path_algorithms::decrement_v3(*this);
#else
        detail::path_algorithms::decrement_v4(*this);
#endif
        return *this;
    }
    path_iterator operator--(int) {
        path_iterator old = *this;
        --*this;
        return old;
    }

    friend bool operator==(path_iterator const& a, path_iterator const& b) noexcept {
        return a.m_path_ptr == b.m_path_ptr && a.m_pos == b.m_pos;
    }
    friend bool operator!=(path_iterator const& a, path_iterator const& b) noexcept {
        return !(a == b);
    }

private:
    friend class quelm::filesystem::path;
    friend struct detail::path_algorithms;

    path m_element;                    // the current element; empty at the end
    path const* m_path_ptr = nullptr;  // the path being walked
    std::size_t m_pos = 0;             // first character of the element; size at the end
};

}  // namespace path_detail

inline path operator/(path const& left, path const& right) {
    path joined = left;
    joined /= right;
    return joined;
}

inline bool operator==(path const& a, path const& b) { return a.compare(b) == 0; }
inline bool operator!=(path const& a, path const& b) { return a.compare(b) != 0; }
inline bool operator<(path const& a, path const& b) { return a.compare(b) < 0; }
inline bool operator<=(path const& a, path const& b) { return a.compare(b) <= 0; }
inline bool operator>(path const& a, path const& b) { return a.compare(b) > 0; }
inline bool operator>=(path const& a, path const& b) { return a.compare(b) >= 0; }

inline void swap(path& a, path& b) noexcept { a.swap(b); }

}  // namespace quelm::filesystem
