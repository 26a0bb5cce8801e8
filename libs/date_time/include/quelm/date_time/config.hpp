#pragma once

// Marks what libquelm_date_time exports.
#define QUELM_DATE_TIME_DECL __attribute__((visibility("default")))
