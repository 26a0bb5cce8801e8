// Appending a range of characters to a path, by either behaviour set.

#include <functional>

#include <quelm/filesystem/path.hpp>

#include "path_layout.hpp"

namespace quelm::filesystem::detail {

namespace {

// Tells whether the source range starts in the path's own buffer. std::less orders even unrelated
// pointers, which the built-in < does not promise. The end position counts as outside.
bool lies_inside(std::wstring const& s, wchar_t const* first) {
    std::less<wchar_t const*> const before;
    return !before(first, s.data()) && before(first, s.data() + s.size());
}

}  // namespace

void path_algorithms::append_v3(path& p, wchar_t const* first, wchar_t const* last) {
    if (first == last) return;
    if (lies_inside(p.m_pathname, first)) {
        // Adding a separator may reallocate the string and leave first and last dangling, so the
        // range is copied out. The copy lies elsewhere, so this recurses just once.
        std::wstring const copy(first, last);
        append_v3(p, copy.data(), copy.data() + copy.size());
        return;
    }
    if (!is_separator(*first)) detail::append_separator_if_needed(p.m_pathname);
    p.m_pathname.append(first, last);
}

void path_algorithms::append_v4(path& p, wchar_t const* first, wchar_t const* last) {
    if (first == last) {
        if (find_filename_v4_size(p) > 0) p.m_pathname += L'\\';
        return;
    }
    if (lies_inside(p.m_pathname, first)) {
        std::wstring const copy(first, last);
        append_v4(p, copy.data(), copy.data() + copy.size());
        return;
    }
    auto const n = static_cast<std::size_t>(last - first);
    std::size_t root_name_size = 0;
    std::size_t const root_dir = find_root_directory_start(first, n, root_name_size);
    if (root_name_size > 0) {
        // A range with both root name and root directory is absolute and replaces the path: C:\a
        // with D:\b gives D:\b.
        if (root_dir < n) {
            p.m_pathname.assign(first, last);
            return;
        }
        std::size_t const own = find_root_name_size(p);
        // A different root name also replaces the path: C:\a with D:b gives D:b.
        if (p.m_pathname.empty() || own != root_name_size ||
            p.m_pathname.compare(0, own, first, root_name_size) != 0) {
            p.m_pathname.assign(first, last);
            return;
        }
        first += root_name_size;  // the same root name: append the rest
    } else if (root_dir == 0) {
        // A root directory alone keeps only the path's root name: C:\x with \y is cut to C: and
        // ends as C:\y.
        p.m_pathname.resize(find_root_name_size(p));
    }
    // Skipping an equal root name may have used up the range, so emptiness is tested before *first
    // is read.
    if (first == last || !is_separator(*first)) detail::append_separator_if_needed(p.m_pathname);
    p.m_pathname.append(first, last);
}

}  // namespace quelm::filesystem::detail
