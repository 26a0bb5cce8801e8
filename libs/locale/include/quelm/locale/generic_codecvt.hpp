#pragma once

// generic_codecvt: a std::codecvt driven one code point at a time by an
// encoding class, the shape of every conversion facet this library installs.
//
// The encoding class Impl derives from generic_codecvt<Ch, Impl> and
// provides, all callable on a const object:
//
//   using call_state = ...;                  // what one call works with
//   call_state begin_call() const;
//   std::uint32_t to_unicode(call_state&, char const*& begin, char const* end) const;
//       // a code point, or illegal / incomplete (then `begin` may have moved;
//       // the facet rewinds it)
//   std::uint32_t from_unicode(call_state&, std::uint32_t u, char* begin, char const* end) const;
//       // bytes written, or illegal / incomplete
//   int max_encoding_length() const;
//
// For `char` the facet is the standard identity conversion (always_noconv).
// For `wchar_t` the program side is UTF-32, one unit per code point, so no
// conversion state is carried between calls: the state stays all zero, and
// do_unshift reports error for a state that is not.
//
// Results follow the standard: error with from_next at the start of the bad
// character, partial when the input ends inside a character (from_next at
// its start) or the output is full, ok when every input was converted.

#include <cstdint>
#include <cstring>
#include <cwchar>
#include <locale>

#include <quelm/locale/config.hpp>

namespace quelm::locale {

class QUELM_LOCALE_DECL generic_codecvt_base {
public:
    static constexpr std::uint32_t illegal = 0xFFFFFFFFu;
    static constexpr std::uint32_t incomplete = 0xFFFFFFFEu;
};

template <typename Ch, typename Impl, int N = sizeof(Ch)>
class generic_codecvt;

template <typename Impl>
class generic_codecvt<char, Impl, 1> : public std::codecvt<char, char, std::mbstate_t>,
                                       public generic_codecvt_base {
public:
    explicit generic_codecvt(std::size_t refs = 0) : std::codecvt<char, char, std::mbstate_t>(refs) {}
};

template <typename Impl>
class generic_codecvt<wchar_t, Impl, 4> : public std::codecvt<wchar_t, char, std::mbstate_t>,
                                          public generic_codecvt_base {
public:
    explicit generic_codecvt(std::size_t refs = 0)
        : std::codecvt<wchar_t, char, std::mbstate_t>(refs) {}

protected:
    using state_type = std::mbstate_t;

    result do_in(state_type&, char const* from, char const* from_end, char const*& from_next,
                 wchar_t* to, wchar_t* to_end, wchar_t*& to_next) const override {
        auto state = impl().begin_call();
        result r = ok;
        while (to < to_end && from < from_end) {
            char const* p = from;
            std::uint32_t const c = impl().to_unicode(state, p, from_end);
            if (c == illegal) {
                r = error;
                break;
            }
            if (c == incomplete) {
                r = partial;
                break;
            }
            *to++ = static_cast<wchar_t>(c);
            from = p;
        }
        if (r == ok && from != from_end) r = partial;
        from_next = from;
        to_next = to;
        return r;
    }

    result do_out(state_type&, wchar_t const* from, wchar_t const* from_end,
                  wchar_t const*& from_next, char* to, char* to_end,
                  char*& to_next) const override {
        auto state = impl().begin_call();
        result r = ok;
        while (to < to_end && from < from_end) {
            auto const u = static_cast<std::uint32_t>(*from);
            if (u > 0x10FFFF || (u >= 0xD800 && u <= 0xDFFF)) {
                r = error;
                break;
            }
            std::uint32_t const n = impl().from_unicode(state, u, to, to_end);
            if (n == incomplete) {
                r = partial;
                break;
            }
            if (n == illegal) {
                r = error;
                break;
            }
            to += n;
            ++from;
        }
        if (r == ok && from != from_end) r = partial;
        from_next = from;
        to_next = to;
        return r;
    }

    result do_unshift(state_type& s, char* to, char*, char*& to_next) const override {
        to_next = to;
        unsigned char first;
        std::memcpy(&first, &s, 1);
        return first == 0 ? ok : error;
    }

    int do_encoding() const noexcept override { return 0; }
    bool do_always_noconv() const noexcept override { return false; }

    int do_length(state_type&, char const* from, char const* from_end,
                  std::size_t max) const override {
        auto state = impl().begin_call();
        char const* const start = from;
        for (; max > 0 && from < from_end; --max) {
            char const* p = from;
            std::uint32_t const c = impl().to_unicode(state, p, from_end);
            if (c == illegal || c == incomplete) break;
            from = p;
        }
        return static_cast<int>(from - start);
    }

    int do_max_length() const noexcept override { return impl().max_encoding_length(); }

private:
    Impl const& impl() const noexcept { return static_cast<Impl const&>(*this); }
};

}  // namespace quelm::locale
