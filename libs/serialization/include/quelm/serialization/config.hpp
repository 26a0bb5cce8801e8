#pragma once

// Marks what libquelm_serialization exports. Classes whose type information
// must be one object across modules (exceptions, the archive bases, the
// serializer interfaces) carry it too.
#define QUELM_SERIALIZATION_DECL __attribute__((visibility("default")))
