#pragma once

// Bounds that the stream archives put on what untrusted input can make a
// loader do.
//
// Nesting: loading recurses once for every level of objects stored inside
// objects (members, pointees, elements, smart pointers and other wrappers
// each count), so a crafted archive of a long pointer chain would exhaust
// the stack. Each input archive counts the levels it is inside and refuses
// to go deeper than max_load_depth with
// archive_exception input_stream_error ("nesting too deep"). The bound is
// far above what a data model nests, and far below what a thread's stack
// holds; a chain of objects stored through pointers deeper than it (a long
// linked list) must be stored as a collection instead.
//
// Counts: a collection count is accepted only if the input can still hold
// that many characters, as far as the stream buffer can tell (what it has
// buffered, else by seeking to its end); a buffer that can neither tell nor
// seek is taken at its word.

#include <cstdint>
#include <streambuf>
#include <type_traits>

#include <quelm/serialization/archive_exception.hpp>
#include <quelm/serialization/common_iarchive.hpp>
#include <quelm/serialization/nvp.hpp>
#include <quelm/serialization/traits.hpp>

namespace quelm::archive::detail {

inline constexpr unsigned max_load_depth = 1000;

class load_depth_guard {
public:
    explicit load_depth_guard(unsigned& depth) : m_depth(depth) {
        if (m_depth >= max_load_depth)
            throw archive_exception(archive_exception::input_stream_error, "nesting too deep");
        ++m_depth;
    }
    ~load_depth_guard() { --m_depth; }
    load_depth_guard(load_depth_guard const&) = delete;
    load_depth_guard& operator=(load_depth_guard const&) = delete;

private:
    unsigned& m_depth;
};

// The base of the stream input archives: common_iarchive with the nesting
// bound on every object loaded.
template <class Archive>
class depth_bounded_iarchive : public common_iarchive<Archive> {
public:
    template <class T>
    void load_override(T& t) {
        using U = std::remove_cv_t<T>;
        if constexpr (serialization::is_nvp<U>::value) {
            // A name adds no level of its own.
            this->This()->load_override(t.value());
        } else if constexpr (std::is_class_v<U> && serialization::implementation_level<U>::value !=
                                                       serialization::primitive_type) {
            load_depth_guard guard(m_depth);
            common_iarchive<Archive>::load_override(t);
        } else {
            common_iarchive<Archive>::load_override(t);
        }
    }

protected:
    explicit depth_bounded_iarchive(unsigned flags) : common_iarchive<Archive>(flags) {}

private:
    unsigned m_depth = 0;
};

// Whether `sb` may still deliver `n` characters: false only when it
// certainly cannot.
template <class Elem, class Tr>
bool input_may_hold(std::basic_streambuf<Elem, Tr>& sb, std::uint64_t n) {
    std::streamsize const avail = sb.in_avail();
    if (avail >= 0 && std::uint64_t(avail) >= n) return true;
    if (avail < 0) return n == 0;
    using pos_type = typename Tr::pos_type;
    pos_type const here = sb.pubseekoff(0, std::ios_base::cur, std::ios_base::in);
    if (here == pos_type(-1)) return true;
    pos_type const end = sb.pubseekoff(0, std::ios_base::end, std::ios_base::in);
    sb.pubseekpos(here, std::ios_base::in);
    if (end == pos_type(-1)) return true;
    return end >= here && std::uint64_t(end - here) >= n;
}

}  // namespace quelm::archive::detail
