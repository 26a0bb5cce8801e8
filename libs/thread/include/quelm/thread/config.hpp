#pragma once

// Marks what libquelm_thread exports.
#define QUELM_THREAD_DECL __attribute__((visibility("default")))
