#pragma once

// utf8_codecvt_facet: a std::codecvt<wchar_t, char, std::mbstate_t> between
// UTF-8 bytes and wide text holding one code point per wchar_t (wchar_t is 32
// bits here).
//
// Header-level: every library that converts UTF-8 compiles its own copy. A
// library that wants the class in a namespace of its own defines
// QUELM_UTF8_FACET_NAMESPACE (a nested name below quelm, for example
// program_options::detail) before including this header; the default is
// quelm::filesystem::detail. QUELM_UTF8_FACET_DECL, empty by default, marks
// the class for a library that exports its copy.
//
// Output (`out`, wide to UTF-8): the shortest UTF-8 form of each value, 1 to 4
// bytes. Values in D800-DFFF are written as their 3-byte forms like any
// other value below 0x10000, so text holding surrogate units round-trips.
// A value above 0x10FFFF (or a negative wchar_t) is an error at that unit.
//
// Input (`in`, UTF-8 to wide): each well-formed sequence of 1 to 4 bytes
// gives its full code point. Overlong forms (C0 AF is never '/'), values
// above 0x10FFFF, 5- and 6-byte forms, stray continuation bytes and the bytes
// FE/FF are errors at the sequence's first byte; a byte that should continue
// a sequence but does not is an error at that byte. A high surrogate written
// as a 3-byte form and followed by the 3-byte form of a low surrogate (text
// written by a 16-bit build) gives the one combined code point; an unpaired
// surrogate is kept as its own value. Input that ends inside a sequence is a
// partial result with from_next at the start of that sequence; so is input
// that ends right after a high surrogate with characters before it, since its
// partner may follow. A high surrogate that is all the input holds is
// converted on its own: offered alone, after a partial result, no more bytes
// are coming (a caller at the end of its input has nothing else to offer).
//
// Both directions: ok when all input was consumed, partial when the output
// filled first (from_next at the first unconverted character, to_next after
// the last complete one), so a caller can append, offer a fresh buffer and
// call again. Each call makes progress whenever the output has room for one
// character and the input holds one complete character. The state argument
// is never read or written.

#include <cstddef>
#include <cwchar>
#include <locale>
#include <type_traits>

#ifndef QUELM_UTF8_FACET_NAMESPACE
#define QUELM_UTF8_FACET_NAMESPACE filesystem::detail
#endif
#ifndef QUELM_UTF8_FACET_DECL
#define QUELM_UTF8_FACET_DECL
#endif

