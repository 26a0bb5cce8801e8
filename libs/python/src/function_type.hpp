#pragma once

// The Python type of function objects; readied on first use.

#include <quelm/python/function.hpp>
