#pragma once

// Marks what libquelm_random exports.
#define QUELM_RANDOM_DECL __attribute__((visibility("default")))
