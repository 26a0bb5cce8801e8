/*
 * Writes a number as plain digits, money, a date or a time, depending on the display flags kept in
 * the stream's ios_info. The do_put overloads funnel into put_value, which serves the posix
 * display itself and hands the rest to put_displayed. From there money goes through the locale's
 * money_put, the time displays end in write_time_pattern, and whatever is left falls back to
 * std::num_put. A stream's width applies to one output only, so the paths that do their own
 * padding also clear it.
 */
#include <cmath>
#include <cstring>
#include <ctime>
#include <sstream>
#include <type_traits>

#include <quelm/locale/date_time.hpp>
#include <quelm/locale/info.hpp>
#include <quelm/locale/ios_info.hpp>
#include <quelm/locale/util/number_format.hpp>

#include "classic_stream.hpp"

namespace quelm::locale::util {

namespace {

char const unconvertible_time[] = "quelm::locale::base_num_format: invalid time point";

// The value as seconds since the epoch. Unsigned 64-bit values are taken
// bit for bit; floating values are truncated toward zero, and those with no
// 64-bit integral part (NaN, infinities, 1e300) are refused.
template <class ValueType>
std::int64_t seconds_of(ValueType v) {
    if constexpr (std::is_floating_point_v<ValueType>) {
        // A power of two is exact in every binary floating type, while INT64_MAX would round up to
        // 2^63 as a double; hence the strict comparison against 2^63. The test is written negated
        // because NaN fails both comparisons and must end in the throw.
        constexpr ValueType limit = static_cast<ValueType>(9223372036854775808.0);  // 2^63
        if (!(v >= -limit && v < limit)) throw date_time_error(unconvertible_time);
        return static_cast<std::int64_t>(v);
    } else {
        // UINT64_MAX, for example, becomes -1, one second before the epoch.
        return static_cast<std::int64_t>(v);
    }
}

// The default and national settings both mean the locale's domestic money format; any other value
// selects the international one.
bool international(std::uint64_t currency_flags) {
    return currency_flags != flags::currency_default && currency_flags != flags::currency_national;
}

// Restores a stream's flags on every way out.
class flags_restorer {
public:
    explicit flags_restorer(std::ios_base& ios) : ios_(ios), saved_(ios.flags()) {}
    ~flags_restorer() { ios_.flags(saved_); }
    flags_restorer(flags_restorer const&) = delete;
    flags_restorer& operator=(flags_restorer const&) = delete;

private:
    std::ios_base& ios_;
    std::ios_base::fmtflags saved_;
};

// An integer as the standard facet writes it with the classic locale's
// punctuation (no grouping) and the stream's base, showbase, showpos,
// uppercase, width and adjustment: the default display's common case,
// written without borrowing a formatting stream.
template <class CharT, class ValueType>
std::ostreambuf_iterator<CharT> write_classic_integer(std::ostreambuf_iterator<CharT> out, std::ios_base& ios,
                                                      CharT fill, ValueType v) {
    using unsigned_type = std::make_unsigned_t<ValueType>;
    std::ios_base::fmtflags const f = ios.flags();
    std::ios_base::fmtflags const base = f & std::ios_base::basefield;
    // Anything but exactly oct or hex is decimal; other bases show the
    // value's bits, so a negative number is written as its unsigned twin.
    bool const dec = base != std::ios_base::oct && base != std::ios_base::hex;
    // The magnitude is computed in the unsigned type, so the most negative value does not
    // overflow: for a 64-bit -5 the cast gives 2^64 - 5, and subtracting that from 0 wraps to 5.
    unsigned_type u = (v > 0 || !dec) ? static_cast<unsigned_type>(v) : unsigned_type(0) - static_cast<unsigned_type>(v);

    char buf[2 + 3 * sizeof(ValueType)];  // sign or 0x, then up to 22 octal digits of 64 bits
    char* const end = buf + sizeof buf;
    // Digits are produced from the least significant end, so the buffer is filled backwards and p
    // always marks the first character written.
    char* p = end;
    char const* const digits = (f & std::ios_base::uppercase) ? "0123456789ABCDEF" : "0123456789abcdef";
    if (dec) {
        static char const pairs[] =
            "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
            "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
            "8081828384858687888990919293949596979899";
        // Two digits are taken per division. For 12345 the loop stores "45", then "23", and leaves
        // u = 1 for the single-digit branch below.
        for (; u >= 100; u /= 100) {
            p -= 2;
            std::memcpy(p, pairs + 2 * (u % 100), 2);
        }
        if (u >= 10) {
            p -= 2;
            std::memcpy(p, pairs + 2 * u, 2);
        } else {
            *--p = static_cast<char>('0' + u);
        }
        // The sign goes in last because the buffer grows to the left. Unsigned types never get a
        // plus, even with showpos.
        if (v < 0)
            *--p = '-';
        else if ((f & std::ios_base::showpos) && std::is_signed_v<ValueType>)
            *--p = '+';
    } else if (base == std::ios_base::oct) {
        do *--p = static_cast<char>('0' + (u & 7)); while (u >>= 3);
        // Zero gets no base prefix, here or in hex, so it prints as a bare "0"; octal 8 prints as
        // "010" with showbase.
        if ((f & std::ios_base::showbase) && v) *--p = '0';
    } else {
        do *--p = digits[u & 15]; while (u >>= 4);
        if ((f & std::ios_base::showbase) && v) {
            *--p = (f & std::ios_base::uppercase) ? 'X' : 'x';
            *--p = '0';
        }
    }
    std::size_t const length = static_cast<std::size_t>(end - p);

    std::streamsize const width = ios.width();
    // The width is consumed here, before any output, so it does not carry over to the next value.
    ios.width(0);
    std::size_t const padding =
        width > 0 && static_cast<std::size_t>(width) > length ? static_cast<std::size_t>(width) - length : 0;
    std::ios_base::fmtflags const adjust = f & std::ios_base::adjustfield;
    // Internal padding goes after a sign or a 0x; otherwise it leads.
    std::size_t head = 0;
    // With width 8, fill '0' and internal adjustment, -42 has length 3 and padding 5: head is 1,
    // and the result is "-0000042". An octal prefix is not split off, since only a 0 followed by x
    // counts as a head.
    if (padding && adjust == std::ios_base::internal) {
        if (*p == '-' || *p == '+')
            head = 1;
        else if (*p == '0' && length > 1 && (p[1] == 'x' || p[1] == 'X'))
            head = 2;
    }
    auto const put = [&out](CharT c) {
        *out = c;
        ++out;
    };
    for (std::size_t i = 0; i < head; ++i) put(CharT(p[i]));
    // Everything but left adjustment pads here. When head is 0 this places the fill before the
    // whole number, which is also how internal adjustment treats a number with no sign or 0x.
    if (adjust != std::ios_base::left)
        for (std::size_t i = 0; i < padding; ++i) put(fill);
    for (char const* q = p + head; q != end; ++q) put(CharT(*q));
    if (adjust == std::ios_base::left)
        for (std::size_t i = 0; i < padding; ++i) put(fill);
    return out;
}

}  // namespace

// Common entry of the do_put overloads. Only a display equal to posix is taken here; it ignores
// the punctuation of the stream's own locale.
template <class CharT>
template <class ValueType>
typename base_num_format<CharT>::iter_type base_num_format<CharT>::put_value(
    iter_type out, std::ios_base& ios, char_type fill, ValueType v) const {
    ios_info& state = ios_info::get(ios);
    std::uint64_t const display = state.display_flags();
    if (display == flags::posix) {
        if constexpr (std::is_integral_v<ValueType>) {
            return write_classic_integer(out, ios, fill, v);
        } else {
            detail::classic_stream_lease<std::basic_ostringstream<CharT>> lease;
            std::basic_ostringstream<CharT>& classic = lease.stream();
            // num_put reads its formatting from the stream it is handed, so the caller's flags,
            // precision and width have to be copied over first.
            classic.flags(ios.flags());
            classic.precision(ios.precision());
            classic.width(ios.width());
            out = std::num_put<CharT>::do_put(out, classic, fill, v);
            classic.width(0);
            // do_put saw only the borrowed stream, so the caller's width is still set and must be
            // cleared by hand.
            ios.width(0);
            return out;
        }
    }
    return put_displayed(out, ios, fill, v, state);
}

// Selects the writer for every display but posix. The time displays first reduce the value to
// whole seconds, which can throw date_time_error for floating values.
template <class CharT>
template <class ValueType>
typename base_num_format<CharT>::iter_type base_num_format<CharT>::put_displayed(
    iter_type out, std::ios_base& ios, char_type fill, ValueType v, ios_info const& state) const {
    switch (state.display_flags()) {
        case flags::currency:
            return do_put_currency(international(state.currency_flags()), out, ios, fill,
                                   static_cast<long double>(v));
        case flags::date: return write_time_letter(out, ios, fill, seconds_of(v), 'x');
        case flags::time: return write_time_letter(out, ios, fill, seconds_of(v), 'X');
        case flags::datetime: return write_time_letter(out, ios, fill, seconds_of(v), 'c');
        case flags::strftime: {
            // The pattern is held as a local string so that it outlives the call that reads it.
            string_type const pattern = state.date_time_pattern<CharT>();
            return write_time_pattern(out, ios, fill, seconds_of(v), pattern);
        }
        // Ordinary numbers end up here, with the grouping and decimal point of the stream's own
        // locale.
        default: return std::num_put<CharT>::do_put(out, ios, fill, v);
    }
}

// These are the types for which std::num_put has virtual overloads; operator<< widens short and
// int to long, and float to double, before it calls the facet.
#define QUELM_LOCALE_NUM_FORMAT_PUT(type)                                                   \
    template <class CharT>                                                                  \
    typename base_num_format<CharT>::iter_type base_num_format<CharT>::do_put(              \
        iter_type out, std::ios_base& ios, char_type fill, type v) const {                  \
        return put_value(out, ios, fill, v);                                                \
    }
QUELM_LOCALE_NUM_FORMAT_PUT(long)
QUELM_LOCALE_NUM_FORMAT_PUT(unsigned long)
QUELM_LOCALE_NUM_FORMAT_PUT(long long)
QUELM_LOCALE_NUM_FORMAT_PUT(unsigned long long)
QUELM_LOCALE_NUM_FORMAT_PUT(double)
QUELM_LOCALE_NUM_FORMAT_PUT(long double)
#undef QUELM_LOCALE_NUM_FORMAT_PUT

template <class CharT>
typename base_num_format<CharT>::iter_type base_num_format<CharT>::do_put_currency(
    bool intl, iter_type out, std::ios_base& ios, char_type fill, long double v) const {
    // money_put expects the amount in the smallest currency unit, so the value is scaled by the
    // locale's number of fraction digits: with two digits, 12.34 becomes 1234.
    std::locale const loc = ios.getloc();
    int const digits = intl ? std::use_facet<std::moneypunct<CharT, true>>(loc).frac_digits()
                            : std::use_facet<std::moneypunct<CharT, false>>(loc).frac_digits();
    // Past zero or infinity further factors change nothing; stopping there
    // bounds the loop whatever frac_digits says.
    for (int i = 0; i < digits && v != 0 && std::isfinite(v); ++i) v *= 10;
    flags_restorer const restore(ios);
    // showbase is what makes money_put write the currency symbol. The restorer puts the caller's
    // flags back even if put throws.
    ios.flags(ios.flags() | std::ios_base::showbase);
    return std::use_facet<std::money_put<CharT>>(loc).put(out, intl, ios, fill, v);
}

// Breaks the time into calendar fields, renders the whole pattern into a temporary string, then
// pads that string as one unit. The detour is needed because the padding depends on the length of
// the finished text.
template <class CharT>
typename base_num_format<CharT>::iter_type base_num_format<CharT>::write_time_pattern(
    iter_type out, std::ios_base& ios, char_type fill, std::int64_t t, string_type const& pattern) {
    std::string const& zone = ios_info::get(ios).time_zone();
    std::tm fields{};
    // With no zone set on the stream, the process's local time zone applies.
    if (zone.empty()) {
        std::time_t const tt = t;
        if (!localtime_r(&tt, &fields)) throw date_time_error(unconvertible_time);
    } else {
        // A named zone is applied by moving the time itself and then reading it as UTC: with an
        // offset of 7200, t = 0 shows as 02:00 on 1 January 1970. A sum outside 64 bits is
        // refused.
        std::int64_t shifted = 0;
        if (__builtin_add_overflow(t, std::int64_t{parse_gmt_offset(zone)}, &shifted))
            throw date_time_error(unconvertible_time);
        std::time_t const tt = shifted;
        if (!gmtime_r(&tt, &fields)) throw date_time_error(unconvertible_time);
    }

    std::locale const loc = ios.getloc();
    std::basic_ostringstream<CharT> text_stream;
    std::use_facet<std::time_put<CharT>>(loc).put(std::ostreambuf_iterator<CharT>(text_stream),
                                                  text_stream, fill, &fields, pattern.data(),
                                                  pattern.data() + pattern.size());
    string_type const text = text_stream.str();

    std::size_t length = text.size();
    if constexpr (std::is_same_v<CharT, char>) {
        if (std::has_facet<info>(loc) && std::use_facet<info>(loc).utf8()) {
            // Width should count characters, not bytes, so UTF-8 continuation bytes (0x80 to 0xBF)
            // are skipped: "é" is the bytes C3 A9 and counts as 1.
            length = 0;
            for (char c : text) {
                auto const b = static_cast<unsigned char>(c);
                if (b < 0x80 || b >= 0xC0) ++length;
            }
        }
    }
    std::streamsize const width = ios.width();
    std::size_t const padding =
        width > 0 && length < static_cast<std::size_t>(width) ? static_cast<std::size_t>(width) - length : 0;
    // Only left adjustment pads after the text; internal is treated like right, as a date has no
    // sign to split off.
    bool const left = (ios.flags() & std::ios_base::adjustfield) == std::ios_base::left;

    // Writing stops once the output iterator has failed, and the failed iterator is returned to
    // the caller.
    auto const pad = [&] {
        for (std::size_t i = 0; i < padding && !out.failed(); ++i) *out++ = fill;
    };
    if (!left) pad();
    for (std::size_t i = 0; i < text.size() && !out.failed(); ++i) *out++ = text[i];
    if (left) pad();
    ios.width(0);
    return out;
}

// Builds a two-character pattern such as "%x". The array has no terminating zero, so its length is
// passed explicitly.
template <class CharT>
typename base_num_format<CharT>::iter_type base_num_format<CharT>::write_time_letter(
    iter_type out, std::ios_base& ios, char_type fill, std::int64_t t, char letter) {
    CharT const pattern[2] = {CharT('%'), CharT(letter)};
    return write_time_pattern(out, ios, fill, t, string_type(pattern, 2));
}

// The template bodies live in this source file, so users of the two character types link against
// these instantiations.
template class base_num_format<char>;
template class base_num_format<wchar_t>;

}  // namespace quelm::locale::util
