#pragma once

// Marks what libquelm_platform exports. Everything else in the layer is hidden.
#define QUELM_PLATFORM_DECL __attribute__((visibility("default")))
