#pragma once

// utf8_codecvt: the conversion facet of UTF-8 locales. Bytes are strict
// UTF-8 (overlong forms, surrogates and values above U+10FFFF are errors);
// `wchar_t` text holds one code point per unit. The `char` facet passes
// bytes through unchanged.

#include <quelm/locale/detail/utf.hpp>
#include <quelm/locale/generic_codecvt.hpp>

namespace quelm::locale {

template <typename CharType>
class utf8_codecvt : public generic_codecvt<CharType, utf8_codecvt<CharType>> {
public:
    struct call_state {};

    explicit utf8_codecvt(std::size_t refs = 0)
        : generic_codecvt<CharType, utf8_codecvt<CharType>>(refs) {}

    call_state begin_call() const noexcept { return {}; }

    std::uint32_t to_unicode(call_state&, char const*& begin, char const* end) const noexcept {
        auto const lead = static_cast<unsigned char>(*begin);
        if (lead < 0x80) {
            ++begin;
            return lead;
        }
        return detail::utf::decode_utf8(begin, end);
    }

    std::uint32_t from_unicode(call_state&, std::uint32_t u, char* begin,
                               char const* end) const noexcept {
        int const width = detail::utf::utf8_width(u);
        if (end - begin < width) return generic_codecvt_base::incomplete;
        detail::utf::encode_utf8(u, begin);
        return static_cast<std::uint32_t>(width);
    }

    int max_encoding_length() const noexcept { return 4; }
};

}  // namespace quelm::locale
