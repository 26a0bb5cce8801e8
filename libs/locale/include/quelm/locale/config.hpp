#pragma once

// Marks what libquelm_locale exports: functions, and the classes whose type
// information and virtual tables applications and other libraries share
// (backends, facets, the stream state).
#define QUELM_LOCALE_DECL __attribute__((visibility("default")))
