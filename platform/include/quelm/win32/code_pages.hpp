#pragma once

// Windows code pages and the iconv encodings that serve them here.
//
// A code page is "installed" when the platform has an iconv encoding for it
// and iconv opens that encoding. Only code pages whose bytes the iconv
// encoding maps the same way are listed; where glibc has no such encoding
// (the ISCII, most Macintosh and some EBCDIC pages) the page is not
// installed. The UTF-16 and UTF-32 pages (1200, 1201, 12000, 12001) serve
// only managed code on Windows and are not installed there either.

#include <quelm/win32/config.hpp>
#include <quelm/win32/types.hpp>

namespace quelm::win32 {

// The iconv name for `code_page`, or null when the platform has none. The
// name is a static string; whether iconv opens it is IsValidCodePage's job.
QUELM_PLATFORM_DECL char const* code_page_iconv_name(UINT code_page) noexcept;

// TRUE when `code_page` is installed. iconv is asked once per code page and
// process; later calls answer from that probe. Thread-safe. A failure
// injected with testing::fail_next("IsValidCodePage", ...) makes one call
// answer FALSE without touching the probe.
QUELM_PLATFORM_DECL BOOL IsValidCodePage(UINT code_page) noexcept;

}  // namespace quelm::win32
