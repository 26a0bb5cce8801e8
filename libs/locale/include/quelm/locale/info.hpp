#pragma once

// info: the facet that tells what locale a generated std::locale is.
//
//   auto const& i = std::use_facet<quelm::locale::info>(loc);
//   i.language(); i.country(); i.encoding(); i.utf8();

#include <locale>
#include <string>

#include <quelm/locale/config.hpp>
#include <quelm/locale/detail/facet_id.hpp>

namespace quelm::locale {

class QUELM_LOCALE_DECL info : public std::locale::facet, public detail::facet_id<info> {
public:
    // Kinds of string_property().
    enum string_kind { language_property = 0, country_property, variant_property,
                       encoding_property, name_property };
    // Kinds of integer_property().
    enum integer_kind { utf8_property = 0 };

    explicit info(std::size_t refs = 0) : std::locale::facet(refs) {}
    ~info() override;

    // The part of the name that `kind` selects; empty for an unknown kind.
    virtual std::string string_property(int kind) const = 0;
    // For utf8_property 1 when the encoding is UTF-8, else 0; 0 for an unknown kind.
    virtual int integer_property(int kind) const = 0;

    std::string language() const { return string_property(language_property); }
    std::string country() const { return string_property(country_property); }
    std::string variant() const { return string_property(variant_property); }
    std::string encoding() const { return string_property(encoding_property); }
    std::string name() const { return string_property(name_property); }
    bool utf8() const { return integer_property(utf8_property) != 0; }
};

namespace util {

// `base` plus an info facet for the locale `name`; a malformed name gives a
// facet with the parts read before the fault. Never fails on bad text.
QUELM_LOCALE_DECL std::locale create_info(std::locale const& base, std::string const& name);

}  // namespace util

}  // namespace quelm::locale
