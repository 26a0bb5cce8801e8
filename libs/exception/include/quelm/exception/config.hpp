#pragma once

#include <quelm/system/config.hpp>
