#pragma once

// The ICU backend's formatting road (internal): the locale data the facet
// creators receive, the per-locale formatters cache, the per-call formatter
// that turns numbers and dates into localised text and back, and the
// installers of the numeric facets and the codepage facet.

#include <cstddef>
#include <cstdint>
#include <ios>
#include <locale>
#include <memory>
#include <string>

#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/numfmt.h>
#include <unicode/smpdtfmt.h>
#include <unicode/unistr.h>

#include <quelm/locale/icu_backend.hpp>
#include <quelm/locale/localization_backend.hpp>
#include <quelm/locale/util/base_converter.hpp>
#include <quelm/locale/util/locale_data.hpp>

#include "icu/per_thread.hpp"
#include "ucnv_wrapper.hpp"

namespace quelm::locale::impl_icu {

// The parsed locale name and the canonical ICU locale made from the same id.
struct icu_locale_data {
    util::locale_data data;
    icu::Locale locale;
};

enum class number_format_kind : int {
    number = 0, scientific = 1, currency = 2, currency_iso = 3, percent = 4, spellout = 5,
    ordinal = 6,
};

// Styles of the cached patterns: short, medium, long, full.
constexpr int style_count = 4;

class formatters_cache : public std::locale::facet {
public:
    static std::locale::id id;

    explicit formatters_cache(icu::Locale const& locale);
    ~formatters_cache() override;

    // This thread's format of `kind`, made on first use; std::runtime_error
    // "Failed to create a formatter: <ICU name>" when ICU cannot make it.
    icu::NumberFormat& number_format_for(number_format_kind kind) const;
    // This thread's date format (medium date and time), or null when ICU gives
    // none that takes a pattern.
    icu::SimpleDateFormat* thread_date_format() const;
    // This thread's converter for `encoding` (skip callbacks), opened on first
    // use and kept until another encoding is asked for; throws as
    // ucnv_wrapper's constructor does.
    ucnv_wrapper& thread_converter(std::string const& encoding) const;

    icu::UnicodeString date_pattern[style_count];
    icu::UnicodeString time_pattern[style_count];
    icu::UnicodeString date_time_pattern[style_count][style_count];
    icu::UnicodeString default_date_pattern;
    icu::UnicodeString default_time_pattern;
    icu::UnicodeString default_date_time_pattern;
    icu::Locale locale;

private:
    icu::NumberFormat* new_number_format(number_format_kind kind, UErrorCode& status) const;

    mutable per_thread_ptr<icu::NumberFormat> number_formats_[7];
    mutable per_thread_ptr<icu::SimpleDateFormat> date_format_;
    struct named_converter;
    mutable per_thread_ptr<named_converter> converter_;
};

// True when the numeric facets leave an integer to the standard facets:
// posix display, or number display with a base other than exactly decimal.
bool uses_std_fallback(std::ios_base& stream);

void apply_precision(icu::NumberFormat& format, std::ios_base::fmtflags float_field,
                     std::streamsize precision);

// A strftime-style pattern as an ICU date pattern; %c, %x and %X take the
// cache's default patterns.
icu::UnicodeString icu_pattern_from_strftime(icu::UnicodeString const& pattern,
                                             formatters_cache const& cache);

class base_formatter {
public:
    virtual ~base_formatter() = default;
};

// One call's formatter. Format operations give the text and its number of
// code points; parse operations give the number of characters that form the
// value (0 when none do). Wide text is UTF-32.
template <class CharT>
class formatter : public base_formatter {
public:
    using string_type = std::basic_string<CharT>;

    virtual string_type format(double value, std::size_t& code_points) const = 0;
    virtual string_type format(std::uint64_t value, std::size_t& code_points) const = 0;
    virtual string_type format(std::int64_t value, std::size_t& code_points) const = 0;
    virtual string_type format(std::int32_t value, std::size_t& code_points) const = 0;

    virtual std::size_t parse(string_type const& text, double& value) const = 0;
    virtual std::size_t parse(string_type const& text, std::uint64_t& value) const = 0;
    virtual std::size_t parse(string_type const& text, std::int64_t& value) const = 0;
    virtual std::size_t parse(string_type const& text, std::int32_t& value) const = 0;

    // The formatter the stream's flags ask for, or null for the standard
    // facets. std::bad_cast when the stream's locale has no formatters cache.
    static std::unique_ptr<formatter> for_stream(std::ios_base& stream, icu::Locale const& locale,
                                                 std::string const& encoding);
};

extern template class formatter<char>;
extern template class formatter<wchar_t>;

std::locale make_formatting_facets(std::locale const& base, icu_locale_data const& data,
                                   char_facet_t type);
std::locale make_parsing_facets(std::locale const& base, icu_locale_data const& data,
                                char_facet_t type);
std::locale make_codepage_facet(std::locale const& base, std::string const& encoding,
                                char_facet_t type);

}  // namespace quelm::locale::impl_icu
