// Element-by-element iteration over a path, by either behaviour set. The
// element string is reassigned in place, so a walk allocates at most when an
// element is longer than every one before it.

#include <quelm/filesystem/path.hpp>

#include "path_layout.hpp"

namespace quelm::filesystem::detail {

namespace {

std::size_t position_of(path_layout const& l, path_element const& e) {
    return e.kind == element_kind::end ? l.n : e.pos;
}

}  // namespace

void path_algorithms::increment_v3(path_detail::path_iterator& it) {
    path_layout const l = layout_of(it.m_path_ptr->native());
    path_element const next = next_element(l, element_at(l, it.m_pos));
    it.m_element.m_pathname.assign(element_text(l, next, true));
    it.m_pos = position_of(l, next);
}

void path_algorithms::increment_v4(path_detail::path_iterator& it) {
    path_layout const l = layout_of(it.m_path_ptr->native());
    path_element const next = next_element(l, element_at(l, it.m_pos));
    it.m_element.m_pathname.assign(element_text(l, next, false));
    it.m_pos = position_of(l, next);
}

void path_algorithms::decrement_v3(path_detail::path_iterator& it) {
    path_layout const l = layout_of(it.m_path_ptr->native());
    path_element const previous = previous_element(l, element_at(l, it.m_pos));
    it.m_element.m_pathname.assign(element_text(l, previous, true));
    it.m_pos = position_of(l, previous);
}

void path_algorithms::decrement_v4(path_detail::path_iterator& it) {
    path_layout const l = layout_of(it.m_path_ptr->native());
    path_element const previous = previous_element(l, element_at(l, it.m_pos));
    it.m_element.m_pathname.assign(element_text(l, previous, false));
    it.m_pos = position_of(l, previous);
}

}  // namespace quelm::filesystem::detail

namespace quelm::filesystem {

path::iterator path::begin() const {
    detail::path_layout const l = detail::layout_of(m_pathname);
    detail::path_element const first = detail::first_element(l);
    iterator it;
    it.m_path_ptr = this;
    it.m_pos = first.kind == detail::element_kind::end ? l.n : first.pos;
    it.m_element.m_pathname.assign(detail::element_text(l, first, false));
    return it;
}

path::iterator path::end() const {
    iterator it;
    it.m_path_ptr = this;
    it.m_pos = m_pathname.size();
    return it;
}

}  // namespace quelm::filesystem
