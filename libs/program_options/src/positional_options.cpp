/*
 * Maps argument positions to option names: one list entry per counted slot, then a trailing name
 * for all positions beyond.
 */
#include <quelm/program_options/positional_options.hpp>

#include <limits>

namespace quelm::program_options {

positional_options_description::positional_options_description() = default;

positional_options_description& positional_options_description::add(char const* name,
                                                                     int max_count) {
    // A count of 2 appends the name twice, and -1 replaces the trailing name; 0 and other negative
    // counts change nothing.
    if (max_count == -1)
        trailing_name = name;
    else if (max_count > 0)
        names.resize(names.size() + static_cast<unsigned>(max_count), name);
    return *this;
}

// The largest unsigned value stands for "no limit".
unsigned positional_options_description::max_total_count() const {
    return trailing_name.empty() ? static_cast<unsigned>(names.size())
                                 : std::numeric_limits<unsigned>::max();
}

std::string const& positional_options_description::name_for_position(unsigned position) const {
    return position < names.size() ? names[position] : trailing_name;
}

}  // namespace quelm::program_options
