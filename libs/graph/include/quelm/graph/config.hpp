#pragma once

// Marks what libquelm_graph exports.
#define QUELM_GRAPH_DECL __attribute__((visibility("default")))
