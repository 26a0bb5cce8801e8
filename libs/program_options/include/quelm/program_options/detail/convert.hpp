#pragma once

// Conversions between narrow and wide text through a
// std::codecvt<wchar_t, char, std::mbstate_t>: a given one, the library's own
// UTF-8 facet, or that of the global locale at the time of the call.
// Failures (invalid or incomplete input, a facet that converts nothing)
// throw std::logic_error "character conversion failed", wrapped. The
// library keeps text from wide sources internally as UTF-8.

#include <cwchar>
#include <locale>
#include <string>
#include <utility>
#include <vector>

#include <quelm/program_options/config.hpp>

namespace quelm {

QUELM_PROGRAM_OPTIONS_DECL std::wstring from_8_bit(
    std::string const& s, std::codecvt<wchar_t, char, std::mbstate_t> const& cvt);
QUELM_PROGRAM_OPTIONS_DECL std::string to_8_bit(
    std::wstring const& s, std::codecvt<wchar_t, char, std::mbstate_t> const& cvt);

QUELM_PROGRAM_OPTIONS_DECL std::wstring from_utf8(std::string const& s);
QUELM_PROGRAM_OPTIONS_DECL std::string to_utf8(std::wstring const& s);

// Through the global locale's facet; a locale without it throws std::bad_cast.
QUELM_PROGRAM_OPTIONS_DECL std::wstring from_local_8_bit(std::string const& s);
QUELM_PROGRAM_OPTIONS_DECL std::string to_local_8_bit(std::wstring const& s);

namespace program_options {

// The internal narrow form: narrow text unchanged, wide text as UTF-8.
QUELM_PROGRAM_OPTIONS_DECL std::string to_internal(std::string const& s);
QUELM_PROGRAM_OPTIONS_DECL std::string to_internal(std::wstring const& s);

// Narrow tokens are already in the internal form.
inline std::vector<std::string> to_internal(std::vector<std::string>&& s) { return std::move(s); }

template <class T>
std::vector<std::string> to_internal(std::vector<T> const& s) {
    std::vector<std::string> result;
    result.reserve(s.size());
    for (auto const& item : s) result.push_back(to_internal(item));
    return result;
}

}  // namespace program_options
}  // namespace quelm
