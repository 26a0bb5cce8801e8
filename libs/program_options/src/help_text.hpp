#pragma once

// Writing one option's help entry: the first column, then its description
// wrapped to the line length.

#include <iosfwd>

namespace quelm::program_options {
class option_description;
}

namespace quelm::program_options::detail {

void format_option_entry(std::ostream& os, option_description const& option,
                         unsigned first_column_width, unsigned line_length);

}  // namespace quelm::program_options::detail
