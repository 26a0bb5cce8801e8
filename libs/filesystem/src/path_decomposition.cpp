// The parts of a path: root, relative path, parent, filename, stem and
// extension.

#include <quelm/filesystem/path.hpp>

#include "path_layout.hpp"

namespace quelm::filesystem::detail {

namespace {

path_layout layout(path const& p) noexcept { return layout_of(p.native()); }

bool is_dot_or_dot_dot(std::wstring_view name) noexcept { return name == L"." || name == L".."; }

// Position of the dot that begins the extension of `name`, or npos; v4 does
// not count a dot in the first position.
std::size_t extension_dot(std::wstring_view name, bool v4) noexcept {
    // The names `.` and `..` have no extension in either version, although the search below would
    // find a dot in them.
    if (name.empty() || is_dot_or_dot_dot(name)) return std::wstring_view::npos;
    std::size_t const dot = name.rfind(L'.');
    // For `.profile` the dot is at 0: v4 finds no extension, while v3 takes the whole name as the
    // extension and leaves an empty stem.
    if (v4 && dot == 0) return std::wstring_view::npos;
    return dot;
}

}  // namespace

std::size_t path_algorithms::find_root_name_size(path const& p) {
    return layout(p).root_name_size;
}

std::size_t path_algorithms::find_root_path_size(path const& p) {
    path_layout const l = layout(p);
    return l.root_name_size + (l.has_root_dir() ? 1 : 0);
}

path_algorithms::substring path_algorithms::find_root_directory(path const& p) {
    path_layout const l = layout(p);
    if (l.has_root_dir()) return {l.root_dir, 1};
    // Without a root directory the empty range sits at the end of the string, so the position is
    // still a valid offset.
    return {l.n, 0};
}

path_algorithms::substring path_algorithms::find_relative_path(path const& p) {
    path_layout const l = layout(p);
    if (l.n == 0) return {0, 0};
    return {l.relative_start, l.n - l.relative_start};
}

// Finds where the filename starts, then walks back over the separators before it. `a/b` gives 1
// and `/a` gives 1, which keeps the root directory. `a/` also gives 1, since its filename is empty
// and just the separator goes.
std::size_t path_algorithms::find_parent_path_size(path const& p) {
    path_layout const l = layout(p);
    if (l.n == 0) return 0;
    std::size_t i = l.n;  // start of the filename
    while (i > l.root_name_size && !is_separator(l.c[i - 1])) --i;
    // True when the path ends in a separator or is a bare root name. Such a path must not be its
    // own parent, so `/` and `C:` give 0 below.
    bool const filename_empty = i == l.n;
    // Back over the separators before the filename. Reaching the root
    // directory is tested first: it stays unless the path ended there.
    for (std::size_t j = i;; --j) {
        if (l.has_root_dir() && j == l.root_dir) return filename_empty ? l.root_dir : l.root_dir + 1;
        if (j <= l.root_name_size) return filename_empty ? 0 : l.root_name_size;
        if (!is_separator(l.c[j - 1])) return j;
    }
}

std::size_t path_algorithms::find_filename_v4_size(path const& p) {
    return filename_v4_size(layout(p));
}

path path_algorithms::filename_v3(path const& p) {
    path_layout const l = layout(p);
    if (l.n == 0) return path();
    // A path that is just a root, such as `C:/`, has the root directory character as its v3
    // filename. This must precede the test for a final separator, which would give `.` instead.
    if (l.has_root_dir() && l.relative_start == l.n) return path(l.c + l.root_dir, l.c + l.root_dir + 1);
    if (l.root_name_size == l.n) return p;
    if (is_separator(l.c[l.n - 1])) return detail::dot_path();
    return path(l.c + l.n - filename_v4_size(l), l.c + l.n);
}

path path_algorithms::stem_v3(path const& p) {
    path name = filename_v3(p);
    std::size_t const dot = extension_dot(name.native(), false);
    if (dot != std::wstring_view::npos) name.m_pathname.resize(dot);
    return name;
}

path path_algorithms::stem_v4(path const& p) {
    path_layout const l = layout(p);
    // For a path that ends in a separator or is a bare root name the view is empty, and so is the
    // stem; v3 gives `.` for `a/`.
    std::wstring_view name(l.c + l.n - filename_v4_size(l), filename_v4_size(l));
    std::size_t const dot = extension_dot(name, true);
    if (dot != std::wstring_view::npos) name = name.substr(0, dot);
    return path(name);
}

path path_algorithms::extension_v3(path const& p) {
    path const name = filename_v3(p);
    std::size_t const dot = extension_dot(name.native(), false);
    if (dot == std::wstring_view::npos) return path();
    return path(std::wstring_view(name.native()).substr(dot));
}

std::size_t path_algorithms::find_extension_v4_size(path const& p) {
    path_layout const l = layout(p);
    std::size_t const size = filename_v4_size(l);
    std::wstring_view const name(l.c + l.n - size, size);
    std::size_t const dot = extension_dot(name, true);
    // The size counts from the last dot to the end: `a.tar.gz` has its dot at 5 of 8, so the
    // result is 3.
    return dot == std::wstring_view::npos ? 0 : size - dot;
}

}  // namespace quelm::filesystem::detail