namespace quelm::QUELM_UTF8_FACET_NAMESPACE {

class QUELM_UTF8_FACET_DECL utf8_codecvt_facet
    : public std::codecvt<wchar_t, char, std::mbstate_t> {
public:
    explicit utf8_codecvt_facet(std::size_t refs = 0)
        : std::codecvt<wchar_t, char, std::mbstate_t>(refs) {}
    // Public so that a library may keep one as a plain static object; a facet
    // installed in a locale is still destroyed by the locale.
    ~utf8_codecvt_facet() override {}

    // Length of the sequence that `lead` begins by its high bits alone: 1 for
    // bytes below 0x80, 2 for C0-DF, 3 for E0-EF, 4 for F0-F7, 5 for F8-FB and
    // 6 for every other byte. Says nothing about whether the sequence is valid.
    static unsigned int get_octet_count(unsigned char lead) {
        if (lead < 0x80) return 1;
        if (lead >= 0xC0 && lead <= 0xDF) return 2;
        if (lead >= 0xE0 && lead <= 0xEF) return 3;
        if (lead >= 0xF0 && lead <= 0xF7) return 4;
        if (lead >= 0xF8 && lead <= 0xFB) return 5;
        return 6;
    }

    // Number of continuation bytes `out` writes after the lead byte of `c`
    // (for a value that `out` accepts).
    static unsigned int get_cont_octet_out_count(wchar_t c) {
        auto const u = static_cast<unsigned long>(static_cast<std::make_unsigned_t<wchar_t>>(c));
        if (u < 0x80) return 0;
        if (u < 0x800) return 1;
        if (u < 0x10000) return 2;
        return 3;
    }

protected:
    result do_out(std::mbstate_t&, wchar_t const* from, wchar_t const* from_end,
                  wchar_t const*& from_next, char* to, char* to_end,
                  char*& to_next) const override {
        // Lead-byte marks by number of continuation bytes.
        static constexpr unsigned char marks[6] = {0x00, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC};
        while (from != from_end) {
            auto const u = static_cast<unsigned long>(
                static_cast<std::make_unsigned_t<wchar_t>>(*from));
            if (u > 0x10FFFF) {
                from_next = from;
                to_next = to;
                return error;
            }
            unsigned const cont = get_cont_octet_out_count(*from);
            if (static_cast<std::size_t>(to_end - to) < cont + 1) {
                from_next = from;
                to_next = to;
                return partial;
            }
            *to++ = static_cast<char>(marks[cont] + (u >> (6 * cont)));
            for (unsigned i = cont; i > 0; --i)
                *to++ = static_cast<char>(0x80 | ((u >> (6 * (i - 1))) & 0x3F));
            ++from;
        }
        from_next = from;
        to_next = to;
        return ok;
    }

    result do_in(std::mbstate_t&, char const* from, char const* from_end,
                 char const*& from_next, wchar_t* to, wchar_t* to_end,
                 wchar_t*& to_next) const override {
        char const* const start = from;
        result r = ok;
        while (from != from_end) {
            if (to == to_end) {
                r = partial;
                break;
            }
            char32_t value = 0;
            char const* after = nullptr;
            step const s = decode(from, from_end, value, after, from == start);
            if (s == step::bad) {
                from = after;  // the offending byte
                r = error;
                break;
            }
            if (s == step::incomplete) {
                r = partial;
                break;
            }
            *to++ = static_cast<wchar_t>(value);
            from = after;
        }
        from_next = from;
        to_next = to;
        return r;
    }

    result do_unshift(std::mbstate_t&, char* to, char*, char*& to_next) const override {
        to_next = to;
        return ok;
    }

    int do_encoding() const noexcept override { return 0; }
    bool do_always_noconv() const noexcept override { return false; }

    // Bytes taken by at most `max` characters that `in` would convert from
    // [from, from_end); stops before an incomplete or invalid sequence.
    int do_length(std::mbstate_t&, char const* from, char const* from_end,
                  std::size_t max) const override {
        char const* p = from;
        for (std::size_t n = 0; n < max && p != from_end; ++n) {
            char32_t value = 0;
            char const* after = nullptr;
            if (decode(p, from_end, value, after, p == from) != step::done) break;
            p = after;
        }
        return static_cast<int>(p - from);
    }

    // Same as the standard overload; reaches an override of it.
    virtual int do_length(std::mbstate_t const& state, char const* from, char const* from_end,
                          std::size_t max) const {
        std::mbstate_t copy = state;
        return this->do_length(copy, from, from_end, max);
    }

    // A combined surrogate pair takes six bytes for one character.
    int do_max_length() const noexcept override { return 6; }

private:
    enum class step { done, incomplete, bad };

    static bool is_continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

    // Decodes one sequence at `from` into `value`, with `after` one past it.
    // On bad, `after` is the byte at which the input is refused.
    static step decode_one(char const* from, char const* end, char32_t& value,
                           char const*& after) {
        auto const lead = static_cast<unsigned char>(*from);
        if (lead < 0x80) {
            value = lead;
            after = from + 1;
            return step::done;
        }
        unsigned cont;
        char32_t minimum;
        if (lead >= 0xC0 && lead <= 0xDF) {
            cont = 1, minimum = 0x80, value = lead - 0xC0;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            cont = 2, minimum = 0x800, value = lead - 0xE0;
        } else if (lead >= 0xF0 && lead <= 0xF7) {
            cont = 3, minimum = 0x10000, value = lead - 0xF0;
        } else {  // continuation byte, 5- or 6-byte lead, FE, FF
            after = from;
            return step::bad;
        }
        char const* p = from + 1;
        for (unsigned i = 0; i < cont; ++i, ++p) {
            if (p == end) return step::incomplete;
            auto const b = static_cast<unsigned char>(*p);
            if (!is_continuation(b)) {
                after = p;
                return step::bad;
            }
            value = value * 64 + (b - 0x80);
        }
        if (value < minimum || value > 0x10FFFF) {
            after = from;
            return step::bad;
        }
        after = p;
        return step::done;
    }

    // One character: a sequence, or two 3-byte surrogate forms that pair up.
    // `first`: the sequence starts the caller's input, so a high surrogate
    // that ends it has no partner to wait for.
    static step decode(char const* from, char const* end, char32_t& value, char const*& after,
                       bool first) {
        step const s = decode_one(from, end, value, after);
        if (s != step::done || value < 0xD800 || value > 0xDBFF) return s;
        char const* next = after;
        if (next == end) return first ? s : step::incomplete;  // the low half may follow
        if (static_cast<unsigned char>(*next) != 0xED) return s;
        char32_t low = 0;
        char const* low_after = nullptr;
        step const t = decode_one(next, end, low, low_after);
        if (t == step::incomplete) return step::incomplete;
        if (t == step::done && low >= 0xDC00 && low <= 0xDFFF) {
            value = 0x10000 + ((value - 0xD800) << 10) + (low - 0xDC00);
            after = low_after;
        }
        return step::done;  // an unpaired high surrogate stands alone
    }
};

}  // namespace quelm::QUELM_UTF8_FACET_NAMESPACE
