#pragma once

// Gives a class default visibility in libraries built with hidden symbols, so
// that exception and category types are caught and compared across libraries.
#define QUELM_SYMBOL_VISIBLE __attribute__((visibility("default")))
