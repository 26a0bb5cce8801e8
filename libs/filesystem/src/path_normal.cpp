// The lexically normal form of a path, by either behaviour set.

#include <quelm/filesystem/path.hpp>

#include "path_layout.hpp"

namespace quelm::filesystem::detail {

namespace {

// Start of the last name in out[names_begin, end), or npos when there is none.
std::size_t last_name_start(std::wstring const& out, std::size_t names_begin) {
    // Nothing beyond the root has been written, so there is no name that a `..` could remove.
    if (out.size() <= names_begin) return std::wstring::npos;
    std::size_t i = out.size();
    while (i > names_begin && !is_separator(out[i - 1])) --i;
    return i;
}

bool ends_in_dot_dot_name(std::wstring const& out) {
    std::size_t const n = out.size();
    if (n < 2 || out[n - 1] != L'.' || out[n - 2] != L'.') return false;
    if (n == 2) return true;
    wchar_t const before = out[n - 3];
    // The colon covers a name directly after a drive, as in `C:..`. In `a..` the preceding
    // character is a letter, so that is an ordinary name.
    return before == L'/' || before == L'\\' || before == L':';
}

path lexically_normal(path const& p, bool v3) {
    path_layout const l = layout_of(p.native());
    if (l.n == 0) return path();
    std::wstring out;
    out.reserve(l.n + 2);
    out.append(l.c, l.root_name_size);
    if (v3)
        for (wchar_t& c : out)
            if (c == L'/') c = L'\\';
    if (l.has_root_dir()) out += L'\\';
    // Everything before this offset is the root, which no `..` may shorten.
    std::size_t const names_begin = out.size();
    bool last_was_dot = false;
    bool ended_in_separators = false;
    std::size_t pos = l.has_root_dir() ? l.relative_start : l.root_name_size;
    while (pos < l.n && is_separator(l.c[pos])) ++pos;
    while (pos < l.n) {
        std::size_t end = pos;
        while (end < l.n && !is_separator(l.c[end])) ++end;
        std::wstring_view const name(l.c + pos, end - pos);
        last_was_dot = false;
        if (name == L".") {
            last_was_dot = true;
        } else if (name == L"..") {
            std::size_t const last = last_name_start(out, names_begin);
            // A `..` that was kept cannot be cancelled by the next one, so `../../a` keeps both.
            // With no name to drop, the `..` is written out as well.
            if (last != std::wstring::npos && std::wstring_view(out).substr(last) != L"..") {
                // Drop the last name and the separator before it; the root
                // directory at names_begin - 1 stays.
                std::size_t cut = last;
                // For `a\b` the last name starts at 2 and the cut moves to 1, leaving `a`. A first
                // name starts at `names_begin`, so the cut stays there.
                if (cut > names_begin && is_separator(out[cut - 1])) --cut;
                out.resize(cut);
            } else {
                append_separator_if_needed(out);
                out += L"..";
            }
        } else {
            // Adds nothing to an empty string or after a colon, so `C:a` does not gain a root
            // directory.
            append_separator_if_needed(out);
            out.append(name);
        }
        // Overwritten on each pass, so after the loop it tells whether separators followed the
        // last name.
        ended_in_separators = end < l.n;
        while (end < l.n && is_separator(l.c[end])) ++end;
        pos = end;
    }
    if (v3) {
        // v3 marks a directory by a final `.`: `a/` becomes `a\.`, and `a/..`, which leaves
        // nothing, becomes `.`.
        if (out.empty() || last_was_dot || ended_in_separators) {
            append_separator_if_needed(out);
            out += L'.';
        }
    } else if (out.empty()) {
        // v4 uses `.` just for an empty result. Otherwise a final `.` or separator in the input
        // becomes one final separator, so `a/.` gives `a\`, but `../` gives `..`.
        out = L".";
    } else if ((last_was_dot || ended_in_separators) && !ends_in_dot_dot_name(out)) {
        append_separator_if_needed(out);
    }
    return path(std::move(out));
}

}  // namespace

path path_algorithms::lexically_normal_v3(path const& p) { return lexically_normal(p, true); }

path path_algorithms::lexically_normal_v4(path const& p) { return lexically_normal(p, false); }

}  // namespace quelm::filesystem::detail
