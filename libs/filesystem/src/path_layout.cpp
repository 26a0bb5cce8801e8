/*
 * Splits a path string into root name, root directory and relative part, and steps through its
 * elements in both directions. `layout_of` scans the root once and records offsets into the
 * caller's characters, which must outlive the layout. The stepping functions take that layout and
 * the current element and keep no state, so an iterator can hold a bare position and have
 * `element_at` rebuild the element from it. They rely on `root_dir` being equal to `n` when there
 * is no root directory.
 */
#include "path_layout.hpp"

namespace quelm::filesystem::detail {

namespace {

// The root after a four-character prefix (\\?\, \\.\, \??\) at c[0, 4).
std::size_t root_after_prefix(wchar_t const* c, std::size_t n, std::size_t& root_name_size) noexcept {
    // The bare prefix is a root name with no root directory, although it ends in a separator.
    if (n == 4) {
        root_name_size = 4;
        return n;
    }
    if (n == 5) {
        if (is_separator(c[4])) {
            root_name_size = 4;
            return 4;
        }
        root_name_size = 5;
        return n;
    }
    // A drive after the prefix belongs to the root name: `\\?\C:\x` has a root name of 6
    // characters and its root directory at 6. In `\\?\C:x` no separator follows the colon, so
    // there is no root directory.
    if (is_root_letter(c[4])) {
        std::size_t k = 5;
        while (k < n && is_root_name_char(c[k])) ++k;
        if (k < n && c[k] == L':') {
            root_name_size = k + 1;
            return k + 1 < n && is_separator(c[k + 1]) ? k + 1 : n;
        }
    }
    // Any other name runs to the next separator: in `\\?\UNC\srv` the root name is the first 7
    // characters. If none follows, `k` is `n`, which also means no root directory.
    std::size_t k = 4;
    while (k < n && !is_separator(c[k])) ++k;
    root_name_size = k;
    return k;
}

std::size_t name_end(wchar_t const* c, std::size_t n, std::size_t pos) noexcept {
    while (pos < n && !is_separator(c[pos])) ++pos;
    return pos;
}

path_element name_at(path_layout const& l, std::size_t pos) noexcept {
    return {pos, name_end(l.c, l.n, pos) - pos, element_kind::name};
}

path_element end_of(path_layout const& l) noexcept { return {l.n, 0, element_kind::end}; }

}  // namespace

// The tests run from the start of the string, and each length check guards the index read after
// it. Paths without a root name leave `root_name_size` as the caller set it.
std::size_t find_root_directory_start(wchar_t const* c, std::size_t n,
                                      std::size_t& root_name_size) noexcept {
    if (!is_separator(c[0])) {
        if (n == 1 || !is_root_letter(c[0])) return n;
        std::size_t k = 1;
        while (k < n && is_root_name_char(c[k])) ++k;
        // `C:/a` gives a root name of 2 and a root directory at 2; `C:a` has the same root name
        // but no root directory.
        if (k < n && c[k] == L':') {
            root_name_size = k + 1;
            return k + 1 < n && is_separator(c[k + 1]) ? k + 1 : n;
        }
        return n;
    }
    if (n == 1) return 0;
    if (!is_separator(c[1])) {
        if (n >= 4 && c[1] == L'?' && c[2] == L'?' && is_separator(c[3]))
            return root_after_prefix(c, n, root_name_size);
        return 0;
    }
    if (n == 2) {
        root_name_size = 2;
        return n;
    }
    // Three separators in a row do not begin a network name: `///a` has its root directory at 0
    // and no root name.
    if (is_separator(c[2])) return 0;
    if (n >= 4 && (c[2] == L'?' || c[2] == L'.') && is_separator(c[3]))
        return root_after_prefix(c, n, root_name_size);
    // A network name runs to the next separator, which is the root directory.
    std::size_t const k = name_end(c, n, 2);
    // `//net/a` has a root name of 5 and its root directory at 5; `//net` ends there and has none.
    root_name_size = k;
    return k;
}

path_layout layout_of(wchar_t const* c, std::size_t n) noexcept {
    path_layout l{c, n, 0, 0, 0};
    // With `n` 0 the zeroed `root_dir` equals `n`, so the empty path has no root directory; the
    // scan below must not see it, as it reads `c[0]`.
    if (n == 0) return l;
    l.root_dir = find_root_directory_start(c, n, l.root_name_size);
    if (l.root_dir < n) {
        std::size_t r = l.root_dir + 1;
        while (r < n && is_separator(c[r])) ++r;
        l.relative_start = r;
    } else {
        l.relative_start = l.root_name_size;
    }
    return l;
}

path_element first_element(path_layout const& l) noexcept {
    if (l.n == 0) return end_of(l);
    if (l.root_name_size > 0) return {0, l.root_name_size, element_kind::name};
    if (l.root_dir == 0) return {0, 0, element_kind::root_directory};
    return name_at(l, 0);
}

path_element next_element(path_layout const& l, path_element const& e) noexcept {
    if (e.kind == element_kind::end || e.kind == element_kind::trailing) return end_of(l);
    // A separator is the root directory only directly after a root name. After an ordinary name
    // the same character just divides names.
    bool const was_root_name = e.kind == element_kind::name && e.pos == 0 && l.root_name_size > 0;
    std::size_t const pos = e.pos + (e.kind == element_kind::root_directory ? 1 : e.size);
    if (pos >= l.n) return end_of(l);
    if (!is_separator(l.c[pos])) return name_at(l, pos);
    if (was_root_name && pos == l.root_dir) return {pos, 0, element_kind::root_directory};
    std::size_t q = pos;
    while (q < l.n && is_separator(l.c[q])) ++q;
    if (q < l.n) return name_at(l, q);
    // Only separators follow: after a name they make the trailing element.
    if (e.kind == element_kind::root_directory) return end_of(l);
    // The trailing element sits on the last separator: for `a//` it is at 2, whatever the length
    // of the run.
    return {l.n - 1, 0, element_kind::trailing};
}

path_element previous_element(path_layout const& l, path_element const& e) noexcept {
    std::size_t const i = e.kind == element_kind::end ? l.n : e.pos;
    if (e.kind == element_kind::end && l.n > 0 && is_separator(l.c[l.n - 1])) {
        std::size_t k = l.n;
        while (k > 0 && is_separator(l.c[k - 1])) --k;
        // Separators at the end make a trailing element only if a name precedes them. In `C:/`
        // they are the root directory, so stepping back from the end goes there instead.
        if (k > l.relative_start) return {l.n - 1, 0, element_kind::trailing};
    }
    if (e.kind == element_kind::root_directory) return {0, l.root_name_size, element_kind::name};
    if (i <= l.relative_start) {
        if (l.has_root_dir()) return {l.root_dir, 0, element_kind::root_directory};
        if (l.root_name_size > 0) return {0, l.root_name_size, element_kind::name};
        return first_element(l);  // stepping back from the first element: undefined
    }
    // Skips the separators before `i`, then the name before those: from `b` in `a/b`, `i` is 2,
    // `j` becomes 1 and `k` 0.
    std::size_t j = i;
    while (j > l.relative_start && is_separator(l.c[j - 1])) --j;
    std::size_t k = j;
    while (k > l.relative_start && !is_separator(l.c[k - 1])) --k;
    return {k, j - k, element_kind::name};
}

path_element element_at(path_layout const& l, std::size_t pos) noexcept {
    if (pos >= l.n) return end_of(l);
    if (pos == 0 && l.root_name_size > 0) return {0, l.root_name_size, element_kind::name};
    // No false match is possible without a root directory, because `root_dir` is then `n` and
    // `pos` is below it. A separator elsewhere can only be the trailing element, as names start
    // after a run.
    if (pos == l.root_dir) return {pos, 0, element_kind::root_directory};
    if (is_separator(l.c[pos])) return {pos, 0, element_kind::trailing};
    return name_at(l, pos);
}

}  // namespace quelm::filesystem::detail
