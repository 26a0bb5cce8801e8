// Element-by-element iteration over a path, by either behaviour set. The
// element string is reassigned in place in room reserved by begin(), so a
// walk allocates once.

#include <quelm/filesystem/path.hpp>

#include "path_layout.hpp"

namespace quelm::filesystem::detail {

namespace {

std::size_t position_of(path_layout const& l, path_element const& e) {
    return e.kind == element_kind::end ? l.n : e.pos;
}

// The step after an element that does not start the path, which needs no
// root parse: such an element is the root directory (the element "/"; a name
// holds no separator), the trailing element (at a separator), or a name whose
// length the element string gives. False for the first element.
bool next_without_root(std::wstring const& s, std::size_t pos, std::wstring const& element,
                       path_element& next) {
    std::size_t const n = s.size();
    if (pos == 0) return false;
    if (pos >= n || is_separator(s[pos])) {
        bool const root_directory = pos < n && element.size() == 1 && element[0] == L'/';
        if (!root_directory) {
            next = {n, 0, element_kind::end};
            return true;
        }
        std::size_t q = pos + 1;
        while (q < n && is_separator(s[q])) ++q;
        if (q == n) {
            next = {n, 0, element_kind::end};
        } else {
            std::size_t end = q;
            while (end < n && !is_separator(s[end])) ++end;
            next = {q, end - q, element_kind::name};
        }
        return true;
    }
    std::size_t q = pos + element.size();
    if (q >= n) {
        next = {n, 0, element_kind::end};
        return true;
    }
    while (q < n && is_separator(s[q])) ++q;
    if (q == n) {
        next = {n - 1, 0, element_kind::trailing};
        return true;
    }
    std::size_t end = q;
    while (end < n && !is_separator(s[end])) ++end;
    next = {q, end - q, element_kind::name};
    return true;
}

void increment(path_detail::path_iterator& it, std::wstring const& s, std::size_t& pos,
               std::wstring& element, bool v3) {
    path_element next;
    if (!next_without_root(s, pos, element, next)) {
        path_layout const l = layout_of(s);
        next = next_element(l, element_at(l, pos));
    }
    if (next.kind == element_kind::end) {
        element.clear();
        pos = s.size();
        return;
    }
    path_layout const view{s.data(), s.size(), 0, s.size(), 0};
    element.assign(element_text(view, next, v3));
    pos = next.pos;
    (void)it;
}

}  // namespace

void path_algorithms::increment_v3(path_detail::path_iterator& it) {
    increment(it, it.m_path_ptr->m_pathname, it.m_pos, it.m_element.m_pathname, true);
}

void path_algorithms::increment_v4(path_detail::path_iterator& it) {
    increment(it, it.m_path_ptr->m_pathname, it.m_pos, it.m_element.m_pathname, false);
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
    // Room for the longest element at once: the walk then never reallocates.
    it.m_element.m_pathname.reserve(l.n);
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
