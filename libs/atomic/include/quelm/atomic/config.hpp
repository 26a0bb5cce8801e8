#pragma once

// Marks what libquelm_atomic exports.
#define QUELM_ATOMIC_DECL __attribute__((visibility("default")))
