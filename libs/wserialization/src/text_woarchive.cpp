/*
 * Writes wide strings and binary blocks as text archive tokens and instantiates the templates
 * behind the archive. Both string overloads go through save_wide, and the concrete constructor
 * writes the header unless no_header is set.
 */
#include <quelm/wserialization/text_woarchive.hpp>

#include <cwchar>

#include <quelm/serialization/detail/basic_text_oarchive.ipp>
#include <quelm/serialization/detail/basic_text_oprimitive.ipp>

namespace quelm::archive {

template class basic_text_oprimitive<std::wostream>;

template <class Archive>
text_woarchive_impl<Archive>::text_woarchive_impl(std::wostream& os, unsigned flags)
    : basic_text_oprimitive<std::wostream>(os, (flags & no_codecvt) != 0),
      basic_text_oarchive<Archive>(flags) {}

template <class Archive>
text_woarchive_impl<Archive>::~text_woarchive_impl() = default;

template <class Archive>
void text_woarchive_impl<Archive>::save_wide(wchar_t const* ws, std::size_t n) {
    // The count goes first because the characters are not escaped or quoted, so only it tells a
    // reader where they end: L"a b" is 3, a separator, then the three characters.
    this->save(std::uint64_t(n));
    this->newtoken();
    this->put(ws, n);  // the characters as they are
}

template <class Archive>
void text_woarchive_impl<Archive>::save(wchar_t const* ws) {
    save_wide(ws, std::wcslen(ws));
}

template <class Archive>
void text_woarchive_impl<Archive>::save(std::wstring const& ws) {
    save_wide(ws.data(), ws.size());
}

template <class Archive>
void text_woarchive_impl<Archive>::save_binary(void const* address, std::size_t count) {
    this->put('\n');
    basic_text_oprimitive<std::wostream>::save_binary(address, count);
    this->put('\n');
    // The newline just written already separates the block from the next token.
    this->delimiter = this->none;
}

template class basic_text_oarchive<text_woarchive>;
template class text_woarchive_impl<text_woarchive>;

text_woarchive::text_woarchive(std::wostream& os, unsigned flags)
    : text_woarchive_impl<text_woarchive>(os, flags) {
    if (!(flags & no_header)) init();
}

text_woarchive::~text_woarchive() = default;

}  // namespace quelm::archive
