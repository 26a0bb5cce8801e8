// Element-by-element comparison of paths.

#include <quelm/filesystem/path.hpp>

#include "path_layout.hpp"

namespace quelm::filesystem::detail {

namespace {

// The iterators are taken by value and advanced here, so the caller's own stay put. The step
// function is passed in because v3 and v4 iterate differently; the rest of the walk is common to
// both.
int lex_compare(path_detail::path_iterator first1, path_detail::path_iterator const& last1,
                path_detail::path_iterator first2, path_detail::path_iterator const& last2,
                void (*increment)(path_detail::path_iterator&)) {
    while (first1 != last1 && first2 != last2) {
        int const c = compare_units(first1->native(), first2->native());
        // The first pair of elements that differs decides, whatever follows it.
        if (c != 0) return c;
        increment(first1);
        increment(first2);
    }
    // When one path runs out with all pairs equal, the shorter sorts first: a against a\b gives
    // -1, the reverse gives 1, and two that end together give 0.
    if (first1 == last1) return first2 == last2 ? 0 : -1;
    return 1;
}

// The same walk over the strings themselves, without building elements.
int compare_paths(path const& a, path const& b, bool v3) {
    // Each string is analysed once up front, and the walk then steps through positions in it,
    // which spares a path object for each element.
    path_layout const la = layout_of(a.native());
    path_layout const lb = layout_of(b.native());
    path_element ea = first_element(la);
    path_element eb = first_element(lb);
    while (ea.kind != element_kind::end && eb.kind != element_kind::end) {
        // The v3 flag affects only the text an element stands for; both behaviours step through
        // the same sequence of elements.
        int const c = compare_units(element_text(la, ea, v3), element_text(lb, eb, v3));
        if (c != 0) return c;
        ea = next_element(la, ea);
        eb = next_element(lb, eb);
    }
    if (ea.kind == element_kind::end) return eb.kind == element_kind::end ? 0 : -1;
    return 1;
}

}  // namespace

int path_algorithms::lex_compare_v3(path_detail::path_iterator first1,
                                    path_detail::path_iterator const& last1,
                                    path_detail::path_iterator first2,
                                    path_detail::path_iterator const& last2) {
    // The start iterators are moved, as each holds a path element whose text would otherwise be
    // copied. The ends are only compared against and stay references.
    return lex_compare(std::move(first1), last1, std::move(first2), last2, &increment_v3);
}

int path_algorithms::lex_compare_v4(path_detail::path_iterator first1,
                                    path_detail::path_iterator const& last1,
                                    path_detail::path_iterator first2,
                                    path_detail::path_iterator const& last2) {
    return lex_compare(std::move(first1), last1, std::move(first2), last2, &increment_v4);
}

int path_algorithms::compare_v3(path const& left, path const& right) {
    return compare_paths(left, right, true);
}

int path_algorithms::compare_v4(path const& left, path const& right) {
    return compare_paths(left, right, false);
}

}  // namespace quelm::filesystem::detail
