#pragma once

// The ICU backend's case-mapping and normalisation facets (internal):
// converter_impl<CharT> over ICU's UTF-16 strings, utf8_converter_impl on
// UTF-8 bytes through an ICU case map, and their installer.

#include <locale>
#include <string>

#include <unicode/locid.h>
#include <unicode/ucasemap.h>
#include <unicode/unistr.h>

#include <quelm/locale/conversion.hpp>
#include <quelm/locale/localization_backend.hpp>

#include "icu/formatter.hpp"

namespace quelm::locale::impl_icu {

// Replaces `text` with its normalisation to `form`; a form outside the four
// gives NFC. ICU failures raise raise_icu_error with an empty prefix.
void icu_normalize(icu::UnicodeString& text, normalization_form form);

// One of ICU's UTF-8 case functions that take their case map read-only.
using utf8_case_function = int32_t (*)(UCaseMap const*, char*, int32_t, char const*, int32_t,
                                       UErrorCode*);

// [b, e) through `function`, the output buffer grown when the first guess
// (110 % of the input and one byte) is short. std::range_error "String to
// long to be converted by ICU" for inputs of 1952257860 bytes or more,
// before any of it is read.
std::string ucasemap_apply(char const* b, char const* e, UCaseMap const* map,
                           utf8_case_function function);
// The same for title casing, whose case map ICU writes to.
std::string ucasemap_apply(char const* b, char const* e, UCaseMap* map);

// Narrow text in the locale's encoding (opened per call: an encoding ICU
// cannot open fails at the first convert with conv::invalid_charset_error)
// or wide UTF-32 text.
template <class CharT>
class converter_impl final : public converter<CharT> {
public:
    using string_type = std::basic_string<CharT>;

    explicit converter_impl(icu_locale_data const& data);

    string_type convert(converter_base::conversion_type how, CharT const* begin, CharT const* end,
                        int flags = 0) const override;

private:
    icu::Locale locale_;
    std::string encoding_;
};

extern template class converter_impl<char>;
extern template class converter_impl<wchar_t>;

// Narrow text of a UTF-8 locale, cased byte-wise without a UTF-16 copy.
class utf8_converter_impl final : public converter<char> {
public:
    // std::runtime_error when ICU cannot open the case map.
    explicit utf8_converter_impl(icu_locale_data const& data);
    ~utf8_converter_impl() override;

    std::string convert(converter_base::conversion_type how, char const* begin, char const* end,
                        int flags = 0) const override;

private:
    std::string locale_name_;
    UCaseMap* map_;
};

// `base` plus converter<CharT> for the character type; other types give the
// base unchanged.
std::locale make_conversion_facets(std::locale const& base, icu_locale_data const& data,
                                   char_facet_t type);

}  // namespace quelm::locale::impl_icu
