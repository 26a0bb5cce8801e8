#pragma once

// Everything an application needs to describe, parse, store and read its
// options.

#include <quelm/program_options/command_line_style.hpp>
#include <quelm/program_options/detail/convert.hpp>
#include <quelm/program_options/errors.hpp>
#include <quelm/program_options/option.hpp>
#include <quelm/program_options/options_description.hpp>
#include <quelm/program_options/parsers.hpp>
#include <quelm/program_options/positional_options.hpp>
#include <quelm/program_options/value_semantic.hpp>
#include <quelm/program_options/variables_map.hpp>
