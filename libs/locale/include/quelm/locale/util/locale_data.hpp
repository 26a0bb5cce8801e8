#pragma once

// util::locale_data: a locale name split into its parts.
//
//   locale_data d;
//   if (d.parse("sr-Latn-RS.UTF-8@latin")) use(d.language(), d.script(), d.country());
//
// Grammar: language [('-'|'_') script] [('-'|'_') country] ['.' encoding]
// ['@' variant]. The language is ASCII letters, lower-cased; "c" and "posix"
// (any case) become "C". A script is four letters ("Latn"); a country is
// upper-case letters of any length or exactly three digits ("419"); the
// encoding is the text up to '@' with its ASCII letters upper-cased; the
// variant is the rest, lower-cased. "C" takes neither a country nor a
// variant, except that en_US_POSIX means "C". A variant never holds '/',
// '\\' or "..": it names catalog directories, so such a name is refused.
//
// parse() and the parse_from_* steps return false for a malformed name and
// keep the parts read before the fault; only allocation failure throws.

#include <string>

#include <quelm/locale/config.hpp>

namespace quelm::locale::util {

class QUELM_LOCALE_DECL locale_data {
public:
    // Language "C", encoding "US-ASCII", everything else empty.
    locale_data();
    // Parses `name`; std::invalid_argument "Failed to parse locale name: "
    // followed by the name when it is malformed.
    explicit locale_data(std::string const& name);

    std::string const& language() const noexcept { return language_; }
    std::string const& script() const noexcept { return script_; }
    std::string const& country() const noexcept { return country_; }
    std::string const& encoding() const noexcept { return encoding_; }
    std::string const& variant() const noexcept { return variant_; }
    bool is_utf8() const noexcept { return utf8_; }

    // Stores `enc` (its ASCII letters upper-cased when `uppercase`) as the
    // encoding and sets is_utf8() when it normalises to "utf8".
    locale_data& encoding(std::string enc, bool uppercase = true);

    void reset();
    bool parse(std::string const& name);

    // The grammar's steps; each consumes its part and hands the rest on.
    bool parse_from_lang(std::string const& input);
    bool parse_from_script(std::string const& input);
    bool parse_from_country(std::string const& input);
    bool parse_from_encoding(std::string const& input);
    bool parse_from_variant(std::string const& input);

    // language[_Script][_COUNTRY][.ENCODING][@variant]; the encoding is left
    // out when it is empty or US-ASCII.
    std::string to_string() const;

private:
    std::string language_;
    std::string script_;
    std::string country_;
    std::string encoding_;
    std::string variant_;
    bool utf8_;
};

}  // namespace quelm::locale::util
