#pragma once

// Marks what libquelm_charconv exports.
#define QUELM_CHARCONV_DECL __attribute__((visibility("default")))
