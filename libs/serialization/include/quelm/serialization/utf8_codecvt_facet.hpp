#pragma once

// quelm::archive::detail::utf8_codecvt_facet: the UTF-8 facet as
// libquelm_serialization exports it, for the archives that keep wide text as
// UTF-8 bytes (the wide XML archives put it into their stream's locale).
//
// It converts exactly as the header-level facet of the file system library
// (quelm/filesystem/detail/utf8_codecvt_facet.hpp): one code point per
// wchar_t, the shortest 1- to 4-byte form on output, a value above 0x10FFFF
// refused with `error` at that unit; on input every malformed, overlong or
// out-of-range sequence refused with `error` at its first byte (or at the
// byte that breaks it), a sequence cut by the end of the input left as
// `partial`. The state argument is never read or written; encoding() is 0,
// max_length() 6, always_noconv() false.

#include <cstddef>
#include <cwchar>
#include <locale>

#include <quelm/serialization/config.hpp>

namespace quelm::archive::detail {

class QUELM_SERIALIZATION_DECL utf8_codecvt_facet
    : public std::codecvt<wchar_t, char, std::mbstate_t> {
public:
    explicit utf8_codecvt_facet(std::size_t refs = 0);
    // Public so that a library may keep one as a plain static object; a facet
    // installed in a locale is still destroyed by the locale.
    ~utf8_codecvt_facet() override;

protected:
    result do_out(std::mbstate_t& state, wchar_t const* from, wchar_t const* from_end,
                  wchar_t const*& from_next, char* to, char* to_end,
                  char*& to_next) const override;
    result do_in(std::mbstate_t& state, char const* from, char const* from_end,
                 char const*& from_next, wchar_t* to, wchar_t* to_end,
                 wchar_t*& to_next) const override;
    result do_unshift(std::mbstate_t& state, char* to, char* to_end,
                      char*& to_next) const override;
    int do_encoding() const noexcept override;
    bool do_always_noconv() const noexcept override;
    int do_length(std::mbstate_t& state, char const* from, char const* from_end,
                  std::size_t max) const override;
    int do_max_length() const noexcept override;
};

}  // namespace quelm::archive::detail
