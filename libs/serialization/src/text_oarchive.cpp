/*
 * Writes narrow text archives: it adds wide strings and binary blocks to the shared text templates
 * and instantiates those for std::ostream. Both wide overloads end in save_wide, which writes the
 * unit count, a token break, then the units through a stack buffer.
 */
#include <quelm/serialization/text_oarchive.hpp>

#include <cstring>
#include <cwchar>

#include <quelm/serialization/detail/basic_text_oarchive.ipp>
#include <quelm/serialization/detail/basic_text_oprimitive.ipp>
#include "utf16_units.hpp"

namespace quelm::archive {

template class basic_text_oprimitive<std::ostream>;

template <class Archive>
text_oarchive_impl<Archive>::text_oarchive_impl(std::ostream& os, unsigned flags)
    : basic_text_oprimitive<std::ostream>(os, (flags & no_codecvt) != 0),
      basic_text_oarchive<Archive>(flags) {}

template <class Archive>
text_oarchive_impl<Archive>::~text_oarchive_impl() = default;

template <class Archive>
void text_oarchive_impl<Archive>::save_wide(wchar_t const* ws, std::size_t n) {
    // Counting also validates: a value above 0x10FFFF throws here, before any of the string is
    // written.
    std::uint64_t const units = detail::utf16_unit_count(ws, n);
    this->save(units);
    this->newtoken();
    char buffer[4096];
    std::size_t used = 0;
    for (std::size_t i = 0; i < n; ++i) {
        // One character takes up to 4 bytes: at 4092 used it still fits, at 4094 the buffer is
        // emptied first.
        if (used > sizeof buffer - 4) {
            this->put(buffer, used);
            used = 0;
        }
        used += detail::put_utf16le(ws[i], buffer + used);
    }
    this->put(buffer, used);
}

template <class Archive>
void text_oarchive_impl<Archive>::save(wchar_t const* ws) {
    save_wide(ws, std::wcslen(ws));
}

template <class Archive>
void text_oarchive_impl<Archive>::save(std::wstring const& ws) {
    save_wide(ws.data(), ws.size());
}

template <class Archive>
void text_oarchive_impl<Archive>::save_binary(void const* address, std::size_t count) {
    // The newline separates the block from what precedes it; delimiter becomes eol only once the
    // data is out.
    this->put('\n');
    basic_text_oprimitive<std::ostream>::save_binary(address, count);
    this->delimiter = this->eol;
}

template class basic_text_oarchive<text_oarchive>;
template class text_oarchive_impl<text_oarchive>;

text_oarchive::text_oarchive(std::ostream& os, unsigned flags)
    : text_oarchive_impl<text_oarchive>(os, flags) {
    if (!(flags & no_header)) init();
}

text_oarchive::~text_oarchive() = default;

}  // namespace quelm::archive
