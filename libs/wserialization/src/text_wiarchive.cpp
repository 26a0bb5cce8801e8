/*
 * Reads wide strings from a text archive as a count, one separator and that many characters, and
 * instantiates the templates behind the archive. The concrete constructor reads the header once
 * its bases are built, unless no_header is set.
 */
#include <quelm/wserialization/text_wiarchive.hpp>

#include <quelm/serialization/detail/basic_text_iarchive.ipp>
#include <quelm/serialization/detail/basic_text_iprimitive.ipp>

namespace quelm::archive {

template class basic_text_iprimitive<std::wistream>;

template <class Archive>
text_wiarchive_impl<Archive>::text_wiarchive_impl(std::wistream& is, unsigned flags)
    : basic_text_iprimitive<std::wistream>(is, (flags & no_codecvt) != 0),
      basic_text_iarchive<Archive>(flags) {}

template <class Archive>
text_wiarchive_impl<Archive>::~text_wiarchive_impl() = default;

template <class Archive>
void text_wiarchive_impl<Archive>::load(std::wstring& ws) {
    std::uint64_t const n = this->get_unsigned(UINT64_MAX);
    this->get_separator();
    this->get_units(ws, n);
}

template <class Archive>
void text_wiarchive_impl<Archive>::load(wchar_t* ws, std::size_t capacity) {
    std::uint64_t const n = this->get_unsigned(UINT64_MAX);
    // Testing for zero first keeps capacity - 1 from wrapping to a huge limit. One place is kept
    // for the terminator: with capacity 4, a count of 3 fits and 4 throws.
    if (capacity == 0 || n > capacity - 1)
        throw archive_exception(archive_exception::array_size_too_short);
    this->get_separator();
    this->get_units(ws, std::size_t(n));
    ws[n] = L'\0';
}

template class basic_text_iarchive<text_wiarchive>;
template class text_wiarchive_impl<text_wiarchive>;

text_wiarchive::text_wiarchive(std::wistream& is, unsigned flags)
    : text_wiarchive_impl<text_wiarchive>(is, flags) {
    if (!(flags & no_header)) init();
}

text_wiarchive::~text_wiarchive() = default;

}  // namespace quelm::archive
