#pragma once

// Marks what libquelm_filesystem exports.
#define QUELM_FILESYSTEM_DECL __attribute__((visibility("default")))

// The behaviour set that the header-level members of `path` use: 3 or 4
// (the default). Both sets are compiled into the library side by side; a
// program picks one, the same in every translation unit.
#ifndef QUELM_FILESYSTEM_VERSION
#define QUELM_FILESYSTEM_VERSION 4
#endif
#if QUELM_FILESYSTEM_VERSION != 3 && QUELM_FILESYSTEM_VERSION != 4
#error "QUELM_FILESYSTEM_VERSION must be 3 or 4"
#endif
