#pragma once

// Marks what libquelm_program_options exports.
#define QUELM_PROGRAM_OPTIONS_DECL __attribute__((visibility("default")))
