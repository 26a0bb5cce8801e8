#pragma once

// Locale names to Windows locale identifiers (LCIDs).
//
// The table maps "language" or "language_COUNTRY" (the ISO 639 and ISO 3166
// names the system reports for each installed LCID) to the smallest LCID
// that gives the key. It is built from the system's enumeration once per
// process, on the first lookup of a non-empty name, and never changes after
// that; a build that fails (the enumeration reports failure, or recording an
// entry throws) publishes nothing, so the next lookup builds again.

#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include <quelm/locale/config.hpp>
#include <quelm/locale/winapi_backend.hpp>
#include <quelm/win32/nls.hpp>

namespace quelm::locale::impl_win {

using lcid_table = std::map<std::string, std::uint32_t>;

// The process-wide table, built on first use.
lcid_table const& get_lcid_table();

// The enumeration callback of a build: called once per installed locale
// with its LCID as hexadecimal text; FALSE ends the enumeration. Outside a
// build it answers FALSE.
win32::BOOL lcid_enum_proc(char* text);

// Where a table's entries come from: calls shaped like EnumSystemLocalesA
// and GetLocaleInfoA.
struct locale_source {
    std::function<win32::BOOL(win32::LOCALE_ENUMPROCA, win32::DWORD)> enumerate;
    std::function<int(win32::LCID, win32::LCTYPE, char*, int)> locale_info;
};
// The system's calls.
locale_source const& system_locale_source();

struct lcid_table_build {
    lcid_table table;
    // The enumeration failed or recording an entry threw (the table is then
    // empty): the build must not be kept.
    bool failed = false;
};

// Builds a table from `source`. An LCID text that is not whole hexadecimal,
// or an LCID without a language name, ends the enumeration: what was
// recorded before it stays.
lcid_table_build build_lcid_table(locale_source const& source);

// The process-wide table, built from `source` when no build has been kept
// yet; a failed build gives an empty table and leaves the next call to build
// again.
lcid_table const& get_lcid_table(locale_source const& source);

}  // namespace quelm::locale::impl_win
