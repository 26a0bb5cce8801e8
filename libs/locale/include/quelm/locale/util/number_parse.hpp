#pragma once

// base_num_parse<CharT>: the std::num_get that backends over the standard
// facets install, the reading twin of base_num_format. By the stream's
// ios_info display:
//
//   posix (the default)  a number of the classic locale ('.' as decimal
//                        point, no grouping) with the stream's base flags
//   currency             an amount through the locale's money_get, in whole
//                        currency units (moneypunct's frac_digits scale it)
//   anything else        std::num_get with the stream's own locale; dates
//                        and times are not parsed, they read as numbers
//
// A currency amount the money facet refuses sets failbit and leaves the
// value alone; one outside the value type's range stores the type's
// largest or smallest value and sets failbit, as the standard facet does
// for numbers. A locale without the money facets the display needs throws
// std::bad_cast before anything is read. bool and pointer input are the
// standard facet's. The facet holds no state.

#include <cstddef>
#include <ios>
#include <iterator>
#include <locale>

#include <quelm/locale/config.hpp>

namespace quelm::locale::util {

template <class CharT>
class QUELM_LOCALE_DECL base_num_parse : public std::num_get<CharT> {
public:
    using char_type = CharT;
    using iter_type = std::istreambuf_iterator<CharT>;

    explicit base_num_parse(std::size_t refs = 0) : std::num_get<CharT>(refs) {}

protected:
    iter_type do_get(iter_type in, iter_type end, std::ios_base& ios, std::ios_base::iostate& err,
                     long& v) const override;
    iter_type do_get(iter_type in, iter_type end, std::ios_base& ios, std::ios_base::iostate& err,
                     unsigned short& v) const override;
    iter_type do_get(iter_type in, iter_type end, std::ios_base& ios, std::ios_base::iostate& err,
                     unsigned int& v) const override;
    iter_type do_get(iter_type in, iter_type end, std::ios_base& ios, std::ios_base::iostate& err,
                     unsigned long& v) const override;
    iter_type do_get(iter_type in, iter_type end, std::ios_base& ios, std::ios_base::iostate& err,
                     long long& v) const override;
    iter_type do_get(iter_type in, iter_type end, std::ios_base& ios, std::ios_base::iostate& err,
                     unsigned long long& v) const override;
    iter_type do_get(iter_type in, iter_type end, std::ios_base& ios, std::ios_base::iostate& err,
                     float& v) const override;
    iter_type do_get(iter_type in, iter_type end, std::ios_base& ios, std::ios_base::iostate& err,
                     double& v) const override;
    iter_type do_get(iter_type in, iter_type end, std::ios_base& ios, std::ios_base::iostate& err,
                     long double& v) const override;

private:
    template <class ValueType>
    iter_type get_value(iter_type in, iter_type end, std::ios_base& ios, std::ios_base::iostate& err,
                        ValueType& v) const;
    // An amount in whole currency units into `result`, which is untouched
    // when the money facet sets failbit.
    template <bool Intl>
    static iter_type read_money(iter_type in, iter_type end, std::ios_base& ios,
                                std::ios_base::iostate& err, long double& result);
};

extern template class base_num_parse<char>;
extern template class base_num_parse<wchar_t>;

}  // namespace quelm::locale::util
