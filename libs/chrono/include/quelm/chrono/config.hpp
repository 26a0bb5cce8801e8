#pragma once

// Marks what libquelm_chrono exports.
#define QUELM_CHRONO_DECL __attribute__((visibility("default")))
