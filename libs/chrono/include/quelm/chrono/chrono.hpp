#pragma once

// All clocks of the library.

#include <quelm/chrono/process_cpu_clocks.hpp>
#include <quelm/chrono/steady_clock.hpp>
#include <quelm/chrono/system_clock.hpp>
#include <quelm/chrono/thread_clock.hpp>
