#pragma once

// Marks what libquelm_wserialization exports. The wide archive classes carry
// it, so that their serializer maps and type information are one object
// across modules.

#include <quelm/serialization/config.hpp>

#define QUELM_WSERIALIZATION_DECL __attribute__((visibility("default")))
