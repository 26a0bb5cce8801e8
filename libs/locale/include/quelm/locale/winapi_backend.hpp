#pragma once

// Entry points of the "winapi" backend that callers may use on their own.
//
//   std::uint32_t lcid = quelm::locale::impl_win::locale_to_lcid("de_DE.UTF-8");  // 0x0407

#include <cstdint>
#include <string>

#include <quelm/locale/config.hpp>

namespace quelm::locale::impl_win {

// The Windows locale identifier (LCID) of `locale_name`: 1024
// (LOCALE_USER_DEFAULT) for "", else the LCID of the system's installed
// locales whose language and country the name gives, the smallest when
// several do (the encoding and script do not count; a name with a variant,
// "C" and "POSIX" have none), else 0. Any thread may call it. Throws only
// thread_resource_error, when the table's lock cannot be made.
QUELM_LOCALE_DECL std::uint32_t locale_to_lcid(std::string const& locale_name);

}  // namespace quelm::locale::impl_win
