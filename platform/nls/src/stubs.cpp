/*
 * Answers every locale call with a failure: the registry is empty, lookups return null, and the
 * Win32-style functions go through one helper that sets ERROR_CALL_NOT_IMPLEMENTED and returns 0.
 */
#include <quelm/win32/nls.hpp>

namespace quelm::win32 {

namespace {
// The 0 serves both result types here: it is FALSE for EnumSystemLocalesA and the failure value of
// the calls that return a length or a comparison.
int not_implemented() noexcept {
    SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
    return 0;
}
}  // namespace

locale_registry_range locale_registry() noexcept { return {nullptr, nullptr}; }
// Leaves the last error as it was, unlike the calls below.
locale_registry_entry const* find_locale(LCID) noexcept { return nullptr; }
BOOL EnumSystemLocalesA(LOCALE_ENUMPROCA, DWORD) { return not_implemented(); }
int GetLocaleInfoA(LCID, LCTYPE, LPSTR, int) noexcept { return not_implemented(); }
int GetLocaleInfoW(LCID, LCTYPE, char16_t*, int) noexcept { return not_implemented(); }
int CompareStringW(LCID, DWORD, char16_t const*, int, char16_t const*, int) noexcept { return not_implemented(); }
int LCMapStringW(LCID, DWORD, char16_t const*, int, char16_t*, int) noexcept { return not_implemented(); }
int FoldStringW(DWORD, char16_t const*, int, char16_t*, int) noexcept { return not_implemented(); }
int GetDateFormatW(LCID, DWORD, SYSTEMTIME const*, char16_t const*, char16_t*, int) noexcept { return not_implemented(); }
int GetTimeFormatW(LCID, DWORD, SYSTEMTIME const*, char16_t const*, char16_t*, int) noexcept { return not_implemented(); }
int GetCurrencyFormatW(LCID, DWORD, char16_t const*, CURRENCYFMTW const*, char16_t*, int) noexcept {
    return not_implemented();
}

}  // namespace quelm::win32
