// The relative form of one path against another, by the v4 elements.

#include <quelm/filesystem/path.hpp>

#include "path_layout.hpp"

namespace quelm::filesystem {

// Skips the elements that both paths share, then writes one `..` for each name left in `base` and
// appends what is left of this path. For `a/d` against `a/b/c` two names are left, giving `..`,
// `..`, `d`.
path path::lexically_relative(path const& base) const {
    using namespace detail;
    path_layout const lt = layout_of(m_pathname);
    path_layout const lb = layout_of(base.m_pathname);
    path_element const begin_t = first_element(lt);
    path_element const begin_b = first_element(lb);
    path_element et = begin_t;
    path_element eb = begin_b;
    while (et.kind != element_kind::end && eb.kind != element_kind::end &&
           compare_units(element_text(lt, et, false), element_text(lb, eb, false)) == 0) {
        et = next_element(lt, et);
        eb = next_element(lb, eb);
    }
    // Neither side moved, so nothing is shared and the result is empty. Two empty paths also end
    // here, before the test for equal paths.
    if (et.pos == begin_t.pos && et.kind == begin_t.kind && eb.pos == begin_b.pos &&
        eb.kind == begin_b.kind)
        return path();
    if (et.kind == element_kind::end && eb.kind == element_kind::end) return dot_path();
    long long count = 0;
    // A `..` in the rest of `base` cancels a name. The trailing element has empty text and counts
    // for nothing.
    for (; eb.kind != element_kind::end; eb = next_element(lb, eb)) {
        std::wstring_view const name = element_text(lb, eb, false);
        if (name == L"..")
            --count;
        else if (!name.empty() && name != L".")
            ++count;
    }
    // `base` climbs above the shared part, as `a/../..` does against `a` with a count of -2, and
    // names for the way back are not known.
    if (count < 0) return path();
    // Covers a rest that is just the trailing element: `a/` against `a` gives `.`.
    if (count == 0 && (et.kind == element_kind::end || element_text(lt, et, false).empty()))
        return dot_path();
    path result;
    for (long long i = 0; i < count; ++i) {
        std::wstring_view const up = L"..";
        path_algorithms::append_v4(result, up.data(), up.data() + up.size());
    }
    for (; et.kind != element_kind::end; et = next_element(lt, et)) {
        std::wstring_view const name = element_text(lt, et, false);
        path_algorithms::append_v4(result, name.data(), name.data() + name.size());
    }
    return result;
}

}  // namespace quelm::filesystem
