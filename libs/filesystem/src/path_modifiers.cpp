// In-place changes of a path and its generic and preferred forms.

#include <quelm/filesystem/path.hpp>

#include "path_layout.hpp"

namespace quelm::filesystem::detail {

namespace {

std::size_t extension_size_v3(path const& p) { return path_algorithms::extension_v3(p).size(); }

// `e` may be `p` itself: its text is copied before `p` changes.
void replace_extension(std::wstring& s, std::size_t old_size, path const& e) {
    std::wstring const ext = e.native();
    // The extension is at the end of the string, so cutting the tail removes it: `a.txt` less 4
    // becomes `a`, and `md` then gives `a.md`. An empty replacement stops after the cut and adds
    // no dot.
    s.erase(s.size() - old_size);
    if (ext.empty()) return;
    if (ext[0] != L'.') s += L'.';
    s += ext;
}

// The root name (separators turned into `/` for v3), "/" for the root
// directory, then the names with each run of separators written as one `/`.
path generic_path(path const& p, bool v3) {
    path_layout const l = layout_of(p.native());
    std::wstring out;
    out.reserve(l.n);
    out.append(l.c, l.root_name_size);
    // For `\\net\a` v3 gives `//net/a`, while v4 leaves the root name as written and gives
    // `\\net/a`.
    if (v3)
        for (wchar_t& c : out)
            if (c == L'\\') c = L'/';
    std::size_t pos = l.root_name_size;
    if (l.has_root_dir()) {
        out += L'/';
        // Jumps over the whole run, which the single `/` stands for.
        pos = l.relative_start;
    }
    while (pos < l.n) {
        std::size_t end = pos;
        while (end < l.n && !is_separator(l.c[end])) ++end;
        out.append(l.c + pos, end - pos);
        if (end == l.n) break;
        // Written before it is known whether a name follows, so a final run leaves one separator:
        // `a//` becomes `a/`.
        out += L'/';
        while (end < l.n && is_separator(l.c[end])) ++end;
        pos = end;
    }
    return path(std::move(out));
}

void make_preferred_from(std::wstring& s, std::size_t from) {
    for (std::size_t i = from; i < s.size(); ++i)
        if (s[i] == L'/') s[i] = L'\\';
}

}  // namespace

std::size_t path_algorithms::append_separator_if_needed(path& p) {
    return detail::append_separator_if_needed(p.m_pathname);
}

// `pos` is where a separator was appended, and 0, which `append_separator_if_needed` returns when
// it adds nothing, leaves the path alone. If the text added after it began with a separator too,
// the one at `pos` goes: `a\/b` with `pos` 1 becomes `a/b`.
void path_algorithms::erase_redundant_separator(path& p, std::size_t pos) {
    std::wstring& s = p.m_pathname;
    if (pos != 0 && pos + 1 < s.size() && is_separator(s[pos + 1])) s.erase(pos, 1);
}

void path_algorithms::remove_filename_v3(path& p) { p.remove_filename_and_trailing_separators(); }

// Keeps the separator before the filename, so `a/b` becomes `a/`; the v3 form leaves `a`.
void path_algorithms::remove_filename_v4(path& p) {
    p.m_pathname.resize(p.m_pathname.size() - find_filename_v4_size(p));
}

// The old size is measured before the string changes. For `.profile` and `.x` v3 replaces the
// whole name and gives `.x`, whereas v4 sees no extension and gives `.profile.x`.
void path_algorithms::replace_extension_v3(path& p, path const& new_extension) {
    replace_extension(p.m_pathname, extension_size_v3(p), new_extension);
}

void path_algorithms::replace_extension_v4(path& p, path const& new_extension) {
    replace_extension(p.m_pathname, find_extension_v4_size(p), new_extension);
}

void path_algorithms::make_preferred_v3(path& p) { make_preferred_from(p.m_pathname, 0); }

void path_algorithms::make_preferred_v4(path& p) {
    // Starting after the root name leaves its slashes alone: `//net/a` becomes `//net\a`.
    make_preferred_from(p.m_pathname, find_root_name_size(p));
}

path path_algorithms::generic_path_v3(path const& p) { return generic_path(p, true); }

path path_algorithms::generic_path_v4(path const& p) { return generic_path(p, false); }

}  // namespace quelm::filesystem::detail

namespace quelm::filesystem {

path& path::remove_filename_and_trailing_separators() {
    m_pathname.resize(detail::path_algorithms::find_parent_path_size(*this));
    return *this;
}

path& path::remove_trailing_separator() {
    // Removes a single separator, not the run: `a//` becomes `a/`, and `/` becomes empty.
    if (!m_pathname.empty() && detail::is_separator(m_pathname.back())) m_pathname.pop_back();
    return *this;
}

path& path::replace_filename(path const& replacement) {
    if (&replacement == this) {
        path const copy = replacement;  // the removal would change it
        // The copy has another address, so the call goes no deeper than this.
        return replace_filename(copy);
    }
    // Cuts the filename but keeps its separator, so `a/b` is `a/` when the replacement is
    // appended.
    detail::path_algorithms::remove_filename_v4(*this);
    std::wstring const& r = replacement.m_pathname;
    detail::path_algorithms::append_v4(*this, r.data(), r.data() + r.size());
    return *this;
}

}  // namespace quelm::filesystem
