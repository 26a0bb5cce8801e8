#pragma once

// base_num_format<CharT>: the std::num_put that backends over the standard
// facets install. It writes each number as the stream's ios_info display
// asks:
//
//   posix (the default)  the number in the classic locale: no grouping, '.'
//                        as decimal point, the stream's flags, precision,
//                        width and fill
//   currency             do_put_currency (below): an amount through the
//                        locale's money facets
//   date, time, datetime the value as seconds since the epoch through the
//   strftime             locale's time_put with %x, %X, %c or the stream's
//                        pattern, in the stream's time zone
//   anything else        std::num_put with the stream's own locale
//
// bool and pointer output are the standard facet's. A locale without the
// money or time facets a display needs, or a strftime display without a
// pattern of this character type, throws std::bad_cast; a time the platform
// cannot convert to calendar fields (NaN, 1e300) throws date_time_error.
// The stream machinery turns either into badbit. The facet holds no state.

#include <cstddef>
#include <cstdint>
#include <ios>
#include <iterator>
#include <locale>
#include <string>

#include <quelm/locale/config.hpp>

namespace quelm::locale {
class ios_info;
}  // namespace quelm::locale

namespace quelm::locale::util {

// The offset in seconds east of UTC of a zone id "GMT<h>[:<m>]" or
// "UTC<h>[:<m>]": ASCII letters in any case, spaces anywhere, the hours a
// signed decimal, text after the number ignored. Minutes take the hours'
// sign, so "GMT-3:30" is -12600. Any other id, "GMT" and "UTC" alone
// included, gives 0; offsets beyond the int range saturate.
QUELM_LOCALE_DECL int parse_gmt_offset(std::string const& zone);

template <class CharT>
class QUELM_LOCALE_DECL base_num_format : public std::num_put<CharT> {
public:
    using char_type = CharT;
    using iter_type = std::ostreambuf_iterator<CharT>;
    using string_type = std::basic_string<CharT>;

    explicit base_num_format(std::size_t refs = 0) : std::num_put<CharT>(refs) {}

protected:
    iter_type do_put(iter_type out, std::ios_base& ios, char_type fill, long v) const override;
    iter_type do_put(iter_type out, std::ios_base& ios, char_type fill, unsigned long v) const override;
    iter_type do_put(iter_type out, std::ios_base& ios, char_type fill, long long v) const override;
    iter_type do_put(iter_type out, std::ios_base& ios, char_type fill,
                     unsigned long long v) const override;
    iter_type do_put(iter_type out, std::ios_base& ios, char_type fill, double v) const override;
    iter_type do_put(iter_type out, std::ios_base& ios, char_type fill, long double v) const override;

    // Writes `v` (in whole currency units) through the locale's money_put,
    // international form when `intl`: scaled to the smallest unit by
    // moneypunct's frac_digits, with showbase set for the call. The stream's
    // flags are restored afterwards, also when the money facets throw.
    virtual iter_type do_put_currency(bool intl, iter_type out, std::ios_base& ios, char_type fill,
                                      long double v) const;

    // `t` seconds since the epoch through the locale's time_put with
    // `pattern`, padded with `fill` to the stream's width (after the text
    // for left adjustment, before it otherwise); the width is then 0. A
    // UTF-8 char locale counts code points for the width.
    static iter_type write_time_pattern(iter_type out, std::ios_base& ios, char_type fill,
                                        std::int64_t t, string_type const& pattern);
    // The same with the pattern '%' `letter`.
    static iter_type write_time_letter(iter_type out, std::ios_base& ios, char_type fill,
                                       std::int64_t t, char letter);

private:
    template <class ValueType>
    iter_type put_value(iter_type out, std::ios_base& ios, char_type fill, ValueType v) const;
    // Every display but the default one, kept out of its way.
    template <class ValueType>
    __attribute__((noinline)) iter_type put_displayed(iter_type out, std::ios_base& ios, char_type fill,
                                                      ValueType v, ios_info const& state) const;
};

extern template class base_num_format<char>;
extern template class base_num_format<wchar_t>;

}  // namespace quelm::locale::util
