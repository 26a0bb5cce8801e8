// The ICU boundary facets: break points of a text by the locale's rules,
// with the rule masks of the segments they end, as offsets in the caller's
// code units. UTF-8 text is analysed in place; wide (UTF-32) text is
// converted to UTF-16 and each offset is mapped back to code points; text in
// any other encoding is converted through an ICU converter and each offset
// is mapped back to bytes by decoding the text again.

#include <cstdint>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <unicode/brkiter.h>
#include <unicode/ucnv.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>

#include <quelm/locale/boundary_indexing.hpp>
#include <quelm/locale/util/encoding.hpp>

#include "icu/boundary.hpp"
#include "ucnv_wrapper.hpp"

namespace quelm::locale::boundary::impl_icu {

namespace {

using quelm::locale::impl_icu::raise_icu_error;
using quelm::locale::impl_icu::ucnv_wrapper;

constexpr std::uint64_t max_units = static_cast<std::uint64_t>(std::numeric_limits<int32_t>::max());

// ICU counts text in 32-bit units.
void check_length(std::uint64_t units) {
    if (units > max_units) throw std::length_error("Text too long for boundary analysis");
}

std::unique_ptr<icu::BreakIterator> break_iterator_for(boundary_kind kind,
                                                       icu::Locale const& locale) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> it;
    switch (kind) {
        case boundary_kind::character:
            it.reset(icu::BreakIterator::createCharacterInstance(locale, status));
            break;
        case boundary_kind::word:
            it.reset(icu::BreakIterator::createWordInstance(locale, status));
            break;
        case boundary_kind::sentence:
            it.reset(icu::BreakIterator::createSentenceInstance(locale, status));
            break;
        case boundary_kind::line:
            it.reset(icu::BreakIterator::createLineInstance(locale, status));
            break;
    }
    if (U_FAILURE(status)) raise_icu_error(status, "");
    if (!it) throw std::runtime_error("Failed to create break iterator");
    return it;
}

// The mask of one ICU rule status: one nibble per hundred of the status,
// up to the last range the kind has.
std::uint32_t mask_of(boundary_kind kind, int32_t status) {
    int32_t const ranges = kind == boundary_kind::word ? 5 : 2;
    if (status < 0 || status >= ranges * 100) return 0;
    return 0xFu << (4 * (status / 100));
}

// The break points the iterator finds in the text it holds, in its units:
// {0, 0} first, then one entry for each boundary after the start.
std::vector<break_point> boundary_index_from(boundary_kind kind, icu::BreakIterator& it,
                                             int32_t capacity_hint) {
    if (capacity_hint < 0) throw std::length_error("Text too long for boundary analysis");
    std::vector<break_point> index;
    index.reserve(static_cast<std::size_t>(capacity_hint) + 1);
    index.push_back(break_point{});
    it.first();
    std::vector<int32_t> wide_statuses;
    for (int32_t b = it.next(); b != icu::BreakIterator::DONE; b = it.next()) {
        std::uint32_t mask = 0;
        if (kind == boundary_kind::character) {
            mask = 0xF;
        } else {
            int32_t statuses[8];
            int32_t* buffer = statuses;
            UErrorCode status = U_ZERO_ERROR;
            int32_t n = it.getRuleStatusVec(statuses, 8, status);
            if (status == U_BUFFER_OVERFLOW_ERROR) {
                wide_statuses.resize(static_cast<std::size_t>(n));
                buffer = wide_statuses.data();
                status = U_ZERO_ERROR;
                n = it.getRuleStatusVec(buffer, n, status);
            }
            if (U_FAILURE(status)) raise_icu_error(status, "");
            for (int32_t i = 0; i < n; ++i) mask |= mask_of(kind, buffer[i]);
        }
        index.push_back(break_point{static_cast<std::uint64_t>(b), mask});
    }
    return index;
}

// A UText over text that stays where it is; closed with the holder.
class utext_holder {
public:
    utext_holder() = default;
    utext_holder(utext_holder const&) = delete;
    utext_holder& operator=(utext_holder const&) = delete;
    ~utext_holder() {
        if (text_ != nullptr) utext_close(text_);
    }

    UText* open_utf8(char const* text, int32_t length) {
        UErrorCode status = U_ZERO_ERROR;
        return check(utext_openUTF8(&storage_, text, length, &status), status);
    }
    UText* open_utf16(char16_t const* text, int32_t length) {
        UErrorCode status = U_ZERO_ERROR;
        return check(utext_openUChars(&storage_, text, length, &status), status);
    }

private:
    UText* check(UText* text, UErrorCode status) {
        text_ = text;
        if (U_FAILURE(status)) raise_icu_error(status, "");
        if (text_ == nullptr) throw std::runtime_error("Failed to create UText");
        return text_;
    }

