/*
 * Reads narrow text archives: it adds wide strings to what the shared text templates load and
 * instantiates those templates for std::istream. A wide string arrives as a count of UTF-16 units,
 * a separator, then two bytes per unit. The array overload goes through the std::wstring one.
 */
#include <quelm/serialization/text_iarchive.hpp>

#include <quelm/serialization/detail/basic_text_iarchive.ipp>
#include <quelm/serialization/detail/basic_text_iprimitive.ipp>
#include <quelm/serialization/detail/char_arrays.hpp>
#include "utf16_units.hpp"

namespace quelm::archive {

template class basic_text_iprimitive<std::istream>;

template <class Archive>
text_iarchive_impl<Archive>::text_iarchive_impl(std::istream& is, unsigned flags)
    : basic_text_iprimitive<std::istream>(is, (flags & no_codecvt) != 0),
      basic_text_iarchive<Archive>(flags) {}

template <class Archive>
text_iarchive_impl<Archive>::~text_iarchive_impl() = default;

template <class Archive>
void text_iarchive_impl<Archive>::load(std::wstring& ws) {
    // The limit is half the 64-bit range, so the length in bytes, two per unit, still fits in 64
    // bits.
    std::uint64_t units = this->get_unsigned(UINT64_MAX / 2);
    this->get_separator();
    ws.clear();
    // Lives outside the loop because a surrogate pair may straddle two pieces of 2048 units.
    detail::utf16_decoder decoder;
    auto append = [&ws](wchar_t c) { ws.push_back(c); };
    char piece[4096];
    while (units > 0) {
        std::size_t const take = units < sizeof piece / 2 ? std::size_t(units) : sizeof piece / 2;
        this->get_chars(piece, 2 * take);
        for (std::size_t i = 0; i < take; ++i)
            decoder.feed(std::uint16_t(std::uint8_t(piece[2 * i]) |
                                       std::uint16_t(std::uint8_t(piece[2 * i + 1])) << 8),
                         append);
        units -= take;
    }
    // A high surrogate that ends the text is still pending and would be lost without this call.
    decoder.finish(append);
}

template <class Archive>
void text_iarchive_impl<Archive>::load(wchar_t* ws, std::size_t capacity) {
    std::wstring text;
    load(text);
    detail::copy_terminated(text, ws, capacity);
}

template class basic_text_iarchive<text_iarchive>;
template class text_iarchive_impl<text_iarchive>;

text_iarchive::text_iarchive(std::istream& is, unsigned flags)
    : text_iarchive_impl<text_iarchive>(is, flags) {
    if (!(flags & no_header)) init();
}

text_iarchive::~text_iarchive() = default;

}  // namespace quelm::archive
