#pragma once

// Marks what libquelm_iostreams exports.
#define QUELM_IOSTREAMS_DECL __attribute__((visibility("default")))
