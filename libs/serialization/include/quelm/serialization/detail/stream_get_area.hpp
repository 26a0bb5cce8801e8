#pragma once

// The get area of any stream buffer, read the way the buffer's own inline
// members (sgetc, sbumpc) read it, so that a run of characters already there
// is taken at once, without a call per character. The protected members are
// reached through member pointers of a derived class; no buffer is cast.

#include <cstddef>
#include <streambuf>
#include <string>

namespace quelm::archive::detail {

template <class Char, class Traits = std::char_traits<Char>>
struct stream_get_area : std::basic_streambuf<Char, Traits> {
    using buffer = std::basic_streambuf<Char, Traits>;

    static Char* next(buffer& sb) { return (sb.*&stream_get_area::gptr)(); }
    static Char* end(buffer& sb) { return (sb.*&stream_get_area::egptr)(); }
    static void advance(buffer& sb, int n) { (sb.*&stream_get_area::gbump)(n); }

    // Copies `count` characters to `out` and consumes them when the get
    // area holds that many; false, and nothing consumed, otherwise.
    static bool copy(buffer& sb, Char* out, std::size_t count) {
        Char* const first = next(sb);
        if (std::size_t(end(sb) - first) < count) return false;
        Traits::copy(out, first, count);
        advance(sb, int(count));
        return true;
    }
};

}  // namespace quelm::archive::detail