    UText storage_ = UTEXT_INITIALIZER;
    UText* text_ = nullptr;
};

std::vector<break_point> index_in_place(boundary_kind kind, icu::BreakIterator& it, UText* text,
                                        int32_t length) {
    UErrorCode status = U_ZERO_ERROR;
    it.setText(text, status);
    if (U_FAILURE(status)) raise_icu_error(status, "");
    return boundary_index_from(kind, it, length);
}

bool is_supplementary(wchar_t c) {
    auto const u = static_cast<std::uint32_t>(c);
    return u >= 0x10000 && u <= 0x10FFFF;
}

// UTF-16 of UTF-32 text: one unit per code point of the basic plane, a pair
// for each supplementary one, U+FFFD for a surrogate or a value above
// U+10FFFF, so that every wchar_t stays one code point of the result.
std::u16string utf16_of(wchar_t const* begin, wchar_t const* end) {
    std::size_t units = static_cast<std::size_t>(end - begin);
    for (wchar_t const* p = begin; p != end; ++p) units += is_supplementary(*p);
    check_length(units);
    std::u16string out(units, u'\0');
    char16_t* to = out.data();
    for (wchar_t const* p = begin; p != end; ++p) {
        auto const u = static_cast<std::uint32_t>(*p);
        if (u < 0xD800 || (u > 0xDFFF && u < 0x10000)) {
            *to++ = static_cast<char16_t>(u);
        } else if (is_supplementary(*p)) {
            *to++ = static_cast<char16_t>(0xD800 + ((u - 0x10000) >> 10));
            *to++ = static_cast<char16_t>(0xDC00 + (u & 0x3FF));
        } else {
            *to++ = u'\uFFFD';
        }
    }
    return out;
}

// Bytes of `text` in a converter's encoding, by the break points of its
// UTF-16 conversion `u16`: each segment of code points is decoded again from
// where the previous one ended. A segment that fails to decode (only a cut
// sequence at the end can, with skip callbacks) ends where it starts; the
// boundary at the end of the UTF-16 text is the end of the bytes, so bytes
// that did not convert there belong to the last segment.
void map_to_bytes(std::vector<break_point>& index, icu::UnicodeString const& u16, UConverter* cvt,
                  char const* text, std::size_t length) {
    ucnv_reset(cvt);
    char const* const end = text + length;
    std::uint64_t prev_byte = 0;
    int32_t prev_unit = 0;
    for (std::size_t i = 1; i < index.size(); ++i) {
        auto const unit = static_cast<int32_t>(index[i].offset);
        int32_t const n = u16.countChar32(prev_unit, unit - prev_unit);
        char const* p = text + prev_byte;
        bool failed = false;
        for (int32_t k = 0; k < n && p < end; ++k) {
            UErrorCode status = U_ZERO_ERROR;
            ucnv_getNextUChar(cvt, &p, end, &status);
            if (U_FAILURE(status)) {
                failed = true;
                break;
            }
        }
        std::uint64_t byte = failed ? prev_byte : static_cast<std::uint64_t>(p - text);
        if (unit == u16.length()) byte = length;
        index[i].offset = byte;
        prev_byte = byte;
        prev_unit = unit;
    }
}

template <class CharT>
class boundary_indexing_impl;

template <>
class boundary_indexing_impl<char> final : public boundary_indexing<char> {
public:
    boundary_indexing_impl(icu::Locale const& locale, std::string const& encoding)
        : locale_(locale),
          encoding_(encoding),
          utf8_(util::normalize_encoding(std::string_view(encoding)) == "utf8") {}

    std::vector<break_point> map(boundary_kind kind, char const* begin,
                                 char const* end) const override {
        auto const length = static_cast<std::size_t>(end - begin);
        check_length(length);
        if (begin == nullptr) begin = end = "";
        std::unique_ptr<icu::BreakIterator> it = break_iterator_for(kind, locale_);
        if (utf8_) {
            utext_holder holder;
            UText* text = holder.open_utf8(begin, static_cast<int32_t>(length));
            return index_in_place(kind, *it, text, static_cast<int32_t>(length));
        }
        ucnv_wrapper cvt(encoding_, false);
        UErrorCode status = U_ZERO_ERROR;
        icu::UnicodeString u16(begin, static_cast<int32_t>(length), cvt.cvt(), status);
        if (U_FAILURE(status)) raise_icu_error(status, "");
        it->setText(u16);
        std::vector<break_point> index = boundary_index_from(kind, *it, u16.length());
        map_to_bytes(index, u16, cvt.cvt(), begin, length);
        return index;
    }

private:
    icu::Locale locale_;
    std::string encoding_;
    bool utf8_;
};

template <>
class boundary_indexing_impl<wchar_t> final : public boundary_indexing<wchar_t> {
public:
    explicit boundary_indexing_impl(icu::Locale const& locale) : locale_(locale) {}

    std::vector<break_point> map(boundary_kind kind, wchar_t const* begin,
                                 wchar_t const* end) const override {
        std::unique_ptr<icu::BreakIterator> it = break_iterator_for(kind, locale_);
        std::u16string const u16 = utf16_of(begin, end);
        std::vector<break_point> index;
        {
            utext_holder holder;
            auto const units = static_cast<int32_t>(u16.size());
            UText* text = holder.open_utf16(u16.data(), units);
            index = index_in_place(kind, *it, text, units);
        }
        // Back to code points in one walk: boundaries never split a pair.
        wchar_t const* p = begin;
        std::uint64_t unit = 0;
        for (break_point& b : index) {
            while (unit < b.offset && p != end) unit += is_supplementary(*p++) ? 2 : 1;
            b.offset = static_cast<std::uint64_t>(p - begin);
        }
        return index;
    }

private:
    icu::Locale locale_;
};

}  // namespace

}  // namespace quelm::locale::boundary::impl_icu

namespace quelm::locale::impl_icu {

std::locale make_boundary_facet(std::locale const& base, icu_locale_data const& data,
                                char_facet_t type) {
    using boundary::impl_icu::boundary_indexing_impl;
    switch (type) {
        case char_facet_t::narrow:
            return std::locale(base,
                               new boundary_indexing_impl<char>(data.locale, data.data.encoding()));
        case char_facet_t::wide:
            return std::locale(base, new boundary_indexing_impl<wchar_t>(data.locale));
        default:
            return base;
    }
}

}  // namespace quelm::locale::impl_icu
