#pragma once

// message_format<CharT>: the translation facet of a locale generated for the
// messages category, and the gettext-style functions that look texts up
// through it.
//
//   std::locale loc = ...;  // with a message_format<char> facet
//   std::string s = quelm::locale::ngettext("one file", "{1} files", n, loc);
//
// Each function returns the translation when the locale's facet has one,
// and the untranslated text (the singular for a count of 1, else the plural)
// otherwise, converted to the locale's encoding. A locale without the facet
// gives the untranslated text unchanged. Domains are named; the functions
// without a domain use the first domain the facet was made with. A context
// tells apart messages whose ids are the same text.

#include <cstdint>
#include <locale>
#include <string>

#include <quelm/locale/config.hpp>
#include <quelm/locale/detail/facet_id.hpp>

namespace quelm::locale {

template <class CharT>
class QUELM_LOCALE_DECL message_format : public std::locale::facet,
                                         public detail::facet_id<message_format<CharT>> {
public:
    using char_type = CharT;
    using string_type = std::basic_string<CharT>;

    // The translation of `id` with `context` (null for none) in domain
    // `domain_id`, or null when there is none. The text lives as long as the
    // facet.
    virtual CharT const* get(int domain_id, CharT const* context, CharT const* id) const = 0;
    // The form of the plural message `single_id` for the count `n`, or null
    // when the message is untranslated or lacks that form.
    virtual CharT const* get(int domain_id, CharT const* context, CharT const* single_id,
                             std::int64_t n) const = 0;
    // The id of the named domain, or -1.
    virtual int domain(std::string const& domain) const = 0;
    // `msg` in the locale's encoding: either `msg` itself or a pointer into
    // `buffer`, which receives the converted text.
    virtual CharT const* convert(CharT const* msg, string_type& buffer) const = 0;

protected:
    explicit message_format(std::size_t refs = 0) : std::locale::facet(refs) {}
    ~message_format() override;
};

extern template class message_format<char>;
extern template class message_format<wchar_t>;

namespace detail {

// The lookup behind every gettext-style function. `domain` null means
// domain 0; `plural` null means a message without plural forms.
template <class CharT>
std::basic_string<CharT> translate_message(std::locale const& loc, char const* domain,
                                           CharT const* context, CharT const* single,
                                           CharT const* plural, std::int64_t n) {
    CharT const* fallback = plural && n != 1 ? plural : single;
    if (!std::has_facet<message_format<CharT>>(loc)) return fallback;
    auto const& facet = std::use_facet<message_format<CharT>>(loc);
    int const id = domain ? facet.domain(domain) : 0;
    if (id >= 0) {
        CharT const* found = plural ? facet.get(id, context, single, n) : facet.get(id, context, single);
        if (found) return found;
    }
    std::basic_string<CharT> buffer;
    return facet.convert(fallback, buffer);
}

}  // namespace detail

template <class CharT>
std::basic_string<CharT> gettext(CharT const* id, std::locale const& loc = std::locale()) {
    return detail::translate_message<CharT>(loc, nullptr, nullptr, id, nullptr, 1);
}
template <class CharT>
std::basic_string<CharT> ngettext(CharT const* single, CharT const* plural, std::int64_t n,
                                  std::locale const& loc = std::locale()) {
    return detail::translate_message<CharT>(loc, nullptr, nullptr, single, plural, n);
}
template <class CharT>
std::basic_string<CharT> dgettext(char const* domain, CharT const* id,
                                  std::locale const& loc = std::locale()) {
    return detail::translate_message<CharT>(loc, domain, nullptr, id, nullptr, 1);
}
template <class CharT>
std::basic_string<CharT> dngettext(char const* domain, CharT const* single, CharT const* plural,
                                   std::int64_t n, std::locale const& loc = std::locale()) {
    return detail::translate_message<CharT>(loc, domain, nullptr, single, plural, n);
}
template <class CharT>
std::basic_string<CharT> pgettext(CharT const* context, CharT const* id,
                                  std::locale const& loc = std::locale()) {
    return detail::translate_message<CharT>(loc, nullptr, context, id, nullptr, 1);
}
template <class CharT>
std::basic_string<CharT> npgettext(CharT const* context, CharT const* single, CharT const* plural,
                                   std::int64_t n, std::locale const& loc = std::locale()) {
    return detail::translate_message<CharT>(loc, nullptr, context, single, plural, n);
}
template <class CharT>
std::basic_string<CharT> dpgettext(char const* domain, CharT const* context, CharT const* id,
                                   std::locale const& loc = std::locale()) {
    return detail::translate_message<CharT>(loc, domain, context, id, nullptr, 1);
}
template <class CharT>
std::basic_string<CharT> dnpgettext(char const* domain, CharT const* context, CharT const* single,
                                    CharT const* plural, std::int64_t n,
                                    std::locale const& loc = std::locale()) {
    return detail::translate_message<CharT>(loc, domain, context, single, plural, n);
}

}  // namespace quelm::locale
