#pragma once

// The iconv converter family (internal).

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>

#include <quelm/locale/conv.hpp>
#include <quelm/locale/detail/utf.hpp>

namespace quelm::locale::conv::impl {

inline iconv_t const invalid_iconv = reinterpret_cast<iconv_t>(-1);

// Runs [begin, end) through `cd` (by `call`, which has iconv's signature:
// tests pass a faulty one) and hands the result, piece by piece, to
// `take` (pointer to the first Out unit, count; false gives up, and the
// function returns false). iconv writes into a buffer of at most 256 KiB
// that stays in cache, from input windows a quarter of its size, so that
// the output nearly always fits (glibc converts again what a multi-step
// conversion had read when the output runs out); a result built from the
// pieces is written once and never cleared first. Every conversion that
// does not throw or give up ends with one reset call whose bytes (the
// closing shift sequence of a stateful target) are part of the result.
// Under `skip` a descriptor opened with IGNORE steps over refused input
// itself, by the source encoding's own sequence length; where iconv refuses
// input without moving, `unit` bytes (one unit of the source encoding) are
// stepped over, and a character cut by the end of the text is dropped whole.
// Under `stop` refused input and irreversible conversions throw
// conversion_error.
template <typename Out, typename In, typename Call, typename Take>
bool iconv_pieces(Call&& call, iconv_t cd, method_type how, In const* begin, In const* end,
                  std::size_t unit, Take&& take) {
    char* in = const_cast<char*>(reinterpret_cast<char const*>(begin));
    char* const in_end = in + static_cast<std::size_t>(end - begin) * sizeof(In);
    std::size_t const in_bytes = static_cast<std::size_t>(in_end - in);
    std::size_t const piece_units =
        std::min<std::size_t>(262144, 4 * in_bytes + 256) / sizeof(Out) + 1;
    std::unique_ptr<Out[]> const piece(new Out[piece_units]);
    std::size_t window = piece_units * sizeof(Out) / 4 + 1;
    bool reset = false;
    for (;;) {
        if (in == in_end) reset = true;
        std::size_t in_left = std::min<std::size_t>(window, static_cast<std::size_t>(in_end - in));
        bool const whole = in_left == static_cast<std::size_t>(in_end - in);
        char* const first = reinterpret_cast<char*>(piece.get());
        char* to = first;
        std::size_t room = piece_units * sizeof(Out);
        char* const before = in;
        std::size_t const r = reset ? call(cd, nullptr, nullptr, &to, &room)
                                    : call(cd, &in, &in_left, &to, &room);
        int const error = errno;
        std::size_t const written = static_cast<std::size_t>(to - first) / sizeof(Out);
        if (written != 0 && !take(static_cast<Out const*>(piece.get()), written)) return false;
        if (r != static_cast<std::size_t>(-1)) {
            if (r != 0 && how == stop) throw conversion_error();
            if (reset) break;
            continue;
        }
        if (error == E2BIG) {
            if (written == 0 && before == in)
                throw std::runtime_error("No progress, IConv is faulty!");
            continue;
        }
        if (error == EINVAL && !whole) {
            // A character cut by the window, not by the text: the next window
            // starts at it (and grows when it held nothing else).
            if (before == in) window *= 2;
            continue;
        }
        if (error != EILSEQ && error != EINVAL) throw conversion_error();
        if (how == stop) throw conversion_error();
        if (reset) break;
        if (error == EINVAL) {
            // The text ends inside a character: what is left is that
            // character's start, dropped whole (read on, its bytes could
            // make up characters of their own).
            in = in_end;
            continue;
        }
        if (in != before) continue;
        std::size_t const step = std::min<std::size_t>(unit, static_cast<std::size_t>(in_end - in));
        in += step;
    }
    return true;
}

// The room to reserve for converting `in_bytes` bytes whose units are `unit`
// bytes long: every character takes at least one unit, and narrow text
// rarely grows past twice the character count (more only costs a copy).
template <typename Out>
std::size_t expected_units(std::size_t in_bytes, std::size_t unit) noexcept {
    std::size_t const characters = in_bytes / unit;
    return (sizeof(Out) == 1 ? 2 * characters : characters) + 16;
}

// The whole conversion into a new string; see iconv_pieces.
template <typename Out, typename In, typename Call>
std::basic_string<Out> iconv_convert(Call&& call, iconv_t cd, method_type how, In const* begin,
                                     In const* end, std::size_t unit = sizeof(In)) {
    std::basic_string<Out> out;
    out.reserve(
        expected_units<Out>(static_cast<std::size_t>(end - begin) * sizeof(In), unit));
    iconv_pieces<Out>(call, cd, how, begin, end, unit, [&](Out const* p, std::size_t n) {
        out.append(p, n);
        return true;
    });
    return out;
}

// The byte length of one unit of the encoding iconv knows as `name`: 2 for
// the UTF-16 and UCS-2 forms, 4 for the UTF-32, UCS-4 and WCHAR_T forms, at
// least `least` (the width of the caller's character type) otherwise.
inline std::size_t encoding_unit(std::string const& name, std::size_t least) noexcept {
    std::string key;
    for (char c : name) {
        if (c == '/') break;
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) key += c;
    }
    auto const starts = [&](char const* prefix) { return key.rfind(prefix, 0) == 0; };
    std::size_t unit = 1;
    if (starts("UTF16") || starts("UCS2") || key == "UNICODE" || key == "UNICODELITTLE" ||
        key == "UNICODEBIG")
        unit = 2;
    else if (starts("UTF32") || starts("UCS4") || key == "WCHART")
        unit = 4;
    return unit < least ? least : unit;
}

