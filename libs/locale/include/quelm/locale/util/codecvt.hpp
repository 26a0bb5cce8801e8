#pragma once

// Factories that add a conversion facet (std::codecvt between the character
// type and bytes) to a copy of a locale. The `wchar_t` facets convert UTF-32
// text; the `char` facets are the identity conversion. A `type` other than
// narrow or wide gives a plain copy of `in`.

#include <locale>
#include <memory>
#include <string>

#include <quelm/locale/config.hpp>
#include <quelm/locale/localization_backend.hpp>
#include <quelm/locale/util/base_converter.hpp>

namespace quelm::locale::util {

// Strict UTF-8.
QUELM_LOCALE_DECL std::locale create_utf8_codecvt(std::locale const& in, char_facet_t type);

// One of the single-byte encodings of get_simple_encodings(), by tables
// built once in the facet. Another name throws conv::invalid_charset_error
// made from "Invalid simple encoding " + encoding, for every `type`.
QUELM_LOCALE_DECL std::locale create_simple_codecvt(std::locale const& in,
                                                    std::string const& encoding,
                                                    char_facet_t type);

// Over `cvt`, which the facet takes over (null: a US-ASCII base_converter).
// A converter that is not thread-safe is cloned for every conversion call.
QUELM_LOCALE_DECL std::locale create_codecvt(std::locale const& in,
                                             std::unique_ptr<base_converter> cvt,
                                             char_facet_t type);

}  // namespace quelm::locale::util
