/*
 * Reads numbers and money amounts from a stream, choosing the grammar from the display flags in
 * its ios_info. Each do_get overload forwards to get_value, which parses with a borrowed stream
 * for the posix display, with read_money and store_amount for currency, and with std::num_get for
 * the rest. Amounts travel as long double and are narrowed to the requested type only at the end.
 */
#include <cmath>
#include <limits>
#include <sstream>
#include <type_traits>

#include <quelm/locale/ios_info.hpp>
#include <quelm/locale/util/number_parse.hpp>

#include "classic_stream.hpp"

namespace quelm::locale::util {

namespace {

// A money amount into `v`. The conversion is exact where the type can hold
// the value; beyond its range it stores the nearest limit and fails, as
// std::num_get does for numbers out of range.
template <class ValueType>
void store_amount(long double amount, ValueType& v, std::ios_base::iostate& err) {
    using limits = std::numeric_limits<ValueType>;
    if constexpr (std::is_same_v<ValueType, long double>) {
        v = amount;
    } else if constexpr (std::is_floating_point_v<ValueType>) {
        // A NaN fails both range tests and is simply converted; an infinity is out of range and
        // becomes the limit on its side.
        if (amount > static_cast<long double>(limits::max())) {
            v = limits::max();
            err |= std::ios_base::failbit;
        } else if (amount < static_cast<long double>(limits::lowest())) {
            v = limits::lowest();
            err |= std::ios_base::failbit;
        } else {
            v = static_cast<ValueType>(amount);
        }
    } else {
        // The fraction is dropped before the range check, so 12.99 is stored as 12, and -0.5 is
        // accepted as 0 even for an unsigned type.
        long double const whole = std::trunc(amount);
        // No limit is nearest to NaN, so v keeps its old value and only the failure is reported.
        if (std::isnan(whole)) {
            err |= std::ios_base::failbit;
        } else if (whole < static_cast<long double>(limits::min())) {
            v = limits::min();
            err |= std::ios_base::failbit;
        } else if (whole > static_cast<long double>(limits::max())) {
            v = limits::max();
            err |= std::ios_base::failbit;
        } else {
            v = static_cast<ValueType>(whole);
        }
    }
}

}  // namespace

// Reads a money amount in whole currency units. On failure result is left untouched and err
// carries failbit.
template <class CharT>
template <bool Intl>
typename base_num_parse<CharT>::iter_type base_num_parse<CharT>::read_money(
    iter_type in, iter_type end, std::ios_base& ios, std::ios_base::iostate& err, long double& result) {
    std::locale const loc = ios.getloc();
    int const digits = std::use_facet<std::moneypunct<CharT, Intl>>(loc).frac_digits();
    auto const& money = std::use_facet<std::money_get<CharT>>(loc);
    long double amount = 0;
    in = money.get(in, end, Intl, ios, err, amount);
    if (!(err & std::ios_base::failbit)) {
        // money_get delivers the smallest currency unit, so this undoes the scaling of
        // base_num_format: with two fraction digits, 1234 becomes 12.34. Zero needs no scaling and
        // ends the loop at once.
        for (int i = 0; i < digits && amount != 0; ++i) amount /= 10;
        result = amount;
    }
    return in;
}

// Only posix and currency have input rules of their own; under the date and time displays a plain
// number is read.
template <class CharT>
template <class ValueType>
typename base_num_parse<CharT>::iter_type base_num_parse<CharT>::get_value(
    iter_type in, iter_type end, std::ios_base& ios, std::ios_base::iostate& err, ValueType& v) const {
    ios_info& state = ios_info::get(ios);
    std::uint64_t const display = state.display_flags();
    if (display == flags::posix) {
        // A char stream serves wchar_t as well, because do_get uses it only as an ios_base, for
        // its flags and locale.
        detail::classic_stream_lease<std::stringstream> lease;
        std::stringstream& classic = lease.stream();
        classic.flags(ios.flags());
        classic.precision(ios.precision());
        return std::num_get<CharT>::do_get(in, end, classic, err, v);
    }
    if (display == flags::currency) {
        std::uint64_t const cf = state.currency_flags();
        // This must stay the same rule as international() in the formatter, or amounts written in
        // one form would be read back in the other.
        bool const intl = cf != flags::currency_default && cf != flags::currency_national;
        long double amount = 0;
        in = intl ? read_money<true>(in, end, ios, err, amount) : read_money<false>(in, end, ios, err, amount);
        // v is written only after a successful read; store_amount may still add failbit when the
        // amount does not fit ValueType.
        if (!(err & std::ios_base::failbit)) store_amount(amount, v, err);
        return in;
    }
    return std::num_get<CharT>::do_get(in, end, ios, err, v);
}

// std::num_get has no virtual overload for short or int; operator>> reads those through long and
// narrows the result itself.
#define QUELM_LOCALE_NUM_PARSE_GET(type)                                                        \
    template <class CharT>                                                                      \
    typename base_num_parse<CharT>::iter_type base_num_parse<CharT>::do_get(                    \
        iter_type in, iter_type end, std::ios_base& ios, std::ios_base::iostate& err, type& v)  \
        const {                                                                                 \
        return get_value(in, end, ios, err, v);                                                 \
    }
QUELM_LOCALE_NUM_PARSE_GET(long)
QUELM_LOCALE_NUM_PARSE_GET(unsigned short)
QUELM_LOCALE_NUM_PARSE_GET(unsigned int)
QUELM_LOCALE_NUM_PARSE_GET(unsigned long)
QUELM_LOCALE_NUM_PARSE_GET(long long)
QUELM_LOCALE_NUM_PARSE_GET(unsigned long long)
QUELM_LOCALE_NUM_PARSE_GET(float)
QUELM_LOCALE_NUM_PARSE_GET(double)
QUELM_LOCALE_NUM_PARSE_GET(long double)
#undef QUELM_LOCALE_NUM_PARSE_GET

template class base_num_parse<char>;
// As with the formatter, the bodies are in this source file, so both character types are
// instantiated here.
template class base_num_parse<wchar_t>;

}  // namespace quelm::locale::util