// The iconv target name that makes iconv step over refused input by itself.
inline std::string ignoring(std::string const& name) {
    return name + (name.find("//") == std::string::npos ? "//IGNORE" : ",IGNORE");
}

inline std::size_t call_iconv(iconv_t cd, char** in, std::size_t* in_left, char** out,
                              std::size_t* out_left) noexcept {
    return ::iconv(cd, in, in_left, out, out_left);
}

template <typename In, typename Out>
class iconv_converter : public detail::charset_converter<In, Out> {
public:
    // Takes ownership of `cd` (not the failure value).
    // `unit` is the byte length of one unit of the source encoding.
    iconv_converter(iconv_t cd, method_type how, std::size_t unit = sizeof(In))
        : cd_(cd), how_(how), unit_(unit) {}
    iconv_converter(iconv_converter const&) = delete;
    iconv_converter& operator=(iconv_converter const&) = delete;
    ~iconv_converter() override {
        if (cd_ != invalid_iconv) ::iconv_close(cd_);
    }
    std::basic_string<Out> convert(In const* begin, In const* end) override {
        // A conversion that threw ends without the reset call and may leave
        // the descriptor shifted: each text starts from the initial state.
        ::iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        return iconv_convert<Out>(call_iconv, cd_, how_, begin, end, unit_);
    }

private:
    iconv_t cd_;
    method_type how_;
    std::size_t unit_;
};

// Whether each of the n values is a code point. Blocks of a fixed length
// let the compiler use vector instructions.
inline bool all_code_points(wchar_t const* p, std::size_t n) noexcept {
    auto const bad = [](wchar_t w) {
        auto const c = static_cast<std::uint32_t>(w);
        return static_cast<std::uint32_t>(c > 0x10FFFF) |
               static_cast<std::uint32_t>(c - 0xD800 < 0x800);
    };
    constexpr std::size_t block = 32;
    std::uint32_t any = 0;
    std::size_t i = 0;
    for (; i + block <= n; i += block) {
        for (std::size_t j = 0; j < block; ++j) any |= bad(p[i + j]);
        if (any != 0) return false;
    }
    for (; i < n; ++i) any |= bad(p[i]);
    return any == 0;
}

