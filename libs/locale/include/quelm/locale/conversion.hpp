#pragma once

// converter<CharT>: the library's case-mapping and normalisation facet, which
// a locale generated for the conversion category carries.
//
//   auto const& c = std::use_facet<quelm::locale::converter<char>>(loc);
//   std::string up = c.convert(quelm::locale::converter_base::to_upper, b, e);

#include <locale>
#include <string>

#include <quelm/locale/config.hpp>
#include <quelm/locale/detail/facet_id.hpp>

namespace quelm::locale {

// The flags argument of convert() for normalize.
enum class normalization_form { nfd = 0, nfc = 1, nfkd = 2, nfkc = 3 };

class converter_base {
public:
    enum conversion_type { normalize = 0, to_upper = 1, to_lower = 2, fold_case = 3, to_title = 4 };
};

template <class CharT>
class QUELM_LOCALE_DECL converter : public converter_base,
                                    public std::locale::facet,
                                    public detail::facet_id<converter<CharT>> {
public:
    using char_type = CharT;
    using string_type = std::basic_string<CharT>;

    // The text [begin, end) mapped as `how` says; `flags` carries the
    // normalization_form for normalize.
    virtual string_type convert(conversion_type how, CharT const* begin, CharT const* end,
                                int flags = 0) const = 0;

protected:
    explicit converter(std::size_t refs = 0) : std::locale::facet(refs) {}
    ~converter() override;
};

extern template class converter<char>;
extern template class converter<wchar_t>;

}  // namespace quelm::locale
