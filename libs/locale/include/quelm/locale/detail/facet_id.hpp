#pragma once

// The identities of the library's facet interfaces.
//
// Every facet class of an interface takes its std::locale::id from
// detail::facet_id<Interface>, which has exactly one definition, in
// libquelm_locale: a backend, another library and the application all find
// the same facet through it. The ten ids are numbered in a fixed order while
// the library loads.

#include <locale>

#include <quelm/locale/config.hpp>

namespace quelm::locale {

class QUELM_LOCALE_DECL info;
class QUELM_LOCALE_DECL calendar_facet;
template <class CharT>
class QUELM_LOCALE_DECL collator;
template <class CharT>
class QUELM_LOCALE_DECL converter;
template <class CharT>
class QUELM_LOCALE_DECL message_format;
namespace boundary {
template <class CharT>
class QUELM_LOCALE_DECL boundary_indexing;
}  // namespace boundary

namespace detail {

template <class Facet>
struct QUELM_LOCALE_DECL facet_id {
    static std::locale::id id;  // defined in the library for the ten interfaces only
};

extern template struct facet_id<boundary::boundary_indexing<char>>;
extern template struct facet_id<collator<char>>;
extern template struct facet_id<converter<char>>;
extern template struct facet_id<message_format<char>>;
extern template struct facet_id<boundary::boundary_indexing<wchar_t>>;
extern template struct facet_id<collator<wchar_t>>;
extern template struct facet_id<converter<wchar_t>>;
extern template struct facet_id<message_format<wchar_t>>;
extern template struct facet_id<info>;
extern template struct facet_id<calendar_facet>;

}  // namespace detail

}  // namespace quelm::locale
