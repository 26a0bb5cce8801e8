#pragma once

// The UTF-8 facet as libquelm_filesystem exports it:
// quelm::filesystem::detail::utf8_codecvt_facet (see
// detail/utf8_codecvt_facet.hpp for what it converts and how it fails).

#include <quelm/filesystem/config.hpp>

#ifndef QUELM_UTF8_FACET_DECL
#define QUELM_UTF8_FACET_DECL QUELM_FILESYSTEM_DECL
#endif
#include <quelm/filesystem/detail/utf8_codecvt_facet.hpp>
