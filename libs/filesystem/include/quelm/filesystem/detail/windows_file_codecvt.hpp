#pragma once

// The facet of the default path locale: converts through the code page that
// the Windows file functions use (the ANSI code page while AreFileApisANSI(),
// else the OEM one; on this platform both are UTF-8 with byte escapes, so any
// byte string survives narrow -> wide -> narrow).
//
// A conversion succeeds whole or fails: `in` and `out` consume all input and
// return ok, or return error with nothing consumed (also for empty input, and
// when the output range is too small); there is no partial result. A
// character the code page cannot represent becomes its default character, not
// a look-alike. A terminating 0 is stored after the output when it fits.
// `length` and `max_length` report 0.

#include <cwchar>
#include <locale>

#include <quelm/filesystem/config.hpp>

namespace quelm::filesystem::detail {

class QUELM_FILESYSTEM_DECL windows_file_codecvt
    : public std::codecvt<wchar_t, char, std::mbstate_t> {
public:
    explicit windows_file_codecvt(std::size_t refs = 0)
        : std::codecvt<wchar_t, char, std::mbstate_t>(refs) {}
    ~windows_file_codecvt() override;

protected:
    result do_out(std::mbstate_t& state, wchar_t const* from, wchar_t const* from_end,
                  wchar_t const*& from_next, char* to, char* to_end,
                  char*& to_next) const override;
    result do_unshift(std::mbstate_t& state, char* to, char* to_end,
                      char*& to_next) const override;
    result do_in(std::mbstate_t& state, char const* from, char const* from_end,
                 char const*& from_next, wchar_t* to, wchar_t* to_end,
                 wchar_t*& to_next) const override;
    int do_encoding() const noexcept override;
    bool do_always_noconv() const noexcept override;
    int do_length(std::mbstate_t& state, char const* from, char const* from_end,
                  std::size_t max) const override;
    int do_max_length() const noexcept override;
};

}  // namespace quelm::filesystem::detail
