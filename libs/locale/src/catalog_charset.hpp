#pragma once

// The character-set conversions of the message catalogs: catalog texts from
// the catalog's charset to the locale's (narrow) or to UTF-32 (wide), and
// untranslated texts from the key encoding to the locale's.

#include <memory>
#include <string>

namespace quelm::locale::gnu_gettext::detail {

template <class CharT>
class catalog_converter {
public:
    virtual ~catalog_converter() = default;
    virtual std::basic_string<CharT> convert(char const* begin, char const* end) = 0;
};

// `from` to `to`, dropping what cannot be converted. Throws the conversion
// library's invalid-charset error when neither name can be served.
std::unique_ptr<catalog_converter<char>> make_narrow_catalog_converter(std::string const& from,
                                                                       std::string const& to);
// `from` to wide text; the converter throws the conversion error on input it
// cannot convert.
std::unique_ptr<catalog_converter<wchar_t>> make_wide_catalog_converter(std::string const& from);

// The NUL-terminated `text` from `from` to `to`, dropping what cannot be
// converted.
std::string convert_between(char const* text, std::string const& to, std::string const& from);

}  // namespace quelm::locale::gnu_gettext::detail
