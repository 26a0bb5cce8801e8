/*
 * Passes wide characters through a stream as their raw bytes, in the machine's own size and byte
 * order, with no character set conversion. do_out and do_in copy whole wchar_t units and leave the
 * shift state untouched.
 */
#include <quelm/serialization/codecvt_null.hpp>

#include <cstring>

namespace quelm::archive {

codecvt_null<wchar_t>::codecvt_null(std::size_t refs)
    : std::codecvt<wchar_t, char, std::mbstate_t>(refs) {}

codecvt_null<wchar_t>::~codecvt_null() = default;

std::codecvt_base::result codecvt_null<wchar_t>::do_out(std::mbstate_t&, wchar_t const* from,
                                                        wchar_t const* from_end,
                                                        wchar_t const*& from_next, char* to,
                                                        char* to_end, char*& to_next) const {
    // Stops before a character that would not fit whole: with a 4-byte wchar_t and 10 bytes of
    // room, two characters go out and the result is partial if more remain.
    while (from != from_end && std::size_t(to_end - to) >= sizeof(wchar_t)) {
        std::memcpy(to, from, sizeof(wchar_t));
        ++from;
        to += sizeof(wchar_t);
    }
    from_next = from;
    to_next = to;
    return from == from_end ? ok : partial;
}

std::codecvt_base::result codecvt_null<wchar_t>::do_in(std::mbstate_t&, char const* from,
                                                       char const* from_end, char const*& from_next,
                                                       wchar_t* to, wchar_t* to_end,
                                                       wchar_t*& to_next) const {
    while (std::size_t(from_end - from) >= sizeof(wchar_t) && to != to_end) {
        // The byte buffer need not be aligned for wchar_t, so the bytes are copied rather than
        // read through a cast pointer.
        std::memcpy(to, from, sizeof(wchar_t));
        from += sizeof(wchar_t);
        ++to;
    }
    from_next = from;
    to_next = to;
    // Leftover bytes of an incomplete character also give partial, with from_next pointing at
    // them.
    return from == from_end ? ok : partial;
}

int codecvt_null<wchar_t>::do_encoding() const noexcept {
    return int(sizeof(wchar_t));
}

bool codecvt_null<wchar_t>::do_always_noconv() const noexcept {
    // Returning true would let a file buffer skip do_in and do_out.
    return false;
}

int codecvt_null<wchar_t>::do_max_length() const noexcept {
    return do_encoding();
}

}  // namespace quelm::archive
