#pragma once

// Names for positional tokens: "the first is input, the rest are files".
//
//   po::positional_options_description p;
//   p.add("input", 1).add("files", -1);

#include <string>
#include <vector>

#include <quelm/program_options/config.hpp>

namespace quelm::program_options {

class QUELM_PROGRAM_OPTIONS_DECL positional_options_description {
public:
    positional_options_description();

    // The next `max_count` positions are named `name`; -1 names every
    // position after the listed ones. Other negative counts change nothing.
    positional_options_description& add(char const* name, int max_count);
    // The number of named positions; the largest unsigned value when a
    // trailing name covers all the rest.
    unsigned max_total_count() const;
    // The name of position `position` (below max_total_count()).
    std::string const& name_for_position(unsigned position) const;

private:
    std::vector<std::string> names;
    std::string trailing_name;
};

}  // namespace quelm::program_options
