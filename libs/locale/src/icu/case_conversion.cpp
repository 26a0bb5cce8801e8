// Case mapping and normalisation by ICU: over UTF-16 strings for any
// encoding and for wide text, and on the bytes themselves for UTF-8.

#include "icu/case_conversion.hpp"

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <type_traits>

#include <unicode/normalizer2.h>

#include "icu/unicode_text.hpp"
#include "ucnv_wrapper.hpp"

namespace quelm::locale::impl_icu {

// Works on a separate result string and moves it into the text only at the end, so a failed
// normalisation leaves the caller's string as it was.
void icu_normalize(icu::UnicodeString& text, normalization_form form) {
    // One status serves both ICU calls, and it is checked between them because the normalizer may
    // not be used when its lookup failed. The instances are singletons that belong to ICU and must
    // not be deleted here.
    UErrorCode status = U_ZERO_ERROR;
    icu::Normalizer2 const* normalizer = nullptr;
    switch (form) {
        case normalization_form::nfd:
            normalizer = icu::Normalizer2::getNFDInstance(status);
            break;
        case normalization_form::nfkd:
            normalizer = icu::Normalizer2::getNFKDInstance(status);
            break;
        case normalization_form::nfkc:
            normalizer = icu::Normalizer2::getNFKCInstance(status);
            break;
        default:
            normalizer = icu::Normalizer2::getNFCInstance(status);
            break;
    }
    if (U_FAILURE(status)) raise_icu_error(status, "");
    icu::UnicodeString result = normalizer->normalize(text, status);
    if (U_FAILURE(status)) raise_icu_error(status, "");
    text = std::move(result);
}

namespace {

// Shared by both ucasemap_apply overloads. The map type is a template parameter because title
// casing needs a mutable case map while the other functions take a const one.
template <class Map, class Function>
std::string apply_case_function(char const* b, char const* e, Map map, Function function) {
    auto const n = static_cast<std::size_t>(e - b);
    if (n == 0) return std::string();  // ICU refuses a null text even when empty
    // The first guess must stay within ICU's 32-bit capacity.
    if (n > std::size_t{838488366986797799})
        throw std::range_error("String to long to be converted by ICU");
    // The check above keeps n * 11 from wrapping in a 64-bit size. For n = 10 the guess is 110 /
    // 10 + 1 = 12 bytes. For n = 1952257860 it is 2147483647, which the next line rejects; one
    // byte less gives 2147483645, which passes.
    std::size_t const size = n * 11 / 10 + 1;
    if (size > 2147483646u) throw std::range_error("String to long to be converted by ICU");
    std::string out(size, '\0');
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = function(map, out.data(), static_cast<int32_t>(out.size()), b,
                              static_cast<int32_t>(n), &status);
    // On overflow ICU still returns the full length it needs, so one retry is enough. The status
    // must be cleared first, since ICU functions return at once when handed a failure. The extra
    // byte leaves room for the terminating zero.
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        status = U_ZERO_ERROR;
        out.assign(static_cast<std::size_t>(length) + 1, '\0');
        length = function(map, out.data(), static_cast<int32_t>(out.size()), b,
                          static_cast<int32_t>(n), &status);
    }
    if (U_FAILURE(status)) raise_icu_error(status, "");
    // Cuts off the unused tail of the buffer, including the terminator: a 10-byte text that maps
    // to 10 bytes shrinks from 12 to 10.
    out.resize(static_cast<std::size_t>(length));
    return out;
}

// Returns an owned map that the caller must close with ucasemap_close. Nothing stays open when it
// throws, so the constructor of utf8_converter_impl needs no cleanup of its own.
UCaseMap* open_case_map(std::string const& locale_name) {
    UErrorCode status = U_ZERO_ERROR;
    UCaseMap* map = ucasemap_open(locale_name.c_str(), 0, &status);
    if (U_FAILURE(status)) {
        if (map != nullptr) ucasemap_close(map);
        raise_icu_error(status, "");
    }
    if (map == nullptr) throw std::runtime_error("Failed to create UCaseMap");
    return map;
}

// Lets a unique_ptr own the C handle, so that the map is closed even when the mapping throws.
struct case_map_closer {
    void operator()(UCaseMap* map) const { ucasemap_close(map); }
};

// A converter of this call only, with skip callbacks: what the encoding
// cannot convert is dropped in both directions.
std::unique_ptr<ucnv_wrapper> open_call_converter(std::string const& encoding) {
    auto cvt = std::make_unique<ucnv_wrapper>(encoding, false);
    cvt->max_char_size = static_cast<std::uint32_t>(ucnv_getMaxCharSize(cvt->cvt()));
    return cvt;
}

// Changes the text in place. The flags matter for normalisation alone, where they carry the form;
// an unknown operation leaves the text unchanged.
void apply_conversion(icu::UnicodeString& text, converter_base::conversion_type how, int flags,
                      icu::Locale const& locale) {
    switch (how) {
        case converter_base::normalize:
            icu_normalize(text, static_cast<normalization_form>(flags));
            break;
        case converter_base::to_upper:
            text.toUpper(locale);
            break;
        case converter_base::to_lower:
            text.toLower(locale);
            break;
        case converter_base::fold_case:
            // Folding takes no locale: 0 selects ICU's default folding, so texts fold alike in
            // every locale.
            text.foldCase(0);
            break;
        case converter_base::to_title:
            // With a null break iterator ICU opens one for the locale itself, so no iterator is
            // shared between calls.
            text.toTitle(nullptr, locale);
            break;
        default:
            break;
    }
    // A failed allocation inside ICU leaves the string bogus.
    if (text.isBogus()) raise_icu_error(U_MEMORY_ALLOCATION_ERROR, "");
}

}  // namespace

