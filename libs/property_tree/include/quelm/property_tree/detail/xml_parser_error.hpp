#pragma once

#include <quelm/property_tree/file_parser_error.hpp>

namespace quelm::property_tree::xml_parser {

// The only error the XML reader raises itself.
class QUELM_SYMBOL_VISIBLE xml_parser_error : public file_parser_error {
public:
    xml_parser_error(std::string const& message, std::string const& filename, unsigned long line)
        : file_parser_error(message, filename, line) {}
};

}  // namespace quelm::property_tree::xml_parser
