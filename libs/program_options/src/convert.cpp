/*
 * Converts strings between wide and narrow form through a codecvt facet: the UTF-8 one held here,
 * the global locale's, or one the caller passes. Each public conversion goes through decode or
 * encode, which adapt the facet's in and out calls to the single loop in transcode.
 */
#include <quelm/program_options/detail/convert.hpp>

#include <stdexcept>

#include <quelm/exception/wrapexcept.hpp>

#define QUELM_UTF8_FACET_NAMESPACE program_options::detail
#include <quelm/filesystem/detail/utf8_codecvt_facet.hpp>

namespace quelm {
namespace {

using codecvt_type = std::codecvt<wchar_t, char, std::mbstate_t>;

// Never installed in a locale: the conversions below call it directly.
program_options::detail::utf8_codecvt_facet const utf8_facet(0);

// One facet call per 32 target characters, appended chunk by chunk. A call
// that reports an error or writes nothing (a truncated sequence at the end,
// noconv) fails the whole conversion.
template <class To, class From, class Convert>
std::basic_string<To> transcode(std::basic_string<From> const& input, Convert convert) {
    std::basic_string<To> result;
    // Kept across all calls of one conversion, so that a shift state survives the break between
    // two chunks.
    std::mbstate_t state{};
    From const* from = input.data();
    From const* const end = from + input.size();
    // Empty input never reaches the facet and gives an empty result.
    while (from != end) {
        To buffer[32];
        From const* from_next = from;
        To* to_next = buffer;
        auto const r = convert(state, from, end, from_next, buffer, buffer + 32, to_next);
        // A partial result is no failure as long as something was written, since a full buffer
        // also reports it. Forty ASCII characters take two passes, 32 and then 8.
        if (r == codecvt_type::error || to_next == buffer)
            throw_wrapped(std::logic_error("character conversion failed"));
        result.append(buffer, to_next);
        from = from_next;
    }
    return result;
}

std::wstring decode(std::string const& s, codecvt_type const& cvt) {
    return transcode<wchar_t>(s, [&cvt](std::mbstate_t& state, char const* from,
                                        char const* end, char const*& from_next, wchar_t* to,
                                        wchar_t* to_end, wchar_t*& to_next) {
        return cvt.in(state, from, end, from_next, to, to_end, to_next);
    });
}

std::string encode(std::wstring const& s, codecvt_type const& cvt) {
    return transcode<char>(s, [&cvt](std::mbstate_t& state, wchar_t const* from,
                                     wchar_t const* end, wchar_t const*& from_next, char* to,
                                     char* to_end, char*& to_next) {
        return cvt.out(state, from, end, from_next, to, to_end, to_next);
    });
}

}  // namespace

std::wstring from_8_bit(std::string const& s, codecvt_type const& cvt) { return decode(s, cvt); }
std::string to_8_bit(std::wstring const& s, codecvt_type const& cvt) { return encode(s, cvt); }

std::wstring from_utf8(std::string const& s) { return decode(s, utf8_facet); }
std::string to_utf8(std::wstring const& s) { return encode(s, utf8_facet); }

std::wstring from_local_8_bit(std::string const& s) {
    // A default-constructed locale copies the global one of this moment. The named object keeps
    // the facet alive while decode uses the reference to it.
    std::locale const global;
    return decode(s, std::use_facet<codecvt_type>(global));
}

std::string to_local_8_bit(std::wstring const& s) {
    std::locale const global;
    return encode(s, std::use_facet<codecvt_type>(global));
}

namespace program_options {
std::string to_internal(std::string const& s) { return s; }
// Wide text becomes UTF-8 whatever the global locale is, while the narrow overload passes its
// bytes through unchecked.
std::string to_internal(std::wstring const& s) { return to_utf8(s); }
}  // namespace program_options

}  // namespace quelm