// Appends the UTF-8 form of n code points through a buffer of its own.
inline void append_utf8(wchar_t const* p, std::size_t n, std::string& out) {
    constexpr std::size_t chunk = 1024;
    char buffer[4 * chunk];
    while (n != 0) {
        std::size_t const k = n < chunk ? n : chunk;
        char* to = buffer;
        for (std::size_t i = 0; i < k; ++i) {
            auto const c = static_cast<char32_t>(p[i]);
            if (c < 0x80)
                *to++ = static_cast<char>(c);
            else
                to = locale::detail::utf::encode_utf8(c, to);
        }
        out.append(buffer, static_cast<std::size_t>(to - buffer));
        p += k;
        n -= k;
    }
}

// iconv to Unicode through glibc's own UCS-4 ("WCHAR_T"): one conversion
// step, where "UTF-32LE" takes a second one that only checks the values
// and "UTF-8" a second one that encodes them (ours is faster). But that
// UCS-4 also holds what is no code point (a UTF-8 form above U+10FFFF, a
// surrogate in UCS-4 input). Text goes this way while every value is a code
// point; at the first one that is not, the text is converted again through
// the plain descriptor, so the result is exactly the plain conversion's.
template <typename Out>
class iconv_via_ucs4 final : public detail::charset_converter<char, Out> {
public:
    // Takes ownership of `fast` (not the failure value). `to` and `from` are
    // the iconv names of the plain conversion; `unit` is the byte length of
    // one unit of `from`.
    iconv_via_ucs4(iconv_t fast, std::string to, std::string from, method_type how,
                   std::size_t unit)
        : fast_(fast), to_(std::move(to)), from_(std::move(from)), how_(how), unit_(unit) {}
    iconv_via_ucs4(iconv_via_ucs4 const&) = delete;
    iconv_via_ucs4& operator=(iconv_via_ucs4 const&) = delete;
    ~iconv_via_ucs4() override {
        ::iconv_close(fast_);
        if (plain_ != invalid_iconv) ::iconv_close(plain_);
    }
    std::basic_string<Out> convert(char const* begin, char const* end) override {
        std::size_t const in_bytes = static_cast<std::size_t>(end - begin);
        std::basic_string<Out> out;
        out.reserve(expected_units<Out>(in_bytes, unit_));
        ::iconv(fast_, nullptr, nullptr, nullptr, nullptr);
        bool const done =
            iconv_pieces<wchar_t>(call_iconv, fast_, how_, begin, end, unit_,
                                  [&](wchar_t const* p, std::size_t n) {
                                      if (!all_code_points(p, n)) return false;
                                      if constexpr (sizeof(Out) == 1)
                                          append_utf8(p, n, out);
                                      else
                                          out.append(p, n);
                                      return true;
                                  });
        if (done) return out;
        if (plain_ == invalid_iconv) {
            std::string const to = how_ == skip ? ignoring(to_) : to_;
            plain_ = ::iconv_open(to.c_str(), from_.c_str());
            if (plain_ == invalid_iconv) plain_ = ::iconv_open(to_.c_str(), from_.c_str());
            if (plain_ == invalid_iconv) throw conversion_error();
        }
        ::iconv(plain_, nullptr, nullptr, nullptr, nullptr);
        return iconv_convert<Out>(call_iconv, plain_, how_, begin, end, unit_);
    }

private:
    iconv_t fast_;
    iconv_t plain_ = invalid_iconv;
    std::string to_;
    std::string from_;
    method_type how_;
    std::size_t unit_;
};

template <typename CharType>
using iconv_to_utf = iconv_converter<char, CharType>;
template <typename CharType>
using iconv_from_utf = iconv_converter<CharType, char>;
using iconv_between = iconv_converter<char, char>;

// The iconv name of the Unicode form of CharType.
template <typename CharType>
constexpr char const* utf_name() noexcept {
    return sizeof(CharType) == 1 ? "UTF-8" : "UTF-32LE";
}

}  // namespace quelm::locale::conv::impl
