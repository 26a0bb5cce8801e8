#pragma once

// Marks what libquelm_container exports.
#define QUELM_CONTAINER_DECL __attribute__((visibility("default")))