std::string ucasemap_apply(char const* b, char const* e, UCaseMap const* map,
                           utf8_case_function function) {
    return apply_case_function(b, e, map, function);
}

std::string ucasemap_apply(char const* b, char const* e, UCaseMap* map) {
    return apply_case_function(b, e, map, &ucasemap_utf8ToTitle);
}

template <class CharT>
converter_impl<CharT>::converter_impl(icu_locale_data const& data)
    : converter<CharT>(0), locale_(data.locale), encoding_(data.data.encoding()) {}

// Narrow text uses one converter for both directions, so the result comes back in the encoding it
// was read in. Bytes that do not decode are gone from the result even when the operation changes
// nothing.
template <class CharT>
auto converter_impl<CharT>::convert(converter_base::conversion_type how, CharT const* begin,
                                    CharT const* end, int flags) const -> string_type {
    if constexpr (std::is_same_v<CharT, char>) {
        std::unique_ptr<ucnv_wrapper> const cvt = open_call_converter(encoding_);
        icu::UnicodeString text = narrow_to_unicode(cvt->cvt(), begin, end);
        apply_conversion(text, how, flags, locale_);
        return unicode_to_narrow(cvt->cvt(), cvt->max_char_size, text);
    } else {
        icu::UnicodeString text = wide_to_unicode(begin, end);
        apply_conversion(text, how, flags, locale_);
        return unicode_to_wide(text);
    }
}

// The member templates are defined in this source file, so these lines provide the code that the
// header's extern declarations promise. Another character type would need its own pair.
template class converter_impl<char>;
template class converter_impl<wchar_t>;

// The map is opened from locale_name_, so that member must stay declared before map_. The name is
// kept because title casing opens further maps from it.
utf8_converter_impl::utf8_converter_impl(icu_locale_data const& data)
    : converter<char>(0), locale_name_(data.locale.getName()), map_(open_case_map(locale_name_)) {}

utf8_converter_impl::~utf8_converter_impl() {
    ucasemap_close(map_);
}

// Upper, lower and fold share map_ without a lock, which works because those ICU functions only
// read it. Normalisation has no such byte-wise route here and goes through UTF-16.
std::string utf8_converter_impl::convert(converter_base::conversion_type how, char const* begin,
                                         char const* end, int flags) const {
    switch (how) {
        case converter_base::normalize: {
            std::unique_ptr<ucnv_wrapper> const cvt = open_call_converter("UTF-8");
            icu::UnicodeString text = narrow_to_unicode(cvt->cvt(), begin, end);
            icu_normalize(text, static_cast<normalization_form>(flags));
            return unicode_to_narrow(cvt->cvt(), cvt->max_char_size, text);
        }
        case converter_base::to_upper:
            return ucasemap_apply(begin, end, map_, ucasemap_utf8ToUpper);
        case converter_base::to_lower:
            return ucasemap_apply(begin, end, map_, ucasemap_utf8ToLower);
        case converter_base::fold_case:
            return ucasemap_apply(begin, end, map_, ucasemap_utf8FoldCase);
        case converter_base::to_title: {
            // Title casing keeps a break iterator in its case map: one per call,
            // since this facet serves every thread at once.
            std::unique_ptr<UCaseMap, case_map_closer> const own(open_case_map(locale_name_));
            return ucasemap_apply(begin, end, own.get());
        }
        // An unknown operation copies the bytes untouched, whereas converter_impl<char> would
        // still pass them through its converter and drop malformed ones.
        default:
            return std::string(begin, end);
    }
}

// The casts name the converter interface as the facet type to install, the one std::use_facet is
// asked for. The new locale takes ownership of the facet.
std::locale make_conversion_facets(std::locale const& base, icu_locale_data const& data,
                                   char_facet_t type) {
    switch (type) {
        case char_facet_t::narrow:
            if (data.data.is_utf8())
                return std::locale(base,
                                   static_cast<converter<char>*>(new utf8_converter_impl(data)));
            return std::locale(base, static_cast<converter<char>*>(new converter_impl<char>(data)));
        case char_facet_t::wide:
            return std::locale(base,
                               static_cast<converter<wchar_t>*>(new converter_impl<wchar_t>(data)));
        default:
            return base;
    }
}

}  // namespace quelm::locale::impl_icu
