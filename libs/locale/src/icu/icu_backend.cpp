// The ICU backend: its options, the lazy resolution of the locale name, the
// dispatch of each category to its facet creator, and the codepage facet
// over an ICU converter.

#include <atomic>
#include <string>
#include <vector>

#include <unicode/ucnv.h>

#include <quelm/locale/conv.hpp>
#include <quelm/locale/gnu_gettext.hpp>
#include <quelm/locale/info.hpp>
#include <quelm/locale/util/codecvt.hpp>
#include <quelm/locale/util/encoding.hpp>

#include "backend_factories.hpp"
#include "backend_options.hpp"
#include "icu/boundary.hpp"
#include "icu/calendar.hpp"
#include "icu/case_conversion.hpp"
#include "icu/collation.hpp"
#include "icu/formatter.hpp"

namespace quelm::locale::impl_icu {

// fetch_add returns the old value, so the first owner gets 1 and the next 2. Relaxed order is
// enough because only the uniqueness of the number counts; no other memory is published through
// the counter.
std::uint64_t next_owner_serial() noexcept {
    static std::atomic<std::uint64_t> counter{0};
    return counter.fetch_add(1, std::memory_order_relaxed) + 1;
}

namespace {

// Converts one character per call for the codecvt facets. Each call resets the ICU converter
// before it returns, so no shift state or partial input carries over between calls. The ICU
// converter is changed by every conversion, which is why the object reports itself as not
// thread-safe and has to be cloned instead of shared.
class uconv_converter final : public util::base_converter {
public:
    explicit uconv_converter(std::string const& charset) : charset_(charset), cvt_(charset, true) {}

    int max_len() const override { return ucnv_getMaxCharSize(cvt_.cvt()); }
    bool is_thread_safe() const override { return false; }
    // Opens a second ICU converter from the kept charset name, so the clone shares no state with
    // this object.
    uconv_converter* clone() const override { return new uconv_converter(charset_); }

    std::uint32_t to_unicode(char const*& begin, char const* end) override {
        UErrorCode status = U_ZERO_ERROR;
        // Decoding works on a copy of the pointer: `begin` moves only on success, so after
        // `incomplete` or `illegal` the caller still stands at the start of the character.
        char const* p = begin;
        UChar32 c = ucnv_getNextUChar(cvt_.cvt(), &p, end, &status);
        ucnv_reset(cvt_.cvt());
        // Must be tested before U_FAILURE: truncation is itself a failure code and would otherwise
        // be reported as illegal input.
        if (status == U_TRUNCATED_CHAR_FOUND) return incomplete;
        if (U_FAILURE(status)) return illegal;
        begin = p;
        return static_cast<std::uint32_t>(c);
    }

    std::uint32_t from_unicode(std::uint32_t u, char* begin, char const* end) override {
        UChar units[2];
        int32_t count = 1;
        if (u > 0x10FFFF || (u >= 0xD800 && u <= 0xDFFF)) return illegal;
        if (u > 0xFFFF) {
            // For U+1F600, 0xF600 >> 10 is 0x3D, which gives 0xD83D; the low ten bits are 0x200,
            // which gives 0xDE00. The low half needs no subtraction because 0x10000 has no bits
            // below the tenth.
            units[0] = static_cast<UChar>(((u - 0x10000) >> 10) | 0xD800);
            units[1] = static_cast<UChar>((u & 0x3FF) | 0xDC00);
            count = 2;
        } else {
            units[0] = static_cast<UChar>(u);
        }
        UErrorCode status = U_ZERO_ERROR;
        int32_t n = ucnv_fromUChars(cvt_.cvt(), begin, static_cast<int32_t>(end - begin), units,
                                    count, &status);
        ucnv_reset(cvt_.cvt());
        // `incomplete` here means that the output range is too small. An exact fit only yields a
        // "not terminated" warning, which U_FAILURE does not count, so the length is returned.
        if (status == U_BUFFER_OVERFLOW_ERROR) return incomplete;
        if (U_FAILURE(status)) return illegal;
        return static_cast<std::uint32_t>(n);
    }

private:
    std::string charset_;
    ucnv_wrapper cvt_;
};

class icu_localization_backend final
    : public detail::backend_with_options<icu_localization_backend> {
public:
    icu_localization_backend() = default;

    std::locale install(std::locale const& base, category_t category,
                        char_facet_t type) override {
        prepare();
        // One category bit is handled per call; a combined or unknown value matches no label and
        // gives `base` back unchanged.
        switch (static_cast<std::uint32_t>(category)) {
            case 0x1: return make_conversion_facets(base, data_, type);
            case 0x2: return make_collation_facets(base, data_, type);
            case 0x4: return make_formatting_facets(base, data_, type);
            case 0x8: return make_parsing_facets(base, data_, type);
            case 0x10:
                return gnu_gettext::install_messages_facet(base, type, data_.data, options_.domains,
                                                           options_.paths);
            case 0x20: return make_codepage_facet(base, data_.data.encoding(), type);
            case 0x40: return make_boundary_facet(base, data_, type);
            case 0x10000: return make_calendar_facet(base, data_);
            case 0x20000: return util::create_info(base, resolved_id_);
            default: return base;
        }
    }

private:
    void prepare() {
        // Resolution runs only while invalid_ is set, so repeated install() calls reuse
        // resolved_id_ and data_. Both data_.data and data_.locale are built from the same
        // resolved id and must be refreshed together.
        if (!invalid_) return;
        invalid_ = false;
        resolved_id_ = options_.locale_id.empty()
                           ? util::get_system_locale(!options_.use_ansi_encoding)
                           : options_.locale_id;
        data_.data.parse(resolved_id_);
        data_.locale = icu::Locale::createCanonical(resolved_id_.c_str());
    }

    std::string resolved_id_;
    icu_locale_data data_;
};

}  // namespace

std::unique_ptr<util::base_converter> create_uconv_converter(std::string const& charset) {
    try {
        return std::make_unique<uconv_converter>(charset);
    } catch (std::exception const&) {
        return nullptr;
    }
}

// Tries the cheapest match first: UTF-8 by its normalised name, then a simple codecvt, and the ICU
// converter only when the simple one rejects the charset. create_uconv_converter turns a failed
// opening into null, and that null is handed on to create_codecvt.
std::locale make_codepage_facet(std::locale const& base, std::string const& encoding,
                                char_facet_t type) {
    if (util::normalize_encoding(std::string_view(encoding)) == "utf8")
        return util::create_utf8_codecvt(base, type);
    try {
        return util::create_simple_codecvt(base, encoding, type);
    } catch (conv::invalid_charset_error const&) {
        return util::create_codecvt(base, create_uconv_converter(encoding), type);
    }
}

std::unique_ptr<localization_backend> new_icu_backend() {
    return std::make_unique<icu_localization_backend>();
}

}  // namespace quelm::locale::impl_icu
